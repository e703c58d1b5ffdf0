/*
 * Links the controls of the interface to Lua: it hands out radio groups by name, keeps one
 * click-sound handler and runs a node's own script handler when a control event arrives. The
 * static functions are the entry points for scripts and work on the shared instance, which they
 * create when needed. For a control event the click sound runs first and the node's handler
 * second, both on the same Lua stack, which is cleaned around each call.
 */
#include "GUI/CUISystem.h"

#include "2d/Layer.h"
#include "base/RefGuard.h"
#include "base/ScriptSupport.h"
#include "guiEX/CRadioGrounp.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "util/CallFunManager.h"

CUISystem::~CUISystem()
{
    // Taken out first: a group's teardown destroys radios, whose code may ask this service
    // for groups again. Each group loses the service's reference; one that a script or a
    // radio still holds lives on until that holder lets go instead of being freed under it.
    std::map<std::string, extension::CRadioGrounp*> groups;
    groups.swap(_radioGroups);
    for (auto& entry : groups) {
        static_cast<lyra::Ref*>(entry.second)->release();
    }
}

extension::CRadioGrounp* CUISystem::getRadioGroup(const char* name)
{
    return getInstance()->createRadioGroup(name);
}

void CUISystem::releaseRadioGroup(const char* name)
{
    getInstance()->cleanRadioGroup(name);
}

void CUISystem::registControlSoundEffect(int index)
{
    // The parked function is turned into a handler id before the previous sound handler is
    // dropped; from then on the service holds the new id.
    const int handler = CallFunManager::getFunction(index);
    CUISystem* ui = getInstance();
    ui->unregistControlSoundEffect();
    ui->_soundHandler = handler;
}

void CUISystem::registControlEventHandler(lyra::extension::Control* control, int handler, int type)
{
    if (!control) {
        return;
    }
    lyra::ScriptHandlerMgr::getInstance()->addObjectHandler(
        control, handler, static_cast<lyra::ScriptHandlerMgr::HandlerType>(type));
}

// A null name is looked up as the empty string, because a std::string cannot be built from null. A
// group that could not be made is not registered, so the next request for that name tries again.
extension::CRadioGrounp* CUISystem::createRadioGroup(const char* name)
{
    const std::string key = name ? name : "";
    auto it = _radioGroups.find(key);
    if (it != _radioGroups.end()) {
        return it->second;
    }
    extension::CRadioGrounp* group = extension::CRadioGrounp::create(key.c_str());
    if (group) {
        _radioGroups[key] = group;
    }
    return group;
}

void CUISystem::cleanRadioGroup(const char* name)
{
    auto it = _radioGroups.find(name ? name : "");
    if (it != _radioGroups.end()) {
        it->second->release();
    }
}

void CUISystem::setControlSoundEffect(int handler)
{
    unregistControlSoundEffect();
    _soundHandler = handler;
}

void CUISystem::unregistControlSoundEffect()
{
    if (_soundHandler == 0) {
        return;
    }
    const int handler = _soundHandler;
    // The id is zeroed before the engine is told, so a second call returns at once and cannot
    // remove the same handler twice.
    _soundHandler = 0;
    if (lyra::ScriptEngineProtocol* engine = lyra::ScriptEngineManager::getInstance()->getScriptEngine()) {
        engine->removeScriptHandler(handler);
    }
}

void CUISystem::onPlaySoundEffect(lyra::Layer* sender)
{
    if (_soundHandler == 0) {
        return;
    }
    lyra::LuaStack* stack = lyra::LuaEngine::getInstance()->getStack();
    // The stack is shared with other callers: cleaning it first makes the sender the one argument
    // the handler sees.
    stack->clean();
    stack->pushObject(sender, "ly.Layer");
    stack->executeFunctionByHandler(_soundHandler, 1);
    stack->clean();
}

// A node without a script handler is left out entirely, so it makes no click sound either. A null
// sender, or one that is not a node, fails the cast and is ignored.
void CUISystem::onHandleControlEvent(lyra::Ref* sender, lyra::extension::Control::EventType event)
{
    auto* node = dynamic_cast<lyra::Node*>(sender);
    if (!node || node->getScriptHandler() == 0) {
        return;
    }
    // The sound handler or the node's own may remove the node; it stays alive for both calls.
    lyra::RefGuard keep(node);
    // A sender that is a node but no layer reaches the sound handler as a null layer.
    onPlaySoundEffect(dynamic_cast<lyra::Layer*>(node));
    // Read again after the sound call, since that script may have unregistered the node's handler
    // in the meantime.
    const int handler = node->getScriptHandler();
    if (handler == 0) {
        return;
    }
    lyra::LuaStack* stack = lyra::LuaEngine::getInstance()->getStack();
    stack->clean();
    stack->pushInt(static_cast<int>(event));
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

void CUISystem::onHandleMenuEvent(lyra::Ref*) {}
