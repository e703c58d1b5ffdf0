#include "base/Console.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/NumericCasts.h"
#include "base/RegularFile.h"
#include "base/Scheduler.h"
#include "base/StringUtils.h"
#include "base/base64.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "platform/FileReplace.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "renderer/TextureCache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <utility>

namespace lyra {

namespace {

// Formatted console output: 16,385 characters and the terminating zero.
constexpr size_t kPrintBufferSize = 16 * 1024 + 2;
// One command line with its terminating zero.
constexpr size_t kLineBufferSize = 512;
// The bytes read before deciding whether a line is an upload.
constexpr size_t kCommandHeadSize = 6;
constexpr int kListenBacklog = 50;
constexpr long kSelectTimeoutMicros = 16000;

// Fixed replies; those sent with sizeof carry their terminating zero byte.
constexpr char kPrompt[] = "> ";
constexpr char kUnknownCommand[] = "Unknown command. Type 'help' for options\n";
constexpr char kUnknownError[] = "Unknown error!\n";
constexpr char kUploadInvalidArgs[] = "upload: invalid args! Type 'help' for options\n";
constexpr char kUploadInvalidName[] = "upload: invalid file name!\n";
constexpr char kCannotCreateFile[] = "can't create file!\n";
constexpr char kAvailableCommands[] = "\nAvailable commands:\n";
constexpr char kTouchInvalidArgs[] = "touch: invalid arguments.\n";
constexpr char kDirectorHelp[] =
    "available director directives:\n"
    "\tpause, pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption\n"
    "\tend, exit this app.\n"
    "\tresume, resume all scheduled timers\n"
    "\tstop, Stops the animation. Nothing will be drawn.\n"
    "\tstart, Restart the animation again, Call this function only if [director stop] was called earlier\n";
constexpr char kTouchHelp[] = "available touch directives:\n"
                              "\ttap x y: simulate touch tap at (x,y)\n"
                              "\tswipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).\n";
// Bytes that end an upload's file name at once.
constexpr char kForbiddenNameBytes[] = ":/\\?%*<>\"|\r\n\t";

// The longest a send outside the console's own threads (parseCommand called directly) waits
// for a client that does not read; then the rest is dropped.
constexpr int kSendWaitMillis = 1000;
// Reads wait in slices of this length, so that an end request is seen while a client sends
// half a line and stops.
constexpr long kReceiveSliceMicros = 100000;

// Takes this thread's console writes instead of the socket: the clients' backlogs on the
// console thread, the report being built while a posted report runs on the main thread.
struct WriteSink
{
    virtual void write(int fd, const char* data, size_t length) = 0;

protected:
    ~WriteSink() = default;
};

thread_local WriteSink* t_sink = nullptr;

struct ReportSink final : WriteSink
{
    void write(int, const char* data, size_t length) override { text.append(data, length); }
    std::string text;
};

// What the socket takes now, without waiting: the count written, or -1 when the client is
// gone. A peer that went away must not end the process, hence no broken-pipe signal.
ssize_t writeSome(int fd, const char* data, size_t length)
{
    size_t written = 0;
    while (written < length) {
        ssize_t n = ::send(fd, data + written, length - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, data + written, length - written);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            return -1;
        }
        written += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(written);
}

// Sends everything, retrying short and interrupted writes, unless this thread's writes go to
// a sink.
void sendAll(int fd, const char* data, size_t length)
{
    if (t_sink) {
        t_sink->write(fd, data, length);
        return;
    }
    while (length > 0) {
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, data, length);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd p = {fd, POLLOUT, 0};
                if (::poll(&p, 1, kSendWaitMillis) > 0 && (p.revents & POLLOUT)) {
                    continue;
                }
            }
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

template <size_t N> void sendWithZero(int fd, const char (&text)[N])
{
    sendAll(fd, text, N);
}

template <size_t N> void sendWithoutZero(int fd, const char (&text)[N])
{
    sendAll(fd, text, N - 1);
}

// Set by the console whose thread is reading, so that a read waiting for a client that
// stopped sending gives up once the console is asked to end.
thread_local const std::atomic<bool>* t_endRequested = nullptr;

// One byte: 1 when read, 0 when the peer closed, -1 on a read error; interrupted reads, and
// reads that timed out while the console goes on, are retried.
int readByte(int fd, char* c)
{
    for (;;) {
        const ssize_t n = ::recv(fd, c, 1, 0);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t m = ::read(fd, c, 1);
            if (m < 0 && errno == EINTR) {
                continue;
            }
            return m < 0 ? -1 : static_cast<int>(m);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (t_endRequested && t_endRequested->load()) {
                return -1;
            }
            struct pollfd p = {fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kReceiveSliceMicros / 1000));
            continue;
        }
        return n < 0 ? -1 : static_cast<int>(n);
    }
}

