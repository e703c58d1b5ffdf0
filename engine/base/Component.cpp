#include "base/Component.h"

#include <mutex>
#include <unordered_map>

namespace lyra {

namespace {

// Which components name each node as their owner. A script may name any node (setOwner), and
// a node may die before its components: they must answer null then, not its address.
struct ComponentOwnerRecord
{
    std::mutex mutex;
    std::unordered_multimap<const Node*, Component*> components;
};

// Never destroyed: nodes die during the program's exit too.
ComponentOwnerRecord& componentOwnerRecord()
{
    static auto* record = new ComponentOwnerRecord();
    return *record;
}

void unrecordOwner(ComponentOwnerRecord& record, const Node* owner, const Component* component)
{
    if (owner == nullptr) {
        return;
    }
    auto range = record.components.equal_range(owner);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == component) {
            record.components.erase(it);
            return;
        }
    }
}

} // namespace

Component* Component::create()
{
    Component* ret = new Component();
    if (ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

Component::Component() : _owner(nullptr), _enabled(true), _scriptType(kScriptTypeNone)
{
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    _scriptType = engine ? engine->getScriptType() : kScriptTypeNone;
}

Component::~Component()
{
    setOwner(nullptr);
}

void Component::setOwner(Node* owner)
{
    if (owner == _owner) {
        return;
    }
    ComponentOwnerRecord& record = componentOwnerRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    unrecordOwner(record, _owner, this);
    _owner = owner;
    if (owner != nullptr) {
        record.components.emplace(owner, this);
    }
}

void Component::forgetNode(const Node* node)
{
    if (node == nullptr) {
        return;
    }
    ComponentOwnerRecord& record = componentOwnerRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    auto range = record.components.equal_range(node);
    for (auto it = range.first; it != range.second; ++it) {
        it->second->_owner = nullptr;
    }
    record.components.erase(range.first, range.second);
}

bool Component::init()
{
    return true;
}

void Component::sendComponentEventToJS(int action)
{
    if (_scriptType != kScriptTypeJavascript) {
        return;
    }
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) {
        return;
    }
    // A call that a script started must not echo back into the scripts.
    if (engine->isCalledFromScript()) {
        engine->setCalledFromScript(false);
        return;
    }
    BasicScriptRecord data(this, &action);
    ScriptEvent scriptEvent(COMPONENT_EVENT, &data);
    engine->sendEvent(&scriptEvent);
}

void Component::onEnter()
{
    sendComponentEventToJS(kComponentOnEnter);
}

void Component::onExit()
{
    sendComponentEventToJS(kComponentOnExit);
}

void Component::update(float /*delta*/)
{
    sendComponentEventToJS(kComponentOnUpdate);
}

bool Component::serialize(void* /*r*/)
{
    return true;
}

bool Component::isEnabled() const
{
    return _enabled;
}

void Component::setEnabled(bool b)
{
    _enabled = b;
}

} // namespace lyra
