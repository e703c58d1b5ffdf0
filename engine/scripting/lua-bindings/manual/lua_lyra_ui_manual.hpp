// The hand-written functions of module "lyui": the widget listeners that hand a widget's
// events to a Lua function, and the margin accessors of layout parameters. Installed after
// the generated module, before any script runs.
#pragma once

struct lua_State;

namespace lyra {
class Ref;
}

// Adds the functions to the class tables that exist; 0 (and nothing done) for a null state.
int register_all_lyra_ui_manual(lua_State* L);

// Calls the Lua function stored under handler with (sender, eventType); an id holding no
// function calls nothing.
void handleUIEvent(int handler, lyra::Ref* sender, int eventType);