// Reads up to max bytes one at a time into buf. A line feed ends the read early: it is
// stored but not counted. Sets *lineFeed when one did; *closed when the peer closed. The
// count read, or -1 on a read error.
ssize_t readline(int fd, char* buf, size_t max, bool* lineFeed, bool* closed)
{
    *lineFeed = false;
    *closed = false;
    size_t n = 0;
    while (n < max) {
        char c = 0;
        const int r = readByte(fd, &c);
        if (r < 0) {
            return -1;
        }
        if (r == 0) {
            *closed = true;
            break;
        }
        buf[n] = c;
        if (c == '\n') {
            *lineFeed = true;
            break;
        }
        ++n;
    }
    return static_cast<ssize_t>(n);
}

std::string trim(const std::string& s)
{
    const char* blanks = " \t\n\r\f\v";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Splits at every single space; adjacent spaces give empty words, an empty text none.
std::vector<std::string> split(const std::string& s, char delim)
{
    std::vector<std::string> words;
    std::istringstream stream(s);
    std::string word;
    while (std::getline(stream, word, delim)) {
        words.push_back(word);
    }
    return words;
}

// Reads completely as a floating-point number, with no leading white space.
bool isFloat(const std::string& word)
{
    if (word.empty() || std::isspace(static_cast<unsigned char>(word[0]))) {
        return false;
    }
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return end && *end == '\0';
}

void printSceneGraph(int fd, Node* node, int level, int* total)
{
    for (int i = 0; i < level; ++i) {
        sendAll(fd, "-", 1);
    }
    mydprintf(fd, " %s\n", node->getDescription().c_str());
    ++*total;
    for (Node* child : node->getChildren()) {
        printSceneGraph(fd, child, level + 1, total);
    }
}

} // namespace

struct Console::Clients final : WriteSink
{
    struct Client
    {
        unsigned long long serial = 0;
        // Bytes owed to the client; the first `sent` of them are already written.
        std::string backlog;
        size_t sent = 0;
        // Past the backlog limit, or its socket failed: dropped at the console thread's next pass.
        bool dropped = false;
        bool overflowed = false;
        size_t owed() const { return backlog.size() - sent; }
    };

    std::mutex mutex;
    std::map<int, Client> live; // descriptor → client

