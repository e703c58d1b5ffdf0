#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
//
// A run of one line is not the only flood: two stale nodes, each asked for a value and given
// one every frame, log four lines in turn, none of them right after itself. So, folded, a line
// is also printed at most kLogLinePrintLimit times in all, whatever comes between; later ones
// are only counted, and the counts are said when flushed (the runner does so before its last
// line). The lines are remembered by their text, up to kLogLinesRemembered of them and
// kLogBytesRemembered of text, so a run logging ever new lines (a counter in each) stays bounded
// and prints those in full.
constexpr std::size_t kLogLinePrintLimit = 3;
constexpr std::size_t kLogLinesRemembered = 4096;
constexpr std::size_t kLogBytesRemembered = 1 << 20;

struct Repeats
{
    std::mutex mutex;
    bool folded = false;
    std::string last;
    // Whether the last line printed was a script's.
    bool lastFromScript = false;
    std::size_t count = 0;
    // How many times each remembered line was printed.
    std::unordered_map<std::string, std::size_t> printed;
    std::size_t printedBytes = 0;
    // The lines past their limit that came since the last flush, in the order first held back,
    // with how many times each came.
    std::vector<std::pair<std::string, std::size_t>> held;
    std::unordered_map<std::string, std::size_t> heldIndex;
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

// With the lock held. Each held line with its count, once; the lines stay held.
void sayHeldLocked(Repeats& r)
{
    for (const auto& entry : r.held) {
        // The line keeps its own line feed.
        std::fprintf(stdout, "lyra: printed %zu times, then %zu more time%s: %s", kLogLinePrintLimit, entry.second,
                     entry.second == 1 ? "" : "s", entry.first.c_str());
    }
    r.held.clear();
    r.heldIndex.clear();
}

// A script's line is the game's own output: it is printed in its place every time, only a
// run of it right after itself folded. It never counts towards an engine line's limit, and an
// engine line of the same text that follows it starts a run of its own.
void printLine(const char* line, bool fromScript)
{
    Repeats& r = repeats();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.folded) {
        if (r.last == line && r.lastFromScript == fromScript) {
            ++r.count;
            return;
        }
        if (fromScript) {
            sayRepeatsLocked(r);
            r.last = line;
            r.lastFromScript = true;
            std::fprintf(stdout, "lyra: %s", line);
            std::fflush(stdout);
            return;
        }
        r.lastFromScript = false;
        auto printed = r.printed.find(line);
        if (printed != r.printed.end() && printed->second >= kLogLinePrintLimit) {
            // A run of the last printed line ends here: its next repeat is not right after it.
            sayRepeatsLocked(r);
            r.last.clear();
            auto held = r.heldIndex.find(line);
            if (held == r.heldIndex.end()) {
                r.heldIndex.emplace(line, r.held.size());
                r.held.emplace_back(line, 1);
            } else {
                ++r.held[held->second].second;
            }
            return;
        }
        sayRepeatsLocked(r);
        r.last = line;
        if (printed != r.printed.end()) {
            ++printed->second;
        } else if (r.printed.size() < kLogLinesRemembered && r.printedBytes < kLogBytesRemembered) {
            r.printed.emplace(line, 1);
            r.printedBytes += std::strlen(line);
        }
    }
    std::fprintf(stdout, "lyra: %s", line);
    std::fflush(stdout);
}

void logv(bool fromScript, const char* format, va_list args)
{
    char buf[kLogBufferSize];
    int n = std::vsnprintf(buf, kLogFormatLimit, format ? format : "", args);
    std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (len > kMaxLogLength) {
        len = kMaxLogLength;
    }
    buf[len] = '\n';
    buf[len + 1] = '\0';
    printLine(buf, fromScript);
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

void logFromScript(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logFromScript(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logv(true, format, args);
    va_end(args);
}

} // namespace

void log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logv(false, format, args);
    va_end(args);
}

void LYLog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logv(false, format, args);
    va_end(args);
}

void logScriptLine(const char* text)
{
    // The text as it is: a script's percent signs are its own.
    logFromScript("%s", text ? text : "");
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
    sayHeldLocked(r);
    std::fflush(stdout);
    r.folded = folded;
    r.last.clear();
    r.printed.clear();
    r.printedBytes = 0;
}

void flushLogRepeats()
{
    Repeats& r = repeats();
    std::lock_guard<std::mutex> lock(r.mutex);
    sayRepeatsLocked(r);
    sayHeldLocked(r);
    // The next line is printed whatever it is: the count said ends the run of repeats.
    r.last.clear();
    std::fflush(stdout);
}

} // namespace lyra
