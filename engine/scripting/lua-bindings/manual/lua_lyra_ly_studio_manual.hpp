// The hand-written part of module "lys", run once by the script host after the generated
// module and the hand-written core registrations: each group of classes adds its functions to
// the class tables that exist.
#pragma once

struct lua_State;

// 0 (and nothing done) for a null state.
int register_all_lyra_ly_studio_manual(lua_State* L);
