// Appending entries to the logs the engine and the game keep in the writable directory
// (error.log, analytics/analytics.log, device/device.log, device/openedurls.txt, the kits'
// logs). Several processes may append to one log at once (the game started twice), and any of
// them may be killed while it writes. Each entry is therefore one write(2) of the whole entry
// on a descriptor opened with O_APPEND, which the kernel never interleaves with another
// appender's, rather than the several writes a stdio or stream buffer makes of a long one.
// An entry longer than the bound is cut to it (at a character boundary) and ends saying so.
// A log whose last line was torn by a killed writer (no line feed at its end) gets the entry
// on a line of its own, never glued onto the torn one.
//
// A log that only says what was called (the device's stand-in kits and services) is kept
// bounded: appendBounded starts it afresh when an entry would take it past kMaxLogBytes, the
// old one kept as "<log>.1" (replacing the one kept before), so that the two take at most twice
// the bound. Of several processes that find the log full together, one moves it aside (under
// the log's own flock, never waited for) and every entry goes to the old file or the new one.
#pragma once

#include <cstddef>
#include <string>

namespace lyra::append_log {

// The most one entry may take, its line feed and a cut's note included.
constexpr size_t kMaxEntryBytes = 64 * 1024;

// What append does with a symbolic link at path: follows it, or (kNoLink, for a log the
// client alone keeps, which another local user may have put a link in place of) refuses it.
enum Links
{
    kFollowLink,
    kNoLink,
};

// Appends entry, with a line feed added when it does not end with one, to the file at path
// (created 0644 when missing; nothing but a regular file is opened, without waiting on what
// stands there). False when it cannot be opened or the whole entry was not written.
bool append(const std::string& path, const std::string& entry, size_t maxBytes = kMaxEntryBytes,
            Links links = kFollowLink);

// The most a bounded log takes before it is started afresh (its entries whole).
constexpr size_t kMaxLogBytes = 256 * 1024;

// append, for a log kept under kMaxLogBytes (maxFileBytes): an entry that would take it past
// the bound goes to a new log, the old one renamed "<path>.1".
bool appendBounded(const std::string& path, const std::string& entry, Links links = kFollowLink);

// For tests: the bound appendBounded keeps logs under (0: kMaxLogBytes).
void setMaxLogBytesForTesting(size_t bytes);

// The entry as append writes it: ended by a line feed and cut to maxBytes with a note.
std::string boundedEntry(const std::string& entry, size_t maxBytes = kMaxEntryBytes);

} // namespace lyra::append_log
