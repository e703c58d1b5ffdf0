// Shared pieces of the game host tests: scratch bundle and writable directories, the script
// host's Lua state, and small helpers that run Lua text and read globals back.
#pragma once

#include <gtest/gtest.h>

#include "platform/FileFixtures.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <string>

namespace game::test {

inline lua_State* luaState()
{
    return lyra::LuaEngine::getInstance()->getStack()->getState();
}

// Runs a chunk; fails the test with Lua's message when it does not run.
inline void runLua(const std::string& code)
{
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        ADD_FAILURE() << lua_tostring(L, -1) << "\nin: " << code;
    }
    lua_settop(L, top);
}

// The value of a Lua expression as text ("nil" for nil).
inline std::string evalLua(const std::string& expression)
{
    lua_State* L = luaState();
    const int top = lua_gettop(L);
    std::string text = "nil";
    const std::string code = "return tostring(" + expression + ")";
    if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1)) {
        text = lua_tostring(L, -1);
    } else {
        ADD_FAILURE() << "cannot evaluate " << expression;
    }
    lua_settop(L, top);
    return text;
}

// Bundle and writable directories for one test, with the Lua state made.
class GameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lyra::LuaEngine::getInstance();
        // Every test starts with the recorders empty.
        runLua("calls = {}\n"
               "function record(text) calls[#calls + 1] = tostring(text) end\n"
               "function recorded() return table.concat(calls, ',') end");
    }
    static std::string recorded() { return evalLua("recorded()"); }

    lyra::test::DeviceDirs dirs;
};

} // namespace game::test
