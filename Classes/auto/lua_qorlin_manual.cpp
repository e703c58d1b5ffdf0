/*
 * Lets scripts reach CallFunManager's table of function handles through three static functions.
 * The open function registers the class on the state; after that each binding checks its
 * arguments, converts the one in stack slot 2, forwards it to the native class and pushes a single
 * number. Slot 1 holds the class table, because scripts call with a colon.
 */
#include "auto/lua_qorlin_manual.h"

#include "base/NumericCasts.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"
#include "util/CallFunManager.h"

namespace {

int lua_CallFunManager_setFunction(lua_State* L)
{
    static const char kLuaForms[] = "(function) \u2192 int";
    tolua_Error error;
    // The function is read where every binding reads one (luaval_to_handler, below).
    if (!tolua_isusertable(L, 1, "CallFunManager", 0, &error) || !tolua_isnoobj(L, 3, &error)) {
        tolua_error(L, "#ferror in function 'setFunction'.", &error);
        return 0;
    }
    // A handle of 0 is never stored: the call ends here and pushes no result.
    const int handle = luaval_to_handler(L, 2, kLuaForms);
    if (handle == 0) {
        return 0;
    }
    tolua_pushnumber(L, static_cast<lua_Number>(CallFunManager::setFunction(handle)));
    return 1;
}

int lua_CallFunManager_getFunction(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int) \u2192 int";
    tolua_Error error;
    if (!tolua_isusertable(L, 1, "CallFunManager", 0, &error) || !tolua_isnumber(L, 2, 0, &error) ||
        !tolua_isnoobj(L, 3, &error)) {
        tolua_error(L, "#ferror in function 'getFunction'.", &error);
        return 0;
    }
    // Lua numbers are doubles by default, and a plain cast of one outside int's range would be
    // undefined behaviour, hence the saturating helper.
    const int index = lyra::truncateSaturating<int>(tolua_tonumber(L, 2, 0));
    tolua_pushnumber(L, static_cast<lua_Number>(CallFunManager::getFunction(index)));
    return 1;
}

int lua_CallFunManager_getIndex(lua_State* L)
{
    [[maybe_unused]] static const char kLuaForms[] = "(int) \u2192 int";
    tolua_Error error;
    if (!tolua_isusertable(L, 1, "CallFunManager", 0, &error) || !tolua_isnumber(L, 2, 0, &error) ||
        !tolua_isnoobj(L, 3, &error)) {
        tolua_error(L, "#ferror in function 'getIndex'.", &error);
        return 0;
    }
    // No handle is past an int or no number: those find nothing, as any unknown handle.
    const int handle = lyra::truncateSaturating<int>(tolua_tonumber(L, 2, 0));
    tolua_pushnumber(L, static_cast<lua_Number>(CallFunManager::getIndex(handle)));
    return 1;
}

int tolua_lua_qorlin_manual_open(lua_State* L)
{
    tolua_open(L);
    // The type has to be registered before tolua_cclass, which looks up its metatable by name.
    tolua_usertype(L, "CallFunManager");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "CallFunManager", "CallFunManager", "", nullptr);
    tolua_beginmodule(L, "CallFunManager");
    tolua_function(L, "setFunction", lua_CallFunManager_setFunction);
    tolua_function(L, "getFunction", lua_CallFunManager_getFunction);
    tolua_function(L, "getIndex", lua_CallFunManager_getIndex);
    // Each tolua_endmodule pops one table, first the class and then the global module, so the
    // calls must pair with the two tolua_beginmodule calls above.
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

} // namespace

int luaopen_lua_qorlin_manual(lua_State* L)
{
    tolua_lua_qorlin_manual_open(L);
    return 1;
}
