// The game host's calls into the scripts: CallLuaFun (empties the stack, looks the global
// up by name, converts the result) against a bare protected call of a function already on
// the stack as the baseline of the same run; and the UTF-8 to GBK conversion of a typical
// player-facing text; and a line typed into the input dialog's field a character at a time
// under its length rule, against the rule weighing the whole text at every character (its
// former cost) as the baseline. The "ratio" counter is measured time over baseline time.
#include <benchmark/benchmark.h>

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "util/CallLuaFun.h"
#include "game/Interface/DeviceViewTree.h"
#include "game/Interface/InputDlg.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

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

// One line of state.range(0) characters, half letters and half Chinese, typed into a field
// whose limit it stays within.
void BM_InputDialogTyping(benchmark::State& state)
{
    const int characters = static_cast<int>(state.range(0));
    std::vector<std::string> typed;
    for (int i = 0; i < characters; ++i) {
        typed.push_back(i % 2 ? "a" : "\xE6\xB1\x89");
    }
    auto typeLine = [&typed](bool wholeText) {
        InputDlg dialog(7.0f);
        dialog.SetCharLimit(static_cast<int>(typed.size()) * 2);
        const int limit = dialog.GetCharLimit();
        std::shared_ptr<DeviceView> field = dialog.textField();
        field->shouldChange = [&dialog, &field, wholeText, limit](size_t location, size_t length,
                                                                   const std::string& replacement) {
            return wholeText ? InputDlg::AcceptsEdit(field->text, location, length, replacement, limit)
                             : dialog.AcceptsTypedEdit(field->text, location, length, replacement);
        };
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& c : typed) {
            device_view_tree::editField(*field, field->text.size(), 0, c);
        }
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(field->text.size());
        return std::chrono::duration<double>(end - start).count();
    };
    double baseline = 0;
    double measured = 0;
    for (auto _ : state) {
        baseline += typeLine(true);
        measured += typeLine(false);
    }
    state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
}
BENCHMARK(BM_InputDialogTyping)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
