/*
 * Provides two interchangeable sets of I/O callbacks for the archive reader, one over C FILE
 * streams and one over an open descriptor. A fill function stores one set in the table together
 * with its opaque value. The open callback then returns a handle, a FILE or a DescriptorStream,
 * which the other callbacks cast back without checking, so the two sets must not be mixed. Close
 * ends the handle's life and must be the last call on it.
 */
#include "base/ioapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>

namespace lyra {

namespace {

// The read test compares both access bits, so read combined with write is not taken as read-only:
// 1|2|4 gives "r+b". Existing is tested before create, so a mode with both bits does not truncate
// the file. Write alone matches nothing and yields null, which makes the open fail.
const char* fopenMode(int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        return "rb";
    }
    if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
        return "r+b";
    }
    if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        return "wb";
    }
    return nullptr;
}

voidpf fopen64File(voidpf, const void* filename, int mode)
{
    const char* how = fopenMode(mode);
    if (!filename || !how) {
        return nullptr;
    }
    return std::fopen(static_cast<const char*>(filename), how);
}

uLong freadFile(voidpf, voidpf stream, void* buf, uLong size)
{
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<FILE*>(stream)));
}

uLong fwriteFile(voidpf, voidpf stream, const void* buf, uLong size)
{
    return static_cast<uLong>(std::fwrite(buf, 1, size, static_cast<FILE*>(stream)));
}

ZPOS64_T ftell64File(voidpf, voidpf stream)
{
    off_t position = ftello(static_cast<FILE*>(stream));
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long fseek64File(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = SEEK_SET;
        break;
    default:
        return -1;
    }
    // fseeko takes a 64-bit offset where off_t has that width, which fseek's long may not.
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int fcloseFile(voidpf, voidpf stream)
{
    return std::fclose(static_cast<FILE*>(stream));
}

int ferrorFile(voidpf, voidpf stream)
{
    return std::ferror(static_cast<FILE*>(stream));
}

// One archive's view of a descriptor: its own duplicate and offset, read with pread so that
// no other reader of the file moves it.
struct DescriptorStream
{
    int fd = -1;
    uint64_t offset = 0;
    // Set by a failed read and not cleared by later reads or seeks, so an error stays visible
    // until the handle is closed.
    bool failed = false;
};

voidpf openDescriptor(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    // The duplicate lets this handle be closed without closing the caller's descriptor, and is
    // itself closed on exec. It still shares the kernel's file position with the original, which
    // is why reads go through pread and a private offset.
    const int fd = ::fcntl(static_cast<int>(reinterpret_cast<intptr_t>(opaque)), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    // The non-throwing form lets an allocation failure take the null path below, which must close
    // the duplicate or it would leak.
    auto* stream = new (std::nothrow) DescriptorStream;
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    stream->fd = fd;
    return stream;
}

uLong readDescriptor(voidpf, voidpf handle, void* buf, uLong size)
{
    auto* stream = static_cast<DescriptorStream*>(handle);
    uLong done = 0;
    // pread may deliver less than asked, so the loop goes on until the request is met. An
    // interrupted call is retried; end of file stops the loop without marking an error, so a short
    // count alone does not mean failure.
    while (done < size) {
        const ssize_t got = ::pread(stream->fd, static_cast<char*>(buf) + done, size - done,
                                    static_cast<off_t>(stream->offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            stream->failed = true;
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<uLong>(got);
    }
    // Bytes read before an error still count, so the offset matches what the caller received.
    stream->offset += done;
    return done;
}

uLong writeDescriptor(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T tellDescriptor(voidpf, voidpf handle)
{
    return static_cast<DescriptorStream*>(handle)->offset;
}

long seekDescriptor(voidpf, voidpf handle, ZPOS64_T offset, int origin)
{
    auto* stream = static_cast<DescriptorStream*>(handle);
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = stream->offset;
        break;
    case ZLIB_FILEFUNC_SEEK_END: {
        struct stat info;
        if (::fstat(stream->fd, &info) != 0 || info.st_size < 0) {
            return -1;
        }
        base = static_cast<uint64_t>(info.st_size);
        break;
    }
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    default:
        return -1;
    }
    // Comparing against the room left above base avoids overflow in the addition. It also refuses
    // a negative distance converted to unsigned: -1 becomes 2^64 - 1, above any limit here, so
    // this seek moves only forward from its origin. A target past the end is accepted, and a read
    // there returns 0.
    if (offset > static_cast<uint64_t>(INT64_MAX) - base) {
        return -1;
    }
    stream->offset = base + offset;
    return 0;
}

// The handle is freed even when close reports an error, so it must not be used or closed again.
int closeDescriptor(voidpf, voidpf handle)
{
    auto* stream = static_cast<DescriptorStream*>(handle);
    const int closed = ::close(stream->fd);
    delete stream;
    return closed == 0 ? 0 : EOF;
}

int errorDescriptor(voidpf, voidpf handle)
{
    return static_cast<DescriptorStream*>(handle)->failed ? 1 : 0;
}

} // namespace

void fill_descriptor64_filefunc(zlib_filefunc64_def* pzlib_filefunc_def, int fd)
{
    if (!pzlib_filefunc_def) {
        return;
    }
    pzlib_filefunc_def->zopen64_file = openDescriptor;
    pzlib_filefunc_def->zread_file = readDescriptor;
    pzlib_filefunc_def->zwrite_file = writeDescriptor;
    pzlib_filefunc_def->ztell64_file = tellDescriptor;
    pzlib_filefunc_def->zseek64_file = seekDescriptor;
    pzlib_filefunc_def->zclose_file = closeDescriptor;
    pzlib_filefunc_def->zerror_file = errorDescriptor;
    // The descriptor number itself travels in the pointer, and openDescriptor converts it back
    // through the same integer type. It must not be dereferenced, and there is nothing to free.
    pzlib_filefunc_def->opaque = reinterpret_cast<voidpf>(static_cast<intptr_t>(fd));
}

void fill_fopen64_filefunc(zlib_filefunc64_def* pzlib_filefunc_def)
{
    if (!pzlib_filefunc_def) {
        return;
    }
    pzlib_filefunc_def->zopen64_file = fopen64File;
    pzlib_filefunc_def->zread_file = freadFile;
    pzlib_filefunc_def->zwrite_file = fwriteFile;
    pzlib_filefunc_def->ztell64_file = ftell64File;
    pzlib_filefunc_def->zseek64_file = fseek64File;
    pzlib_filefunc_def->zclose_file = fcloseFile;
    pzlib_filefunc_def->zerror_file = ferrorFile;
    pzlib_filefunc_def->opaque = nullptr;
}

} // namespace lyra
