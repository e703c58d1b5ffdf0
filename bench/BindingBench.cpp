// Cost of a call through the generated bindings, against a bare lua_CFunction doing the same
// native call in the same run (the "ratio" counter of each case is its time per call over the
// bare call's, measured side by side in that case):
// - node:setPosition(x, y) on objects whose class table holds the function itself (ly.Node),
//   one level up (ly.Scene) and three levels up (ly.LayerGradient → ly.LayerColor →
//   ly.Layer → ly.Node), in runs of 1,000 calls;
// - node:getParent(), a getter that pushes an engine object Lua already knows (its counter
//   "ratio_to_bare_getter" compares it with a bare lua_CFunction making the same native call
//   and the same push);
// - a Lua loop of 1,000,000 setPosition calls on ly.Node and ly.LayerGradient, with the JIT on
//   and with jit.off() (the phone's case), against the same loop of bare calls in the same
//   mode.
#include <benchmark/benchmark.h>

#include "2d/LayerGradient.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using lyra::LuaStack;

constexpr int kCallsPerRun = 1000;
constexpr int kCallsPerLoop = 1000000;

lyra::Node* nodeAt(lua_State* L, int index)
{
    return static_cast<lyra::Node*>(static_cast<lyra::Ref*>(*static_cast<void**>(lua_touserdata(L, index))));
}

