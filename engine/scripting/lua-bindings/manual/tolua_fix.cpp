#include "scripting/lua-bindings/manual/tolua_fix.h"

#include "base/Ref.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// The push functions at the end of this file replace tolua++'s. The library keeps all of
// them in one object file (tolua_push.o of /usr/lib/libtolua++5.1.a), and a static archive
// member is only pulled in to resolve a symbol that is still undefined. This file defines
// every global symbol of that member, and the module's link options make the linker ask for
// tolua_pushusertype before it reads any archive, so this object is taken from lyra_scripting
// first and tolua_push.o is never needed: the library's own code (tolua.cast, for one) then
// reaches these functions too. Were the library's member pulled in as well, the link would
// fail with duplicate definitions instead of silently running two copies.

namespace {

unsigned int s_function_ref_id = 0;

void pushRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void createRegistryTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Replaces the class metatable on top of the stack (or whatever stands for a missing one)
// with the userdata cache of its class, shared along its hierarchy, else the registry's.
void replaceWithUbox(lua_State* L)
{
    if (lua_istable(L, -1)) {
        lua_pushstring(L, TOLUA_UBOX);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_remove(L, -2);
            return;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    pushRegistryTable(L, TOLUA_UBOX);
}

// Leaves on the stack the userdata cache of the class registered under type.
void pushUbox(lua_State* L, const char* type)
{
    luaL_getmetatable(L, type);
    replaceWithUbox(L);
}

// Leaves on the stack the userdata cache of the class whose metatable the value at index
// carries.
void pushUboxOfValue(lua_State* L, int index)
{
    if (!lua_getmetatable(L, index)) {
        lua_pushnil(L);
    }
    replaceWithUbox(L);
}

} // namespace

const char* getLuaTypeName(lyra::Ref* object, const char* defaultType)
{
    return getLuaTypeName<lyra::Ref>(object, defaultType);
}

extern "C" {

void toluafix_open(lua_State* L)
{
    // The engine's pushes need tolua++'s registry tables; opening twice does nothing.
    tolua_open(L);
    createRegistryTable(L, TOLUA_REFID_PTR_MAPPING);
    createRegistryTable(L, TOLUA_REFID_TYPE_MAPPING);
    createRegistryTable(L, TOLUA_REFID_FUNCTION_MAPPING);
    // Debian's tolua_open does not make the value root, so it is made here, before any push.
    pushRegistryTable(L, TOLUA_VALUE_ROOT);
    bool hasRoot = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!hasRoot) {
        createRegistryTable(L, TOLUA_VALUE_ROOT);
    }
}

int toluafix_pushusertype_lyobject(lua_State* L, int refid, int* p_refid, void* ptr, const char* type)
{
    if (ptr == nullptr || p_refid == nullptr) {
        lua_pushnil(L);
        return -1;
    }
    lyra::Ref* object = static_cast<lyra::Ref*>(ptr);
    const char* luaType = getLuaTypeName(object, type);

    if (*p_refid == 0) {
        *p_refid = refid;

        pushRegistryTable(L, TOLUA_REFID_PTR_MAPPING);
        lua_pushinteger(L, refid);
        lua_pushlightuserdata(L, ptr);
        lua_rawset(L, -3);
        lua_pop(L, 1);

        pushRegistryTable(L, TOLUA_REFID_TYPE_MAPPING);
        lua_pushinteger(L, refid);
        if (luaType) {
            lua_pushstring(L, luaType);
        } else {
            lua_pushnil(L);
        }
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }

    tolua_pushusertype_and_addtoroot(L, ptr, luaType);
    return 0;
}

int toluafix_remove_lyobject_by_refid(lua_State* L, int refid)
{
    if (refid == 0) {
        return -1;
    }
    const int top = lua_gettop(L);

    pushRegistryTable(L, TOLUA_REFID_PTR_MAPPING);
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    void* ptr = lua_touserdata(L, -1);
    lua_pop(L, 1);
    if (ptr == nullptr) {
        lua_settop(L, top);
        return -2;
    }
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    pushRegistryTable(L, TOLUA_REFID_TYPE_MAPPING);
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    if (lua_type(L, -1) != LUA_TSTRING) {
        std::printf("[LUA ERROR] remove LYObject with NULL type, refid: %d, ptr: %p\n", refid, ptr);
        lua_settop(L, top);
        return -1;
    }
    const std::string type = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_pushinteger(L, refid);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);

