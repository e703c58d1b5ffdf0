// Files that an update writes beneath a directory it owns (the writable directory, a
// package's storage directory). Another local user may have put a symbolic link where a
// directory or a file of the update goes: nothing is ever written through one, and a path
// with a link among its directories below the owned directory is refused. The owned
// directory itself, and what lies above it, are the platform's and are taken as they are.
//
// Directories are made with mode 0755 and files with 0644, both under the user's file-mode
// mask: writable by the owner only.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>

namespace lyra::network::update_files {

// Opens path for writing (created, or emptied) without following a link at it or among its
// directories below root; the missing directories are made. Null (logged) when refused or
// when it cannot be opened. A path outside root is taken as owning its own directory.
std::FILE* openForWriting(const std::string& root, const std::string& path);

// A name beside path that no other writer uses, in this process or another: path, then suffix,
// then "." and the writing process's id, "." and a number of this process's own. Bytes on
// their way to path go there (created by openNewForWriting, never truncated), so that two
// clients fetching the same file never write into one another's copy.
std::string ownAside(const std::string& path, const std::string& suffix);

// Removes the copies beside path (named by ownAside with the suffix) whose writing process is
// no longer alive: what a killed transfer or replace left. Another live process's, and this
// one's, stay. Returns how many went.
int removeDeadAsides(const std::string& root, const std::string& path, const std::string& suffix);

// As openForWriting, for a name that must not exist yet (O_EXCL): what stands there, a file
// or a link, is never opened; null (logged) then.
std::FILE* openNewForWriting(const std::string& root, const std::string& path);

// Every file is opened without blocking on what stands at its name, and only a regular file
// is taken: a FIFO, a socket, a device or a directory there is refused at once (logged).

// As openForWriting, as a descriptor open for reading back what was written (O_RDWR), so
// that the very file written is the one read afterwards; -1 (logged) when refused.
int openForUpdate(const std::string& root, const std::string& path);

// Opens an existing regular file for reading without following a link at it or among its
// directories below root; -1 (errno set) otherwise, ELOOP for a link at it.
int openForReading(const std::string& root, const std::string& path);

// Makes the directory and the missing ones above it, below root, following no link; true
// when it is (now) a directory.
bool makeDirectories(const std::string& root, const std::string& path);

// Renames from onto to (a link at `to` itself is replaced, not followed), following no link
// among either side's directories below root; to's missing directories are made.
bool rename(const std::string& root, const std::string& from, const std::string& to);
// The same between two owned directories: from below fromRoot, to below toRoot.
bool rename(const std::string& fromRoot, const std::string& from, const std::string& toRoot, const std::string& to);

// Removes a file (or a link, never what it points to), following no link among its
// directories below root. A file that is not there counts as removed.
bool remove(const std::string& root, const std::string& path);

// What a recursive removal found at the path it was given.
enum class Removal
{
    Removed, // something stood there, and nothing of it is left
    Absent,  // nothing stood there (nor the directories it would be in)
    Failed,  // refused (no path, a ".." in it, a link or a file among its directories below
             // root), or something of what stood there could not be removed
};

// Removes a file, a link (never what it points to) or a directory with everything in it,
// entering no link, neither among path's directories below root nor inside the tree: the tree
// is walked through the descriptors of the directories already opened, never by a path name
// again. An entry that cannot be removed does not stop the walk; the rest goes.
Removal removeTreeReporting(const std::string& root, const std::string& path);
// The same, where what is not there counts as removed.
bool removeTree(const std::string& root, const std::string& path);

// True when no directory of path below root that exists is a link or no directory: what a
// later write there would refuse, checked beforehand.
bool hasNoLinkAbove(const std::string& root, const std::string& path);

// Replaces path's content with bytes so that it survives a power loss whole: written beside
// it (at ownAside(aside, ""), a name no other writer uses) and synced, renamed in, and then the directory holding it synced, so that a
// reader after any crash finds the old content or the new, never an empty or cut file. No
// link is followed below root. False (aside removed) when the content could not be put in.
bool replaceDurably(const std::string& root, const std::string& aside, const std::string& path,
                    const std::string& bytes);
// Syncs a file written (flushed first), and the directory holding path (below root, through
// no link), through the same call as replaceDurably: what a later rename or commit relies on
// is on the disk, not only in the kernel's cache. False when the sync failed.
bool syncFile(std::FILE* file);
bool syncFile(int fd);
bool syncDirectoryOf(const std::string& root, const std::string& path);

// Replaces the call that syncs a descriptor for replaceDurably, syncFile and syncDirectoryOf
// (tests see what is synced, and when); empty: fsync(2). Set while no update runs.
void setSyncForTesting(std::function<int(int fd)> sync);

// An exclusive lock that every process respects, on a lock file (path, below root) standing
// for what an update owns: an installation, and every finishing or rolling back of one, holds
// it, so that no other client ever takes a running installation for an interrupted one. It is
// flock(2)'s: another descriptor of the same file, in this process or another, is refused it,
// and the kernel releases it when the holder ends, killed or not, so a dead client leaves no
// stale lock. The lock file itself stays; it is opened without following a link, and only a
// regular file is taken.
class InstallLock
{
public:
    InstallLock() = default;
    ~InstallLock() { release(); }
    InstallLock(InstallLock&& other) noexcept : _fd(other._fd), _keeper(other._keeper), _busy(other._busy)
    {
        other._fd = -1;
    }
    InstallLock& operator=(InstallLock&& other) noexcept;
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    // Tries once, never waiting: the callers run on the main thread, whose frames must go on.
    static InstallLock take(const std::string& root, const std::string& path);

    bool held() const { return _fd >= 0; }
    // Not held because another holder has it (rather than because the file cannot be opened).
    bool busy() const { return _busy; }
    void release();

private:
    int _fd = -1;
    pid_t _keeper = 0; // the process whose lock it is: a forked copy holds none (LockDescriptors.h)
    bool _busy = false;
};

} // namespace lyra::network::update_files
