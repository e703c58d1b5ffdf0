// In-memory decompression for resources: zlib and gzip streams, and LYZ, the engine's
// container for one zlib-compressed file (used for compressed textures).
//
// Every buffer handed back through an output pointer is allocated with malloc and belongs
// to the caller, who releases it with free. Failures are reported through the return value
// only; nothing is logged, apart from the engine assertion raised for an enciphered LYZ
// buffer whose key has not been set.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace lyra {

// Size of the first output buffer of inflateMemory; it doubles until the data fits.
constexpr ssize_t kInflateDefaultHint = 256 * 1024;

// LYZ layout: a 16-byte big-endian header followed by one zlib stream.
constexpr ssize_t kLYZHeaderSize = 16;
// Offset of the uncompressed length; enciphering starts here, so the length is hidden too.
constexpr ssize_t kLYZCipherOffset = 12;
// Highest version of the plain kind this reader understands.
constexpr unsigned kLYZMaxPlainVersion = 2;
// Deflate codes at best a 258-byte match in two bits, so no stream inflates to more than
// this many times its own length: a larger recorded size is forged and is refused before
// anything is allocated for it.
constexpr uint64_t kMaxDeflateExpansion = 1032;

class ZipUtils
{
public:
    // Inflates a zlib or gzip stream (the header is detected) into a malloc'ed buffer that
    // starts at outLengthHint bytes (the default size when the hint is not positive) and
    // doubles whenever it fills. Returns a zlib status: Z_OK with *out and *outLength set
    // (the buffer may be larger than the data); Z_DATA_ERROR for damaged data or a stream
    // that needs a dictionary; Z_MEM_ERROR when growing fails; Z_BUF_ERROR when the input
    // ends before the stream does; Z_STREAM_ERROR for bad arguments. On any failure *out is
    // null and nothing is left to free.
    static int inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                     ssize_t* outLength, ssize_t outLengthHint);

    // The inflated length, with *out holding it; 0 on any failure (or empty data), and
    // then *out is null.
    static ssize_t inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                         ssize_t outLengthHint);

    // inflateMemoryWithHint with a first buffer of kInflateDefaultHint bytes.
    static ssize_t inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out);

    // True when the buffer holds at least the two gzip magic bytes 0x1F 0x8B.
    static bool isGZipBuffer(const unsigned char* buffer, ssize_t len);

    // True when the buffer holds a whole LYZ header starting "LYZ!" (plain) or "LYZp"
    // (enciphered).
    static bool isLYZBuffer(const unsigned char* buffer, ssize_t len);

    // Unpacks a LYZ buffer. Returns the uncompressed length recorded in the header with *out
    // holding exactly that many bytes, or -1 on any failure (bad signature, version or
    // compression type, unset key, damaged or short stream, no memory); *out is then null
    // or untouched. The caller's buffer is never modified: an enciphered payload is
    // deciphered in a private copy.
    static ssize_t inflateLYZBuffer(const unsigned char* buffer, ssize_t len, unsigned char** out);

    // The 128-bit key of enciphered LYZ buffers, in four 32-bit parts. Nothing in the engine
    // sets it; games that ship enciphered files set all four parts before loading them.
    // An index outside 0..3 is ignored.
    static void setPvrEncryptionKeyPart(int index, uint32_t value);
    static void setPvrEncryptionKey(uint32_t keyPart1, uint32_t keyPart2, uint32_t keyPart3,
                                    uint32_t keyPart4);
    // Forgets all four parts (mostly for tests: the key is process-wide).
    static void resetPvrEncryptionKey();

    // The block cipher of the enciphered kind: enciphers or deciphers `count` 32-bit words
    // in place with a 128-bit key. Words are taken big-endian from `bytes`. Fewer than two
    // words are left as they are (the cipher needs two). Exposed so that packing tools and
    // tests use the same code path as the reader.
    static void encipherWords(unsigned char* bytes, size_t count, const uint32_t key[4]);
    static void decipherWords(unsigned char* bytes, size_t count, const uint32_t key[4]);
};

} // namespace lyra
