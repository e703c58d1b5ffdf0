// The remote debug console: a TCP server on a thread of its own that answers developer
// commands and can forward every engine log line to its clients.
//
// The director creates exactly one console (not autoreleased) when it initialises and
// deletes it when it is destroyed; creating it opens nothing. Every lyra::log line reaches
// `log`, which keeps a copy for the clients only while forwarding ("debugmsg on") is set.
//
// This is the part the director and the log use: creation, `log`, `stop`, and the command
// table with its "debugmsg" switch. Listening and the other commands come with the console's
// own work.
#pragma once

#include "base/Ref.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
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
        std::string help;
        std::function<void(int fd, const std::string& args)> callback;
    };

    Console();
    // Stops the console thread first when it runs.
    ~Console() override;

    // Ends the console thread and waits for it; nothing when it does not run.
    void stop();
    // Adds a command, replacing one of the same name.
    void addCommand(const Command& cmd);
    // Keeps a copy of the line for the clients while forwarding is on and the console
    // listens; with nobody listening the line is dropped, so the queue cannot grow without
    // bound. Any thread.
    void log(const char* buf);

    bool isRunning() const { return _running; }

protected:
    void commandDebugmsg(int fd, const std::string& args);

    int _listenfd = -1;
    int _maxfd = -1;
    std::vector<int> _fds;
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    std::string _writablePath;
    std::map<std::string, Command> _commands;

    std::atomic<bool> _sendDebugStrings{false};
    std::mutex _DebugStringsMutex;
    std::vector<std::string> _DebugStrings;

    intptr_t _touchId = 0;
};

} // namespace lyra
