// WebSocket messages of 1 KiB to 16 MiB received by a script over the loopback, against a raw
// socket reading the same bytes from the same server in the same run.
//
// A server thread of the benchmark's own listens on 127.0.0.1. On a WebSocket connection it
// answers each text request "big:N" with one text frame of N bytes; on a raw connection it
// answers each 8-byte length N with the very same frame, header and all. Per size and round:
//   raw   the time from the request to the last byte of the frame read with recv into a
//         buffer of the frame's size (the least any client could spend),
//   ws    the time from sendString to the script's message handler being called with the
//         N bytes, the main thread running frames (the scheduler) as fast as it can,
//   native  the same through a WebSocket whose delegate is C++ (no Lua string is made).
// Reported: the medians over the rounds, MiB/s, "ratio" (ws over raw, goal 2 or less), the
// native path's ratio, how many frames of a 60 Hz game the ws time spans (goal for 1 MiB: a
// few), and "off-main CPU ms": the processor time of every thread but the main one during the
// ws round (the service thread receiving, and the server thread sending), which a loaded
// machine disturbs far less than the times.
//
//     websocket_bench [--max-bytes N] [--rounds R]
#include "base/Director.h"
#include "network/WebSocket.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <openssl/evp.h>

#include "LoopbackRaw.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace bench_loopback;

namespace {

using Clock = std::chrono::steady_clock;

// One unmasked text frame of n bytes of 'x', made once per size and sent to both clients.
const std::string& frameOf(size_t n)
{
    static std::mutex mutex;
    static std::map<size_t, std::string> frames;
    std::lock_guard<std::mutex> lock(mutex);
    std::string& frame = frames[n];
    if (frame.empty()) {
        frame.push_back(static_cast<char>(0x81));
        if (n < 126) {
            frame.push_back(static_cast<char>(n));
        } else if (n < 65536) {
            frame.push_back(static_cast<char>(126));
            frame.push_back(static_cast<char>(n >> 8));
            frame.push_back(static_cast<char>(n));
        } else {
            frame.push_back(static_cast<char>(127));
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame.push_back(static_cast<char>(static_cast<uint64_t>(n) >> shift));
            }
        }
        frame.append(n, 'x');
    }
    return frame;
}

void serveWebSocket(int fd, std::string request)
{
    const std::string field = "Sec-WebSocket-Key: ";
    const size_t at = request.find(field);
    if (at == std::string::npos) {
        return;
    }
    const std::string key = request.substr(at + field.size(), request.find("\r\n", at) - at - field.size()) +
                            "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha1(), nullptr);
    unsigned char accept[64] = {};
    EVP_EncodeBlock(accept, digest, static_cast<int>(size));
    const std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                          "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                              reinterpret_cast<const char*>(accept) +
                              "\r\nSec-WebSocket-Protocol: default-protocol\r\n\r\n";
    if (!sendAll(fd, reply.data(), reply.size())) {
        return;
    }
    for (;;) {
        unsigned char head[2];
        if (!recvExact(fd, reinterpret_cast<char*>(head), 2)) {
            return;
        }
        size_t n = head[1] & 0x7f;
        if (n == 126) {
            unsigned char ext[2];
            if (!recvExact(fd, reinterpret_cast<char*>(ext), 2)) {
                return;
            }
            n = size_t{ext[0]} << 8 | ext[1];
        } else if (n == 127) {
            return; // requests are short
        }
        unsigned char mask[4];
        std::string payload(n, '\0');
        if (!recvExact(fd, reinterpret_cast<char*>(mask), 4) || !recvExact(fd, payload.data(), n)) {
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        }
        if ((head[0] & 0x0f) == 8) {
            const unsigned char bye[2] = {0x88, 0};
            sendAll(fd, reinterpret_cast<const char*>(bye), 2);
            return;
        }
        if (payload.compare(0, 4, "big:") == 0) {
            const std::string& frame = frameOf(std::strtoull(payload.c_str() + 4, nullptr, 10));
            if (!sendAll(fd, frame.data(), frame.size())) {
                return;
            }
        }
    }
}

int startServer(int* port)
{
    const int listener = listenLoopback(port);
    std::thread([listener] {
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::thread([fd] {
                char first[4];
                if (recvExact(fd, first, 4)) {
                    if (std::memcmp(first, "RAW\n", 4) == 0) {
                        serveRaw(fd, frameOf);
                    } else {
                        std::string request(first, 4);
                        char c;
                        while (request.find("\r\n\r\n") == std::string::npos && recv(fd, &c, 1, 0) == 1) {
                            request.push_back(c);
                        }
                        serveWebSocket(fd, request);
                    }
                }
                close(fd);
            }).detach();
        }
    }).detach();
    return listener;
}

std::atomic<long long> g_receivedLength{-1};

