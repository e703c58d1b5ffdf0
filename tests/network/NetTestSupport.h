// Shared pieces of the network tests: the local servers (tests/network/net_test_servers.py,
// started once per test process), a main-thread pump for the director's scheduler, a plain
// HTTP fetch for asking the servers what they saw, and a small ZIP writer for packages.
#pragma once

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "base/Director.h"
#include "base/Scheduler.h"
#include "network/NetTestServers.h"
#include "network/ZipWriter.h"

namespace lyra::test {

// Runs the main thread's scheduler until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 5.0)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        scheduler->update(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the scheduler for a while, whatever happens.
inline void pumpFor(double seconds)
{
    pumpUntil([] { return false; }, seconds);
}

inline int hits(const std::string& path)
{
    return std::atoi(fetch(servers().httpUrl("/hits?path=" + path)).c_str());
}

// The network (IPv4 and IPv6) socket descriptors the process holds, each with whether a child
// process started now would inherit it (no close-on-exec). Local socket pairs (libcurl's
// resolver keeps one for a moment) are left out: they hold no connection.
inline std::vector<std::pair<int, bool>> openSockets()
{
    std::vector<std::pair<int, bool>> found;
    for (int fd = 0; fd < 4096; ++fd) {
        char target[64] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        int domain = 0;
        socklen_t length = sizeof domain;
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0 &&
            getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && (domain == AF_INET || domain == AF_INET6)) {
            const int flags = fcntl(fd, F_GETFD);
            found.emplace_back(fd, flags >= 0 && (flags & FD_CLOEXEC) == 0);
        }
    }
    return found;
}

inline void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace lyra::test
