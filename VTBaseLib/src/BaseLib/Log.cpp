/*
 * Carries a log line through a chain of overloads: the printf form formats the text, the next
 * builds the sender from function and line, and the last passes both to DispatchLog, which wraps
 * them in a LogEvent for the listener. Each trace overload tests the level itself because each can
 * be called directly; DispatchLog does not test it.
 */
#include "Log.h"

#include <cstdarg>
#include <cstdio>

namespace VTBaseLib {

namespace {
constexpr size_t kLineBuffer = 1024;
}

void Log::SetLogLevel(LOGLEVEL level)
{
    // A level outside 0 to 5 is ignored and the current one stays.
    if (level < 0 || level > 5) {
        return;
    }
    VTXSingleton<Log>::Instance().m_level = level;
}

LOGLEVEL Log::GetLogLevel()
{
    return VTXSingleton<Log>::Instance().m_level;
}

void Log::trace(const char* file, const char* function, int line, LOGLEVEL level, const char* format, ...)
{
    if (level > GetLogLevel()) {
        return;
    }
    char buffer[kLineBuffer] = {};
    va_list args;
    va_start(args, format);
    // Text beyond 1,023 characters is cut off, and the result is still terminated.
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    // The explicit std::string selects the overload below. A plain char buffer would match this
    // printf form again and recurse without end.
    trace(file, function, line, level, std::string(buffer));
}

void Log::trace(const char* file, const char* function, int line, LOGLEVEL level, const std::string& text)
{
    if (level > GetLogLevel()) {
        return;
    }
    char sender[kLineBuffer] = {};
    std::snprintf(sender, sizeof sender, "%s[LINE:%d]", function ? function : "", line);
    trace(std::string(sender), level, text);
}

void Log::trace(const std::string& sender, LOGLEVEL level, const std::string& text)
{
    if (level > GetLogLevel()) {
        return;
    }
    DispatchLog(sender, level, text);
}

void Log::DispatchLog(const std::string& sender, LOGLEVEL level, const std::string& text)
{
    // The event lives on this stack frame, so a listener must copy whatever it keeps after
    // returning.
    LogEvent event(sender, text, level);
    if (VTXSingleton<Log>::Instance().Dispatch(event)) {
        return;
    }
    std::fputs("==============================================================\n"
               "You must handle log in your code.\n"
               "For example:\n"
               "  void PrintLog(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event)\n"
               "  {\n"
               "      auto& log = static_cast<VTBaseLib::LogEvent&>(event);\n"
               "      printf(\"%s %s\\n\", log.GetSender().c_str(), log.GetErrorMsg().c_str());\n"
               "  }\n"
               "  VTBaseLib::Log::SetLogLevel(5);\n"
               "  VTBaseLib::Log::AddLogListener(PrintLog);\n"
               "==============================================================\n",
               stdout);
}

} // namespace VTBaseLib
