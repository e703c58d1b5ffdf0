/*
 * Gives a Lua function a stable integer id and counts how often it was retained, using two tables
 * in the Lua registry. The first retain creates the tables and stores the function under the next
 * id; a later retain of the same function finds that id and raises its count.
 */
#include "scripting/lua-bindings/manual/LuaBridge.h"

#include <lua.hpp>

namespace lyra {

namespace {

constexpr const char* kFunctionIdTable = "lua_bridge_function_id";
constexpr const char* kRetainTable = "lua_bridge_function_id_retain";

// Adds exactly one slot to the stack, found or new, which the index arithmetic in
// retainLuaFunction relies on.
void pushRegistryTableCreating(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

} // namespace

lua_State* LuaBridge::s_luaState = nullptr;
int LuaBridge::s_newFunctionId = 0;

int LuaBridge::retainLuaFunction(lua_State* L, int functionIndex, int* retainCountReturn)
{
    // An index counted from the top moves down by the two tables pushed below.
    pushRegistryTableCreating(L, kFunctionIdTable);
    pushRegistryTableCreating(L, kRetainTable);
    // So -1 becomes -3, while an absolute index such as 2 stays.
    const int function = functionIndex < 0 ? functionIndex - 2 : functionIndex;

    int functionId = 0;
    lua_pushvalue(L, function);
    lua_rawget(L, -3);
    if (lua_isnumber(L, -1)) {
        functionId = static_cast<int>(lua_tointeger(L, -1));
    }
    lua_pop(L, 1);
    if (functionId == 0) {
        // 0 stands for "not found" above, so counting up before use keeps 0 from being handed out.
        functionId = ++s_newFunctionId;
        lua_pushvalue(L, function);
        lua_pushinteger(L, functionId);
        lua_rawset(L, -4);
    }

    int retainCount = 1;
    lua_pushinteger(L, functionId);
    lua_rawget(L, -2);
    if (lua_isnumber(L, -1)) {
        retainCount = static_cast<int>(lua_tointeger(L, -1)) + 1;
    }
    lua_pop(L, 1);
    lua_pushinteger(L, functionId);
    lua_pushinteger(L, retainCount);
    lua_rawset(L, -3);

    lua_pop(L, 2);
    if (retainCountReturn) {
        *retainCountReturn = retainCount;
    }
    return functionId;
}

} // namespace lyra
