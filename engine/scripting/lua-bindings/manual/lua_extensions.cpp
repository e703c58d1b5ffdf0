/*
 * Stores two C openers in package.preload, which Lua's require tries before any search path, so
 * neither runs until a script requires it; L must already have its package library open.
 */
#include "scripting/lua-bindings/manual/lua_extensions.h"

#include <lua.hpp>

extern "C" {
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace {

const luaL_Reg luax_exts[] = {
    {"socket.core", luaopen_socket_core},
    {"mime.core", luaopen_mime_core},
    {nullptr, nullptr},
};

} // namespace

void luaopen_lua_extensions(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    for (const luaL_Reg* module = luax_exts; module->func; ++module) {
        lua_pushcfunction(L, module->func);
        lua_setfield(L, -2, module->name);
    }
    lua_pop(L, 2);
}
