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

namespace lyra::test {

inline std::string workDir()
{
    const char* dir = std::getenv("LYRA_TEST_WORK");
    return dir ? dir : ".";
}

struct LocalServers
{
    int http = 0;
    int https = 0;
    int ws = 0;
    std::string root; // served under /files/ and /halfway/
    pid_t pid = -1;

    std::string httpUrl(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http) + path; }
    std::string httpsUrl(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(https) + path; }
    std::string wsUrl(const std::string& path = "/") const { return "ws://127.0.0.1:" + std::to_string(ws) + path; }
};

// Starts the servers on first use; they end with the test process (their stdin closes).
inline const LocalServers& servers()
{
    static LocalServers s = [] {
        LocalServers result;
        const std::string dir = workDir();
        result.root = dir + "/served";
        std::system(("mkdir -p '" + result.root + "'").c_str());
        // Per process: test processes run in parallel in the same directory.
        const std::string cert = dir + "/server-cert-" + std::to_string(getpid()) + ".pem";
        const std::string key = dir + "/server-key-" + std::to_string(getpid()) + ".pem";
        const std::string makeCert = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" +
                                     key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(makeCert.c_str()) != 0) {
            ADD_FAILURE() << "openssl could not make the test certificate";
            return result;
        }
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) {
            ADD_FAILURE() << "pipe";
            return result;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(LYRA_PYTHON3, LYRA_PYTHON3, "-u", LYRA_NET_SERVERS, result.root.c_str(), cert.c_str(), key.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        // in[1] stays open (and is not inherited by later children) until this process ends.
        fcntl(in[1], F_SETFD, FD_CLOEXEC);
        FILE* ports = fdopen(out[0], "r");
        char line[128] = {};
        if (!ports || !std::fgets(line, sizeof(line), ports) ||
            std::sscanf(line, "PORTS %d %d %d", &result.http, &result.https, &result.ws) != 3) {
            ADD_FAILURE() << "the test servers did not start: " << line;
        }
        // The server has read them by the time it reports its ports.
        unlink(cert.c_str());
        unlink(key.c_str());
        result.pid = pid;
        return result;
    }();
    return s;
}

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

// A plain GET on the test thread (not through the code under test).
inline std::string fetch(const std::string& url)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* d) {
            static_cast<std::string*>(d)->append(p, s * n);
            return s * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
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
