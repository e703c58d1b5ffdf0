// Inflation of compressed server messages (zlib or gzip, told apart by the stream's header).
// Every form hands back a new array the caller frees with delete[]. A stream whose input ends
// before its end marker fails instead of growing the output without end, and the bounded
// form refuses an output larger than its limit.
#pragma once

#include <cstddef>

class MyZipUtils
{
public:
    static constexpr size_t kFirstBufferSize = 0x500000;
    // No hint-driven doubling goes past this many output bytes.
    static constexpr size_t kMaxInflatedSize = 256u * 1024u * 1024u;

    // A zlib status (0 on success); the length produced goes to outLength. out is null on failure.
    static int lyInflateMemoryWithHint(const unsigned char* in, size_t inLength, unsigned char** out,
                                       size_t* outLength, size_t hint);
    // The inflated length, or 0 with out null on any failure.
    static size_t lyInflateMemoryWithHint(const unsigned char* in, size_t inLength, unsigned char** out,
                                          size_t hint);
    static size_t lyInflateMemory(const unsigned char* in, size_t inLength, unsigned char** out);

    // As the two-result form, but an output of more than limit bytes is a failure (Z_BUF_ERROR).
    static int lyInflateMemoryBounded(const unsigned char* in, size_t inLength, unsigned char** out,
                                      size_t* outLength, size_t hint, size_t limit);
};
