// The game-server connection's receive path: a stream of frames handed to the frame cutter
// in reads of 102,400 bytes (one session read), each read followed by the tick that builds a
// CMsg per frame and calls PressNetWorkMsg. Three ways, each against memcpy of the same
// bytes in the same read sizes in the same run:
//   native   PressNetWorkMsg is a C function (no Lua code runs),
//   lua      PressNetWorkMsg is a trivial Lua function that fetches the message,
// at frame sizes of 64 bytes, 1 KiB and 16 KiB. Counters: frames per second, MB/s of frames
// and "ratio" (time of the path over time of memcpy).
#include <benchmark/benchmark.h>

#include "auto/lua_qorlin_auto.hpp"
#include "game/Global.h"
#include "network/CMsg.h"
#include "network/CNetWork.h"
#include "network/sNetWork.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kStreamBytes = 4 * 1024 * 1024;
constexpr size_t kReadBytes = 102400;

long g_delivered = 0;

int nativePress(lua_State*)
{
    CMsg* msg = sNetWork::GetMsgInterface();
    benchmark::DoNotOptimize(msg->GetMode());
    ++g_delivered;
    return 0;
}

std::vector<unsigned char> makeStream(size_t frameSize)
{
    std::vector<unsigned char> stream;
    stream.reserve(kStreamBytes + frameSize);
    unsigned char counter = 0;
    while (stream.size() + frameSize <= kStreamBytes) {
        const size_t n = frameSize - 2;
        stream.push_back(static_cast<unsigned char>(n >> 8));
        stream.push_back(static_cast<unsigned char>(n));
        stream.push_back(1);
        stream.push_back(2);
        stream.push_back(0);
        for (size_t i = 5; i < frameSize; ++i) {
            stream.push_back(counter++);
        }
    }
    return stream;
}

void run(benchmark::State& state, bool lua)
{
    const size_t frameSize = static_cast<size_t>(state.range(0));
    lua_State* L = sGlobal()->GetLuaEngine()->getStack()->getState();
    register_all_qorlin(L);
    if (lua) {
        luaL_dostring(L, "delivered = 0\n"
                         "function PressNetWorkMsg() local m = sNetWork:GetMsgInterface() delivered = delivered + 1 end");
    } else {
        lua_register(L, "PressNetWorkMsg", nativePress);
    }
    lua_settop(L, 0);
    CNetWork* net = sGlobal()->GetNetWork();
    const std::vector<unsigned char> stream = makeStream(frameSize);
    const size_t frames = stream.size() / frameSize;
    std::vector<unsigned char> copy(kReadBytes);
    double baseline = 0;
    double measured = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < stream.size(); at += kReadBytes) {
            const size_t n = std::min(kReadBytes, stream.size() - at);
            std::memcpy(copy.data(), stream.data() + at, n);
            benchmark::ClobberMemory();
        }
        baseline += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < stream.size(); at += kReadBytes) {
            const size_t n = std::min(kReadBytes, stream.size() - at);
            net->ReceiveBytes(stream.data() + at, static_cast<int>(n));
            net->Update();
        }
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double total = static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = measured > 0 ? total * static_cast<double>(frames) / measured : 0;
    state.counters["MB_per_s"] = measured > 0 ? total * static_cast<double>(stream.size()) / measured / 1e6 : 0;
    state.counters["memcpy_MB_per_s"] = baseline > 0 ? total * static_cast<double>(stream.size()) / baseline / 1e6 : 0;
    state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
    lua_pushnil(L);
    lua_setglobal(L, "PressNetWorkMsg");
}

void BM_FramesNative(benchmark::State& state)
{
    run(state, false);
}
void BM_FramesLua(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_FramesNative)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesLua)->Arg(64)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
