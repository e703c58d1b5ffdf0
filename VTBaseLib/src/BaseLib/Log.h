// The network library's log: a process-wide dispatcher that hands every line at or below
// the current level (0 to 5, 3 at start) to the one listener registered for type 0. With
// no listener it prints a usage banner to standard output instead.
//
// Levels used by the library: 1 failures, 4 notices, 5 progress. Only the thread that drives
// the connections logs; the resolver and handshake workers never do.
#pragma once

#include "NetEventDispatcher.h"

#include <string>

namespace VTBaseLib {

typedef int LOGLEVEL;

template <class T> class VTXSingleton
{
public:
    static T& Instance()
    {
        static T instance;
        return instance;
    }
};

class LogEvent : public VTXEvent
{
public:
    LogEvent(const std::string& sender, const std::string& message, LOGLEVEL level)
        : VTXEvent(0), m_sender(sender), m_message(message), m_level(level)
    {
    }
    const std::string& GetSender() const { return m_sender; }
    const std::string& GetErrorMsg() const { return m_message; }
    LOGLEVEL GetLevel() const { return m_level; }

private:
    std::string m_sender;
    std::string m_message;
    LOGLEVEL m_level;
};

class Log : public NetEventDispatcher
{
public:
    static void SetLogLevel(LOGLEVEL level);
    static LOGLEVEL GetLogLevel();

    // F: void(NetEventDispatcher&, VTXEvent&); only the first listener added stays.
    template <class F> static bool AddLogListener(F f)
    {
        return VTXSingleton<Log>::Instance().AddListener(0, Delegate::FromFunction(f));
    }

    static void trace(const char* file, const char* function, int line, LOGLEVEL level, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    static void trace(const char* file, const char* function, int line, LOGLEVEL level, const std::string& text);
    static void trace(const std::string& sender, LOGLEVEL level, const std::string& text);
    static void DispatchLog(const std::string& sender, LOGLEVEL level, const std::string& text);

private:
    friend class VTXSingleton<Log>;
    Log() = default;

    LOGLEVEL m_level = 3;
};

} // namespace VTBaseLib

#define VT_LOG(level, ...) ::VTBaseLib::Log::trace(__FILE__, __FUNCTION__, __LINE__, (level), __VA_ARGS__)
