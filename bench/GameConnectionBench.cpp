// The game-server connection receiving a burst of frames over the loopback, against a raw
// socket reading the same bytes from the same server in the same run, and the pace it keeps.
//
// The pace is the game server's: one session step per tick of the game loop (0.1 s), each step
// one read of at most 102,400 bytes and one message sent, the previous one having gone out
// whole. The server's protocol was made for it and a server may rely on it (it never sees more
// than ten requests a second from one client), and it bounds the work of a tick: whatever a
// server sends, a tick cuts and hands to PressNetWorkMsg at most 102,400 bytes of frames (at
// most 51,200 calls, for frames of a bare length; 20,480 for the 5-byte frames of a mode, an
// action and a flag measured here). A burst of N bytes therefore needs
// 1 + ceil(N / 102,400) ticks (the first sends the request): about 0.98 MiB/s.
//
// A server thread of the benchmark's own listens on 127.0.0.1. On a game connection it answers
// a request frame (mode 9, action 9, a 4-byte N, a 2-byte frame size) with N bytes of frames of
// that size (the last one shorter); on a raw connection it answers an 8-byte count with the very
// same bytes. Per size and round:
//   raw    the time from the request to the last byte read with recv into a buffer of N bytes,
//   game   the time from the script's SendMsg to PressNetWorkMsg having seen all N bytes, the
//          game loop's body (Global::MainLoop) run back to back; with the most PressNetWorkMsg
//          calls one body made ("calls") and the longest body ("body ms"),
//   ticks  how many bodies a game needs for the burst, its ticks being 0.1 s apart: measured
//          again with a pause before each body until the server has sent everything or 5 ms
//          have passed (the loopback fills the socket buffers well within that), so each body
//          meets what a paced one would; "pace" is what the pace above gives, "paced s" the
//          time such a game waits (ticks x 0.1 s).
// Reported: medians over the rounds, MiB/s, "ratio" (game over raw) and the ticks.
//
//     gameconnection_bench [--max-bytes N] [--rounds R]
#include "auto/lua_qorlin_auto.hpp"
#include "game/Global.h"
#include "network/CNetWork.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include "LoopbackRaw.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace bench_loopback;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFrameBytes = 4096;
// The smallest frame with a mode, an action and a flag after its length: a flood of them
// makes about the most calls a tick's read can.
constexpr size_t kTinyFrameBytes = 5;
// What one session step reads at most.
constexpr size_t kReadBytes = 102400;

// Bursts the server has sent whole to a game connection.
std::atomic<int> g_gameBurstsSent{0};

// The raw client's count: the size in its low 40 bits, the frame size above.
uint64_t rawCount(size_t n, size_t frameBytes)
{
    return static_cast<uint64_t>(n) | static_cast<uint64_t>(frameBytes) << 40;
}

// N bytes of frames of the given size (mode 1, action 2, no flag, filler), made once per size
// and sent to both clients. N is a multiple of the frame size or leaves a last frame of at
// least 5 bytes, so that every frame is cut.
const std::string& burstOf(size_t n, size_t frameBytes)
{
    static std::mutex mutex;
    static std::map<std::pair<size_t, size_t>, std::string> bursts;
    std::lock_guard<std::mutex> lock(mutex);
    std::string& burst = bursts[{n, frameBytes}];
    if (burst.empty()) {
        unsigned char counter = 0;
        while (burst.size() < n) {
            const size_t size = std::min(frameBytes, n - burst.size());
            const size_t length = size - 2;
            burst.push_back(static_cast<char>(length >> 8));
            burst.push_back(static_cast<char>(length));
            burst.push_back(1);
            burst.push_back(2);
            burst.push_back(0);
            for (size_t i = 5; i < size; ++i) {
                burst.push_back(static_cast<char>(counter++));
            }
        }
    }
    return burst;
}