    // The console thread's own writes: straight to the socket while nothing is owed, the rest
    // after what is.
    void write(int fd, const char* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = live.find(fd);
        if (it == live.end() || it->second.dropped) {
            return;
        }
        Client& client = it->second;
        if (client.owed() == 0) {
            const ssize_t n = writeSome(fd, data, length);
            if (n < 0) {
                client.dropped = true;
                return;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
        queueLocked(client, data, length);
    }

    // Appends to the backlog; a client that would owe more than the limit is dropped instead.
    static bool queueLocked(Client& client, const char* data, size_t length)
    {
        if (client.dropped) {
            return false;
        }
        if (length == 0) {
            return true;
        }
        if (length > kMaxClientBacklog - client.owed()) {
            client.dropped = true;
            client.overflowed = true;
            std::string().swap(client.backlog);
            client.sent = 0;
            return false;
        }
        if (client.sent > 0 && client.sent >= client.backlog.size() / 2) {
            client.backlog.erase(0, client.sent);
            client.sent = 0;
        }
        client.backlog.append(data, length);
        return true;
    }

    // Writes what the socket takes now; false when the client is to be dropped.
    static bool flushLocked(int fd, Client& client)
    {
        if (client.dropped) {
            return false;
        }
        if (client.owed() == 0) {
            return true;
        }
        const ssize_t n = writeSome(fd, client.backlog.data() + client.sent, client.owed());
        if (n < 0) {
            client.dropped = true;
            return false;
        }
        client.sent += static_cast<size_t>(n);
        if (client.owed() == 0) {
            client.backlog.clear();
            client.sent = 0;
        }
        return true;
    }
};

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

Console::Console() : _clients(std::make_shared<Clients>())
{
    FD_ZERO(&_read_set);
    if (FileUtils* files = FileUtils::getInstance()) {
        _writablePath = files->getWritablePath();
    }

    auto bind = [this](void (Console::*method)(int, const std::string&)) {
        return [this, method](int fd, const std::string& args) { (this->*method)(fd, args); };
    };
    const Command commands[] = {
        {"config", "Print the Configuration object", bind(&Console::commandConfig)},
        {"debugmsg", "Whether or not to forward the debug messages on the console. Args: [on | off]",
         bind(&Console::commandDebugmsg)},
        {"director", "director commands, type -h or [director help] to list supported directives",
         bind(&Console::commandDirector)},
        {"exit", "Close connection to the console", bind(&Console::commandExit)},
        {"fileutils", "Flush or print the FileUtils info. Args: [flush | ] ", bind(&Console::commandFileUtils)},
        {"fps", "Turn on / off the FPS. Args: [on | off] ", bind(&Console::commandFps)},
        {"help", "Print this message", bind(&Console::commandHelp)},
        {"projection", "Change or print the current projection. Args: [2d | 3d]", bind(&Console::commandProjection)},
        {"resolution", "Change or print the window resolution. Args: [width height resolution_policy | ]",
         bind(&Console::commandResolution)},
        {"scenegraph", "Print the scene graph", bind(&Console::commandSceneGraph)},
        {"texture", "Flush or print the TextureCache info. Args: [flush | ] ", bind(&Console::commandTextures)},
        {"touch", "simulate touch event via console, type -h or [touch help] to list supported directives",
         bind(&Console::commandTouch)},
        {"upload", "upload file. Args: [filename base64_encoded_data]",
         [this](int fd, const std::string&) { commandUpload(fd); }},
        {"version", "print version string ", bind(&Console::commandVersion)},
    };
    for (const Command& command : commands) {
        addCommand(command);
    }
}

Console::~Console()
{
    stop();
}

bool Console::listenOnTCP(int port)
{
    char serv[30];
    std::snprintf(serv, sizeof serv, "%d", port);

    const bool anyInterface = _bindAddress.empty() || _bindAddress == "0.0.0.0";
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_PASSIVE | (anyInterface ? 0 : AI_NUMERICHOST);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;

    struct addrinfo* res = nullptr;
    const int n = ::getaddrinfo(anyInterface ? nullptr : _bindAddress.c_str(), serv, &hints, &res);
    if (n != 0) {
        std::fprintf(stderr, "net_listen error for %s: %s", serv, ::gai_strerror(n));
        return false;
    }

    int listenfd = -1;
    struct addrinfo* bound = nullptr;
    for (struct addrinfo* r = res; r != nullptr; r = r->ai_next) {
        listenfd = ::socket(r->ai_family, r->ai_socktype | SOCK_CLOEXEC, r->ai_protocol);
        if (listenfd < 0) {
            continue;
        }
        const int on = 1;
        ::setsockopt(listenfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listenfd, r->ai_addr, r->ai_addrlen) == 0) {
            bound = r;
            break;
        }
        ::close(listenfd);
        listenfd = -1;
    }
    if (!bound) {
        std::perror("net_listen:");
        ::freeaddrinfo(res);
        return false;
    }
    ::listen(listenfd, kListenBacklog);

    char buf[INET_ADDRSTRLEN] = "";
    auto* sin = reinterpret_cast<struct sockaddr_in*>(bound->ai_addr);
    if (::inet_ntop(bound->ai_family, &sin->sin_addr, buf, sizeof buf) != nullptr) {
        struct sockaddr_in actual;
        socklen_t len = sizeof actual;
        int shown = port;
        if (::getsockname(listenfd, reinterpret_cast<struct sockaddr*>(&actual), &len) == 0) {
            shown = ntohs(actual.sin_port);
        }
        lyra::log("Console: listening on  %s : %d", buf, shown);
    } else {
        std::perror("inet_ntop");
    }
    ::freeaddrinfo(res);

    if (!listenOnFileDescriptor(listenfd)) {
        ::close(listenfd);
        return false;
    }
    return true;
}

bool Console::listenOnFileDescriptor(int fd)
{
    if (_running) {
        lyra::log("Console already started. 'stop' it before calling 'listen' again");
        return false;
    }
    if (fd < 0 || fd >= FD_SETSIZE) {
        return false;
    }
    if (_thread.joinable()) {
        _thread.join();
    }
    _listenfd = fd;
    _endThread = false;
    _running = true;
    _thread = std::thread(&Console::loop, this);
    return true;
}

void Console::stop()
{
    if (_running || _thread.joinable()) {
        _endThread = true;
        if (_thread.joinable()) {
            _thread.join();
        }
        _running = false;
    }
}

void Console::addCommand(const Command& cmd)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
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

void Console::setBindAddress(const std::string& address)
{
    _bindAddress = address;
}

int Console::getListenPort() const
{
    if (!_running || _listenfd < 0) {
        return 0;
    }
    struct sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (::getsockname(_listenfd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

void Console::loop()
{
    t_endRequested = &_endThread;
    // Every write of this thread goes through the clients' backlogs.
    t_sink = _clients.get();
    FD_ZERO(&_read_set);
    FD_SET(_listenfd, &_read_set);
    _maxfd = _listenfd;

    while (!_endThread) {
        fd_set copy_set = _read_set;
        fd_set write_set;
        FD_ZERO(&write_set);
        {
            // Clients owed bytes wake the thread when their sockets take more.
            std::lock_guard<std::mutex> lock(_clients->mutex);
            for (const auto& entry : _clients->live) {
                if (entry.second.owed() > 0) {
                    FD_SET(entry.first, &write_set);
                }
            }
        }
        struct timeval timeout;
        timeout.tv_sec = 0;
        timeout.tv_usec = kSelectTimeoutMicros;

        const int nready = ::select(_maxfd + 1, &copy_set, &write_set, nullptr, &timeout);
        if (nready < 0) {
            if (errno != EINTR) {
                log("Abnormal error in select()\n");
            }
        } else if (nready > 0) {
            int left = nready;
            if (FD_ISSET(_listenfd, &copy_set)) {
                addClient();
                --left;
            }
            std::vector<int> toRemove;
            // The walk is over a copy: commands may ask for clients to be closed.
            const std::vector<int> clients = _fds;
            for (int fd : clients) {
                if (left <= 0) {
                    break;
                }
                if (!FD_ISSET(fd, &copy_set)) {
                    continue;
                }
                int pending = 0;
                if (::ioctl(fd, FIONREAD, &pending) < 0 || pending == 0) {
                    // A peer that closed stays readable with nothing to read: it is gone.
                    toRemove.push_back(fd);
                    --left;
                    continue;
                }
                if (!parseCommand(fd)) {
                    toRemove.push_back(fd);
                }
                --left;
            }
            toRemove.insert(toRemove.end(), _closing.begin(), _closing.end());
            _closing.clear();
            for (int fd : toRemove) {
                closeClient(fd);
            }
        }

        // Queued log lines, also after a wait that timed out. They are taken out under the
        // lock and sent without it: a slow client must not hold up every thread that logs.
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(_DebugStringsMutex);
            lines.swap(_DebugStrings);
        }
        for (const std::string& line : lines) {
            for (int fd : _fds) {
                sendAll(fd, line.data(), line.size());
            }
        }
        flushClients();
    }

    for (int fd : std::vector<int>(_fds)) {
        closeClient(fd);
    }
    t_sink = nullptr;
    ::close(_listenfd);
    _listenfd = -1;
    {
        // Lines queued while the thread ended have nobody left to go to.
        std::lock_guard<std::mutex> lock(_DebugStringsMutex);
        _DebugStrings.clear();
    }
    _running = false;
}

void Console::addClient()
{
    struct sockaddr_storage addr;
    socklen_t len = sizeof addr;
    const int fd = ::accept4(_listenfd, reinterpret_cast<struct sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    if (fd >= FD_SETSIZE) {
        // The read set cannot hold it.
        ::close(fd);
        return;
    }
    // Reads wake up now and then, so a half-sent line cannot keep the console from ending.
    struct timeval slice;
    slice.tv_sec = 0;
    slice.tv_usec = kReceiveSliceMicros;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    FD_SET(fd, &_read_set);
    _fds.push_back(fd);
    _maxfd = std::max(_maxfd, fd);
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        Clients::Client client;
        client.serial = ++_nextClientSerial;
        _clients->live[fd] = std::move(client);
    }
    sendPrompt(fd);
}

void Console::flushClients()
{
    std::vector<std::pair<int, bool>> dropped; // descriptor, whether for its backlog
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        for (auto& entry : _clients->live) {
            if (!Clients::flushLocked(entry.first, entry.second)) {
                dropped.emplace_back(entry.first, entry.second.overflowed);
            }
        }
    }
    for (const auto& client : dropped) {
        if (client.second) {
            lyra::log("Console: dropped client %d, which did not read its replies (more than %zu bytes waiting)",
                      client.first, kMaxClientBacklog);
        }
        closeClient(client.first);
    }
}

void Console::closeClient(int fd)
{
    auto it = std::find(_fds.begin(), _fds.end(), fd);
    if (it == _fds.end()) {
        return;
    }
    _fds.erase(it);
    FD_CLR(fd, &_read_set);
    {
        // Under the lock: a report being handed over from the main thread finishes first.
        std::lock_guard<std::mutex> lock(_clients->mutex);
        auto client = _clients->live.find(fd);
        if (client != _clients->live.end()) {
            // A last try for what is owed (the reply before an "exit"), without waiting.
            Clients::flushLocked(fd, client->second);
            _clients->live.erase(client);
        }
        ::close(fd);
    }
    _maxfd = _listenfd;
    for (int other : _fds) {
        _maxfd = std::max(_maxfd, other);
    }
}

void Console::sendPrompt(int fd)
{
    sendWithZero(fd, kPrompt);
}

void Console::postToMainThread(std::function<void()> fn)
{
    Director* director = Director::peekInstance();
    Scheduler* scheduler = director ? director->getScheduler() : nullptr;
    if (scheduler) {
        scheduler->performFunctionInLyraThread(fn);
    }
}

bool Console::sendToClient(int fd, const std::string& text)
{
    std::lock_guard<std::mutex> lock(_clients->mutex);
    auto it = _clients->live.find(fd);
    if (it == _clients->live.end()) {
        return false;
    }
    return Clients::queueLocked(it->second, text.data(), text.size());
}

void Console::postToClient(int fd, std::function<void(int fd)> fn)
{
    unsigned long long serial = 0;
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        auto it = _clients->live.find(fd);
        if (it == _clients->live.end()) {
            return;
        }
        serial = it->second.serial;
    }
    std::shared_ptr<Clients> clients = _clients;
    postToMainThread([clients, fd, serial, fn]() {
        auto connected = [&]() {
            auto it = clients->live.find(fd);
            return it != clients->live.end() && it->second.serial == serial ? &it->second : nullptr;
        };
        {
            std::lock_guard<std::mutex> lock(clients->mutex);
            if (!connected()) {
                return;
            }
        }
        // Built in memory, away from the socket and the clients' lock: the report walks the
        // engine, and the client may not be reading.
        ReportSink report;
        WriteSink* previous = t_sink;
        t_sink = &report;
        fn(fd);
        t_sink = previous;
        std::lock_guard<std::mutex> lock(clients->mutex);
        if (Clients::Client* client = connected()) {
            Clients::queueLocked(*client, report.text.data(), report.text.size());
        }
    });
}

void Console::readOnMainThread(const std::function<void()>& read)
{
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    Director* director = Director::peekInstance();
    Scheduler* scheduler = director ? director->getScheduler() : nullptr;
    if (!scheduler) {
        return;
    }
    auto wait = std::make_shared<Wait>();
    auto shared = std::make_shared<std::function<void()>>(read);
    scheduler->performFunctionInLyraThread([wait, shared]() {
        std::lock_guard<std::mutex> lock(wait->mutex);
        if (*shared) {
            (*shared)();
        }
        wait->finished = true;
        wait->done.notify_all();
    });
    const auto deadline = std::chrono::steady_clock::now() + kMainThreadWait;
    std::unique_lock<std::mutex> lock(wait->mutex);
    while (!wait->finished && !_endThread && std::chrono::steady_clock::now() < deadline) {
        wait->done.wait_for(lock, std::chrono::milliseconds(16));
    }
    if (!wait->finished) {
        // No frame ran the read in time (none runs posted functions while the director is
        // paused): it must not run later, when the caller's values are gone. The values are
        // read here instead, unless the console is ending (the director may be going too).
        *shared = nullptr;
        lock.unlock();
        if (!_endThread) {
            read();
        }
    }
}

bool Console::parseCommand(int fd)
{
    char buf[kLineBufferSize];
    std::memset(buf, 0, sizeof buf);
    bool lineFeed = false;
    bool closed = false;
    const ssize_t h = readline(fd, buf, kCommandHeadSize, &lineFeed, &closed);
    if (h < 0) {
        return false;
    }
    const size_t head = closed ? 0 : static_cast<size_t>(h);

    if (head == kCommandHeadSize && std::strncmp(buf, "upload", kCommandHeadSize) == 0) {
        char c = 0;
        if (readByte(fd, &c) == 1 && c == ' ') {
            commandUpload(fd);
        } else {
            sendWithZero(fd, kUploadInvalidArgs);
        }
        sendPrompt(fd);
        return true;
    }

    std::string line;
    if (closed) {
        line.clear();
    } else if (lineFeed) {
        line.assign(buf, head);
    } else {
        // The rest of the line, up to and including its line feed, in what is left of the
        // buffer; a longer line goes on as the next command.
        size_t n = head;
        while (n < kLineBufferSize - 1) {
            char c = 0;
            const int r = readByte(fd, &c);
            if (r < 0) {
                sendPrompt(fd);
                sendWithZero(fd, kUnknownError);
                return false;
            }
            if (r == 0) {
                break;
            }
            buf[n++] = c;
            if (c == '\n') {
                break;
            }
        }
        buf[n] = '\0';
        line.assign(buf, n);
    }

    const std::vector<std::string> words = split(line, ' ');
    if (words.empty()) {
        sendWithZero(fd, kUnknownCommand);
        sendPrompt(fd);
        return true;
    }

    // A copy of the entry: its callback may add commands.
    Command command;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(_commandsMutex);
        auto it = _commands.find(trim(words[0]));
        if (it != _commands.end()) {
            command = it->second;
            found = true;
        }
    }
    if (found) {
        std::string args;
        for (size_t i = 1; i < words.size(); ++i) {
            if (i > 1) {
                args += ' ';
            }
            args += trim(words[i]);
        }
        if (command.callback) {
            command.callback(fd, args);
        }
    } else if (line != "\r") {
        sendWithZero(fd, kUnknownCommand);
    }

