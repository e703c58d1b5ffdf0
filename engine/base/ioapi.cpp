#include "base/ioapi.h"

#include <cstdio>
#include <sys/types.h>

namespace lyra {

namespace {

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

} // namespace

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
