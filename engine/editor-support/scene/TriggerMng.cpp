/*
 * Reads a scene's trigger section from the JSON or the binary form and hands it to one of two
 * consumers, chosen by asking installedEngine at parse time. For scripts both forms end as the
 * same kind of JSON text, the binary one going through buildJson first. Natively, an entry becomes
 * a TriggerObj that fills itself from the data, registers its listeners through this manager and
 * is then filed by id. The shared instance and the retained event dispatcher must outlast the
 * triggers' clean-up, so teardown runs from triggers to dispatcher.
 */
#include "editor-support/scene/TriggerMng.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/ScriptSupport.h"
#include "base/StringUtils.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/scene/TriggerObj.h"

using namespace lyra;

namespace lystudio {

namespace {

// Zero-based, so a root needs at least 14 children before this entry can be read; triggerArray
// checks that.
constexpr int kTriggersPosition = 13;

// Null both when no manager exists and when the manager holds no engine; the parse methods take
// either as the signal to build native triggers.
ScriptEngineProtocol* installedEngine()
{
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    return manager != nullptr ? manager->getScriptEngine() : nullptr;
}

stExpCocoNode* triggerArray(CocoLoader* loader, stExpCocoNode* root)
{
    if (loader == nullptr || root == nullptr || root->GetChildNum() <= kTriggersPosition) {
        return nullptr;
    }
    return &root->GetChildArray(loader)[kTriggersPosition];
}

bool hasValue(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

} // namespace

ArmatureMovementDispatcher::ArmatureMovementDispatcher() = default;
ArmatureMovementDispatcher::~ArmatureMovementDispatcher() = default;

TriggerMng* TriggerMng::_sharedTriggerMng = nullptr;

TriggerMng* TriggerMng::getInstance()
{
    if (_sharedTriggerMng == nullptr) {
        _sharedTriggerMng = new TriggerMng();
    }
    return _sharedTriggerMng;
}

void TriggerMng::destroyInstance()
{
    // Still reachable while it dies: its triggers remove their listeners through it.
    delete _sharedTriggerMng;
    // Cleared only after the delete, because TriggerObj::removeAll goes through getInstance, and a
    // null pointer there would create a second manager in the middle of the teardown.
    _sharedTriggerMng = nullptr;
}

TriggerMng::TriggerMng()
    : _movementDispatches(new std::unordered_map<Armature*, ArmatureMovementDispatcher*>()),
      _eventDispatcher(Director::getInstance()->getEventDispatcher())
{
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->retain();
    }
}

TriggerMng::~TriggerMng()
{
    // Triggers go first: their removeAll calls back into removeEventListener, which does nothing
    // once _eventDispatcher is null, so an earlier release would leave their listeners registered.
    removeAll();
    removeAllArmatureMovementCallBack();
    delete _movementDispatches;
    _movementDispatches = nullptr;
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->release();
        _eventDispatcher = nullptr;
    }
}

// The map owns one reference per stored trigger, taken here and dropped in removeAll. A binary
// trigger without an id keeps UINT32_MAX, so of two such triggers only the first is stored.
void TriggerMng::add(TriggerObj* obj)
{
    if (_triggerObjs.find(obj->getId()) != _triggerObjs.end()) {
        // The older trigger keeps the id; the newcomer's listeners go with it.
        obj->removeAll();
        return;
    }
    obj->retain();
    _triggerObjs.emplace(obj->getId(), obj);
}

// Writes the value as compact JSON text and passes it on as a string of its own. The engine is
// looked up again here, and nothing is sent without one.
void TriggerMng::giveToScripts(const rapidjson::Value& triggers)
{
    rapidjson::StringBuffer buffer(nullptr, 256);
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    triggers.Accept(writer);
    if (ScriptEngineProtocol* engine = installedEngine()) {
        engine->parseConfig(ScriptEngineProtocol::ConfigType::EDITOR_SCENE,
                            std::string(buffer.GetString(), buffer.GetSize()));
    }
}

