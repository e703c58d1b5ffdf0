// Costs of crossing between Lua and the engine: calls from Lua into native code (a bare C
// function as the baseline, then a method of a tolua++ class with its type check), and
// pushes of an engine object to Lua.
#include <benchmark/benchmark.h>

#include "base/AutoreleasePool.h"
#include "base/Ref.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <typeinfo>

namespace {

using lyra::LuaStack;

constexpr int kCallsPerRun = 1000;

class BenchNode : public lyra::Ref
{
public:
    int tag = 7;
};

int bareCall(lua_State* L)
{
    lua_pushnumber(L, lua_tonumber(L, 1) + 1);
    return 1;
}

int nodeGetTag(lua_State* L)
{
    tolua_Error error;
    if (!tolua_isusertype(L, 1, "ly.Node", 0, &error)) {
        tolua_error(L, "#ferror in function 'getTag'.", &error);
        return 0;
    }
    auto* self = static_cast<BenchNode*>(tolua_tousertype(L, 1, nullptr));
    if (self == nullptr) {
        tolua_error(L, "invalid 'self' in function 'getTag'", nullptr);
        return 0;
    }
    lua_pushnumber(L, self->tag);
    return 1;
}

// One Lua state with the bench class registered and one node known to Lua as `node`.
struct Host
{
    Host()
    {
        stack = LuaStack::create();
        stack->retain();
        L = stack->getState();
        tolua_usertype(L, "ly.Ref");
        tolua_usertype(L, "ly.Node");
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "ly", 0);
        tolua_beginmodule(L, "ly");
        tolua_cclass(L, "Ref", "ly.Ref", "", nullptr);
        tolua_cclass(L, "Node", "ly.Node", "ly.Ref", nullptr);
        tolua_beginmodule(L, "Node");
        tolua_function(L, "getTag", nodeGetTag);
        tolua_endmodule(L);
        tolua_endmodule(L);
        tolua_endmodule(L);
        g_luaType[typeid(BenchNode).name()] = "ly.Node";
        lua_register(L, "bare", bareCall);

        node = new BenchNode();
        object_to_luaval(L, "ly.Node", node);
        lua_setglobal(L, "node");
        stack->executeString(
            "function runBare(n) local x = 0 for i = 1, n do x = bare(x) end return x end "
            "function runMethod(n) local x = 0 for i = 1, n do x = x + node:getTag() end return x end");
    }
    ~Host()
    {
        node->release();
        stack->release();
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void runLoop(const char* function)
    {
        lua_getglobal(L, function);
        lua_pushinteger(L, kCallsPerRun);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            std::abort();
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }

    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    BenchNode* node = nullptr;
};

void BM_LuaCallsBareCFunction(benchmark::State& state)
{
    Host host;
    for (auto _ : state) {
        host.runLoop("runBare");
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaCallsBareCFunction);

void BM_LuaCallsToluaMethod(benchmark::State& state)
{
    Host host;
    for (auto _ : state) {
        host.runLoop("runMethod");
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_LuaCallsToluaMethod);

// The push every binding result and event argument goes through: the object is already
// known to Lua, so it is a cache hit that may refine the metatable and re-roots the value.
void BM_PushKnownObject(benchmark::State& state)
{
    Host host;
    for (auto _ : state) {
        object_to_luaval(host.L, "ly.Ref", host.node);
        lua_pop(host.L, 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushKnownObject);

// The baseline push of the same run: a plain number.
void BM_PushNumber(benchmark::State& state)
{
    Host host;
    for (auto _ : state) {
        lua_pushnumber(host.L, 1.0);
        lua_pop(host.L, 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushNumber);

// A table-shaped value read from Lua, as every point argument is.
void BM_ReadVec2Table(benchmark::State& state)
{
    Host host;
    host.stack->executeString("point = {x = 1, y = 2}");
    lua_getglobal(host.L, "point");
    lyra::Vec2 point;
    for (auto _ : state) {
        luaval_to_vec2(host.L, -1, &point);
        benchmark::DoNotOptimize(point);
    }
    lua_pop(host.L, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadVec2Table);

} // namespace

BENCHMARK_MAIN();
