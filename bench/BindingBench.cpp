// Cost of a call through the generated bindings: node:setPosition(x, y) on objects whose
// class table holds the function itself (ly.Node), one level up (ly.Scene) and three levels
// up (ly.LayerGradient → ly.LayerColor → ly.Layer → ly.Node), against a bare lua_CFunction
// doing the same native call in the same run. The counter "ratio" of each binding case is its
// time per call over the bare call's, measured side by side in that case.
#include <benchmark/benchmark.h>

#include "2d/LayerGradient.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <chrono>
#include <cstdlib>

namespace {

using lyra::LuaStack;

constexpr int kCallsPerRun = 1000;

// bareSetPosition(node, x, y): the same native call with no binding around it.
int bareSetPosition(lua_State* L)
{
    auto* node = static_cast<lyra::Node*>(*static_cast<void**>(lua_touserdata(L, 1)));
    node->setPosition(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    return 0;
}

struct Host
{
    Host()
    {
        stack = LuaStack::create(); // registers module "ly" with the rest of the start-up table
        stack->retain();
        L = stack->getState();
        lua_register(L, "bareSetPosition", bareSetPosition);
        expose("node1", lyra::Node::create(), "ly.Node");
        expose("node2", lyra::Scene::create(), "ly.Scene");
        expose("node4", lyra::LayerGradient::create(), "ly.LayerGradient");
        stack->executeString(
            "function runBare(n) local node = node1 for i = 1, n do bareSetPosition(node, i, 2) end end "
            "function runBinding(node, n) for i = 1, n do node:setPosition(i, 2) end end "
            "function runLookup(node, n) local f for i = 1, n do f = node.setPosition end return f end");
    }
    ~Host()
    {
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

    // Seconds for one run of kCallsPerRun calls.
    double runBare()
    {
        const auto start = std::chrono::steady_clock::now();
        lua_getglobal(L, "runBare");
        lua_pushinteger(L, kCallsPerRun);
        call(1);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double runBinding(const char* node, const char* runner = "runBinding")
    {
        const auto start = std::chrono::steady_clock::now();
        lua_getglobal(L, runner);
        lua_getglobal(L, node);
        lua_pushinteger(L, kCallsPerRun);
        call(2);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void call(int args)
    {
        if (lua_pcall(L, args, 0, 0) != 0) {
            std::abort();
        }
    }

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

// Where the time goes: the function lookup alone (the class index event walking the class
// tables), as a share of the bare call.
void lookupOnly(benchmark::State& state, const char* node)
{
    Host host;
    double lookup = 0;
    double bare = 0;
    for (auto _ : state) {
        lookup += host.runBinding(node, "runLookup");
        state.PauseTiming();
        bare += host.runBare();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    state.counters["ratio"] = bare > 0 ? lookup / bare : 0;
}

void BM_LookupOnly1Level(benchmark::State& state) { lookupOnly(state, "node1"); }
void BM_LookupOnly4Levels(benchmark::State& state) { lookupOnly(state, "node4"); }
BENCHMARK(BM_LookupOnly1Level);
BENCHMARK(BM_LookupOnly4Levels);

// The binding case alternates binding runs with bare runs, timing each, so the ratio compares
// calls made under the same conditions.
void setPositionThroughBinding(benchmark::State& state, const char* node)
{
    Host host;
    double binding = 0;
    double bare = 0;
    for (auto _ : state) {
        binding += host.runBinding(node);
        state.PauseTiming();
        bare += host.runBare();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    state.counters["ratio"] = bare > 0 ? binding / bare : 0;
}

void BM_SetPositionBinding1Level(benchmark::State& state)
{
    setPositionThroughBinding(state, "node1");
}
void BM_SetPositionBinding2Levels(benchmark::State& state)
{
    setPositionThroughBinding(state, "node2");
}
void BM_SetPositionBinding4Levels(benchmark::State& state)
{
    setPositionThroughBinding(state, "node4");
}
BENCHMARK(BM_SetPositionBinding1Level);
BENCHMARK(BM_SetPositionBinding2Levels);
BENCHMARK(BM_SetPositionBinding4Levels);

} // namespace

BENCHMARK_MAIN();