class NativeReceiver : public lyra::network::WebSocket::Delegate
{
public:
    void onOpen(lyra::network::WebSocket*) override { opened = true; }
    void onMessage(lyra::network::WebSocket*, const lyra::network::WebSocket::Data& data) override
    {
        length = data.len;
    }
    void onClose(lyra::network::WebSocket*) override {}
    void onError(lyra::network::WebSocket*, const lyra::network::WebSocket::ErrorCode&) override {}
    bool opened = false;
    long long length = -1;
};

int benchReceived(lua_State* L)
{
    g_receivedLength = static_cast<long long>(lua_tonumber(L, 1));
    return 0;
}

void frame()
{
    lyra::Director::getInstance()->getScheduler()->update(1.0f / 60);
}

// Runs frames until the condition holds; false after 600 s.
template <class Done>
bool framesUntil(Done done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(600);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        frame();
    }
    return true;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const SizeOptions options = readSizeOptions(argc, argv);
    const size_t maxBytes = options.maxBytes;
    const int rounds = options.rounds;
    int port = 0;
    startServer(&port);

    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    lyra::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getStack()->getState();
    lua_register(L, "benchReceived", benchReceived);
    const std::string script = "opened = false\n"
                               "ws = ly.WebSocket:create('ws://127.0.0.1:" +
                               std::to_string(port) +
                               "/')\n"
                               "ws:registerScriptHandler(function() opened = true end, 0)\n"
                               "ws:registerScriptHandler(function(data) benchReceived(#data) end, 1)\n"
                               "function ask(n) ws:sendString('big:' .. n) end\n";
    if (engine->getStack()->executeString(script.c_str()) != 0) {
        return 1;
    }
    if (!framesUntil([L] {
            lua_getglobal(L, "opened");
            const bool open = lua_toboolean(L, -1);
            lua_pop(L, 1);
            return open;
        })) {
        std::fprintf(stderr, "the socket did not open\n");
        return 1;
    }
    NativeReceiver native;
    lyra::network::WebSocket nativeSocket;
    nativeSocket.init(native, "ws://127.0.0.1:" + std::to_string(port) + "/");
    if (!framesUntil([&native] { return native.opened; })) {
        std::fprintf(stderr, "the native socket did not open\n");
        return 1;
    }
    const int raw = connectRaw(port);
    std::vector<char> buffer;

    std::printf("%10s %10s %10s %10s %10s %10s %7s %10s %12s %16s\n", "bytes", "raw ms", "ws ms", "native ms", "raw MiB/s",
                "ws MiB/s", "ratio", "native ratio", "60Hz frames", "off-main CPU ms");
    for (size_t n = 1024; n <= maxBytes; n *= 4) {
        std::vector<double> rawTimes;
        std::vector<double> wsTimes;
        std::vector<double> nativeTimes;
        std::vector<double> offMainTimes;
        for (int round = 0; round < rounds; ++round) {
            rawTimes.push_back(rawRound(raw, n, frameOf(n).size(), buffer));
            native.length = -1;
            const auto nativeStart = Clock::now();
            nativeSocket.send("big:" + std::to_string(n));
            if (!framesUntil([&native] { return native.length >= 0; })) {
                std::fprintf(stderr, "no native message of %zu bytes\n", n);
                return 1;
            }
            nativeTimes.push_back(std::chrono::duration<double>(Clock::now() - nativeStart).count());
            g_receivedLength = -1;
            const double processBefore = cpuSeconds(RUSAGE_SELF);
            const double mainBefore = cpuSeconds(RUSAGE_THREAD);
            const auto start = Clock::now();
            lua_getglobal(L, "ask");
            lua_pushinteger(L, static_cast<lua_Integer>(n));
            lua_call(L, 1, 0);
            if (!framesUntil([] { return g_receivedLength >= 0; })) {
                std::fprintf(stderr, "no message of %zu bytes\n", n);
                return 1;
            }
            wsTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            offMainTimes.push_back((cpuSeconds(RUSAGE_SELF) - processBefore) - (cpuSeconds(RUSAGE_THREAD) - mainBefore));
            if (g_receivedLength != static_cast<long long>(n)) {
                std::fprintf(stderr, "a message of %lld bytes where %zu were sent\n", g_receivedLength.load(), n);
                return 1;
            }
        }
        const double rawTime = median(rawTimes);
        const double wsTime = median(wsTimes);
        const double nativeTime = median(nativeTimes);
        const double mib = static_cast<double>(n) / (1024.0 * 1024.0);
        std::printf("%10zu %10.3f %10.3f %10.3f %10.1f %10.1f %7.2f %12.2f %10.0f %16.1f\n", n, rawTime * 1e3,
                    wsTime * 1e3, nativeTime * 1e3, mib / rawTime, mib / wsTime, wsTime / rawTime, nativeTime / rawTime,
                    std::ceil(wsTime * 60.0), median(offMainTimes) * 1e3);
        std::fflush(stdout);
    }
    close(raw);
    nativeSocket.close();
    engine->getStack()->executeString("ws:close() ws = nil collectgarbage()");
    return 0;
}
