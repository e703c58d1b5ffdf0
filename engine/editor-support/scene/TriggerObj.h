// One trigger of a scene file built natively: its conditions and actions made by class name
// through the object factory, run when a custom event named after one of its event ids is
// dispatched.
#pragma once

#include <cstdint>

#include "base/Vector.h"
#include "editor-support/StudioJson.h"
#include "editor-support/scene/TriggerBase.h"

namespace lyra {
class EventListenerCustom;
}

namespace lystudio {

class TriggerObj : public lyra::Ref
{
public:
    static TriggerObj* create();

    TriggerObj();
    ~TriggerObj() override;

    virtual bool init();
    // True when disabled or without conditions; else whether any condition holds, asking
    // them in order until one does.
    virtual bool detect();
    // Every action in order, when enabled.
    virtual void done();
    virtual void removeAll();
    virtual void serialize(const rapidjson::Value& val);
    virtual void serialize(CocoLoader* cocoLoader, stExpCocoNode* cocoNode);

    unsigned int getId() const { return _id; }
    void setEnabled(bool enabled) { _enabled = enabled; }

private:
    // A listener for the event named after the id (ids below 0 get none).
    void listenTo(int eventId);
    // Creates the object of that class and checks its kind; null (with the assertion) for
    // any other kind.
    template <class T> T* make(const char* className, const char* message);

    lyra::Vector<BaseTriggerCondition*> _cons;
    lyra::Vector<BaseTriggerAction*> _acts;
    unsigned int _id;
    bool _enabled;
    lyra::Vector<lyra::EventListenerCustom*> _listeners;
};

} // namespace lystudio
