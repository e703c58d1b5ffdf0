// Opening the files the engine reads and writes for itself (its writable directory, its
// caches, its logs) without ever waiting on what stands at their names. Another program or
// user may have put a FIFO, a socket, a device or a directory where such a file goes: an
// ordinary open of a FIFO waits for a peer for ever, and the thread that asked (often the
// main thread, before the first frame) stops with it. These open without blocking, check
// the kind of what they opened on the descriptor itself, and refuse anything but a regular
// file at once, naming it in the log; the descriptor they return blocks as usual again.
//
// Every descriptor is close-on-exec. A symbolic link is followed unless the flags hold
// O_NOFOLLOW.
#pragma once

#include <sys/types.h>

#include <cstdio>

namespace lyra::regular_file {

// open(2) of path with the flags (O_NONBLOCK is added for the open and cleared after it);
// -1 with errno set when it could not be opened, or EINVAL when something other than a
// regular file stands there (logged).
int open(const char* path, int flags, mode_t mode = 0644);
// The same, at a name within an open directory.
int openAt(int directory, const char* name, int flags, mode_t mode = 0644);
// A stream over open(): mode as for fopen ("r", "rb", "rt", "w", "wb", "a", "a+", "r+"...).
// Null (errno set) as open() fails.
std::FILE* fopen(const char* path, const char* mode);
// A stream over an open descriptor, which it then owns (closed here when it cannot be made).
std::FILE* fdopen(int fd, const char* mode);
// True when the descriptor is a regular file; logs what it is otherwise, under the name.
bool isRegular(int fd, const char* name);

} // namespace lyra::regular_file
