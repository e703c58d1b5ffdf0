// A Lua function held by a native callback (a widget's listener, a timeline's frame event).
// Copies share the function; when the last copy goes, because the listener was replaced or
// its owner died, the function leaves the engine's table, and with it everything it closes
// over. A callback that copies itself before it calls out keeps the function for that call.
#pragma once

#include <memory>

struct lua_State;

namespace lyra {

class LuaEngine;

class LuaFunctionRef
{
public:
    LuaFunctionRef() = default;

    // Takes the function at index of L into the engine's table; a value that is not a
    // function holds the id 0, whose calls find nothing.
    static LuaFunctionRef fromStack(lua_State* L, int index);

    int id() const { return _owner ? _owner->handler : 0; }
    // The engine whose table holds the function, while it is the engine installed; null once
    // that engine is gone or replaced (the id means nothing to another state).
    LuaEngine* engine() const;

private:
    struct Owner
    {
        Owner(lua_State* state, int handler) : state(state), handler(handler) {}
        ~Owner();
        Owner(const Owner&) = delete;
        Owner& operator=(const Owner&) = delete;

        lua_State* state;
        int handler;
    };

    std::shared_ptr<const Owner> _owner;
};

} // namespace lyra
