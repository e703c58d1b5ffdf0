// The game-server connection tests: the local game server (tools/gameserver) run on a
// scenario in a child process, Lua recorders for PressNetWorkMsg and DequeueEvent, and a
// tick that runs the game loop's body.
#pragma once

#include "GameTestSupport.h"

#include "auto/lua_qorlin_auto.hpp"
#include "game/Global.h"
#include "network/CNetWork.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace game::test {

inline std::string python3Path()
{
    if (lyra::test::fileExists("/usr/bin/python3")) {
        return "/usr/bin/python3";
    }
    return LYRA_PYTHON3;
}

// One run of the local game server. The constructor waits for its "port N" line; finish
// waits for it to end and answers its exit status (-1 when it had to be killed).
class GameServer
{
public:
    GameServer(const std::string& dir, const std::string& scenario)
    {
        const std::string scenarioPath = dir + "/scenario.txt";
        lyra::test::writeFile(scenarioPath, scenario);
        m_errorPath = dir + "/server-stderr.txt";
        int out[2];
        if (pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        const std::string python = python3Path();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], 1);
            FILE* err = std::fopen(m_errorPath.c_str(), "w");
            if (err) {
                dup2(fileno(err), 2);
            }
            // The test's own sockets must not live on in the server (a close would then send
            // nothing).
            const long limit = sysconf(_SC_OPEN_MAX);
            for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
                close(fd);
            }
            // A sanitized runner started beside the server can take more than the server's
            // usual 20 seconds to connect on a busy machine.
            setenv("LYRA_GAME_SERVER_TIMEOUT", "180", 1);
            execl(python.c_str(), python.c_str(), LYRA_GAME_SERVER, scenarioPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
        char line[128] = {};
        if (m_out && std::fgets(line, sizeof line, m_out) && std::sscanf(line, "port %d", &m_port) == 1) {
            return;
        }
        ADD_FAILURE() << "the game server did not start: " << lyra::test::readFile(m_errorPath);
    }
    ~GameServer()
    {
        if (m_pid > 0 && finish(0.0) == -2) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out) {
            std::fclose(m_out);
        }
    }
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    unsigned short port() const { return static_cast<unsigned short>(m_port); }
    std::string errors() const { return lyra::test::readFile(m_errorPath); }

    // Exit status, or -2 while it still runs after the given seconds.
    int finish(double seconds = 10.0)
    {
        if (m_pid <= 0) {
            return m_status;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_status;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    int m_port = 0;
    int m_status = -1;
    std::string m_errorPath;
};

// A Global and the connection, with PressNetWorkMsg recording "mode/action/size:hex of the
// bytes after the header" and DequeueEvent recording "ev<type>".
class NetTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        register_all_qorlin(luaState());
        runLua("function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end\n"
               "function DequeueEvent(t) record('ev' .. t) end\n"
               "function PressNetWorkMsg()\n"
               "  local m = sNetWork:GetMsgInterface()\n"
               "  local size = m:GetSize()\n"
               "  local body = {}\n"
               "  for i = 6, size do body[#body + 1] = string.format('%02x', m:ReadInt(1)) end\n"
               "  record(string.format('%d/%d/%d:', m:GetMode(), m:GetAction(), size) .. table.concat(body))\n"
               "end");
        global = sGlobal();
        // As at start-up: the Lua engine is the script engine, so that an ended message
        // reached from Lua is refused instead of read.
        global->GetLuaEngine();
        net = global->GetNetWork();
    }
    void TearDown() override
    {
        Global* g = Global::getSingletonPtr();
        Global::setSingletonPtr(nullptr);
        delete g;
    }
    // One run of the game loop's body: the connection's tick, then the host events.
    void tick() { global->MainLoop(Global::kLoopInterval); }
    // Ticks (with short real-time pauses) until the condition holds; false on time-out.
    bool tickUntil(const std::function<bool()>& done, double seconds = 10.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool recordedHas(const std::string& text) { return recorded().find(text) != std::string::npos; }
    std::string serverDir() const { return dirs.scratch() / ""; }

    Global* global = nullptr;
    CNetWork* net = nullptr;
};

} // namespace game::test
