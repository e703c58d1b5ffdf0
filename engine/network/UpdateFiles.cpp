#include "network/UpdateFiles.h"

#include "platform/FileReplace.h"
#include "platform/LockDescriptors.h"

#include "base/Log.h"
#include "base/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

namespace lyra::network::update_files {

namespace {

constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;

// A path taken apart: the owned directory it starts from, the directories below it, the leaf.
struct Place
{
    std::string top;
    std::vector<std::string> directories;
    std::string leaf;
    bool valid = true;
};

Place placeOf(const std::string& root, const std::string& path)
{
    Place place;
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string relative;
    const bool beneath = !base.empty() && path.compare(0, base.size(), base) == 0 &&
                         (base == "/" || (path.size() > base.size() && path[base.size()] == '/'));
    if (beneath) {
        place.top = base;
        relative = path.substr(base.size());
    } else {
        // Outside the owned directory: the file's own directory is where trust starts.
        const size_t slash = path.rfind('/');
        place.top = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        relative = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string component = relative.substr(start, end - start);
        if (component == "..") {
            place.valid = false;
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    if (components.empty()) {
        place.valid = false;
        return place;
    }
    place.leaf = components.back();
    components.pop_back();
    place.directories = std::move(components);
    return place;
}

// The owned directory and those above it are the platform's: made as they are named.
void makeTop(const std::string& top)
{
    for (size_t slash = top.find('/', 1); slash != std::string::npos; slash = top.find('/', slash + 1)) {
        ::mkdir(top.substr(0, slash).c_str(), kDirectoryMode);
    }
    ::mkdir(top.c_str(), kDirectoryMode);
}

// The leaf's directory, opened through real directories only; -1 with errno set otherwise.
int openDirectories(const Place& place, bool make)
{
    if (make) {
        makeTop(place.top);
    }
    int fd = ::open(place.top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    for (const std::string& directory : place.directories) {
        if (make && ::mkdirat(fd, directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        const int next = ::openat(fd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            if (error == ELOOP || error == ENOTDIR) {
                lyra::log(
                    "update: refused a path through \"%s\": a link or a file stands where a directory goes",
                    directory.c_str());
            }
            errno = error;
            return -1;
        }
        fd = next;
    }
    return fd;
}

// Removes the entry of the directory, emptying it first when it is a directory, which is
// entered without following a link and emptied through its own descriptor.
bool removeEntry(int directory, const std::string& name)
{
    if (::unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Replaced by a link or a file since it was found a directory: that goes as it is.
        return (errno == ELOOP || errno == ENOTDIR) &&
               (::unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT);
    }
    // The names are taken out first: the listing is not read while its entries go.
    std::vector<std::string> names;
    const int listed = ::dup(fd);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0) {
            ::close(listed);
        }
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") {
            names.push_back(entryName);
        }
    }
    ::closedir(listing);
    bool emptied = true;
    for (const std::string& entryName : names) {
        emptied = removeEntry(fd, entryName) && emptied;
    }
    ::close(fd);
    return emptied && (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Opens the leaf for writing through real directories only (made when missing); -1, logged,
// when refused.
int openLeafForWriting(const std::string& root, const std::string& path, int flags)
{
    const Place place = placeOf(root, path);
    const int directory = place.valid ? openDirectories(place, true) : -1;
    // Nothing but a regular file is written: a FIFO planted there would hold the writer
    // until something read it.
    const int fd = directory < 0 ? -1
                                 : lyra::regular_file::openAt(directory, place.leaf.c_str(),
                                                              flags | O_CREAT | O_NOFOLLOW, kFileMode);
    if (directory >= 0) {
        ::close(directory);
    }
    if (fd < 0) {
        lyra::log("update: cannot write %s", path.c_str());
    }
    return fd;
}

std::atomic<unsigned> s_asideCount{0};

} // namespace

std::string ownAside(const std::string& path, const std::string& suffix)
{
    return path + suffix + "." + std::to_string(::getpid()) + "." + std::to_string(++s_asideCount);
}

int removeDeadAsides(const std::string& root, const std::string& path, const std::string& suffix)
{
    const Place place = placeOf(root, path);
    const int directory = place.valid ? openDirectories(place, false) : -1;
    if (directory < 0) {
        return 0;
    }
    const int listed = ::dup(directory);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0) {
            ::close(listed);
        }
        ::close(directory);
        return 0;
    }
    // "<leaf><suffix>.<pid>.<number>"
    const std::string prefix = place.leaf + suffix + ".";
    std::vector<std::string> dead;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const size_t dot = name.find('.', prefix.size());
        const std::string pid = name.substr(prefix.size(), dot == std::string::npos ? std::string::npos : dot - prefix.size());
        if (dot == std::string::npos || pid.empty() || pid.size() > 9 || dot + 1 >= name.size() ||
            pid.find_first_not_of("0123456789") != std::string::npos ||
            name.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
            continue;
        }
        const pid_t writer = static_cast<pid_t>(std::stol(pid));
        // A process that is gone leaves its copy to whoever writes the file next.
        if (writer != ::getpid() && ::kill(writer, 0) != 0 && errno == ESRCH) {
            dead.push_back(name);
        }
    }
    ::closedir(listing);
    int removed = 0;
    for (const std::string& name : dead) {
        removed += ::unlinkat(directory, name.c_str(), 0) == 0 ? 1 : 0;
    }
    ::close(directory);
    return removed;
}

std::FILE* openForWriting(const std::string& root, const std::string& path)
{
    const int fd = openLeafForWriting(root, path, O_WRONLY | O_TRUNC);
    return fd < 0 ? nullptr : lyra::regular_file::fdopen(fd, "wb");
}

std::FILE* openNewForWriting(const std::string& root, const std::string& path)
{
    const int fd = openLeafForWriting(root, path, O_WRONLY | O_EXCL);
    return fd < 0 ? nullptr : lyra::regular_file::fdopen(fd, "wb");
}

int openForUpdate(const std::string& root, const std::string& path)
{
    return openLeafForWriting(root, path, O_RDWR | O_TRUNC);
}

int openForReading(const std::string& root, const std::string& path)
{
    const Place place = placeOf(root, path);
    const int directory = place.valid ? openDirectories(place, false) : -1;
    if (directory < 0) {
        return -1;
    }
    const int fd = lyra::regular_file::openAt(directory, place.leaf.c_str(), O_RDONLY | O_NOFOLLOW);
    const int error = errno;
    ::close(directory);
    errno = error;
    return fd;
}

bool makeDirectories(const std::string& root, const std::string& path)
{
    Place place = placeOf(root, path);
    if (!place.valid) {
        return false;
    }
    place.directories.push_back(place.leaf);
    const int fd = openDirectories(place, true);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

bool rename(const std::string& root, const std::string& from, const std::string& to)
{
    return rename(root, from, root, to);
}

bool rename(const std::string& fromRoot, const std::string& from, const std::string& toRoot, const std::string& to)
{
    const Place source = placeOf(fromRoot, from);
    const Place destination = placeOf(toRoot, to);
    if (!source.valid || !destination.valid) {
        return false;
    }
    const int sourceDirectory = openDirectories(source, false);
    if (sourceDirectory < 0) {
        return false;
    }
    const int destinationDirectory = openDirectories(destination, true);
    if (destinationDirectory < 0) {
        ::close(sourceDirectory);
        return false;
    }
    const bool renamed =
        ::renameat(sourceDirectory, source.leaf.c_str(), destinationDirectory, destination.leaf.c_str()) == 0;
    ::close(sourceDirectory);
    ::close(destinationDirectory);
    return renamed;
}

namespace {

// Runs the removal in the leaf's directory, reached through real directories only; a path
// whose directories are missing counts as removed.
template <typename Removal>
bool removeLeaf(const std::string& root, const std::string& path, Removal removal)
{
    const Place place = placeOf(root, path);
    if (!place.valid) {
        return false;
    }
    const int directory = openDirectories(place, false);
    if (directory < 0) {
        return errno == ENOENT;
    }
    const bool removed = removal(directory, place.leaf);
    ::close(directory);
    return removed;
}

} // namespace

bool remove(const std::string& root, const std::string& path)
{
    return removeLeaf(root, path, [](int directory, const std::string& leaf) {
        return ::unlinkat(directory, leaf.c_str(), 0) == 0 || errno == ENOENT;
    });
}

Removal removeTreeReporting(const std::string& root, const std::string& path)
{
    // "dir/" names dir as "dir" does: a link there is removed as a link, not the directory
    // it points to emptied.
    std::string named = path;
    while (named.size() > 1 && named.back() == '/') {
        named.pop_back();
    }
    const Place place = placeOf(root, named);
    if (!place.valid) {
        return Removal::Failed;
    }
    const int directory = openDirectories(place, false);
    if (directory < 0) {
        return errno == ENOENT ? Removal::Absent : Removal::Failed;
    }
    struct stat info;
    Removal removal = Removal::Removed;
    if (::fstatat(directory, place.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        removal = errno == ENOENT ? Removal::Absent : Removal::Failed;
    } else if (!removeEntry(directory, place.leaf)) {
        removal = Removal::Failed;
        lyra::log("update: cannot remove all of %s", path.c_str());
    }
    ::close(directory);
    return removal;
}

bool removeTree(const std::string& root, const std::string& path)
{
    return removeTreeReporting(root, path) != Removal::Failed;
}

bool hasNoLinkAbove(const std::string& root, const std::string& path)
{
    const Place place = placeOf(root, path);
    if (!place.valid) {
        return false;
    }
    int fd = ::open(place.top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Nothing below a missing owned directory yet: a write would make it all.
        return errno == ENOENT;
    }
    for (const std::string& directory : place.directories) {
        const int next = ::openat(fd, directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(fd);
        if (next < 0) {
            return error == ENOENT;
        }
        fd = next;
    }
    ::close(fd);
    return true;
}

namespace {

std::function<int(int fd)> s_sync;

int syncDescriptor(int fd)
{
    return s_sync ? s_sync(fd) : ::fsync(fd);
}

} // namespace

void setSyncForTesting(std::function<int(int fd)> sync)
{
    s_sync = std::move(sync);
}

bool syncFile(std::FILE* file)
{
    return file && std::fflush(file) == 0 && syncDescriptor(::fileno(file)) == 0;
}

bool syncFile(int fd)
{
    return fd >= 0 && syncDescriptor(fd) == 0;
}

bool syncDirectoryOf(const std::string& root, const std::string& path)
{
    const Place place = placeOf(root, path);
    const int directory = place.valid ? openDirectories(place, false) : -1;
    const bool synced = directory >= 0 && syncDescriptor(directory) == 0;
    if (directory >= 0) {
        ::close(directory);
    }
    return synced;
}

bool replaceDurably(const std::string& root, const std::string& asideName, const std::string& path,
                    const std::string& bytes)
{
    // Two clients replacing the same file each write a copy of their own: a shared name would
    // be emptied by the second under the first's writes.
    removeDeadAsides(root, asideName, "");
    const std::string aside = ownAside(asideName, "");
    const int fd = openLeafForWriting(root, aside, O_RDWR | O_EXCL);
    if (fd < 0) {
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t now = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            break;
        }
        written += static_cast<size_t>(now);
    }
    const bool synced = written == bytes.size() && syncDescriptor(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!synced || !closed || !rename(root, aside, path)) {
        remove(root, aside);
        return false;
    }
    // The rename is only durable once the directory holding the name is. The new content is in
    // place by now whatever this answers: a caller must not undo what follows on it.
    const Place place = placeOf(root, path);
    const int directory = openDirectories(place, false);
    if (directory < 0 || syncDescriptor(directory) != 0) {
        lyra::log("update: the directory of %s could not be synced", path.c_str());
    }
    if (directory >= 0) {
        ::close(directory);
    }
    return true;
}

InstallLock& InstallLock::operator=(InstallLock&& other) noexcept
{
    if (this != &other) {
        release();
        _fd = other._fd;
        _keeper = other._keeper;
        _busy = other._busy;
        other._fd = -1;
    }
    return *this;
}

InstallLock InstallLock::take(const std::string& root, const std::string& path)
{
    InstallLock lock;
    const Place place = placeOf(root, path);
    const int directory = place.valid ? openDirectories(place, true) : -1;
    // A lock file removed or replaced from outside after it was opened: taken again at the name
    // (FileReplace.h), a bounded number of times.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // Never truncated: the file holds nothing, and another holder has it open.
        pid_t keeper = 0;
        const int fd = directory < 0 ? -1
                                     : lyra::lock_descriptors::openKept(
                                           [&] {
                                               return lyra::regular_file::openAt(directory, place.leaf.c_str(),
                                                                                 O_RDWR | O_CREAT | O_NOFOLLOW,
                                                                                 kFileMode);
                                           },
                                           keeper);
        if (fd < 0) {
            lyra::log("update: cannot open the lock file %s", path.c_str());
            break;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            lock._busy = errno == EWOULDBLOCK;
            if (!lock._busy) {
                lyra::log("update: cannot lock %s", path.c_str());
            }
            lyra::lock_descriptors::release(fd, keeper);
            break;
        }
        if (lyra::lockedFileIsAtItsName(fd, directory, place.leaf)) {
            lock._fd = fd;
            lock._keeper = keeper;
            break;
        }
        lyra::lock_descriptors::release(fd, keeper);
    }
    if (directory >= 0) {
        ::close(directory);
    }
    return lock;
}

void InstallLock::release()
{
    // Closing the last descriptor of the open file releases the lock (a forked copy closed its
    // own at the fork).
    lyra::lock_descriptors::release(_fd, _keeper);
    _fd = -1;
}

} // namespace lyra::network::update_files
