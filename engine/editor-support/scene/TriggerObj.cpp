/*
 * Builds one trigger from JSON or binary nodes and runs it on events. serialize reads the id,
 * makes conditions and actions through make, and calls listenTo for the event ids; when such an
 * event arrives, the listener asks detect and runs done if it agrees. Three lists hold the parts
 * until removeAll empties them. Conditions and actions can reach back into the trigger while it
 * runs, so detect and done loop over copies and the listener holds a reference while it works.
 */
#include "editor-support/scene/TriggerObj.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Macros.h"
#include "base/ObjectFactory.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/scene/TriggerMng.h"

using namespace lyra;

namespace lystudio {

// UINT32_MAX stands until serialize finds an id; the binary form leaves it when the id is absent
// or empty.
TriggerObj::TriggerObj() : _id(UINT32_MAX), _enabled(true) {}

TriggerObj::~TriggerObj()
{
    // A trigger dropped without removeAll must not leave listeners that call into it.
    if (!_listeners.empty()) {
        // Goes to the director's dispatcher directly, since TriggerMng::getInstance would create a
        // manager if none existed at this point.
        if (Director* director = Director::peekInstance()) {
            for (EventListenerCustom* listener : _listeners) {
                director->getEventDispatcher()->removeEventListener(listener);
            }
        }
    }
}

TriggerObj* TriggerObj::create()
{
    auto* obj = new TriggerObj();
    if (obj->init()) {
        obj->autorelease();
        return obj;
    }
    delete obj;
    return nullptr;
}

bool TriggerObj::init()
{
    return true;
}

bool TriggerObj::detect()
{
    if (!_enabled || _cons.empty()) {
        return true;
    }
    // A condition may remove the trigger's members; the copy keeps them alive meanwhile.
    const Vector<BaseTriggerCondition*> cons = _cons;
    for (BaseTriggerCondition* con : cons) {
        if (con->detect()) {
            return true;
        }
    }
    return false;
}

void TriggerObj::done()
{
    if (!_enabled) {
        return;
    }
    const Vector<BaseTriggerAction*> acts = _acts;
    for (BaseTriggerAction* act : acts) {
        act->done();
    }
}

void TriggerObj::removeAll()
{
    // The lists are moved into locals before anything is called, so a nested removeAll finds them
    // empty and the parts stay alive until this function returns. The clears make the members
    // empty whatever state the move left.
    const Vector<BaseTriggerCondition*> cons = std::move(_cons);
    const Vector<BaseTriggerAction*> acts = std::move(_acts);
    const Vector<EventListenerCustom*> listeners = std::move(_listeners);
    _cons.clear();
    _acts.clear();
    _listeners.clear();
    for (BaseTriggerCondition* con : cons) {
        con->removeAll();
    }
    for (BaseTriggerAction* act : acts) {
        act->removeAll();
    }
    for (EventListenerCustom* listener : listeners) {
        TriggerMng::getInstance()->removeEventListener(listener);
    }
}

// A trigger names a condition or action class the object factory cannot make as one.
const char* const kWrongClass = "class named classname can not implement!";

template <class T> T* TriggerObj::make(const char* className, const char* message)
{
    Ref* made = ObjectFactory::getInstance()->createObject(className);
    auto* obj = dynamic_cast<T*>(made);
    // A null from the factory and an object of another kind both end here, since dynamic_cast
    // gives null for either.
    if (obj == nullptr) {
        LYASSERT(false, message);
    }
    return obj;
}

void TriggerObj::listenTo(int eventId)
{
    if (eventId < 0) {
        return;
    }
    // Negative ids were turned away above, so the longest name is 2147483647: 10 digits and the
    // terminator, 11 of the 16 bytes.
    char name[16];
    std::snprintf(name, sizeof(name), "%d", eventId);
    // The lambda keeps a bare this, so the listener must be unregistered before the trigger dies;
    // _listeners records what to unregister.
    auto* listener = EventListenerCustom::create(name, [this](EventCustom*) {
        // The actions may remove every trigger, this one with them.
        retain();
        if (detect()) {
            done();
        }
        // This may drop the last reference, so nothing may touch the trigger after it.
        release();
    });
    _listeners.pushBack(listener);
    TriggerMng::getInstance()->addEventListenerWithFixedPriority(listener, 1);
}

// Entries without a class name or of the wrong kind are skipped and the rest still load. If no
// condition is left, detect treats the trigger as unconditional. Parts are appended, so a second
// call on the same object adds to the first.
void TriggerObj::serialize(const rapidjson::Value& val)
{
    auto* helper = DictionaryHelper::getInstance();
    _id = static_cast<unsigned int>(helper->getIntValue_json(val, "id"));
    const int conCount = helper->getArrayCount_json(val, "conditions");
    for (int i = 0; i < conCount; ++i) {
        const rapidjson::Value& sub = helper->getSubDictionary_json(val, "conditions", i);
        const char* className = helper->getStringValue_json(sub, "classname");
        if (className == nullptr) {
            continue;
        }
        BaseTriggerCondition* con = make<BaseTriggerCondition>(className, kWrongClass);
        if (con == nullptr) {
            continue;
        }
        // The data is read before init, so init can rely on it; the condition is stored only
        // afterwards.
        con->serialize(sub);
        con->init();
        _cons.pushBack(con);
    }
    const int actCount = helper->getArrayCount_json(val, "actions");
    for (int i = 0; i < actCount; ++i) {
        const rapidjson::Value& sub = helper->getSubDictionary_json(val, "actions", i);
        const char* className = helper->getStringValue_json(sub, "classname");
        if (className == nullptr) {
            continue;
        }
        BaseTriggerAction* act = make<BaseTriggerAction>(className, kWrongClass);
        if (act == nullptr) {
            continue;
        }
        act->serialize(sub);
        act->init();
        _acts.pushBack(act);
    }
    const int eventCount = helper->getArrayCount_json(val, "events");
    for (int i = 0; i < eventCount; ++i) {
        const rapidjson::Value& sub = helper->getSubDictionary_json(val, "events", i);
        // Listeners go live here, before the manager has accepted the trigger, which is why add
        // has to empty a duplicate with removeAll.
        listenTo(helper->getIntValue_json(sub, "id"));
    }
}

void TriggerObj::serialize(CocoLoader* cocoLoader, stExpCocoNode* cocoNode)
{
    if (cocoLoader == nullptr || cocoNode == nullptr) {
        return;
    }
    const int count = cocoNode->GetChildNum();
    stExpCocoNode* members = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const char* key = members[i].GetName(cocoLoader);
        const char* value = members[i].GetValue(cocoLoader);
        if (std::strcmp(key, "id") == 0) {
            if (value != nullptr && value[0] != '\0') {
                _id = static_cast<unsigned int>(std::atoi(value));
            }
        } else if (std::strcmp(key, "conditions") == 0 || std::strcmp(key, "actions") == 0) {
            const bool conditions = key[0] == 'c';
            const int n = members[i].GetChildNum();
            stExpCocoNode* items = members[i].GetChildArray(cocoLoader);
            for (int j = 0; j < n; ++j) {
                if (items[j].GetChildNum() < 1) {
                    continue;
                }
                stExpCocoNode* parts = items[j].GetChildArray(cocoLoader);
                // Unlike the JSON form, parts are found by position: child 0 holds the class name
                // and child 1 the data.
                const char* className = parts[0].GetValue(cocoLoader);
                if (className == nullptr || className[0] == '\0') {
                    continue;
                }
                // A part with only a class name gets null data, so overrides of serialize have to
                // accept null.
                stExpCocoNode* data = items[j].GetChildNum() > 1 ? &parts[1] : nullptr;
                if (conditions) {
                    BaseTriggerCondition* con = make<BaseTriggerCondition>(className, kWrongClass);
                    if (con == nullptr) {
                        continue;
                    }
                    con->serialize(cocoLoader, data);
                    con->init();
                    _cons.pushBack(con);
                } else {
                    BaseTriggerAction* act = make<BaseTriggerAction>(className, kWrongClass);
                    if (act == nullptr) {
                        continue;
                    }
                    act->serialize(cocoLoader, data);
                    act->init();
                    _acts.pushBack(act);
                }
            }
        } else if (std::strcmp(key, "events") == 0) {
            const int n = members[i].GetChildNum();
            stExpCocoNode* items = members[i].GetChildArray(cocoLoader);
            for (int j = 0; j < n; ++j) {
                if (items[j].GetChildNum() < 1) {
                    continue;
                }
                // The first child's value is taken as the event id without looking at its name.
                const char* text = items[j].GetChildArray(cocoLoader)[0].GetValue(cocoLoader);
                if (text != nullptr && text[0] != '\0') {
                    listenTo(std::atoi(text));
                }
            }
        }
    }
}

} // namespace lystudio
