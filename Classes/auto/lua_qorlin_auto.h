// The generated game bindings: register_all_qorlin registers every game class on the Lua
// state, in the class table's order, inside the global module.
#pragma once

struct lua_State;

int register_all_qorlin(lua_State* L);
