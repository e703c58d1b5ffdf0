#include "platform/AppendLog.h"

#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

} // namespace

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
    std::string bytes = boundedEntry(entry, maxBytes);
    const int noLink = links == kNoLink ? O_NOFOLLOW : 0;
    // Read too, for the last byte; a log the user may only write to is appended to all the same.
    int fd = lyra::regular_file::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | noLink, 0644);
    if (fd < 0 && errno == EACCES) {
        fd = lyra::regular_file::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | noLink, 0644);
    }
    if (fd < 0) {
        return false;
    }
    if (!endsAtALineStart(fd)) {
        bytes.insert(bytes.begin(), '\n');
    }
    ssize_t written;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    return closed && written == static_cast<ssize_t>(bytes.size());
}

} // namespace lyra::append_log
