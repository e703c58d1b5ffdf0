// The binding modules that the Lua stack registers when it starts, in their fixed order.
//
// Every binding module (the core and module bindings, the OpenGL, class bridge, network,
// deprecated-API and script-handler bindings) has one slot here, named after its registrar.
// A module fills its slot in the default table of LuaRegistrars.cpp with its registrar, so
// LuaStack::init runs it at its place in the order; a hand-written registrar always comes
// after the generated one whose class tables it extends. An empty slot is skipped. Each
// registrar receives the Lua state with the global table on top of the stack.
#pragma once

#include <array>
#include <cstddef>

struct lua_State;

namespace lyra {

using LuaRegistrar = int (*)(lua_State* L);

struct LuaRegistrarEntry
{
    const char* name;
    LuaRegistrar registrar;
};

constexpr std::size_t kLuaRegistrarCount = 27;
using LuaRegistrarTable = std::array<LuaRegistrarEntry, kLuaRegistrarCount>;

// The table, in start-up order. Main thread only; change it before the Lua stack is made.
LuaRegistrarTable& luaRegistrars();

// Puts registrar into the slot of that name (null empties it). False for an unknown name.
bool setLuaRegistrar(const char* name, LuaRegistrar registrar);

// Runs the filled slots in order.
void runLuaRegistrars(lua_State* L);

} // namespace lyra
