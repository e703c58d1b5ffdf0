// The layer behind a modal dialog: from onEnter to onExit it claims and swallows every touch
// that reaches it, so nothing drawn beneath reacts, and passes the touches on to the dialog's
// menu (SetMenu) so that the dialog's own buttons keep working.
//
// Ownership: the layer keeps a reference to its menu (the script normally also makes it a
// child of the dialog), so a menu the script removes or lets go is never reached after it
// died; a menu that has left the stage gets no more touches. Main thread only.
#pragma once

#include "2d/Layer.h"

namespace lyra {
class Menu;
} // namespace lyra

class CModalDialogLayer : public lyra::Layer
{
public:
    static constexpr int kDefaultTouchPriority = -1000;

    // create(-1000).
    static CModalDialogLayer* node();
    // Autoreleased; null when the layer cannot be initialised.
    static CModalDialogLayer* create(int priority = kDefaultTouchPriority);

    CModalDialogLayer();
    ~CModalDialogLayer() override;

    using lyra::Layer::init;
    bool init(int priority);

    // The menu that receives the dialog's touches; null for none.
    void SetMenu(lyra::Menu* menu);
    lyra::Menu* getMenu() const { return _menu; }
    bool isMenuTracking() const { return _menuTracking; }
    int getTouchPriority() const { return _touchPriority; }

    using lyra::Layer::addChild;
    void addChild(lyra::Node* child, int zOrder) override;

    void onEnter() override;
    void onExit() override;

    // Always true: every touch is claimed.
    bool onTouchBegan(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchMoved(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchEnded(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchCancelled(lyra::Touch* touch, lyra::Event* event) override;

protected:
    // The menu, kept whether or not it is a child.
    void appendHeldReferences(std::vector<const lyra::Ref*>& held) const override;

private:
    // The menu, held for the call, when it is still tracking the current touch; null otherwise
    // (tracking is then dropped).
    lyra::Menu* trackingMenu();

    lyra::Menu* _menu = nullptr;
    bool _menuTracking = false;
    int _touchPriority = kDefaultTouchPriority;
};
