// What every generated wrapper includes: the conversions of the script host and the one
// receiver check of the generated bindings.
//
// A wrapper takes its receiver from argument 1. The scripts can hand it anything there: a
// value that is not an object, an object of an unrelated class, or the userdata of an object
// that has already been destroyed (its address is null). None of these is ever used: the
// wrapper then returns no values and calls nothing, as it does for arguments that no
// signature accepts.
//
// The class test is tolua++'s (the object's class is the wrapper's class or derives from it).
// Its answer for the classes of the generated registrars is kept beside them, keyed by the
// native class, so that the common case costs a few pointer-keyed lookups instead of the
// name comparisons of the library's test; classes registered by other means take the
// library's test.
#pragma once

#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Records, for the class just registered under luaType, that its objects are of the native
// class `native` and of every class its Lua base (baseType, "" for none) is known to be.
void lyra_binding_mark_class(lua_State* L, const char* luaType, const char* baseType,
                             const std::type_info& native);

// The native address held by the userdata at index 1 when its class is luaType (native class
// `native`) or derives from it; null otherwise.
void* lyra_binding_receiver(lua_State* L, const char* luaType, const std::type_info& native);

// Empties the userdata of every object of the class (exactly luaType) that Lua holds: used after
// a singleton that is not reference counted was destroyed, so that the scripts' values of it
// answer nothing instead of reaching the deleted object.
void lyra_binding_forget_class(lua_State* L, const char* luaType);

template <class T> T* lyra_binding_self(lua_State* L, const char* luaType)
{
    void* address = lyra_binding_receiver(L, luaType, typeid(T));
    if constexpr (std::is_base_of<lyra::Ref, T>::value) {
        // Engine objects travel as their Ref part (see object_to_luaval).
        return static_cast<T*>(static_cast<lyra::Ref*>(address));
    } else {
        return static_cast<T*>(address);
    }
}
