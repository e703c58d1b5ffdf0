#include "scripting/lua-bindings/manual/LuaFunctionRef.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

namespace lyra {

LuaFunctionRef LuaFunctionRef::fromStack(lua_State* L, int index)
{
    LuaFunctionRef ref;
    const int handler = toluafix_ref_function(L, index, 0);
    if (handler != 0) {
        // The engine's own state: a call made inside a coroutine hands a thread of it, and the
        // release below compares against the engine's.
        LuaEngine* engine = LuaEngine::getInstanceIfExists();
        lua_State* state = engine != nullptr && engine->getStack() != nullptr ? engine->getStack()->getState() : L;
        ref._owner = std::make_shared<const Owner>(state, handler);
    }
    return ref;
}

namespace {

LuaEngine* engineOfState(lua_State* state)
{
    LuaEngine* engine = LuaEngine::getInstanceIfExists();
    if (engine != nullptr && engine->getStack() != nullptr && engine->getStack()->getState() == state) {
        return engine;
    }
    return nullptr;
}

} // namespace

LuaEngine* LuaFunctionRef::engine() const
{
    return _owner ? engineOfState(_owner->state) : nullptr;
}

LuaFunctionRef::Owner::~Owner()
{
    // Only into the state that holds the function: an owner that outlives its engine (or
    // dies after a new one was made) has nothing left to release.
    if (LuaEngine* engine = engineOfState(state)) {
        engine->removeScriptHandler(handler);
    }
}

} // namespace lyra
