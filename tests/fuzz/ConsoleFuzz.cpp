// The debug console's command reader: whatever a client sends, line by line.
//
// Each input is what one client sends before it disconnects, fed through a socket pair to a
// fresh console exactly as its thread would: one command line per call while bytes are
// pending. What must hold: every call consumes input (so a client can never stall the
// console), nothing crashes, and uploads only ever create plain files directly in the
// writable directory.
#include "FuzzSupport.h"

#include "base/Console.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Input beyond this would only fill the socket buffers.
constexpr size_t kMaxInput = 64 * 1024;

void drain(int fd)
{
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        lyra::FileUtilsLinux::setWritableDirectory(lyra::fuzz::scratchDirectory());
        return lyra::FileUtils::getInstance() != nullptr;
    }();
    FUZZ_CHECK(ready);
    size = std::min(size, kMaxInput);

    int pair[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
    const int buffer = static_cast<int>(kMaxInput * 4);
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Replies that do not fit are dropped rather than blocking the reader.
    ::fcntl(pair[1], F_SETFL, ::fcntl(pair[1], F_GETFL) | O_NONBLOCK);

    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(pair[0], data + sent, size - sent, MSG_NOSIGNAL);
        FUZZ_CHECK(n > 0);
        sent += static_cast<size_t>(n);
    }
    ::shutdown(pair[0], SHUT_WR);

    auto* console = new lyra::Console();
    for (;;) {
        int pending = 0;
        FUZZ_CHECK(::ioctl(pair[1], FIONREAD, &pending) == 0);
        if (pending == 0) {
            break;
        }
        if (!console->parseCommand(pair[1])) {
            break;
        }
        int left = 0;
        FUZZ_CHECK(::ioctl(pair[1], FIONREAD, &left) == 0);
        FUZZ_CHECK(left < pending);
        drain(pair[0]);
    }
    console->release();
    ::close(pair[0]);
    ::close(pair[1]);

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(lyra::fuzz::scratchDirectory(), ec)) {
        FUZZ_CHECK(entry.is_regular_file());
        std::filesystem::remove(entry.path(), ec);
    }
    return 0;
}
