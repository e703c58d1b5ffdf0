// The store of Lua functions handed to platform code by the class bridge.
//
// Platform code keeps a bridge id instead of the function: the function is the key of the
// registry table "lua_bridge_function_id" (function → id), and "lua_bridge_function_id_retain"
// counts how often it was handed over (id → count). Nothing ever lowers a count or drops an
// entry: platform code may call back at any time for the rest of the run. Bridge ids are
// independent of handler ids. Main thread only.
#pragma once

struct lua_State;

namespace lyra {

class LuaBridge
{
public:
    // Gives the function at functionIndex (usually counted from the top) its bridge id,
    // a new one on first use, and raises its retain count; the new count is written through
    // retainCountReturn when it is not null. Returns the id.
    static int retainLuaFunction(lua_State* L, int functionIndex, int* retainCountReturn = nullptr);

    // The state the bridge works on, set by the bridge's registrar.
    static lua_State* s_luaState;
    // The last bridge id handed out; the first id is 1.
    static int s_newFunctionId;
};

} // namespace lyra
