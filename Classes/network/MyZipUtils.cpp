/*
 * Inflates a zlib or gzip stream of unknown output size into one array that grows as needed. The
 * bounded form does the work and the others pass it a first size or the general limit. Its loop
 * feeds input, counts what was used and produced, and then ends, continues or doubles the buffer.
 */
#include "network/MyZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

int MyZipUtils::lyInflateMemoryBounded(const unsigned char* in, size_t inLength, unsigned char** out,
                                       size_t* outLength, size_t hint, size_t limit)
{
    if (!out || !outLength) {
        return Z_STREAM_ERROR;
    }
    *out = nullptr;
    *outLength = 0;
    if (!in && inLength > 0) {
        return Z_STREAM_ERROR;
    }
    // One byte more than the limit is allowed, so an output of exactly limit bytes can be told
    // from a longer one. With hint 4 and limit 10 the capacity goes 4, 8, 11; a hint of 0 starts
    // at 1.
    size_t capacity = std::max<size_t>(1, std::min(hint, limit + 1));
    unsigned char* buffer = new (std::nothrow) unsigned char[capacity];
    if (!buffer) {
        return Z_MEM_ERROR;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Window bits 15 + 32: the header tells zlib from gzip.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        delete[] buffer;
        return Z_MEM_ERROR;
    }
    stream.next_in = const_cast<Bytef*>(in);
    size_t inLeft = inLength;
    size_t produced = 0;
    int status = Z_OK;
    for (;;) {
        // zlib counts in uInt, which can be narrower than size_t, so each call gets at most 1 GiB
        // of input and of room.
        const uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
        const uInt outChunk = static_cast<uInt>(std::min<size_t>(capacity - produced, 1u << 30));
        stream.avail_in = inChunk;
        stream.next_out = buffer + produced;
        stream.avail_out = outChunk;
        const int err = inflate(&stream, Z_NO_FLUSH);
        inLeft -= inChunk - stream.avail_in;
        produced += outChunk - stream.avail_out;
        if (err == Z_STREAM_END) {
            // Input left after the end marker is ignored.
            status = produced > limit ? Z_BUF_ERROR : Z_OK;
            break;
        }
        if (err == Z_NEED_DICT) {
            status = Z_DATA_ERROR;
            break;
        }
        // Z_BUF_ERROR is not in this list: from inflate it only means no progress was possible,
        // and the checks below decide whether input or room ran out. Empty input ends there as
        // Z_DATA_ERROR.
        if (err == Z_DATA_ERROR || err == Z_MEM_ERROR || err == Z_STREAM_ERROR) {
            status = err;
            break;
        }
        if (produced > limit) {
            status = Z_BUF_ERROR;
            break;
        }
        if (produced < capacity) {
            // Room was left and nothing more came: the input ended before the stream did.
            if (inLeft == 0) {
                status = Z_DATA_ERROR;
                break;
            }
            continue;
        }
        const size_t larger = std::min(capacity * 2, limit + 1);
        if (larger <= capacity) {
            status = Z_BUF_ERROR;
            break;
        }
        unsigned char* grown = new (std::nothrow) unsigned char[larger];
        if (!grown) {
            status = Z_MEM_ERROR;
            break;
        }
        std::memcpy(grown, buffer, produced);
        delete[] buffer;
        buffer = grown;
        capacity = larger;
    }
    inflateEnd(&stream);
    if (status != Z_OK) {
        delete[] buffer;
        return status;
    }
    *out = buffer;
    *outLength = produced;
    return Z_OK;
}

int MyZipUtils::lyInflateMemoryWithHint(const unsigned char* in, size_t inLength, unsigned char** out,
                                        size_t* outLength, size_t hint)
{
    return lyInflateMemoryBounded(in, inLength, out, outLength, hint, kMaxInflatedSize);
}

size_t MyZipUtils::lyInflateMemoryWithHint(const unsigned char* in, size_t inLength, unsigned char** out,
                                           size_t hint)
{
    // A valid stream that inflates to nothing also answers 0, but with an array in out that the
    // caller must still free.
    size_t length = 0;
    if (lyInflateMemoryWithHint(in, inLength, out, &length, hint) != Z_OK) {
        if (out) {
            *out = nullptr;
        }
        return 0;
    }
    return length;
}

size_t MyZipUtils::lyInflateMemory(const unsigned char* in, size_t inLength, unsigned char** out)
{
    return lyInflateMemoryWithHint(in, inLength, out, kFirstBufferSize);
}