void serveGame(int fd)
{
    for (;;) {
        unsigned char head[2];
        if (!recvExact(fd, reinterpret_cast<char*>(head), 2)) {
            return;
        }
        std::string body(size_t{head[0]} << 8 | head[1], '\0');
        if (!recvExact(fd, body.data(), body.size())) {
            return;
        }
        if (body.size() >= 9 && body[0] == 9 && body[1] == 9) {
            const auto* b = reinterpret_cast<const unsigned char*>(body.data());
            const size_t n = size_t{b[3]} << 24 | size_t{b[4]} << 16 | size_t{b[5]} << 8 | b[6];
            const size_t frameBytes = size_t{b[7]} << 8 | b[8];
            const std::string& burst = burstOf(n, frameBytes);
            if (!sendAll(fd, burst.data(), burst.size())) {
                return;
            }
            ++g_gameBurstsSent;
        }
    }
}

void startServer(int* port)
{
    const int listener = listenLoopback(port);
    std::thread([listener] {
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            // The last short segment of a burst must not wait for the client's delayed ack.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::thread([fd] {
                // The raw client says so first; the game client's first bytes are a frame.
                char first[4];
                if (recv(fd, first, sizeof first, MSG_PEEK | MSG_WAITALL) == 4 && std::memcmp(first, "RAW\n", 4) == 0) {
                    recvExact(fd, first, 4);
                    serveRaw(fd, [](uint64_t count) -> const std::string& {
                        return burstOf(static_cast<size_t>(count & ((uint64_t{1} << 40) - 1)),
                                       static_cast<size_t>(count >> 40));
                    });
                } else {
                    serveGame(fd);
                }
                close(fd);
            }).detach();
        }
    }).detach();
}

long long luaNumber(lua_State* L, const char* name)
{
    lua_getglobal(L, name);
    const long long value = static_cast<long long>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

void ask(lua_State* L, size_t n, size_t frameBytes)
{
    lua_getglobal(L, "ask");
    lua_pushinteger(L, static_cast<lua_Integer>(n));
    lua_pushinteger(L, static_cast<lua_Integer>(frameBytes));
    lua_call(L, 2, 0);
}

struct Row
{
    size_t bytes;
    size_t frameBytes;
};

} // namespace

