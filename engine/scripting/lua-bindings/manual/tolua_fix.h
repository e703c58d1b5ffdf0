// How native objects and Lua functions cross between the engine and the scripts.
//
// A reference-counted object handed to Lua is always the same full userdata while it lives:
// the first push records it under its object id in the registry tables below and roots its
// userdata in "tolua_value_root"; every later push finds the userdata again in tolua++'s
// cache "tolua_ubox" and only refines its metatable to a more derived class. When the object
// dies, toluafix_remove_lyobject_by_refid unroots the userdata, drops the fields the scripts
// had stored on it and writes a null address into it, so the scripts keep a harmless value.
//
// Lua functions that native code calls back are stored under handler ids (positive, only
// growing, never reused; 0 always means "no handler").
//
// This file also provides, in place of tolua++'s own, the whole set of push functions of
// the library's push module: the engine's object push must be the one every caller reaches,
// tolua++'s own code included (see tolua_fix.cpp). All of it runs on the main thread.
#pragma once

#include <tolua++.h>

#define TOLUA_REFID_PTR_MAPPING "toluafix_refid_ptr_mapping"
#define TOLUA_REFID_TYPE_MAPPING "toluafix_refid_type_mapping"
#define TOLUA_REFID_FUNCTION_MAPPING "toluafix_refid_function_mapping"
#define TOLUA_VALUE_ROOT "tolua_value_root"
#define TOLUA_UBOX "tolua_ubox"

extern "C" {

// Opens tolua++ (when the state does not have it yet) and creates the reference tables and
// the value root in the registry.
void toluafix_open(lua_State* L);

// Pushes the object (a lyra::Ref) with its Lua identity; see tolua_fix.cpp. Returns 0, or -1
// after pushing nil when ptr or p_refid is null.
int toluafix_pushusertype_lyobject(lua_State* L, int refid, int* p_refid, void* ptr, const char* type);

// Cuts the Lua value of a dying object loose. Returns 0 on success; -1 for refid 0 or a
// missing type or userdata record; -2 when the id never reached this state; -3 when the
// userdata was already collected.
int toluafix_remove_lyobject_by_refid(lua_State* L, int refid);
// Empties the scripts' value of an object that is not counted and is about to end (a view of
// one contact step, a destroyed joint, a deleted service), registered as type, and drops it
// from the cache, so that a value a script kept answers nothing and a later object at the same
// address gets a value of its own.
void toluafix_forget_plain_object(lua_State* L, void* ptr, const char* type);

// Stores the function at index lo under a new handler id and returns it; 0 (nothing stored)
// when the value there is not a function. The stack is left as it was.
int toluafix_ref_function(lua_State* L, int lo, int def);
// Pushes the function stored under refid, or nil.
void toluafix_get_function_by_refid(lua_State* L, int refid);
void toluafix_remove_function_by_refid(lua_State* L, int refid);
// True when lo lies within the stack and holds a function; otherwise fills err.
int toluafix_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

// The common object push: nil for a null address or a type without a registered class,
// otherwise the cached or a new userdata, rooted when addToRoot is set.
void tolua_pushusertype_internal(lua_State* L, void* value, const char* type, int addToRoot);
void tolua_pushusertype_and_addtoroot(lua_State* L, void* value, const char* type);
// Stores the value on top of the stack in "tolua_value_root" under ptr and pops it.
void tolua_add_value_to_root(lua_State* L, void* ptr);
void tolua_remove_value_from_root(lua_State* L, void* ptr);

} // extern "C"

namespace lyra {
class Ref;
}

// The Lua type name registered for the object's dynamic class, or defaultType when its class
// is not registered; null for a null object.
const char* getLuaTypeName(lyra::Ref* object, const char* defaultType);
