// The raw side of the network benchmarks: a plain TCP client on 127.0.0.1 asks the benchmark's
// server for the same bytes a client under test is sent, so each run measures its own baseline.
// The client says "RAW\n" first, then asks with a 64-bit count; the server answers with the
// bytes made for that count.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench_loopback {

inline bool recvExact(int fd, char* out, size_t n)
{
    for (size_t got = 0; got < n;) {
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) {
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

inline bool sendAll(int fd, const char* data, size_t n)
{
    for (size_t sent = 0; sent < n;) {
        const ssize_t w = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        sent += static_cast<size_t>(w);
    }
    return true;
}

// The server's side of a raw client: answers every count asked with bytesFor(count).
template <typename BytesFor>
void serveRaw(int fd, BytesFor bytesFor)
{
    for (uint64_t n = 0; recvExact(fd, reinterpret_cast<char*>(&n), sizeof n);) {
        const std::string& bytes = bytesFor(n);
        if (!sendAll(fd, bytes.data(), bytes.size())) {
            return;
        }
    }
}

// A socket listening on 127.0.0.1 at a port the system chose, which goes to *port.
inline int listenLoopback(int* port)
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    *port = ntohs(address.sin_port);
    return listener;
}

inline int connectRaw(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !sendAll(fd, "RAW\n", 4)) {
        std::perror("connect");
        std::exit(1);
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Seconds for one round: ask for count n and read the total bytes the server answers with.
inline double rawRound(int fd, uint64_t n, size_t total, std::vector<char>& buffer)
{
    buffer.resize(total);
    const auto start = std::chrono::steady_clock::now();
    if (!sendAll(fd, reinterpret_cast<const char*>(&n), sizeof n) || !recvExact(fd, buffer.data(), total)) {
        std::fprintf(stderr, "raw read failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The options both network benchmarks take: --max-bytes N (the largest size, 16 MiB by
// default; sizes go up by four from 1 KiB) and --rounds N (rounds per size, 5 by default).
struct SizeOptions
{
    size_t maxBytes = 16u << 20;
    int rounds = 5;
};

inline SizeOptions readSizeOptions(int argc, char** argv)
{
    SizeOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--max-bytes") == 0) {
            options.maxBytes = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            options.rounds = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    return options;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace bench_loopback
