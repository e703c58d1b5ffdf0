// The UI-system singleton, made on first use; the application delegate's destructor deletes it
// and clears the instance pointer. It keeps the radio groups that scripts share by name, one
// script handler that plays the click sound of controls, and forwards a control event to the
// script handler of the sending node.
//
// Ownership: the service holds one reference to each registered group for as long as it lives;
// a group stays registered under its name once made. The Lua handler ids are the script host's.
// Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include <map>
#include <string>

#include "base/Ref.h"
#include "extensions/Control.h"
#include "util/Singleton.h"

namespace lyra {
class Layer;
namespace extension {
class CRadioGrounp;
} // namespace extension
} // namespace lyra

class CUISystem : public lyra::Ref, public Singleton<CUISystem>
{
public:
    // The handler kind of a control's touch-up-inside script handler.
    static constexpr int kTouchUpInsideHandler = 12;

    CUISystem() = default;
    ~CUISystem() override;

    static CUISystem* getInstance()
    {
        if (!getSingletonPtr()) {
            setSingletonPtr(new CUISystem());
        }
        return getSingletonPtr();
    }

    // The group of that name, made and registered on first request.
    static extension::CRadioGrounp* getRadioGroup(const char* name);
    // Empties the group of that name; it stays registered.
    static void releaseRadioGroup(const char* name);
    // The click-sound handler becomes the function parked under the CallFunManager index.
    static void registControlSoundEffect(int index);
    // Binds the Lua handler id to the control under the handler kind; a null control is ignored.
    static void registControlEventHandler(lyra::extension::Control* control, int handler,
                                          int type = kTouchUpInsideHandler);

    extension::CRadioGrounp* createRadioGroup(const char* name);
    void cleanRadioGroup(const char* name);
    void setControlSoundEffect(int handler);
    void unregistControlSoundEffect();
    int getControlSoundEffect() const { return _soundHandler; }
    void onPlaySoundEffect(lyra::Layer* sender);
    void onHandleControlEvent(lyra::Ref* sender, lyra::extension::Control::EventType event);
    void onHandleMenuEvent(lyra::Ref* sender);

private:
    int _soundHandler = 0;
    std::map<std::string, extension::CRadioGrounp*> _radioGroups;
};
