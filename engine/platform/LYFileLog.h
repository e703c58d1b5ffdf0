// The error log that script assertions are appended to, and the process's memory figures.
//
// LYFileLog appends one entry (the message, the memory figures and the local time) to a file
// in the writable directory and, for the default "error.log", announces it with the custom
// event "write_lua_callstack" so that the game host can append the script call stack to the
// same file while it is still the last entry. Main thread only.
#pragma once

namespace lyra {

// Appends an entry for message to fileName in the writable directory ("error.log" when
// fileName is null). False when the message is null or empty (nothing happens) or when the
// file cannot be opened or written; the event for "error.log" is dispatched either way, except
// for an entry made while its listeners are being told of another: that one is only written.
bool LYFileLog(const char* message, const char* fileName);

// Resident memory of the process in MiB; kMemoryQueryFailed when it cannot be read.
double LYGetUsedMemory();
// Free memory of the machine in MiB; kMemoryQueryFailed when it cannot be read.
double LYGetUseableMemory();

constexpr double kMemoryQueryFailed = 2147483647.0;

} // namespace lyra