// bareSetPosition(node, x, y): the same native call with no binding around it.
int bareSetPosition(lua_State* L)
{
    nodeAt(L, 1)->setPosition(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

// bareGetParent(node): the native call and the object push of the generated getter.
int bareGetParent(lua_State* L)
{
    object_to_luaval<lyra::Node>(L, "ly.Node", nodeAt(L, 1)->getParent());
    return 1;
}

struct Host
{
    Host()
    {
        stack = LuaStack::create(); // registers module "ly" with the rest of the start-up table
        stack->retain();
        L = stack->getState();
        lua_register(L, "bareSetPosition", bareSetPosition);
        lua_register(L, "bareGetParent", bareGetParent);
        expose("node1", lyra::Node::create(), "ly.Node");
        expose("node2", lyra::Scene::create(), "ly.Scene");
        expose("node4", lyra::LayerGradient::create(), "ly.LayerGradient");
        auto* child = lyra::Node::create();
        nodes[0]->addChild(child);
        expose("child", child, "ly.Node");
        // The loops are made anew for each mode, so that no trace of the other mode is reused.
        stack->executeString(
            "function runBare(n) local node = node1 for i = 1, n do bareSetPosition(node, i, 2) end end "
            "function runBinding(node, n) for i = 1, n do node:setPosition(i, 2) end end "
            "function runLookup(node, n) local f for i = 1, n do f = node.setPosition end return f end "
            "function runGetter(node, n) local p for i = 1, n do p = node:getParent() end return p end "
            "function runBareGetter(node, n) local p for i = 1, n do p = bareGetParent(node) end return p "
            "end "
            "function makeLoops() "
            "  runLoopBare = load('local n = ... local node = node1 for i = 1, n do bareSetPosition(node, i, "
            "2) end') "
            "  runLoopBinding = load('local node, n = ... for i = 1, n do node:setPosition(i, 2) end') "
            "end");
    }
    ~Host()
    {
        setJit(true);
        for (lyra::Node* node : nodes) {
            node->release();
        }
        stack->release();
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void expose(const char* name, lyra::Node* node, const char* type)
    {
        node->retain();
        nodes.push_back(node);
        stack->pushObject(node, type);
        lua_setglobal(L, name);
    }

    void setJit(bool on)
    {
        stack->executeString(on ? "jit.on() jit.flush() makeLoops()" : "jit.off() jit.flush() makeLoops()");
    }

    // Seconds for one call of the Lua function `runner` with (node, calls), or (calls) alone
    // when node is null.
    double run(const char* runner, const char* node, int calls)
    {
        const auto start = std::chrono::steady_clock::now();
        lua_getglobal(L, runner);
        int args = 1;
        if (node != nullptr) {
            lua_getglobal(L, node);
            ++args;
        }
        lua_pushinteger(L, calls);
        if (lua_pcall(L, args, 0, 0) != 0) {
            std::fprintf(stderr, "binding_bench: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double runBare() { return run("runBare", nullptr, kCallsPerRun); }

    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    std::vector<lyra::Node*> nodes;
};

void BM_SetPositionBareCFunction(benchmark::State& state)
{
    Host host;
    for (auto _ : state) {
        host.runBare();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_SetPositionBareCFunction);

// Runs `runner` on `node` and the bare call alternately, timing each, so the ratio compares
// calls made under the same conditions.
void againstBare(benchmark::State& state, const char* runner, const char* node)
{
    Host host;
    double binding = 0;
    double bare = 0;
    for (auto _ : state) {
        binding += host.run(runner, node, kCallsPerRun);
        state.PauseTiming();
        bare += host.runBare();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    state.counters["ratio"] = bare > 0 ? binding / bare : 0;
}

// Where the time goes: the function lookup alone (the class index event), as a share of the
// bare call.
void BM_LookupOnly1Level(benchmark::State& state)
{
    againstBare(state, "runLookup", "node1");
}
void BM_LookupOnly4Levels(benchmark::State& state)
{
    againstBare(state, "runLookup", "node4");
}
BENCHMARK(BM_LookupOnly1Level);
BENCHMARK(BM_LookupOnly4Levels);

void BM_SetPositionBinding1Level(benchmark::State& state)
{
    againstBare(state, "runBinding", "node1");
}
void BM_SetPositionBinding2Levels(benchmark::State& state)
{
    againstBare(state, "runBinding", "node2");
}
void BM_SetPositionBinding4Levels(benchmark::State& state)
{
    againstBare(state, "runBinding", "node4");
}
BENCHMARK(BM_SetPositionBinding1Level);
BENCHMARK(BM_SetPositionBinding2Levels);
BENCHMARK(BM_SetPositionBinding4Levels);

// node:getParent() returning an engine object that Lua already holds.
void BM_GetterEngineObject(benchmark::State& state)
{
    Host host;
    double getter = 0;
    double bare = 0;
    double bareGetter = 0;
    for (auto _ : state) {
        getter += host.run("runGetter", "child", kCallsPerRun);
        state.PauseTiming();
        bare += host.runBare();
        bareGetter += host.run("runBareGetter", "child", kCallsPerRun);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    state.counters["ratio"] = bare > 0 ? getter / bare : 0;
    state.counters["ratio_to_bare_getter"] = bareGetter > 0 ? getter / bareGetter : 0;
}
BENCHMARK(BM_GetterEngineObject);

// One Lua loop of 1,000,000 setPosition calls against the same loop of bare calls, in one JIT
// mode.
void loopAgainstBare(benchmark::State& state, const char* node, bool jit)
{
    Host host;
    host.setJit(jit);
    double binding = 0;
    double bare = 0;
    for (auto _ : state) {
        binding += host.run("runLoopBinding", node, kCallsPerLoop);
        state.PauseTiming();
        bare += host.run("runLoopBare", nullptr, kCallsPerLoop);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
    state.counters["ratio"] = bare > 0 ? binding / bare : 0;
}

void BM_Loop1MJitOn1Level(benchmark::State& state)
{
    loopAgainstBare(state, "node1", true);
}
void BM_Loop1MJitOn4Levels(benchmark::State& state)
{
    loopAgainstBare(state, "node4", true);
}
void BM_Loop1MJitOff1Level(benchmark::State& state)
{
    loopAgainstBare(state, "node1", false);
}
void BM_Loop1MJitOff4Levels(benchmark::State& state)
{
    loopAgainstBare(state, "node4", false);
}
BENCHMARK(BM_Loop1MJitOn1Level)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop1MJitOn4Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop1MJitOff1Level)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop1MJitOff4Levels)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
