// The native Lua modules built into the engine and offered to the scripts through
// package.preload: LuaSocket's "socket.core" and "mime.core". Their pure-Lua halves
// ("socket", "mime", "ltn12") are found on package.path (/usr/share/lua/5.1).
#pragma once

struct lua_State;

// Sets package.preload[name] to each built-in module's opening function, in order.
void luaopen_lua_extensions(lua_State* L);
