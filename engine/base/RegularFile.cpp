#include "base/RegularFile.h"

#include "base/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstring>

namespace lyra::regular_file {

const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    return "no regular file";
}

namespace {

void logRefused(const char* name, mode_t mode)
{
    lyra::log("refused %s: %s stands there, not a regular file", name ? name : "(unnamed)", kindOf(mode));
}

int finish(int fd, const char* name)
{
    if (!isRegular(fd, name)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Only the open had to be spared a wait: a regular file's reads and writes never block
    // anyway, but the callers' code expects a plain descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// An open that failed on what stands there (a FIFO without a reader for writing, a socket,
// a directory for writing) is named in the log as a refusal too.
void explainFailure(int directory, const char* name)
{
    const int error = errno;
    if (error == ENXIO || error == EISDIR || error == ENODEV || error == EOPNOTSUPP) {
        struct stat info;
        if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
            logRefused(name, info.st_mode);
        }
    }
    errno = error;
}

int flagsFor(const char* mode)
{
    if (!mode || !mode[0]) {
        return -1;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        return plus ? O_RDWR : O_RDONLY;
    case 'w':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return -1;
    }
}

// The flags of open() for an fstream's mode, and the mode the buffer is given (out alone
// truncates, as for an ofstream); -1 for a mode an fstream refuses too.
int flagsForStream(std::ios_base::openmode& mode)
{
    using std::ios_base;
    const ios_base::openmode kinds = mode & (ios_base::in | ios_base::out | ios_base::app | ios_base::trunc);
    const bool in = kinds & ios_base::in;
    const bool out = kinds & ios_base::out;
    const bool app = kinds & ios_base::app;
    const bool trunc = kinds & ios_base::trunc;
    if ((app && trunc) || (trunc && !out) || (!in && !out && !app)) {
        return -1;
    }
    if (app) {
        return (in ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    }
    if (out && !in) {
        mode |= ios_base::trunc;
        return O_WRONLY | O_CREAT | O_TRUNC;
    }
    if (out) {
        return O_RDWR | (trunc ? O_CREAT | O_TRUNC : 0);
    }
    return O_RDONLY;
}

} // namespace

bool isRegular(int fd, const char* name)
{
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        logRefused(name, info.st_mode);
        return false;
    }
    return true;
}

int openAt(int directory, const char* name, int flags, mode_t mode)
{
    if (!name || !name[0]) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::openat(directory, name, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        explainFailure(directory, name);
        return -1;
    }
    return finish(fd, name);
}

int open(const char* path, int flags, mode_t mode)
{
    return openAt(AT_FDCWD, path, flags, mode);
}

std::FILE* fdopen(int fd, const char* mode)
{
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::FILE* fopen(const char* path, const char* mode)
{
    const int flags = flagsFor(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    return fdopen(open(path, flags), mode);
}

Stream::Stream(const std::string& path, std::ios_base::openmode mode)
    : std::iostream(nullptr)
{
    const int flags = flagsForStream(mode);
    const int fd = flags < 0 ? -1 : open(path.c_str(), flags);
    if (fd < 0) {
        setstate(std::ios_base::failbit);
        return;
    }
    auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, mode);
    if (!buffer->is_open()) {
        // The buffer took no ownership of a descriptor it could not wrap.
        ::close(fd);
        setstate(std::ios_base::failbit);
        return;
    }
    _buffer = std::move(buffer);
    rdbuf(_buffer.get());
}

Stream::~Stream()
{
    // The buffer goes before the stream that points at it.
    rdbuf(nullptr);
}

bool Stream::close()
{
    if (!_buffer) {
        return false;
    }
    const bool written = !bad() && static_cast<__gnu_cxx::stdio_filebuf<char>*>(_buffer.get())->close() != nullptr;
    // Nothing more goes through it: a closed stream is a failed one.
    rdbuf(nullptr);
    _buffer.reset();
    return written;
}

} // namespace lyra::regular_file
