// The remote debug console: a TCP server on a thread of its own that answers developer
// commands and can forward every engine log line to its clients.
//
// The director creates exactly one console (not autoreleased) when it initialises and
// deletes it when it is destroyed; creating it opens nothing. Scripts start it with
// listenOnTCP (or listenOnFileDescriptor) and end it with stop. Clients are line-oriented
// terminals: each line is one command ("help" lists them), answered with its output and the
// prompt "> " (with its terminating zero byte). Every lyra::log line reaches `log`, which keeps
// a copy for the clients only while forwarding ("debugmsg on") is set and the console listens.
//
// The console thread owns the sockets and runs the commands. Whatever changes or walks
// engine objects runs on the main thread as a function posted through the scheduler; reports
// made there are built in memory and handed to the console thread, and only while that client
// is still connected. Only the console thread writes to clients, and never waits for one:
// what a socket does not take stays in the client's backlog for later passes, and a client
// whose backlog passes kMaxClientBacklog is dropped. So a client that does not read holds up
// neither thread. The engine values a command prints (the statistics switch, the projection,
// the window sizes) are read on the main thread too, with the console thread waiting for
// them (at most kMainThreadWait; without a running frame loop they are read directly).
//
// Unlike the phone build, which listened on every interface, the console listens on the
// loopback address 127.0.0.1 unless setBindAddress says otherwise: it answers anyone who
// connects, with no password.
#pragma once

#include "base/Ref.h"

#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lyra {

// Formats like printf into a buffer of 16,386 bytes (longer output is cut at 16,385
// characters) and sends the characters, without a terminating zero, to the descriptor.
void mydprintf(int sock, const char* format, ...) __attribute__((format(printf, 2, 3)));

class Console : public Ref
{
public:
    struct Command
    {
        std::string name;
        // One line, shown by "help".
        std::string help;
        std::function<void(int fd, const std::string& args)> callback;
    };

    // The address listenOnTCP binds unless told otherwise.
    static constexpr const char* kDefaultBindAddress = "127.0.0.1";
    // The longest the console thread waits for the main thread to read an engine value.
    static constexpr std::chrono::milliseconds kMainThreadWait{1000};
    // The most bytes one client may owe the console: past this it is dropped (with a log
    // line) rather than have its replies pile up while it does not read.
    static constexpr size_t kMaxClientBacklog = 4 * 1024 * 1024;
    // The most touch moves one "touch swipe" posts; a longer swipe takes longer steps.
    static constexpr int kMaxSwipeMoves = 4096;

    Console();
    // Stops the console thread first when it runs.
    ~Console() override;

    // Listens on the port (0: any free port, see getListenPort) at the bind address and
    // starts the console on it. False when the address cannot be looked up ("net_listen
    // error for …" on standard error), nothing can be bound ("net_listen:"), or the console
    // already runs.
    bool listenOnTCP(int port);
    // Starts the console on a descriptor that already listens. False, with the log line
    // "Console already started. 'stop' it before calling 'listen' again", while it runs.
    bool listenOnFileDescriptor(int fd);
    // Ends the console thread and waits for it; every client and the listening descriptor
    // are closed. Nothing when it does not run.
    void stop();
    // Adds a command, replacing one of the same name; also while the console runs.
    void addCommand(const Command& cmd);
    // Keeps a copy of the line for the clients while forwarding is on and the console
    // listens; with nobody listening the line is dropped, so the queue cannot grow without
    // bound. Any thread.
    void log(const char* buf);

    // The numeric address listenOnTCP binds ("" or "0.0.0.0": every interface). Takes effect
    // at the next listen.
    void setBindAddress(const std::string& address);
    const std::string& getBindAddress() const { return _bindAddress; }
    // The port the console listens on; 0 when it does not listen on a TCP socket.
    int getListenPort() const;
    bool isRunning() const { return _running; }

    // Reads one command line from the client and runs it, answering on the same descriptor;
    // false when the client must be dropped (a read error). The console thread calls this
    // for every client with bytes pending.
    bool parseCommand(int fd);

    // Hands the bytes to the console thread for a client of this console that is still
    // connected (never for a descriptor that was closed or handed to something else since);
    // false when the client is gone or was dropped for its backlog. Any thread; it never
    // waits for the client.
    bool sendToClient(int fd, const std::string& text);

protected:
    // The connected clients with what is owed to each (defined with the console): reports
    // posted to the main thread check here first, so a client that went away (or whose
    // descriptor was reused) gets nothing.
    struct Clients;

    void loop();
    void addClient();
    void closeClient(int fd);
    static void sendPrompt(int fd);
    // Runs fn on the main thread with the client's descriptor while the client is connected;
    // what fn writes to the descriptor is collected and handed to the console thread.
    void postToClient(int fd, std::function<void(int fd)> fn);
    // Writes what the clients' sockets take of their backlogs; drops clients that failed or
    // passed the backlog limit. Console thread.
    void flushClients();
    void postToMainThread(std::function<void()> fn);
    // Runs read on the main thread and waits for it (see kMainThreadWait).
    void readOnMainThread(const std::function<void()>& read);

    void commandConfig(int fd, const std::string& args);
    void commandDebugmsg(int fd, const std::string& args);
    void commandDirector(int fd, const std::string& args);
    void commandExit(int fd, const std::string& args);
    void commandFileUtils(int fd, const std::string& args);
    void commandFps(int fd, const std::string& args);
    void commandHelp(int fd, const std::string& args);
    void commandProjection(int fd, const std::string& args);
    void commandResolution(int fd, const std::string& args);
    void commandSceneGraph(int fd, const std::string& args);
    void commandTextures(int fd, const std::string& args);
    void commandTouch(int fd, const std::string& args);
    void commandUpload(int fd);
    void commandVersion(int fd, const std::string& args);

    int _listenfd = -1;
    int _maxfd = -1;
    std::vector<int> _fds;
    std::thread _thread;
    fd_set _read_set;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    std::string _writablePath;
    // Guards the table: scripts add commands on the main thread while the console thread
    // looks them up.
    std::mutex _commandsMutex;
    std::map<std::string, Command> _commands;

    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _DebugStringsMutex;
    std::vector<std::string> _DebugStrings;

    intptr_t _touchId = 0;

    std::string _bindAddress = kDefaultBindAddress;
    std::shared_ptr<Clients> _clients;
    unsigned long long _nextClientSerial = 0;
    // Clients whose command ("exit") asked for them to be closed after the current pass.
    std::vector<int> _closing;
};

} // namespace lyra