int main(int argc, char** argv)
{
    const SizeOptions options = readSizeOptions(argc, argv);
    const size_t maxBytes = options.maxBytes;
    const int rounds = options.rounds;
    int port = 0;
    startServer(&port);

    Global* global = sGlobal();
    lyra::LuaEngine* engine = global->GetLuaEngine();
    lua_State* L = engine->getStack()->getState();
    register_all_qorlin(L);
    const std::string script = "connected = 0 got = 0 calls = 0\n"
                               "function DequeueEvent(t) if t == 1000 then connected = 1 end end\n"
                               "function PressNetWorkMsg() got = got + sNetWork:GetMsgInterface():GetSize() calls = calls + 1 end\n"
                               "function ask(n, frame)\n"
                               "  got = 0\n"
                               "  local m = CMsg:CreateMsgByType(9, 9) m:WriteInt(n, 4) m:WriteInt(frame, 2)\n"
                               "  sNetWork:SendMsg(m, 0) m:Release()\n"
                               "end\n"
                               "sNetWork:connect('127.0.0.1', " +
                               std::to_string(port) + ")\n";
    if (engine->getStack()->executeString(script.c_str()) != 0) {
        return 1;
    }
    const auto connectDeadline = Clock::now() + std::chrono::seconds(30);
    while (luaNumber(L, "connected") == 0) {
        if (Clock::now() > connectDeadline) {
            std::fprintf(stderr, "the game connection did not open\n");
            return 1;
        }
        global->MainLoop(Global::kLoopInterval);
    }
    const int raw = connectRaw(port);
    std::vector<char> buffer;

    std::vector<Row> rows;
    for (size_t n = 1024; n <= maxBytes; n *= 4) {
        rows.push_back({n, kFrameBytes});
    }
    // A flood of the smallest frames: the most calls a tick can make.
    const size_t tiny = std::min<size_t>(maxBytes, 1u << 20) / kTinyFrameBytes * kTinyFrameBytes;
    if (tiny > 0) {
        rows.push_back({tiny, kTinyFrameBytes});
    }

    std::printf("pace: one read of at most %zu bytes and one message sent per %.1f s tick; a burst of N bytes takes "
                "1 + ceil(N / %zu) ticks\n",
                kReadBytes, Global::kLoopInterval, kReadBytes);
    std::printf("%10s %6s %9s %9s %10s %10s %7s %7s %8s %6s %6s %8s %10s\n", "bytes", "frame", "raw ms", "game ms",
                "raw MiB/s", "game MiB/s", "ratio", "calls", "body ms", "ticks", "pace", "paced s", "paced MiB/s");
    for (const Row& row : rows) {
        const size_t n = row.bytes;
        std::vector<double> rawTimes;
        std::vector<double> gameTimes;
        std::vector<double> tickCounts;
        std::vector<double> mostCalls;
        std::vector<double> longestBodies;
        for (int round = 0; round < rounds; ++round) {
            rawTimes.push_back(rawRound(raw, rawCount(n, row.frameBytes), n, buffer));
            const auto start = Clock::now();
            ask(L, n, row.frameBytes);
            const auto deadline = start + std::chrono::seconds(600);
            long long calls = 0;
            double longest = 0;
            while (luaNumber(L, "got") < static_cast<long long>(n)) {
                if (Clock::now() > deadline) {
                    std::fprintf(stderr, "the burst of %zu bytes did not arrive\n", n);
                    return 1;
                }
                const long long callsBefore = luaNumber(L, "calls");
                const auto bodyStart = Clock::now();
                global->MainLoop(Global::kLoopInterval);
                longest = std::max(longest, std::chrono::duration<double>(Clock::now() - bodyStart).count());
                calls = std::max(calls, luaNumber(L, "calls") - callsBefore);
            }
            gameTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            mostCalls.push_back(static_cast<double>(calls));
            longestBodies.push_back(longest);
            if (luaNumber(L, "got") != static_cast<long long>(n)) {
                std::fprintf(stderr, "%lld bytes of frames where %zu were sent\n", luaNumber(L, "got"), n);
                return 1;
            }

            const int sentBefore = g_gameBurstsSent;
            ask(L, n, row.frameBytes);
            int ticks = 0;
            while (luaNumber(L, "got") < static_cast<long long>(n)) {
                const auto pauseEnd = Clock::now() + std::chrono::milliseconds(5);
                while (ticks > 0 && g_gameBurstsSent == sentBefore && Clock::now() < pauseEnd) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                global->MainLoop(Global::kLoopInterval);
                ++ticks;
                if (ticks > 100000) {
                    std::fprintf(stderr, "the paced burst of %zu bytes did not arrive\n", n);
                    return 1;
                }
            }
            tickCounts.push_back(ticks);
        }
        const double rawTime = median(rawTimes);
        const double gameTime = median(gameTimes);
        const double ticks = median(tickCounts);
        const double mib = static_cast<double>(n) / (1024.0 * 1024.0);
        const size_t pace = 1 + (n + kReadBytes - 1) / kReadBytes;
        std::printf("%10zu %6zu %9.3f %9.3f %10.1f %10.1f %7.2f %7.0f %8.2f %6.0f %6zu %8.1f %10.2f\n", n,
                    row.frameBytes, rawTime * 1e3, gameTime * 1e3, mib / rawTime, mib / gameTime, gameTime / rawTime,
                    median(mostCalls), median(longestBodies) * 1e3, ticks, pace, ticks * Global::kLoopInterval,
                    mib / (ticks * Global::kLoopInterval));
        std::fflush(stdout);
    }
    close(raw);
    engine->getStack()->executeString("sNetWork:disconnect()");
    return 0;
}
