#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace lyra {

namespace {

constexpr std::size_t kLogBufferSize = 16384;
// The formatting limit counts the terminating zero, so kMaxLogLength characters remain.
constexpr std::size_t kLogFormatLimit = kMaxLogLength + 1;
static_assert(kLogFormatLimit + 1 <= kLogBufferSize, "room for the line feed");

LogSink& sink()
{
    static LogSink s;
    return s;
}

void logv(const char* format, va_list args)
{
    char buf[kLogBufferSize];
    int n = std::vsnprintf(buf, kLogFormatLimit, format ? format : "", args);
    std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (len > kMaxLogLength) {
        len = kMaxLogLength;
    }
    buf[len] = '\n';
    buf[len + 1] = '\0';
    std::fprintf(stdout, "lyra: %s", buf);
    std::fflush(stdout);
    if (sink()) {
        sink()(buf);
    }
}

} // namespace

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

void LYLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

void setLogSink(LogSink s) { sink() = std::move(s); }

} // namespace lyra
