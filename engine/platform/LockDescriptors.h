// The descriptors through which this process holds a lock between processes: an flock(2) lock,
// or a lock of an open file description (F_OFD_SETLK). Such a lock belongs to the open file
// description, which a fork shares with the copy: without more, a forked copy (a script that
// forks, a helper that forks without exec) would hold every lock the process held at that
// moment for as long as it lives, even after the process itself let go or died, and the other
// processes would find the lock held by nobody they could wait for. Every such descriptor is
// opened close-on-exec and kept here; a forked copy closes its copies of them at the fork
// (closing, never unlocking: an unlock would let go of the parent's lock too), so it holds
// none of its parent's locks.
//
// Any thread.
#pragma once

#include <sys/types.h>

#include <functional>

namespace lyra::lock_descriptors {

// Calls `open` (a descriptor, or -1 with errno set) and keeps what it opened, with no fork in
// between: a lock taken on it afterwards is never the copy's. `keeper` is set as keep sets it.
int openKept(const std::function<int()>& open, pid_t& keeper);

// Records fd, which holds a lock of this process, so that a forked copy closes it at the fork.
// Returns the process that keeps it (getpid()), for release. A fork between the descriptor's
// open and this call gives the copy the descriptor: openKept leaves no such moment.
pid_t keep(int fd);

// Closes fd, kept by `keeper`, which lets go of its lock; false when close(2) failed. In a forked
// copy (keeper is not this process) the fork closed it already and its number may name another
// file by now: nothing is done. A negative fd is nothing.
bool release(int fd, pid_t keeper);

// How many descriptors this process keeps now (tests).
int keptCount();

} // namespace lyra::lock_descriptors
