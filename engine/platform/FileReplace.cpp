#include "platform/FileReplace.h"

#include "base/RegularFile.h"
#include "platform/LockDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace lyra {

namespace {

constexpr char kLockSuffix[] = ".lock";
constexpr char kTemporaryInfix[] = ".tmp.";
// Created private to the user; the mode asked for is set once the contents are in.
constexpr mode_t kTemporaryMode = 0600;
constexpr mode_t kNewFileMode = 0644;
// A lock file found removed or replaced after its lock was taken is opened again; something
// that removes it every time would otherwise keep the taker going round.
constexpr int kMostLockFileChanges = 64;

std::string replaceDirectoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string replaceNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void replaceSay(std::string* reason, const std::string& what, const std::string& path, int error)
{
    if (reason) {
        *reason = what + " " + path + ": " + std::strerror(error);
    }
}

int flockUnlessInterrupted(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Different in every call of every process, so two writers never pick the same name (the
// create is exclusive anyway, and tries again on a clash).
unsigned long long temporarySuffix()
{
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof(value), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(value))) {
        return value;
    }
    static std::atomic<unsigned long long> counter{0};
    const auto now =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return now * 0x9e3779b97f4a7c15ull + counter.fetch_add(1);
}

bool writeWholeTemporary(int fd, const std::string& bytes)
{
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// The rename is only durable once the directory's entry is on the disk. Some file systems
// refuse to sync a directory; the file itself is replaced either way, so that is no failure.
void syncReplacedDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}


// The test hook: false makes every replace go the way of a system without unnamed temporaries.
std::atomic<bool> unnamedTemporariesAllowed{true};
std::atomic<int> longestLockWaitMs{FileLock::kLongestWaitMs};

// Takes the flock without waiting, or (wait) tries again at short and growing intervals until
// `end`: a blocking flock would wait for ever on a holder that is stopped. False with errno
// EWOULDBLOCK when another holder kept it.
bool takeUntil(int fd, bool wait, std::chrono::steady_clock::time_point end)
{
    std::chrono::microseconds pause(200);
    for (;;) {
        if (flockUnlessInterrupted(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK || !wait) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            errno = EWOULDBLOCK;
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now);
        const auto nap = std::min(pause, left);
        struct timespec ts = {static_cast<time_t>(nap.count() / 1000000),
                              static_cast<long>(nap.count() % 1000000) * 1000};
        while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

constexpr int kNoUnnamedTemporaries = -2;

std::string temporaryNameFor(const std::string& target)
{
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), "%s%ld.%016llx", kTemporaryInfix, static_cast<long>(::getpid()),
                  temporarySuffix());
    return target + suffix;
}

// A temporary without a name in the target's directory, its flock taken before any other
// process can see it: once it is given a name, whoever can take that flock knows its writer
// is dead, with no lock of the target's needed. kNoUnnamedTemporaries when this file system
// (or a system without /proc, through which it gets its name) cannot make one; -1 with why
// in `reason` when the directory refuses.
int openUnnamedTemporary(const std::string& target, std::string& reason)
{
    if (!unnamedTemporariesAllowed.load() || ::access("/proc/self/fd", X_OK) != 0) {
        return kNoUnnamedTemporaries;
    }
    const std::string directory = replaceDirectoryOf(target);
    // Its flock says a writer lives: a forked copy must not keep it.
    pid_t keeper = 0;
    const int fd = lock_descriptors::openKept(
        [&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kTemporaryMode); }, keeper);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return kNoUnnamedTemporaries;
        }
        replaceSay(&reason, "cannot create a temporary in", directory, errno);
        return -1;
    }
    flockUnlessInterrupted(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Fills the temporary `fd` (named `temporary`, or unnamed when that is empty: it is named
// here, once complete), syncs it and renames it over the target. Closes `fd`; leaves no
// temporary behind on failure.
bool writeAndRenameOver(int fd, std::string temporary, const std::string& target, const std::string& bytes,
                        int mode, std::string* reason)
{
    mode_t finalMode = kNewFileMode;
    struct stat existing;
    if (mode != FileLock::kKeepMode) {
        finalMode = static_cast<mode_t>(mode) & 07777;
    } else if (::stat(target.c_str(), &existing) == 0) {
        finalMode = existing.st_mode & 07777;
    }

    const char* step = "cannot write";
    std::string stepPath = temporary.empty() ? target : temporary;
    bool ok = writeWholeTemporary(fd, bytes);
    if (ok) {
        step = "cannot set the mode of";
        ok = ::fchmod(fd, finalMode) == 0;
    }
    if (ok) {
        step = "cannot sync";
        ok = ::fsync(fd) == 0;
    }
    if (ok && temporary.empty()) {
        step = "cannot name the temporary of";
        char self[64];
        std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
        for (int attempt = 0; attempt < 16; ++attempt) {
            temporary = temporaryNameFor(target);
            ok = ::linkat(AT_FDCWD, self, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (ok || errno != EEXIST) {
                break;
            }
        }
        if (!ok) {
            temporary.clear();
        }
    }
    if (ok) {
        step = "cannot rename over the target";
        stepPath = temporary;
        ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    }
    const int error = errno;
    // Opened by this call, in this process: kept (LockDescriptors.h) by it.
    if (!ok) {
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        lock_descriptors::release(fd, ::getpid());
        replaceSay(reason, step, stepPath, error);
        return false;
    }
    lock_descriptors::release(fd, ::getpid());
    syncReplacedDirectory(replaceDirectoryOf(target));
    return true;
}

// Where no unnamed temporary can be made: the temporary is created by name and its flock taken
// just after, so only a remover holding the target's lock (which every writer of this way
// holds) knows no writer is between the two. Called with the target's lock held.
bool createNamedAndReplace(const std::string& target, const std::string& bytes, int mode, std::string* reason)
{
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target);
        pid_t keeper = 0;
        fd = lock_descriptors::openKept(
            [&] {
                return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kTemporaryMode);
            },
            keeper);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        replaceSay(reason, "cannot create", temporary, errno);
        return false;
    }
    // Held until the descriptor closes: the temporary is a live writer's for as long as this
    // process is in here (or alive at all).
    flockUnlessInterrupted(fd, LOCK_EX | LOCK_NB);
    return writeAndRenameOver(fd, temporary, target, bytes, mode, reason);
}

