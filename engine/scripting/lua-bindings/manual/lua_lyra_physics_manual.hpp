// The hand-written physics functions of module "ly": those that take or return point lists,
// the world's queries with a Lua function called back, the contact listener's script
// handlers, and the debug-draw and infinity constants. Installed by the module slot
// register_all_lyra_physics_manual right after register_all_lyra_physics.
#pragma once

struct lua_State;

int register_all_lyra_physics_manual(lua_State* L);