    // A client that asked to leave gets no prompt: its connection closes after this pass.
    if (std::find(_closing.begin(), _closing.end(), fd) == _closing.end()) {
        sendPrompt(fd);
    }
    return true;
}

void Console::commandConfig(int fd, const std::string&)
{
    postToClient(fd, [](int client) {
        mydprintf(client, "%s", Configuration::getInstance()->getInfo().c_str());
        sendPrompt(client);
    });
}

void Console::commandDebugmsg(int fd, const std::string& args)
{
    if (args == "on" || args == "off") {
        _sendDebugStrings = (args == "on");
    } else {
        mydprintf(fd, "Debug message is: %s\n", _sendDebugStrings ? "on" : "off");
    }
}

void Console::commandDirector(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        sendWithoutZero(fd, kDirectorHelp);
        return;
    }
    void (*effect)(Director*) = nullptr;
    if (args == "pause") {
        effect = [](Director* d) { d->pause(); };
    } else if (args == "resume") {
        effect = [](Director* d) { d->resume(); };
    } else if (args == "stop") {
        effect = [](Director* d) { d->stopAnimation(); };
    } else if (args == "start") {
        effect = [](Director* d) { d->startAnimation(); };
    } else if (args == "end") {
        effect = [](Director* d) { d->end(); };
    }
    if (effect) {
        postToMainThread([effect]() {
            if (Director* director = Director::peekInstance()) {
                effect(director);
            }
        });
    }
}

