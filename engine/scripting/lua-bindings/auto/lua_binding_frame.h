// What every generated wrapper includes: the conversions of the script host and the one
// receiver check of the generated bindings.
//
// A wrapper takes its receiver from argument 1. The scripts can hand it anything there: a
// value that is not an object, an object of an unrelated class, or the userdata of an object
// that has already been destroyed (its address is null). None of these is ever used: the
// wrapper then returns no values and calls nothing, as it does for arguments that no
// signature accepts.
#pragma once

#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

// The native address held by the userdata at index 1 when its class is luaType or derives
// from it; null otherwise.
void* lyra_binding_receiver(lua_State* L, const char* luaType);

template <class T> T* lyra_binding_self(lua_State* L, const char* luaType)
{
    void* address = lyra_binding_receiver(L, luaType);
    if constexpr (std::is_base_of<lyra::Ref, T>::value) {
        // Engine objects travel as their Ref part (see object_to_luaval).
        return static_cast<T*>(static_cast<lyra::Ref*>(address));
    } else {
        return static_cast<T*>(address);
    }
}