    pushUbox(L, type.c_str());
    pushRegistryTable(L, TOLUA_VALUE_ROOT);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    tolua_remove_value_from_root(L, ptr);
    // ubox rooted

    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -3);
    if (lua_isnil(L, -1) && lua_type(L, -2) == LUA_TUSERDATA) {
        // A first push under a type without a class gave nil and left that type in the
        // record; the value a later push made lives in the cache of its own class. Missing
        // it would leave the scripts a value that still points at the dead object, and a
        // new object at this address would inherit that value.
        lua_pop(L, 1);
        pushUboxOfValue(L, -1);
        lua_replace(L, -3);
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -3);
    }
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -3;
    }
    lua_remove(L, -2);
    // Fields the scripts stored on the object go with it.
    lua_pushvalue(L, TOLUA_NOPEER);
    lua_setfenv(L, -2);
    lyra_binding_match_peer(L, -1);

    void** userdata = static_cast<void**>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (userdata == nullptr) {
        std::printf("[LUA ERROR] remove LYObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", refid,
                    ptr, type.c_str());
        lua_settop(L, top);
        return -1;
    }
    *userdata = nullptr;

    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, top);
    return 0;
}

void toluafix_forget_plain_object(lua_State* L, void* ptr, const char* type)
{
    if (L == nullptr || ptr == nullptr || type == nullptr) {
        return;
    }
    const int top = lua_gettop(L);
    pushUbox(L, type);
    if (lua_istable(L, -1)) {
        const int ubox = lua_gettop(L);
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, ubox);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            *static_cast<void**>(lua_touserdata(L, -1)) = nullptr;
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, ubox);
    }
    lua_settop(L, top);
}

int toluafix_ref_function(lua_State* L, int lo, int def)
{
    lo = luaval_absolute_index(L, lo);
    if (!lua_isfunction(L, lo)) {
        return 0;
    }
    ++s_function_ref_id;
    pushRegistryTable(L, TOLUA_REFID_FUNCTION_MAPPING);
    lua_pushinteger(L, static_cast<lua_Integer>(s_function_ref_id));
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return static_cast<int>(s_function_ref_id);
}

