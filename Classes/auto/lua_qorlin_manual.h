// The hand-written game binding: the class "CallFunManager" with the static functions
// setFunction (a Lua function in, its index out), getFunction (index to handle) and
// getIndex (handle to index). A bad argument raises a Lua error.
#pragma once

struct lua_State;

int luaopen_lua_qorlin_manual(lua_State* L);
