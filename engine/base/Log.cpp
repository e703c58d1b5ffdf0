#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace lyra {

namespace {

constexpr std::size_t kLogBufferSize = 16384;
// The formatting limit counts the terminating zero, so kMaxLogLength characters remain.
constexpr std::size_t kLogFormatLimit = kMaxLogLength + 1;
static_assert(kLogFormatLimit + 1 <= kLogBufferSize, "room for the line feed");

// Lines come from any thread while the main thread connects and disconnects the sink. Calls
// share the lock; replacing the sink takes it alone, so it waits for the calls in flight and
// the old sink (with whatever it captured) goes only once none runs.
struct SinkSlot
{
    std::shared_mutex mutex;
    LogSink sink;
};

SinkSlot& slot()
{
    static SinkSlot s;
    return s;
}

// Set while this thread runs the sink: a sink that logs would otherwise call itself without
// end (and take the shared lock twice, which a waiting replacement could turn into a hang).
thread_local bool t_inSink = false;

// A refused call made every frame logs the same line every frame; folded, it is printed once
// and then counted. Lines come from any thread, so the last one and its count share a lock,
// which also keeps a count next to the line it counts. Never destroyed: lines may be logged
// and the count said while the process exits.
struct Repeats
{
    std::mutex mutex;
    bool folded = false;
    std::string last;
    std::size_t count = 0;
};

Repeats& repeats()
{
    static Repeats* shared = [] {
        auto* made = new Repeats();
        std::atexit([] { flushLogRepeats(); });
        return made;
    }();
    return *shared;
}

// With the lock held.
void sayRepeatsLocked(Repeats& r)
{
    if (r.count > 0) {
        std::fprintf(stdout, "lyra: last line repeated %zu more time%s\n", r.count, r.count == 1 ? "" : "s");
        r.count = 0;
    }
}

void printLine(const char* line)
{
    Repeats& r = repeats();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.folded) {
        if (r.last == line) {
            ++r.count;
            return;
        }
        sayRepeatsLocked(r);
        r.last = line;
    }
    std::fprintf(stdout, "lyra: %s", line);
    std::fflush(stdout);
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
    printLine(buf);
    if (t_inSink) {
        return;
    }
    SinkSlot& current = slot();
    std::shared_lock<std::shared_mutex> lock(current.mutex);
    if (current.sink) {
        struct InSink
        {
            InSink() { t_inSink = true; }
            ~InSink() { t_inSink = false; }
        } inSink;
        current.sink(buf);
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

void setLogSink(LogSink s)
{
    SinkSlot& current = slot();
    LogSink old;
    {
        std::unique_lock<std::shared_mutex> lock(current.mutex);
        old.swap(current.sink);
        current.sink = std::move(s);
    }
    // The old sink dies outside the lock: its captures' destructors may log.
}

void setLogRepeatsFolded(bool folded)
{
    Repeats& r = repeats();
    std::lock_guard<std::mutex> lock(r.mutex);
    sayRepeatsLocked(r);
    std::fflush(stdout);
    r.folded = folded;
    r.last.clear();
}

void flushLogRepeats()
{
    Repeats& r = repeats();
    std::lock_guard<std::mutex> lock(r.mutex);
    sayRepeatsLocked(r);
    // The next line is printed whatever it is: the count said ends the run of repeats.
    r.last.clear();
    std::fflush(stdout);
}

} // namespace lyra
