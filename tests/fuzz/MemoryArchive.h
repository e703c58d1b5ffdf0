// An I/O table for the archive reader over bytes in memory, so that the fuzz targets feed
// archives to it without touching the disk. The table's opaque pointer is the MemoryArchive;
// every open makes an independent stream with its own position, as fopen would.
#pragma once

#include "base/ioapi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lyra::fuzz {

struct MemoryArchive
{
    const uint8_t* data;
    size_t size;
};

struct MemoryStream
{
    const MemoryArchive* archive;
    ZPOS64_T position;
};

inline voidpf memoryOpen(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
        return nullptr;
    }
    return new MemoryStream{static_cast<const MemoryArchive*>(opaque), 0};
}

inline uLong memoryRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<MemoryStream*>(stream);
    if (s->position >= s->archive->size) {
        return 0;
    }
    const uLong count = static_cast<uLong>(std::min<ZPOS64_T>(size, s->archive->size - s->position));
    std::memcpy(buf, s->archive->data + s->position, count);
    s->position += count;
    return count;
}

inline uLong memoryWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

inline ZPOS64_T memoryTell(voidpf, voidpf stream)
{
    return static_cast<MemoryStream*>(stream)->position;
}

// Like fseek: positions past the end are allowed (reads there give nothing); positions
// before the start are refused.
inline long memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = s->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = s->archive->size;
        break;
    default:
        return -1;
    }
    // The offset arrives unsigned, as fseeko's off_t it would be negative from 2^63 on:
    // such a "negative" offset must not go below the start.
    if (static_cast<int64_t>(offset) < 0 && ZPOS64_T(0) - offset > base) {
        return -1;
    }
    s->position = base + offset;
    return 0;
}

inline int memoryClose(voidpf, voidpf stream)
{
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

inline int memoryError(voidpf, voidpf)
{
    return 0;
}

inline zlib_filefunc64_def memoryTable(MemoryArchive* archive)
{
    zlib_filefunc64_def table{};
    table.zopen64_file = memoryOpen;
    table.zread_file = memoryRead;
    table.zwrite_file = memoryWrite;
    table.ztell64_file = memoryTell;
    table.zseek64_file = memorySeek;
    table.zclose_file = memoryClose;
    table.zerror_file = memoryError;
    table.opaque = archive;
    return table;
}

} // namespace lyra::fuzz
