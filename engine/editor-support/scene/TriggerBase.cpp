/*
 * Supplies the neutral defaults that apply when a concrete condition or action overrides nothing:
 * init and detect answer true, so a condition that adds no check of its own holds, while done,
 * serialize and removeAll leave everything untouched.
 */
#include "editor-support/scene/TriggerBase.h"

namespace lystudio {

BaseTriggerCondition::BaseTriggerCondition() = default;
BaseTriggerCondition::~BaseTriggerCondition() = default;

bool BaseTriggerCondition::init()
{
    return true;
}

bool BaseTriggerCondition::detect()
{
    return true;
}

void BaseTriggerCondition::serialize(const rapidjson::Value&) {}

void BaseTriggerCondition::serialize(CocoLoader*, stExpCocoNode*) {}

void BaseTriggerCondition::removeAll() {}

BaseTriggerAction::BaseTriggerAction() = default;
BaseTriggerAction::~BaseTriggerAction() = default;

bool BaseTriggerAction::init()
{
    return true;
}

void BaseTriggerAction::done() {}

void BaseTriggerAction::serialize(const rapidjson::Value&) {}

void BaseTriggerAction::serialize(CocoLoader*, stExpCocoNode*) {}

void BaseTriggerAction::removeAll() {}

} // namespace lystudio
