// The scripts' face of the game-server connection until the generated game bindings carry
// it: the class "CMsg" (message reads and writes) and the static class "sNetWork". Static
// functions are called with a colon (sNetWork:connect(host, port)): the first argument is
// the class table and is not looked at. A bad argument raises a Lua error naming the
// function. Nothing is registered when "sNetWork" is already a table in the state, so the
// generated binding, once registered first, keeps its own.
#pragma once

struct lua_State;

int luaopen_lua_netface_manual(lua_State* L);
