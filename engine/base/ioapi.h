// The I/O function table of the archive reader: how it opens, reads, seeks and closes the
// archive. The reader copies the table into its handle when it opens an archive, so a
// table passed to it need not outlive the call. fill_fopen64_filefunc gives the table
// over the standard C file functions, which the reader uses unless told otherwise.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace lyra {

using ZPOS64_T = uint64_t;

// Seek origins accepted by zseek64_file; any other value fails with -1.
constexpr int ZLIB_FILEFUNC_SEEK_CUR = 1;
constexpr int ZLIB_FILEFUNC_SEEK_END = 2;
constexpr int ZLIB_FILEFUNC_SEEK_SET = 0;

// Open modes: READ opens an existing file read-only ("rb"); EXISTING with WRITE opens one
// for update ("r+b"); CREATE with WRITE creates or truncates one ("wb").
constexpr int ZLIB_FILEFUNC_MODE_READ = 1;
constexpr int ZLIB_FILEFUNC_MODE_WRITE = 2;
constexpr int ZLIB_FILEFUNC_MODE_READWRITEFILTER = 3;
constexpr int ZLIB_FILEFUNC_MODE_EXISTING = 4;
constexpr int ZLIB_FILEFUNC_MODE_CREATE = 8;

// Each function gets the table's opaque pointer first. open returns null on failure; read
// and write return the number of bytes moved; tell returns (ZPOS64_T)-1 on failure; seek
// returns 0 or -1; close returns 0 or EOF; testerror returns non-zero after an error.
using open64_file_func = voidpf (*)(voidpf opaque, const void* filename, int mode);
using read_file_func = uLong (*)(voidpf opaque, voidpf stream, void* buf, uLong size);
using write_file_func = uLong (*)(voidpf opaque, voidpf stream, const void* buf, uLong size);
using tell64_file_func = ZPOS64_T (*)(voidpf opaque, voidpf stream);
using seek64_file_func = long (*)(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
using close_file_func = int (*)(voidpf opaque, voidpf stream);
using testerror_file_func = int (*)(voidpf opaque, voidpf stream);

struct zlib_filefunc64_def_s
{
    open64_file_func zopen64_file;
    read_file_func zread_file;
    write_file_func zwrite_file;
    tell64_file_func ztell64_file;
    seek64_file_func zseek64_file;
    close_file_func zclose_file;
    testerror_file_func zerror_file;
    voidpf opaque;
};
using zlib_filefunc64_def = zlib_filefunc64_def_s;

// Fills the table with the standard file functions (64-bit offsets); opaque is null.
void fill_fopen64_filefunc(zlib_filefunc64_def* pzlib_filefunc_def);

// Fills the table with functions over an open descriptor, read only: the archive read is the
// very file the descriptor names, whatever its name leads to by then (the name given to the
// reader is not opened). Each open works on a duplicate of the descriptor at its own offset,
// which the close closes; the caller keeps and closes fd, which must stay open while the
// table is used to open an archive.
void fill_descriptor64_filefunc(zlib_filefunc64_def* pzlib_filefunc_def, int fd);

} // namespace lyra