void Console::commandExit(int fd, const std::string&)
{
    _closing.push_back(fd);
}

void Console::commandFileUtils(int fd, const std::string& args)
{
    if (args == "flush") {
        postToMainThread([]() {
            if (FileUtils* files = FileUtils::getInstance()) {
                files->purgeCachedEntries();
            }
        });
    } else if (args.empty()) {
        postToClient(fd, [](int client) {
            FileUtils* files = FileUtils::getInstance();
            if (files) {
                mydprintf(client, "\nSearch Paths:\n");
                for (const std::string& path : files->getSearchPaths()) {
                    mydprintf(client, "%s\n", path.c_str());
                }
                mydprintf(client, "\nResolution Order:\n");
                for (const std::string& order : files->getSearchResolutionsOrder()) {
                    mydprintf(client, "%s\n", order.c_str());
                }
                mydprintf(client, "\nWriteble Path:\n");
                mydprintf(client, "%s\n", files->getWritablePath().c_str());
                mydprintf(client, "\nFull Path Cache:\n");
                for (const auto& entry : files->getFullPathCache()) {
                    mydprintf(client, "%s -> %s\n", entry.first.c_str(), entry.second.c_str());
                }
            }
            sendPrompt(client);
        });
    } else {
        mydprintf(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandFps(int fd, const std::string& args)
{
    if (args == "on" || args == "off") {
        const bool on = args == "on";
        postToMainThread([on]() {
            if (Director* director = Director::peekInstance()) {
                director->setDisplayStats(on);
            }
        });
        return;
    }
    bool on = false;
    readOnMainThread([&on]() {
        if (Director* director = Director::peekInstance()) {
            on = director->isDisplayStats();
        }
    });
    mydprintf(fd, "FPS is: %s\n", on ? "on" : "off");
}

void Console::commandHelp(int fd, const std::string&)
{
    sendWithZero(fd, kAvailableCommands);
    std::map<std::string, Command> commands;
    {
        std::lock_guard<std::mutex> lock(_commandsMutex);
        commands = _commands;
    }
    for (const auto& entry : commands) {
        const Command& cmd = entry.second;
        mydprintf(fd, "\t%s", cmd.name.c_str());
        const size_t tabs = 3 - cmd.name.length() / 8;
        if (cmd.name.length() < 24) {
            for (size_t i = 0; i < tabs; ++i) {
                mydprintf(fd, "\t");
            }
        }
        mydprintf(fd, "%s\n", cmd.help.c_str());
    }
}

void Console::commandProjection(int fd, const std::string& args)
{
    if (args == "2d" || args == "3d") {
        const Director::Projection projection = args == "2d" ? Director::Projection::_2D : Director::Projection::_3D;
        postToMainThread([projection]() {
            if (Director* director = Director::peekInstance()) {
                director->setProjection(projection);
            }
        });
    } else if (args.empty()) {
        int value = -1;
        readOnMainThread([&value]() {
            if (Director* director = Director::peekInstance()) {
                value = static_cast<int>(director->getProjection());
            }
        });
        const char* name = "unknown";
        if (value == static_cast<int>(Director::Projection::_2D)) {
            name = "2d";
        } else if (value == static_cast<int>(Director::Projection::_3D)) {
            name = "3d";
        } else if (value == static_cast<int>(Director::Projection::CUSTOM)) {
            name = "custom";
        }
        mydprintf(fd, "Current projection: %s\n", name);
    } else {
        mydprintf(fd, "Unsupported argument: '%s'. Supported arguments: '2d' or '3d'\n", args.c_str());
    }
}

void Console::commandResolution(int fd, const std::string& args)
{
    if (args.empty()) {
        struct Report
        {
            Size points, pixels, design;
            int policy = 0;
            Rect visible;
        } r;
        readOnMainThread([&r]() {
            Director* director = Director::peekInstance();
            if (!director) {
                return;
            }
            r.points = director->getWinSize();
            r.pixels = director->getWinSizeInPixels();
            if (GLView* glview = director->getOpenGLView()) {
                r.design = glview->getDesignResolutionSize();
                r.policy = static_cast<int>(glview->getResolutionPolicy());
                r.visible = glview->getVisibleRect();
            }
        });
        // A script may have set a design size that is no number or past an int.
        auto whole = [](float v) { return truncateSaturating<int>(v); };
        mydprintf(fd,
                  "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
                  "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
                  whole(r.points.width), whole(r.points.height), whole(r.pixels.width), whole(r.pixels.height),
                  whole(r.design.width), whole(r.design.height), r.policy, whole(r.visible.origin.x),
                  whole(r.visible.origin.y), whole(r.visible.size.width), whole(r.visible.size.height));
        return;
    }

    int width = 0;
    int height = 0;
    int policy = 0;
    int used = 0;
    // All three numbers and nothing else; a policy the GL view does not know is refused
    // rather than set.
    if (std::sscanf(args.c_str(), "%d %d %d%n", &width, &height, &policy, &used) != 3 ||
        static_cast<size_t>(used) != args.size() || policy < 0 ||
        policy > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
        mydprintf(fd,
                  "Unsupported argument: '%s'. Supported arguments: 'width height resolution_policy' or nothing\n",
                  args.c_str());
        return;
    }
    postToMainThread([width, height, policy]() {
        Director* director = Director::peekInstance();
        GLView* glview = director ? director->getOpenGLView() : nullptr;
        if (glview) {
            glview->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height),
                                            static_cast<ResolutionPolicy>(policy));
        }
    });
}

void Console::commandSceneGraph(int fd, const std::string&)
{
    postToClient(fd, [](int client) {
        sendAll(client, "\n", 1);
        int total = 0;
        Director* director = Director::peekInstance();
        if (Scene* scene = director ? director->getRunningScene() : nullptr) {
            printSceneGraph(client, scene, 0, &total);
        }
        mydprintf(client, "Total Nodes: %d\n", total);
        sendPrompt(client);
    });
}

void Console::commandTextures(int fd, const std::string& args)
{
    if (args == "flush") {
        postToMainThread([]() {
            Director* director = Director::peekInstance();
            if (TextureCache* cache = director ? director->getTextureCache() : nullptr) {
                cache->removeAllTextures();
            }
        });
    } else if (args.empty()) {
        postToClient(fd, [](int client) {
            Director* director = Director::peekInstance();
            TextureCache* cache = director ? director->getTextureCache() : nullptr;
            mydprintf(client, "%s", cache ? cache->getCachedTextureInfo().c_str() : "");
            sendPrompt(client);
        });
    } else {
        mydprintf(fd, "Unsupported argument: '%s'. Supported arguments: 'flush' or nothing", args.c_str());
    }
}

void Console::commandTouch(int fd, const std::string& args)
{
    if (args == "help" || args == "-h") {
        sendWithoutZero(fd, kTouchHelp);
        return;
    }
    const std::vector<std::string> argv = split(args, ' ');
    if (argv.empty() || (argv[0] != "tap" && argv[0] != "swipe")) {
        return;
    }

    // Each function finds the GL view when it runs; the coordinates travel by value.
    enum Phase
    {
        Begin,
        Move,
        End
    };
    auto post = [this](Phase phase, intptr_t id, float x, float y) {
        postToMainThread([phase, id, x, y]() {
            Director* director = Director::peekInstance();
            GLView* glview = director ? director->getOpenGLView() : nullptr;
            if (!glview) {
                return;
            }
            intptr_t ids[1] = {id};
            float xs[1] = {x};
            float ys[1] = {y};
            if (phase == Begin) {
                glview->handleTouchesBegin(1, ids, xs, ys);
            } else if (phase == Move) {
                glview->handleTouchesMove(1, ids, xs, ys);
            } else {
                glview->handleTouchesEnd(1, ids, xs, ys);
            }
        });
    };

    if (argv[0] == "tap") {
        if (argv.size() != 3 || !isFloat(argv[1]) || !isFloat(argv[2])) {
            sendWithoutZero(fd, kTouchInvalidArgs);
            return;
        }
        const float x = static_cast<float>(utils::atof(argv[1].c_str()));
        const float y = static_cast<float>(utils::atof(argv[2].c_str()));
        if (!std::isfinite(x) || !std::isfinite(y)) {
            sendWithoutZero(fd, kTouchInvalidArgs);
            return;
        }
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        _touchId = std::rand();
        const intptr_t id = _touchId;
        postToMainThread([x, y, id]() {
            Director* director = Director::peekInstance();
            GLView* glview = director ? director->getOpenGLView() : nullptr;
            if (!glview) {
                return;
            }
            intptr_t ids[1] = {id};
            float xs[1] = {x};
            float ys[1] = {y};
            glview->handleTouchesBegin(1, ids, xs, ys);
            glview->handleTouchesEnd(1, ids, xs, ys);
        });
        return;
    }

    if (argv.size() != 5 || !isFloat(argv[1]) || !isFloat(argv[2]) || !isFloat(argv[3]) || !isFloat(argv[4])) {
        sendWithoutZero(fd, kTouchInvalidArgs);
        return;
    }
    const float x1 = static_cast<float>(utils::atof(argv[1].c_str()));
    const float y1 = static_cast<float>(utils::atof(argv[2].c_str()));
    const float x2 = static_cast<float>(utils::atof(argv[3].c_str()));
    const float y2 = static_cast<float>(utils::atof(argv[4].c_str()));
    const float dx = std::abs(x1 - x2);
    const float dy = std::abs(y1 - y2);
    // Also a distance too large for a float: no step count could be derived from it.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) ||
        !std::isfinite(dx) || !std::isfinite(dy)) {
        sendWithoutZero(fd, kTouchInvalidArgs);
        return;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    _touchId = std::rand();
    const intptr_t id = _touchId;
    post(Begin, id, x1, y1);

    // One move per whole unit along the longer side, except the last, which the end makes;
    // counted in integers (a float countdown stops changing past 2^24), and at most
    // kMaxSwipeMoves of them with longer steps.
    const float longer = std::max(dx, dy);
    const double units = std::ceil(static_cast<double>(longer)) - 1.0;
    long moves = longer > 1 ? static_cast<long>(std::min(units, static_cast<double>(kMaxSwipeMoves) + 1.0)) : 0;
    float step = 1;
    if (moves > kMaxSwipeMoves) {
        moves = kMaxSwipeMoves;
        step = longer / static_cast<float>(kMaxSwipeMoves + 1);
    }
    auto towards = [](float from, float to, float step) {
        return from < to ? from + step : (from > to ? from - step : from);
    };
    float x = x1;
    float y = y1;
    for (long i = 0; i < moves && !_endThread; ++i) {
        if (dx > dy) {
            x = towards(x, x2, step);
            y = towards(y, y2, step * (dy / dx));
        } else {
            x = towards(x, x2, step * (dx / dy));
            y = towards(y, y2, step);
        }
        post(Move, id, x, y);
    }
    post(End, id, x2, y2);
}

void Console::commandUpload(int fd)
{
    char name[kLineBufferSize];
    size_t length = 0;
    // The file name, up to a space; a forbidden byte ends the upload at once.
    while (length < kLineBufferSize - 1) {
        char c = 0;
        if (readByte(fd, &c) != 1 || c == ' ') {
            break;
        }
        if (std::strchr(kForbiddenNameBytes, c) != nullptr) {
            sendWithZero(fd, kUploadInvalidName);
            return;
        }
        name[length++] = c;
    }
    name[length] = '\0';

    const std::string path = _writablePath + name;
    // Something that is not a file at the name is refused before the data are read, as a file
    // that cannot be opened was.
    struct stat standing;
    if (::lstat(path.c_str(), &standing) == 0 && !S_ISREG(standing.st_mode)) {
        sendWithZero(fd, kCannotCreateFile);
        return;
    }

    // Gathered whole, then put in place at once: a reader never sees a part, and an upload
    // whose connection ends before its line does (or a kill) leaves the old file.
    std::string data;
    bool complete = false;
    for (;;) {
        char group[4];
        bool lineFeed = false;
        bool closed = false;
        const ssize_t n = readline(fd, group, sizeof group, &lineFeed, &closed);
        if (n != static_cast<ssize_t>(sizeof group) || lineFeed || closed) {
            complete = lineFeed && !closed;
            break;
        }
        unsigned char* decoded = nullptr;
        const int decodedLength = base64Decode(reinterpret_cast<const unsigned char*>(group), sizeof group, &decoded);
        if (decoded) {
            if (decodedLength > 0) {
                data.append(reinterpret_cast<const char*>(decoded), static_cast<size_t>(decodedLength));
            }
            std::free(decoded);
        }
    }
    if (complete && !replaceFile(path, data)) {
        sendWithZero(fd, kCannotCreateFile);
    }
}

void Console::commandVersion(int fd, const std::string&)
{
    mydprintf(fd, "%s\n", lyraVersion());
}

} // namespace lyra
