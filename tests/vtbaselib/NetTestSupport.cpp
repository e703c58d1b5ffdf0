/*
 * Supplies the network library tests with log capture, a settable library clock, a loopback server
 * socket and time-bounded socket helpers. Log events reach a static callback that appends to the
 * single recorder under its mutex, so tests can query lines while other threads log. The clock is
 * one static atomic value that the library reads through an installed function, so it drives
 * library time only. The socket and pump helpers measure their limits on the steady clock, which
 * keeps a test bounded even when library time stands still.
 */
#include "NetTestSupport.h"

#include "BaseLib/Log.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace vtbaselib::test {

std::atomic<bool> LogRecorder::s_installed{false};

LogRecorder& LogRecorder::instance()
{
    // Allocated once and not deleted, so the registered callback still has a live recorder while
    // the process shuts down.
    static LogRecorder* recorder = [] {
        auto* r = new LogRecorder();
        s_installed = true;
        VTBaseLib::Log::AddLogListener(&LogRecorder::onLog);
        VTBaseLib::Log::SetLogLevel(5);
        return r;
    }();
    return *recorder;
}

void LogRecorder::onLog(VTBaseLib::NetEventDispatcher&, VTBaseLib::VTXEvent& event)
{
    auto* log = dynamic_cast<VTBaseLib::LogEvent*>(&event);
    // Events of another type cast to null and are ignored.
    if (!log) {
        return;
    }
    LogRecorder& r = instance();
    std::lock_guard<std::mutex> lock(r.m_mutex);
    r.m_lines.push_back(log->GetErrorMsg());
    r.m_senders.push_back(log->GetSender());
}

void LogRecorder::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
    m_senders.clear();
}

std::vector<std::string> LogRecorder::senders()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_senders;
}

std::vector<std::string> LogRecorder::lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogRecorder::contains(const std::string& text)
{
    return count(text) > 0;
}

int LogRecorder::count(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const std::string& line : m_lines) {
        if (line.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

std::atomic<uint64_t> FakeClock::s_now{0};

FakeClock::FakeClock(uint64_t startMs)
{
    // Set before the source is installed, so the library's first reading is already startMs.
    s_now = startMs;
    VTBaseLib::VT_API_SET_TIME_SOURCE(&FakeClock::now);
}

FakeClock::~FakeClock()
{
    VTBaseLib::VT_API_SET_TIME_SOURCE(nullptr);
}

Listener::Listener(int backlog)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int reuse = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
    address.sin_port = 0;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, backlog) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1";
        // Port stays 0 here, while the descriptor is still closed by the destructor.
        return;
    }
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

Listener::~Listener()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

int Listener::accept(int timeoutMs)
{
    pollfd entry{m_fd, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) {
        return -1;
    }
    return ::accept(m_fd, nullptr, nullptr);
}

std::string readExactly(int fd, size_t n, int timeoutMs)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < n) {
        // Recomputed on each pass so that many small chunks share one deadline. The cast
        // truncates, so less than a millisecond left counts as expired.
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            break;
        }
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, left) <= 0) {
            break;
        }
        char buffer[65536];
        // Capped at what is still wanted, so later bytes stay in the socket for the next call. For
        // n = 70000 the first read asks for 65536 bytes, and after a full one the second asks for
        // 4464.
        const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_NOSIGNAL a closed peer makes send fail with EPIPE instead of raising SIGPIPE,
        // which would end the test process.
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(sent);
    }
    return true;
}

int pendingBytes(int fd)
{
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) {
        return -1;
    }
    return n;
}

bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the first step, so one that already holds runs no step. Time
    // is checked only between steps, so a step that blocks can overrun the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace vtbaselib::test
