// Rewriting a file of the writable directory that other processes of the client (a second
// window, a relaunch while the old process still runs) may rewrite too, and that a kill may
// interrupt at any moment.
//
// A FileLock is a lock between processes on "<target>.lock", a file beside the target made
// on first use and never removed (flock: the kernel lets go of it when its holder dies, so a
// killed process never leaves it taken). Something else may remove it all the same: a lock is
// only held once the file it was taken on is still the one at the lock's name. Every writer of the target takes it; readers need
// not, since the target is only ever replaced whole. What must see the file and change it in
// one step (read, merge, write) does so while holding it.
//
// FileLock::replace and replaceFile write the new contents to a temporary beside the target,
// sync it, rename it over the target and sync the directory: a reader sees the old file or
// the new one, never a part, and a kill leaves the old file (and at worst the temporary,
// named "<target>.tmp.<pid>.<random>"). The temporary is made without a name (O_TMPFILE), its
// writer takes an flock on it, and only then, complete, is it given its name: a named
// temporary whose flock can be taken is a dead writer's, and the next write of the target
// removes it without any lock of the target's. So replaceFile takes no lock and leaves
// nothing beside the target. Where the file system (or a system without /proc) cannot make
// a temporary without a name, it is created by name and flocked just after; writers then take
// the target's lock (replaceFile too), and dead temporaries are removed only under it, so
// that a live writer between the two steps is never taken for a dead one.
//
// A forked copy of the process holds none of its locks nor its temporaries' flocks
// (LockDescriptors.h).
//
// Main thread or any thread; one FileLock object is used by one thread at a time. The
// failures return false and say why in `reason` (when given), nothing is logged here.
#pragma once

#include <string>
#include <sys/types.h>

namespace lyra {

class FileLock
{
public:
    // The mode a replaced file keeps when replace is given no mode of its own: the mode of
    // the file it replaces, or 0644 for a new one.
    static constexpr int kKeepMode = -1;

    // How long a waiting FileLock waits at most for another process to let go. A holder
    // stopped (SIGSTOP, a debugger) or hung keeps its lock for ever, and waiting for it would
    // stop this process with it: past the bound the lock is not taken, and the caller reads
    // the file as it is (it is only ever replaced whole) and keeps its changes for later.
    static constexpr int kLongestWaitMs = 2000;

    // Waits until this process holds the target's lock, for kLongestWaitMs at most. A lock
    // file that cannot be made or opened (a directory that does not exist or cannot be
    // written, something else than a regular file at its name), or a lock another process
    // held for the whole wait (busy()), leaves the lock not held: isHeld() says so, and
    // replace fails.
    explicit FileLock(std::string target);
    // Lets go of the lock.
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock only when no other process holds it; never waits.
    static FileLock tryLock(std::string target);
    FileLock(FileLock&& other) noexcept;

    bool isHeld() const { return _fd >= 0; }
    // Not held because another process held the lock all the while.
    bool busy() const { return _busy; }
    const std::string& target() const { return _target; }
    // Why the lock is not held; empty when it is.
    const std::string& failure() const { return _failure; }

    // Replaces the target with `bytes` durably, as the header says; `mode` is the new file's
    // permission bits (kKeepMode: as above). Returns false, leaving the target as it was and
    // no temporary behind, when the lock is not held or any step fails.
    bool replace(const std::string& bytes, int mode = kKeepMode, std::string* reason = nullptr) const;

    // Reads the whole target: true with its bytes, or true with `exists` false and no bytes
    // when there is no file at its name; false when it cannot be read (or something else than
    // a regular file stands there). Never waits on a FIFO.
    bool read(std::string& bytes, bool& exists, std::string* reason = nullptr) const;

private:
    FileLock(std::string target, bool wait);

    std::string _target;
    int _fd = -1;
    pid_t _keeper = 0; // the process whose lock it is (LockDescriptors.h)
    bool _busy = false;
    std::string _failure;
};

// Reads the whole target as FileLock::read does, without any lock.
bool readWholeFile(const std::string& target, std::string& bytes, bool& exists, std::string* reason = nullptr);

// Replaces the target as FileLock::replace does, for a writer with nothing to read first: no
// lock is taken and no lock file made (but where only named temporaries can be made, as the
// header says: `busy`, when given, then says whether it failed for a lock another process held).
// `waitForLock` false: that lock is only tried, never awaited.
bool replaceFile(const std::string& target, const std::string& bytes, int mode = FileLock::kKeepMode,
                 std::string* reason = nullptr, bool* busy = nullptr, bool waitForLock = true);

// Removes the target's temporaries left by writers that died, while the lock is held (by
// `held`; by the target's name: without the lock where unnamed temporaries can be made,
// otherwise under the lock taken here without waiting: when another process holds it, that
// process is writing and removes them itself). Returns how many were removed.
int removeDeadTemporaries(const FileLock& held);
int removeDeadTemporaries(const std::string& target);

// Whether the file a lock was taken on (`fd`) is still the one at its name (`name`, within the
// directory `directoryFd`, or AT_FDCWD): same device and inode. A lock file removed or replaced
// from outside while its lock is awaited or held leaves the holder on a file nobody else opens
// any more; every lock of the writable directory checks this after taking its lock, and takes
// it again at the name when it fails.
bool lockedFileIsAtItsName(int fd, int directoryFd, const std::string& name);

// Whether a directory entry's name is one of the temporaries replace makes for the target
// named `targetName` (a name, not a path).
bool isTemporaryName(const std::string& targetName, const std::string& entryName);

// Keeps a copy of the bytes of a target that does not parse beside it, as
// "<target>.damaged-<UTC time>[-n]": created only where no file stands (O_EXCL), so that no
// copy is ever overwritten, and synced. True with the copy's path in `aside`; false, with no
// copy left behind, saying why in `reason`.
bool keepDamagedCopy(const std::string& target, const std::string& bytes, std::string& aside,
                     std::string* reason = nullptr);

namespace file_replace_detail {
// For tests: false makes every replace take the way of a system without unnamed temporaries.
void allowUnnamedTemporaries(bool allowed);
// For tests: the longest a waiting FileLock waits (milliseconds; below 0: kLongestWaitMs).
void setLongestLockWait(int milliseconds);
// The longest a waiting FileLock waits now (kLongestWaitMs unless a test set another).
int longestLockWait();
} // namespace file_replace_detail

} // namespace lyra
