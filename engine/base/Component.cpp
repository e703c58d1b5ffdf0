#include "base/Component.h"

#include <mutex>

#include "base/NodeReferrers.h"

namespace lyra {

// A script may name any node as owner (setOwner), and a node may die before its components:
// they must answer null then, not its address.
using ComponentOwners = NodeReferrers<Component>;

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
    ComponentOwners& record = ComponentOwners::shared();
    std::lock_guard<std::mutex> lock(record.mutex());
    record.remove(_owner, this);
    _owner = owner;
    record.add(owner, this);
}

void Component::forgetNode(const Node* node)
{
    ComponentOwners& record = ComponentOwners::shared();
    std::lock_guard<std::mutex> lock(record.mutex());
    record.forgetNode(node, [](Component* component) { component->_owner = nullptr; });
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
