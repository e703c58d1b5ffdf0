// The interfaces of trigger conditions and actions. Concrete ones are registered with the
// object factory under the class names the scene editor writes; the trigger builds them by
// that name when no script engine takes the trigger section.
#pragma once

#include "base/Ref.h"
#include "editor-support/StudioJson.h"

namespace lystudio {

class CocoLoader;
struct stExpCocoNode;

class BaseTriggerCondition : public lyra::Ref
{
protected:
    BaseTriggerCondition();

public:
    ~BaseTriggerCondition() override;

    virtual bool init();
    virtual bool detect();
    virtual void serialize(const rapidjson::Value& val);
    virtual void serialize(CocoLoader* cocoLoader, stExpCocoNode* cocoNode);
    virtual void removeAll();
};

class BaseTriggerAction : public lyra::Ref
{
protected:
    BaseTriggerAction();

public:
    ~BaseTriggerAction() override;

    virtual bool init();
    virtual void done();
    virtual void serialize(const rapidjson::Value& val);
    virtual void serialize(CocoLoader* cocoLoader, stExpCocoNode* cocoNode);
    virtual void removeAll();
};

} // namespace lystudio
