#include "platform/AppendLog.h"

#include "base/RegularFile.h"
#include "platform/FileReplace.h"
#include "platform/LockDescriptors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace lyra::append_log {

namespace {

// Bytes kept of an entry of total bytes cut to fit bound, and the note that ends it.
std::string cutNote(size_t total)
{
    return " [cut: " + std::to_string(total) + " bytes in all]\n";
}

// Whether the file's last byte is a line feed (or it is empty): a killed writer leaves a line
// without one.
bool endsAtALineStart(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_size == 0) {
        return true;
    }
    char last = '\n';
    ssize_t got;
    do {
        got = ::pread(fd, &last, 1, info.st_size - 1);
    } while (got < 0 && errno == EINTR);
    return got != 1 || last == '\n';
}

std::atomic<size_t> maxLogBytesForTesting{0};

// Opens the log for appending (read too, for the last byte; one the user may only write to is
// appended to all the same). -1 when it cannot be opened.
int openForAppending(const std::string& path, Links links, pid_t& keeper)
{
    const int noLink = links == kNoLink ? O_NOFOLLOW : 0;
    // Kept (LockDescriptors.h): a bounded log's flock is taken on it while it is moved aside.
    return lock_descriptors::openKept(
        [&] {
            int fd = lyra::regular_file::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | noLink, 0644);
            if (fd < 0 && errno == EACCES) {
                fd = lyra::regular_file::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | noLink, 0644);
            }
            return fd;
        },
        keeper);
}

// One write of the whole entry, on a line of its own; closes fd.
bool writeEntry(int fd, pid_t keeper, std::string bytes)
{
    if (!endsAtALineStart(fd)) {
        bytes.insert(bytes.begin(), '\n');
    }
    ssize_t written;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool closed = lock_descriptors::release(fd, keeper);
    return closed && written == static_cast<ssize_t>(bytes.size());
}

off_t sizeOf(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

} // namespace

void setMaxLogBytesForTesting(size_t bytes)
{
    maxLogBytesForTesting.store(bytes);
}

bool appendBounded(const std::string& path, const std::string& entry, Links links)
{
    const size_t bound = maxLogBytesForTesting.load() != 0 ? maxLogBytesForTesting.load() : kMaxLogBytes;
    const std::string bytes = boundedEntry(entry, std::min(kMaxEntryBytes, bound));
    for (int attempt = 0;; ++attempt) {
        pid_t keeper = 0;
        const int fd = openForAppending(path, links, keeper);
        if (fd < 0) {
            return false;
        }
        const off_t size = sizeOf(fd);
        // A few rounds at most: another process may start the log afresh just as often.
        if (size == 0 || static_cast<size_t>(size) + bytes.size() <= bound || attempt == 4) {
            return writeEntry(fd, keeper, bytes);
        }
        // Full: moved aside by whoever holds its flock, never waited for (another process is
        // moving it: the next round finds the new log). Still full and still at its name once
        // the flock is held, or another process moved it already.
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0 && lockedFileIsAtItsName(fd, AT_FDCWD, path) &&
            static_cast<size_t>(sizeOf(fd)) + bytes.size() > bound && std::rename(path.c_str(), (path + ".1").c_str()) != 0) {
            // It cannot be moved aside (a directory that cannot be written): the entry goes in
            // all the same, rather than being lost.
            return writeEntry(fd, keeper, bytes);
        }
        lock_descriptors::release(fd, keeper);
    }
}

std::string boundedEntry(const std::string& entry, size_t maxBytes)
{
    const bool ended = !entry.empty() && entry.back() == '\n';
    const size_t whole = entry.size() + (ended ? 0 : 1);
    if (whole <= maxBytes) {
        return ended ? entry : entry + '\n';
    }
    const std::string note = cutNote(entry.size());
    size_t kept = maxBytes > note.size() ? maxBytes - note.size() : 0;
    // Never inside a UTF-8 sequence.
    while (kept > 0 && (static_cast<unsigned char>(entry[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return entry.substr(0, kept) + note;
}

bool append(const std::string& path, const std::string& entry, size_t maxBytes, Links links)
{
    pid_t keeper = 0;
    const int fd = openForAppending(path, links, keeper);
    if (fd < 0) {
        return false;
    }
    return writeEntry(fd, keeper, boundedEntry(entry, maxBytes));
}

} // namespace lyra::append_log
