// The engine's one logging call.
//
// Each call formats at most kMaxLogLength characters, appends a line feed, writes
// "lyra: <line>" to standard output and then hands the line (without the prefix) to the
// log sink, which the director connects to its debug console. Until a sink is set, lines
// go to standard output only. With repeats folded (the runner folds them), a line equal to the
// one before it is counted instead of printed again; the count is said on standard output
// before the next different line, or by flushLogRepeats. Folded, a line is also printed at
// most three times in all, whatever lines come between: later ones are counted, and
// flushLogRepeats says each such line with its count ("lyra: printed 3 times, then N more
// times: <line>"). That limit is for the engine's own lines: a line a script logs
// (logScriptLine) is printed in its place every time, only a run of it right after itself
// folded, and counts towards no engine line's limit. The sink gets every line.
#pragma once

#include <cstddef>
#include <functional>

namespace lyra {

constexpr std::size_t kMaxLogLength = 16380;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LYLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line of the scripts' own (the game's log call), as log writes it but never held back by
// the limit on an engine line's repeats; the text is taken as it is, not as a format.
void logScriptLine(const char* text);

// Receives every logged line, line feed included, prefix excluded. The sink may be called on
// any thread that logs; lines it logs itself reach standard output only.
using LogSink = std::function<void(const char* line)>;
// Replaces the sink; returns once no call of the old sink is running, so that what the old
// sink refers to may be destroyed right after. Never call it from inside a sink.
void setLogSink(LogSink sink);

// Off by default. Turning it off says a count still waiting first.
void setLogRepeatsFolded(bool folded);
// Says the count of the last line's repeats, if any are waiting ("lyra: last line repeated N
// more times"), then the count of every line held back since the last flush; the runner calls
// it before its last line and at the end of the run. Also run at exit. A held line stays
// held: its later repeats are counted for the next flush.
void flushLogRepeats();

} // namespace lyra