// Removes the target's temporaries whose flock can be taken. Safe without the target's lock
// only where every writer names its temporary after taking its flock (unnamed temporaries).
int removeUnheldTemporaries(const std::string& target)
{
    const std::string name = replaceNameOf(target);
    DIR* directory = ::opendir(replaceDirectoryOf(target).c_str());
    if (!directory) {
        return 0;
    }
    const int directoryFd = ::dirfd(directory);
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (!isTemporaryName(name, entry->d_name)) {
            continue;
        }
        // Never waits on what stands there, and never follows a link out of the directory.
        const int fd = ::openat(directoryFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            flockUnlessInterrupted(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(directoryFd, entry->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(directory);
    return removed;
}

} // namespace

namespace file_replace_detail {

void setLongestLockWait(int milliseconds)
{
    longestLockWaitMs.store(milliseconds < 0 ? FileLock::kLongestWaitMs : milliseconds);
}

int longestLockWait()
{
    return longestLockWaitMs.load();
}

void allowUnnamedTemporaries(bool allowed)
{
    unnamedTemporariesAllowed.store(allowed);
}

} // namespace file_replace_detail

FileLock::FileLock(std::string target) : FileLock(std::move(target), true) {}

FileLock::FileLock(std::string target, bool wait) : _target(std::move(target))
{
    const std::string path = _target + kLockSuffix;
    if (_target.empty()) {
        _failure = "no file named";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(longestLockWaitMs.load());
    for (int attempt = 0;; ++attempt) {
        if (attempt == kMostLockFileChanges) {
            _failure = "the lock file " + path + " was removed or replaced each time its lock was taken";
            return;
        }
        pid_t keeper = 0;
        const int fd = lock_descriptors::openKept(
            [&] { return regular_file::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, kTemporaryMode); }, keeper);
        if (fd < 0) {
            replaceSay(&_failure, "cannot open the lock", path, errno);
            return;
        }
        if (!takeUntil(fd, wait, end)) {
            _busy = errno == EWOULDBLOCK;
            if (_busy && wait) {
                _failure = "another process has held the lock " + path + " for more than " +
                           std::to_string(longestLockWaitMs.load()) + " ms";
            } else if (_busy) {
                _failure = "another process holds the lock " + path;
            } else {
                replaceSay(&_failure, "cannot take the lock", path, errno);
            }
            lock_descriptors::release(fd, keeper);
            return;
        }
        // Taken on a lock file that something removed (or replaced) meanwhile: whoever opens the
        // name now locks another file, and both would be in. The lock is taken again at the name.
        if (lockedFileIsAtItsName(fd, AT_FDCWD, path)) {
            _fd = fd;
            _keeper = keeper;
            return;
        }
        lock_descriptors::release(fd, keeper);
    }
}

FileLock FileLock::tryLock(std::string target)
{
    return FileLock(std::move(target), false);
}

FileLock::FileLock(FileLock&& other) noexcept
    : _target(std::move(other._target)), _fd(std::exchange(other._fd, -1)), _keeper(other._keeper),
      _busy(other._busy), _failure(std::move(other._failure))
{
}

FileLock::~FileLock()
{
    // Closing the only descriptor of the lock file lets go of the lock (a forked copy closed
    // its own at the fork).
    lock_descriptors::release(_fd, _keeper);
}

bool FileLock::replace(const std::string& bytes, int mode, std::string* reason) const
{
    if (!isHeld()) {
        if (reason) {
            *reason = _failure.empty() ? "the lock is not held" : _failure;
        }
        return false;
    }
    removeDeadTemporaries(*this);
    std::string why;
    int fd = openUnnamedTemporary(_target, why);
    if (fd == kNoUnnamedTemporaries) {
        return createNamedAndReplace(_target, bytes, mode, reason);
    }
    if (fd < 0) {
        if (reason) {
            *reason = why;
        }
        return false;
    }
    return writeAndRenameOver(fd, std::string(), _target, bytes, mode, reason);
}

bool FileLock::read(std::string& bytes, bool& exists, std::string* reason) const
{
    return readWholeFile(_target, bytes, exists, reason);
}

bool readWholeFile(const std::string& target, std::string& bytes, bool& exists, std::string* reason)
{
    bytes.clear();
    exists = false;
    const int fd = regular_file::open(target.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return true;
        }
        replaceSay(reason, "cannot open", target, errno);
        return false;
    }
    exists = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            replaceSay(reason, "cannot read", target, errno);
            ::close(fd);
            bytes.clear();
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool replaceFile(const std::string& target, const std::string& bytes, int mode, std::string* reason, bool* busy,
                 bool waitForLock)
{
    if (busy) {
        *busy = false;
    }
    if (target.empty()) {
        if (reason) {
            *reason = "no file named";
        }
        return false;
    }
    std::string why;
    const int fd = openUnnamedTemporary(target, why);
    if (fd == kNoUnnamedTemporaries) {
        // Named temporaries: the lock file it takes is what makes their removal safe.
        const FileLock lock = waitForLock ? FileLock(target) : FileLock::tryLock(target);
        if (busy) {
            *busy = lock.busy();
        }
        return lock.replace(bytes, mode, reason);
    }
    if (fd < 0) {
        if (reason) {
            *reason = why;
        }
        return false;
    }
    removeUnheldTemporaries(target);
    return writeAndRenameOver(fd, std::string(), target, bytes, mode, reason);
}

bool lockedFileIsAtItsName(int fd, int directoryFd, const std::string& name)
{
    struct stat held;
    struct stat named;
    return ::fstat(fd, &held) == 0 && ::fstatat(directoryFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool isTemporaryName(const std::string& targetName, const std::string& entryName)
{
    const std::string prefix = targetName + kTemporaryInfix;
    if (targetName.empty() || entryName.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // <pid>.<hexadecimal>
    size_t i = prefix.size();
    const size_t pidStart = i;
    while (i < entryName.size() && entryName[i] >= '0' && entryName[i] <= '9') {
        ++i;
    }
    if (i == pidStart || i >= entryName.size() || entryName[i] != '.') {
        return false;
    }
    const size_t randomStart = ++i;
    while (i < entryName.size() && std::isxdigit(static_cast<unsigned char>(entryName[i]))) {
        ++i;
    }
    return i > randomStart && i == entryName.size();
}

int removeDeadTemporaries(const FileLock& held)
{
    // Under the target's lock no writer of this target is between creating a named temporary
    // and taking its flock.
    return held.isHeld() ? removeUnheldTemporaries(held.target()) : 0;
}

int removeDeadTemporaries(const std::string& target)
{
    std::string why;
    const int probe = openUnnamedTemporary(target, why);
    if (probe != kNoUnnamedTemporaries) {
        if (probe >= 0) {
            lock_descriptors::release(probe, ::getpid());
        }
        return removeUnheldTemporaries(target);
    }
    const FileLock lock = FileLock::tryLock(target);
    return removeDeadTemporaries(lock);
}

bool keepDamagedCopy(const std::string& target, const std::string& bytes, std::string& aside, std::string* reason)
{
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::gmtime_r(&now, &parts)) {
        std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &parts);
    }
    for (int n = 0; n < 1000; ++n) {
        aside = target + ".damaged-" + stamp + (n > 0 ? "-" + std::to_string(n) : std::string());
        const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            if (reason) {
                *reason = std::string("cannot create ") + aside + ": " + std::strerror(errno);
            }
            return false;
        }
        size_t written = 0;
        bool ok = true;
        while (ok && written < bytes.size()) {
            const ssize_t wrote = ::write(fd, bytes.data() + written, bytes.size() - written);
            ok = wrote > 0;
            written += ok ? static_cast<size_t>(wrote) : 0;
        }
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            if (reason) {
                *reason = std::string("cannot write ") + aside;
            }
            ::unlink(aside.c_str());
            return false;
        }
        return true;
    }
    if (reason) {
        *reason = "every name for the copy is taken";
    }
    return false;
}

} // namespace lyra
