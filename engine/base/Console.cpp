#include "base/Console.h"

#include "platform/FileUtils.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lyra {

namespace {

// Formatted console output: 16,385 characters and the terminating zero.
constexpr size_t kPrintBufferSize = 16 * 1024 + 2;

// Sends everything, retrying short and interrupted writes; a peer that went away must not
// end the process, hence no broken-pipe signal.
void sendAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, data, length);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

} // namespace

void mydprintf(int sock, const char* format, ...)
{
    va_list args;
    char buf[kPrintBufferSize];

    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    const size_t length = static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1;
    sendAll(sock, buf, length);
}

Console::Console()
{
    _writablePath = FileUtils::getInstance()->getWritablePath();

    addCommand({"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
                [this](int fd, const std::string& args) { commandDebugmsg(fd, args); }});
}

Console::~Console()
{
    stop();
}

void Console::stop()
{
    if (_running) {
        _endThread = true;
        if (_thread.joinable()) {
            _thread.join();
        }
        _running = false;
    }
}

void Console::addCommand(const Command& cmd)
{
    _commands[cmd.name] = cmd;
}

void Console::log(const char* buf)
{
    if (!buf || !_sendDebugStrings || !_running) {
        return;
    }
    std::lock_guard<std::mutex> lock(_DebugStringsMutex);
    _DebugStrings.push_back(buf);
}

void Console::commandDebugmsg(int fd, const std::string& args)
{
    if (args == "on" || args == "off") {
        _sendDebugStrings = (args == "on");
    } else {
        mydprintf(fd, "Debug message is: %s\n", _sendDebugStrings ? "on" : "off");
    }
}

} // namespace lyra
