// The engine's one logging call.
//
// Each call formats at most kMaxLogLength characters, appends a line feed, writes
// "lyra: <line>" to standard output and then hands the line (without the prefix) to the
// log sink, which the director connects to its debug console. Until a sink is set, lines
// go to standard output only.
#pragma once

#include <cstddef>
#include <functional>

namespace lyra {

constexpr std::size_t kMaxLogLength = 16380;

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LYLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every logged line, line feed included, prefix excluded. The sink may be called on
// any thread that logs; lines it logs itself reach standard output only.
using LogSink = std::function<void(const char* line)>;
// Replaces the sink; returns once no call of the old sink is running, so that what the old
// sink refers to may be destroyed right after. Never call it from inside a sink.
void setLogSink(LogSink sink);

} // namespace lyra
