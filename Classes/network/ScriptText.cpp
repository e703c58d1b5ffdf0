#include "network/ScriptText.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

namespace script_text {

bool isFunction(const std::string& name)
{
    lua_State* L = lyra::LuaEngine::getInstance()->getStack()->getState();
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    const bool function = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return function;
}

} // namespace script_text
