#include "scripting/lua-bindings/manual/LuaCallFunc.h"

#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

namespace lyra {

LuaCallFunc* LuaCallFunc::create(const Function& func)
{
    auto* action = new LuaCallFunc();
    action->initWithFunction(func);
    action->autorelease();
    return action;
}

LuaCallFunc::~LuaCallFunc()
{
    // The registry forgets the action before it releases the ids, so whatever a release sets
    // off finds no half-removed entry.
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
}

bool LuaCallFunc::initWithFunction(const Function& func)
{
    _functionLua = func;
    return true;
}

void LuaCallFunc::execute()
{
    if (_functionLua) {
        // A copy: the call may end in a script that changes or drops this action.
        Function function = _functionLua;
        function(static_cast<void*>(this), _target);
    } else {
        CallFuncN::execute();
    }
}

LuaCallFunc* LuaCallFunc::clone() const
{
    ScriptHandlerMgr* registry = ScriptHandlerMgr::getInstance();
    const int handler =
        registry->getObjectHandler(const_cast<LuaCallFunc*>(this), ScriptHandlerMgr::HandlerType::CALLFUNC);
    if (handler == 0) {
        // Made without a function: the copy calls nothing either, but a sequence or a repeat
        // being cloned still gets an action in its place.
        auto* copy = new LuaCallFunc();
        if (_functionLua) {
            copy->initWithFunction(_functionLua);
        }
        copy->autorelease();
        return copy;
    }
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (engine == nullptr) {
        return nullptr;
    }
    const int newHandler = engine->reallocateScriptHandler(handler);
    if (newHandler <= 0) {
        return nullptr;
    }

    auto* copy = new LuaCallFunc();
    if (_functionLua) {
        copy->initWithFunction(_functionLua);
    }
    copy->autorelease();
    registry->addObjectHandler(copy, newHandler, ScriptHandlerMgr::HandlerType::CALLFUNC);
    return copy;
}

} // namespace lyra