void TriggerMng::parse(const rapidjson::Value& root)
{
    auto* helper = DictionaryHelper::getInstance();
    const int count = helper->getArrayCount_json(root, "Triggers");
    if (installedEngine() != nullptr) {
        if (count > 0) {
            giveToScripts(root["Triggers"]);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& sub = helper->getSubDictionary_json(root, "Triggers", i);
        // create returns an autoreleased object, so the reference taken by add is what keeps it; a
        // rejected duplicate goes with the pool. serialize must come before add, which reads the
        // id.
        TriggerObj* obj = TriggerObj::create();
        obj->serialize(sub);
        add(obj);
    }
}

void TriggerMng::parse(CocoLoader* cocoLoader, stExpCocoNode* root)
{
    stExpCocoNode* triggers = triggerArray(cocoLoader, root);
    if (triggers == nullptr) {
        return;
    }
    const int count = triggers->GetChildNum();
    if (installedEngine() != nullptr) {
        if (count > 0) {
            rapidjson::Document document;
            buildJson(document, cocoLoader, triggers);
            giveToScripts(document);
        }
        return;
    }
    stExpCocoNode* items = triggers->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        TriggerObj* obj = TriggerObj::create();
        obj->serialize(cocoLoader, &items[i]);
        add(obj);
    }
}

// Strings read from the nodes are copied into the document's allocator, so the result does not
// point into the loader's data. Missing input yields an empty array, not null. AddMember and
// PushBack move their arguments, so a value such as list or element is null afterwards and must
// not be reused.
void TriggerMng::buildJson(rapidjson::Document& document, CocoLoader* cocoLoader, stExpCocoNode* triggers)
{
    auto& alloc = document.GetAllocator();
    document.SetArray();
    if (cocoLoader == nullptr || triggers == nullptr) {
        return;
    }
    const int count = triggers->GetChildNum();
    stExpCocoNode* items = triggers->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        rapidjson::Value trigger(rapidjson::kObjectType);
        const int memberCount = items[i].GetChildNum();
        stExpCocoNode* members = items[i].GetChildArray(cocoLoader);
        for (int j = 0; j < memberCount; ++j) {
            const char* key = members[j].GetName(cocoLoader);
            const char* value = members[j].GetValue(cocoLoader);
            if (std::strcmp(key, "id") == 0) {
                // An empty id is left out rather than written as the 0 that atoi would give.
                if (hasValue(value)) {
                    trigger.AddMember("id", std::atoi(value), alloc);
                }
            } else if (std::strcmp(key, "conditions") == 0 || std::strcmp(key, "actions") == 0) {
                // Conditions and actions share one shape, a list of objects with classname and
                // dataitems, so one branch builds both and key supplies the member name.
                rapidjson::Value list(rapidjson::kArrayType);
                const int n = members[j].GetChildNum();
                stExpCocoNode* elements = members[j].GetChildArray(cocoLoader);
                for (int k = 0; k < n; ++k) {
                    rapidjson::Value element(rapidjson::kObjectType);
                    const int parts = elements[k].GetChildNum();
                    stExpCocoNode* part = elements[k].GetChildArray(cocoLoader);
                    for (int m = 0; m < parts; ++m) {
                        const char* partKey = part[m].GetName(cocoLoader);
                        if (std::strcmp(partKey, "classname") == 0) {
                            const char* cls = part[m].GetValue(cocoLoader);
                            if (hasValue(cls)) {
                                element.AddMember("classname", rapidjson::Value(cls, alloc), alloc);
                            }
                        } else if (std::strcmp(partKey, "dataitems") == 0) {
                            rapidjson::Value items2(rapidjson::kArrayType);
                            const int itemCount = part[m].GetChildNum();
                            stExpCocoNode* item = part[m].GetChildArray(cocoLoader);
                            for (int q = 0; q < itemCount; ++q) {
                                rapidjson::Value dataItem(rapidjson::kObjectType);
                                const int fieldCount = item[q].GetChildNum();
                                stExpCocoNode* field = item[q].GetChildArray(cocoLoader);
                                for (int f = 0; f < fieldCount; ++f) {
                                    const char* fieldKey = field[f].GetName(cocoLoader);
                                    const char* text = field[f].GetValue(cocoLoader);
                                    if (std::strcmp(fieldKey, "key") == 0) {
                                        if (hasValue(text)) {
                                            dataItem.AddMember("key", rapidjson::Value(text, alloc), alloc);
                                        }
                                    } else if (field[f].GetType(cocoLoader) ==
                                               static_cast<int>(CocoValueKind::String)) {
                                        // Text stored as a string stays one even if it looks
                                        // numeric: "12" keeps its quotes here, while a node of
                                        // another type holding 12 takes the branch below.
                                        dataItem.AddMember("value", rapidjson::Value(text, alloc), alloc);
                                    } else {
                                        // The text is parsed both ways to choose between an
                                        // integer and a real: "3.0" gives 3 and 3.0, which agree,
                                        // so 3 is written; "2.5" gives 2 and 2.5, which differ by
                                        // 0.5, so 2.5 is written.
                                        const int whole = std::atoi(text);
                                        const float real = static_cast<float>(utils::atof(text));
                                        if (std::fabs(static_cast<double>(whole) - real) < 1e-7) {
                                            dataItem.AddMember("value", whole, alloc);
                                        } else if (!std::isfinite(real)) {
                                            // Beyond the float range: JSON has no number for
                                            // it, and the text must stay parseable.
                                            dataItem.AddMember("value", rapidjson::Value(), alloc);
                                        } else {
                                            // Narrowing to float and widening again shows in the
                                            // text: "0.1" comes out as 0.10000000149011612.
                                            dataItem.AddMember("value", static_cast<double>(real), alloc);
                                        }
                                    }
                                }
                                items2.PushBack(dataItem, alloc);
                            }
                            element.AddMember("dataitems", items2, alloc);
                        }
                    }
                    list.PushBack(element, alloc);
                }
                trigger.AddMember(rapidjson::Value(key, alloc), list, alloc);
            } else if (std::strcmp(key, "events") == 0) {
                rapidjson::Value events(rapidjson::kArrayType);
                const int n = members[j].GetChildNum();
                stExpCocoNode* elements = members[j].GetChildArray(cocoLoader);
                for (int k = 0; k < n; ++k) {
                    // Guards the read of first[0]. An event counts only if its first child is a
                    // non-empty id, so "7" becomes {"id":7} and other entries are dropped.
                    if (elements[k].GetChildNum() < 1) {
                        continue;
                    }
                    stExpCocoNode* first = elements[k].GetChildArray(cocoLoader);
                    const char* text = first[0].GetValue(cocoLoader);
                    if (std::strcmp(first[0].GetName(cocoLoader), "id") != 0 || !hasValue(text)) {
                        continue;
                    }
                    rapidjson::Value event(rapidjson::kObjectType);
                    event.AddMember("id", std::atoi(text), alloc);
                    events.PushBack(event, alloc);
                }
                trigger.AddMember("events", events, alloc);
            }
        }
        // Pushed even when no member was recognised, so the output array has as many entries as
        // the node has children.
        document.PushBack(trigger, alloc);
    }
}

