#include "base/Component.h"

namespace lyra {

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

Component::~Component() = default;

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
