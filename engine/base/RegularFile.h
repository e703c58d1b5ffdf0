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
#include <iostream>
#include <memory>
#include <string>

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
// What a file of this mode is, in the words the log uses ("a FIFO", "a directory", ...;
// "no regular file" for a regular file's own mode).
const char* kindOf(mode_t mode);

// A stream over open() for the code that reads and writes its files with the stream
// operators, as it would with an fstream. The mode is an fstream's (in, out, app, trunc;
// binary changes nothing here); out alone truncates, as an ofstream does. When open() fails
// or refuses what stands there, the stream is failed from the start, as an fstream that
// could not open its file.
class Stream : public std::iostream
{
public:
    Stream(const std::string& path, std::ios_base::openmode mode);
    ~Stream() override;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    bool is_open() const { return _buffer != nullptr; }
    // Writes out what is buffered and closes; false when the file never opened or anything
    // written was lost (a file about to replace another is only renamed when this is true).
    bool close();

private:
    std::unique_ptr<std::streambuf> _buffer;
};

} // namespace lyra::regular_file