// Works in two passes, so that while one trigger's removeAll runs the others taken out are still
// alive; releases start after the last one. A trigger added meanwhile lands in the emptied map and
// is kept.
void TriggerMng::removeAll()
{
    // Taken out first: a trigger's removeAll or destructor may reach the manager again.
    std::unordered_map<unsigned int, TriggerObj*> objs;
    objs.swap(_triggerObjs);
    for (auto& entry : objs) {
        entry.second->removeAll();
    }
    for (auto& entry : objs) {
        entry.second->release();
    }
}

// The pointer is borrowed: it carries no extra reference, so a caller that keeps it past removeAll
// has to retain it.
TriggerObj* TriggerMng::getTriggerObj(unsigned int id) const
{
    auto it = _triggerObjs.find(id);
    return it != _triggerObjs.end() ? it->second : nullptr;
}

// Unlinks the entry before deleting the dispatcher, so a destructor that asks about the same
// armature finds nothing and cannot delete it twice.
void TriggerMng::removeArmatureAllMovementCallBack(Armature* pAr)
{
    if (pAr == nullptr || _movementDispatches == nullptr) {
        return;
    }
    auto it = _movementDispatches->find(pAr);
    if (it == _movementDispatches->end()) {
        return;
    }
    ArmatureMovementDispatcher* dispatcher = it->second;
    _movementDispatches->erase(it);
    delete dispatcher;
}

void TriggerMng::removeAllArmatureMovementCallBack()
{
    if (_movementDispatches == nullptr) {
        return;
    }
    std::unordered_map<Armature*, ArmatureMovementDispatcher*> dispatches;
    dispatches.swap(*_movementDispatches);
    for (auto& entry : dispatches) {
        delete entry.second;
    }
}

void TriggerMng::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->addEventListenerWithFixedPriority(listener, fixedPriority);
    }
}

void TriggerMng::removeEventListener(EventListener* listener)
{
    if (_eventDispatcher != nullptr) {
        _eventDispatcher->removeEventListener(listener);
    }
}

} // namespace lystudio
