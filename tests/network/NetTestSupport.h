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

// A ZIP archive of stored entries, written byte by byte so that entry names can be anything
// (including names that climb out of the directory they are unpacked into).
class ZipWriter
{
public:
    // declaredSize: the unpacked size the archive claims (the data's own size when 0).
    void add(const std::string& name, const std::string& data, uint32_t declaredSize = 0)
    {
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        Entry e{name, static_cast<uint32_t>(crc), static_cast<uint32_t>(data.size()), static_cast<uint32_t>(_out.size()),
                declaredSize ? declaredSize : static_cast<uint32_t>(data.size())};
        put32(0x04034b50);
        put16(10);
        put16(0);
        put16(0); // stored
        put16(0);
        put16(0x21);
        put32(e.crc);
        put32(e.size);
        put32(e.unpacked);
        put16(static_cast<uint16_t>(name.size()));
        put16(0);
        _out += name;
        _out += data;
        _entries.push_back(e);
    }

    std::string bytes() const
    {
        std::string out = _out;
        const auto start = static_cast<uint32_t>(out.size());
        std::string dir;
        for (const Entry& e : _entries) {
            append32(dir, 0x02014b50);
            append16(dir, 20);
            append16(dir, 10);
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0x21);
            append32(dir, e.crc);
            append32(dir, e.size);
            append32(dir, e.unpacked);
            append16(dir, static_cast<uint16_t>(e.name.size()));
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0);
            append16(dir, 0);
            append32(dir, 0);
            append32(dir, e.offset);
            dir += e.name;
        }
        out += dir;
        append32(out, 0x06054b50);
        append16(out, 0);
        append16(out, 0);
        append16(out, static_cast<uint16_t>(_entries.size()));
        append16(out, static_cast<uint16_t>(_entries.size()));
        append32(out, static_cast<uint32_t>(dir.size()));
        append32(out, start);
        append16(out, 0);
        return out;
    }

private:
    struct Entry
    {
        std::string name;
        uint32_t crc;
        uint32_t size;
        uint32_t offset;
        uint32_t unpacked;
    };
    static void append16(std::string& s, uint16_t v)
    {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>(v >> 8);
    }
    static void append32(std::string& s, uint32_t v)
    {
        append16(s, static_cast<uint16_t>(v & 0xffff));
        append16(s, static_cast<uint16_t>(v >> 16));
    }
    void put16(uint16_t v) { append16(_out, v); }
    void put32(uint32_t v) { append32(_out, v); }

    std::string _out;
    std::vector<Entry> _entries;
};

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
