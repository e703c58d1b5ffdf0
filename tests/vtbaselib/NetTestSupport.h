// Shared pieces of the network library tests: a recorder for the library's log lines, a
// settable library clock, a small TCP server on 127.0.0.1 run by the test, and helpers that
// drive a proxy's Update until something happens (with a real-time bound).
#pragma once

#include <gtest/gtest.h>

#include "BaseLib/Log.h"
#include "BaseLib/NetEventDispatcher.h"
#include "BaseLib/VTApi.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vtbaselib::test {

// Every library line at level 5 and below, in order. Installed once per process (the log
// keeps its first listener); tests clear it and read it.
class LogRecorder
{
public:
    // Installs the recorder as the log's listener on first use and sets level 5.
    static LogRecorder& instance();
    static bool installed() { return s_installed.load(); }
    void clear();
    std::vector<std::string> lines();
    std::vector<std::string> senders();
    // True when some line holds text.
    bool contains(const std::string& text);
    int count(const std::string& text);

private:
    static void onLog(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);
    static std::atomic<bool> s_installed;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_senders;
};

// The library clock, set by the test while the guard lives.
class FakeClock
{
public:
    explicit FakeClock(uint64_t startMs = 1000000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void advance(uint64_t ms) { s_now += ms; }
    void set(uint64_t ms) { s_now = ms; }

private:
    static uint64_t now() { return s_now.load(); }
    static std::atomic<uint64_t> s_now;
};

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener
{
public:
    explicit Listener(int backlog = 16);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short port() const { return m_port; }
    int fd() const { return m_fd; }
    // The next connection, or -1 after timeoutMs.
    int accept(int timeoutMs = 5000);

private:
    int m_fd = -1;
    unsigned short m_port = 0;
};

// Reads until n bytes arrived or the peer closed (or timeoutMs passed).
std::string readExactly(int fd, size_t n, int timeoutMs = 5000);
bool writeAll(int fd, const std::string& bytes);
// Bytes waiting to be read on fd.
int pendingBytes(int fd);

// Calls step until done answers true, at most for timeoutMs of real time; true when done.
bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace vtbaselib::test
