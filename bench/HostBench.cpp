// The game host's calls into the scripts: CallLuaFun (empties the stack, looks the global
// up by name, converts the result) against a bare protected call of a function already on
// the stack as the baseline of the same run; and the UTF-8 to GBK conversion of a typical
// player-facing text. The "ratio" counter is measured time over baseline time.
#include <benchmark/benchmark.h>

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "util/CallLuaFun.h"

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kCallsPerRun = 1000;

lua_State* prepare()
{
    lua_State* L = lyra::LuaEngine::getInstance()->getStack()->getState();
    luaL_dostring(L, "function bench_add(a, b) return a + b end");
    lua_settop(L, 0);
    return L;
}

void BM_CallLuaFunByName(benchmark::State& state)
{
    lua_State* L = prepare();
    double baseline = 0;
    double measured = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerRun; ++i) {
            lua_getfield(L, LUA_GLOBALSINDEX, "bench_add");
            lua_pushinteger(L, i);
            lua_pushinteger(L, 1);
            lua_pcall(L, 2, 1, 0);
            benchmark::DoNotOptimize(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        baseline += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerRun; ++i) {
            benchmark::DoNotOptimize(CallLuaFun("bench_add", LUA_RETURN_INT, i, 1).i);
        }
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kCallsPerRun;
    state.counters["bare_ns_per_call"] = baseline * 1e9 / calls;
    state.counters["CallLuaFun_ns_per_call"] = measured * 1e9 / calls;
    state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
}
BENCHMARK(BM_CallLuaFunByName);

void BM_Utf8ToGbk(benchmark::State& state)
{
    const std::string text = "登录游戏失败，请检查网络后重试。服务器：华东一区";
    for (auto _ : state) {
        benchmark::DoNotOptimize(u2g(text.c_str()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToGbk);

} // namespace

BENCHMARK_MAIN();
