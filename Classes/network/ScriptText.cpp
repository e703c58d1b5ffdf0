/*
 * Looks into the Lua state for the templates in the header, which use both answers to decide
 * whether a script function is called and whether its answer counts.
 */
#include "network/ScriptText.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <algorithm>
#include <iterator>

namespace script_text {

bool isFunction(const std::string& name)
{
    lua_State* L = lyra::LuaEngine::getInstance()->getStack()->getState();
    // A missing global is pushed as nil and so answers false; the pop leaves the stack as it was.
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    const bool function = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return function;
}

bool isOptional(const std::string& name)
{
    static const char* const kOptional[] = {"G_Is91Platform", "G_IsPPPlatform",    "G_IsTBTPlatform", "G_IsJYPlatform",
                                            "G_IsYDPlatform", "G_IsYDAPPPlatform", "G_GetConfig"};
    return std::any_of(std::begin(kOptional), std::end(kOptional),
                       [&name](const char* optional) { return name == optional; });
}

} // namespace script_text