void toluafix_get_function_by_refid(lua_State* L, int refid)
{
    pushRegistryTable(L, TOLUA_REFID_FUNCTION_MAPPING);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_pushinteger(L, refid);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void toluafix_remove_function_by_refid(lua_State* L, int refid)
{
    pushRegistryTable(L, TOLUA_REFID_FUNCTION_MAPPING);
    if (lua_istable(L, -1)) {
        lua_pushinteger(L, refid);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (lua_gettop(L) >= std::abs(lo) && lua_isfunction(L, lo)) {
        return 1;
    }
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = "[not function]";
    }
    return 0;
}

void tolua_add_value_to_root(lua_State* L, void* ptr)
{
    pushRegistryTable(L, TOLUA_VALUE_ROOT);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_insert(L, -2);
    lua_pushlightuserdata(L, ptr);
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void tolua_remove_value_from_root(lua_State* L, void* ptr)
{
    pushRegistryTable(L, TOLUA_VALUE_ROOT);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, ptr);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

void tolua_pushusertype_internal(lua_State* L, void* value, const char* type, int addToRoot)
{
    if (value == nullptr || type == nullptr) {
        lua_pushnil(L);
        return;
    }
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1)) {
        // No class under that name: the nil left by the lookup is the one pushed value.
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    // mt
    lua_pushvalue(L, -1);
    replaceWithUbox(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        lua_pushnil(L);
        return;
    }
    // mt ubox
    lua_pushlightuserdata(L, value);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushlightuserdata(L, value);
        *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = value;
        // mt ubox key ud
        lua_pushvalue(L, -1);
        lua_insert(L, -4);
        // mt ud ubox key ud
        lua_rawset(L, -3);
        lua_pop(L, 1);
        // mt ud
        lua_pushvalue(L, -2);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, TOLUA_NOPEER);
        lua_setfenv(L, -2);
    } else {
        // mt ubox ud
        lua_remove(L, -2);
        // mt ud: keep the metatable when the value already belongs to the requested class
        // (the common case, answered without the name lookups) or to a class derived from it;
        // otherwise refine it to the requested class.
        bool derived = false;
        if (lua_getmetatable(L, -1)) {
            derived = lua_rawequal(L, -1, -3) != 0;
            lua_pop(L, 1);
        }
        pushRegistryTable(L, "tolua_super");
        if (!derived && lua_istable(L, -1) && lua_getmetatable(L, -2)) {
            lua_rawget(L, -2);
            if (lua_istable(L, -1)) {
                lua_pushstring(L, type);
                lua_rawget(L, -2);
                derived = lua_toboolean(L, -1) != 0;
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (!derived) {
            lua_pushvalue(L, -2);
            lua_setmetatable(L, -2);
            // An object with a peer keeps reading it first in its new class.
            lyra_binding_match_peer(L, -1);
        }
    }
    // mt ud
    lua_remove(L, -2);
    if (addToRoot) {
        lua_pushvalue(L, -1);
        tolua_add_value_to_root(L, value);
    }
}

void tolua_pushusertype_and_addtoroot(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype_internal(L, value, type, 1);
}

// From here on: the complete replacement of the library's push module.

void tolua_pushvalue(lua_State* L, int lo)
{
    lua_pushvalue(L, lo);
}

void tolua_pushboolean(lua_State* L, int value)
{
    lua_pushboolean(L, value);
}

void tolua_pushnumber(lua_State* L, lua_Number value)
{
    lua_pushnumber(L, value);
}

void tolua_pushstring(lua_State* L, const char* value)
{
    if (value == nullptr) {
        lua_pushnil(L);
    } else {
        lua_pushstring(L, value);
    }
}

void tolua_pushuserdata(lua_State* L, void* value)
{
    if (value == nullptr) {
        lua_pushnil(L);
    } else {
        lua_pushlightuserdata(L, value);
    }
}

void tolua_pushusertype(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype_internal(L, value, type, 0);
}

void tolua_pushusertype_and_takeownership(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype(L, value, type);
    if (lua_isuserdata(L, -1)) {
        tolua_register_gc(L, lua_gettop(L));
    }
}

void tolua_pushfieldvalue(lua_State* L, int lo, int index, int v)
{
    lua_pushnumber(L, index);
    lua_pushvalue(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldboolean(lua_State* L, int lo, int index, int v)
{
    lua_pushnumber(L, index);
    tolua_pushboolean(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldnumber(lua_State* L, int lo, int index, lua_Number v)
{
    lua_pushnumber(L, index);
    tolua_pushnumber(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldstring(lua_State* L, int lo, int index, const char* v)
{
    lua_pushnumber(L, index);
    tolua_pushstring(L, v);
    lua_settable(L, lo);
}

void tolua_pushfielduserdata(lua_State* L, int lo, int index, void* v)
{
    lua_pushnumber(L, index);
    tolua_pushuserdata(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldusertype(lua_State* L, int lo, int index, void* v, const char* type)
{
    lua_pushnumber(L, index);
    tolua_pushusertype(L, v, type);
    lua_settable(L, lo);
}

void tolua_pushfieldusertype_and_takeownership(lua_State* L, int lo, int index, void* v, const char* type)
{
    lua_pushnumber(L, index);
    tolua_pushusertype_and_takeownership(L, v, type);
    lua_settable(L, lo);
}

} // extern "C"
