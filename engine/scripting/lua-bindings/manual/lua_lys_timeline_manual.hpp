// The hand-written timeline functions of module "lys": the getInstance of the two timeline
// readers (plain singletons, pushed without a Lua id and never collected by Lua) and the frame
// event handler of lys.ActionTimeline, which replaces the generated one. Installed by the slot
// register_all_lyra_ly_studio_manual.
#pragma once

struct lua_State;

// Adds the functions to the class tables that exist; 0 (and nothing done) for a null state.
int register_lys_timeline_manual(lua_State* L);
