#include "base/ZipUtils.h"

#include "base/Macros.h"

#include <zlib.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lyra {

namespace {

// zlib window of 32 KB, plus 32 so that inflate accepts both zlib and gzip headers.
constexpr int kInflateWindowBits = 15 + 32;

constexpr unsigned char kLYZPlainTag = '!';
constexpr unsigned char kLYZCipherTag = 'p';

// The key is process-wide and may be read by the texture loader thread while the game sets
// it at start-up, hence atomics.
std::atomic<uint32_t> s_keyParts[4] = {};
std::atomic<bool> s_keyPartSet[4] = {};

const char* const kKeyPartMessages[4] = {
    "Lyra: LYZ file is encrypted but key part 0 is not set. Did you call "
    "ZipUtils::setPvrEncryptionKeyPart(...)?",
    "Lyra: LYZ file is encrypted but key part 1 is not set. Did you call "
    "ZipUtils::setPvrEncryptionKeyPart(...)?",
    "Lyra: LYZ file is encrypted but key part 2 is not set. Did you call "
    "ZipUtils::setPvrEncryptionKeyPart(...)?",
    "Lyra: LYZ file is encrypted but key part 3 is not set. Did you call "
    "ZipUtils::setPvrEncryptionKeyPart(...)?",
};

uint16_t readBE16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t readBE32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void writeBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The enciphered kind uses the corrected block TEA construction over the whole payload:
// one block as long as the data, so a change anywhere spreads over every word, and any
// word count from two up is accepted without padding.
constexpr uint32_t kCipherDelta = 0x9e3779b9u;

inline uint32_t mixWord(uint32_t y, uint32_t z, uint32_t sum, size_t p, uint32_t e, const uint32_t key[4])
{
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
}

void loadWords(const unsigned char* bytes, size_t count, std::vector<uint32_t>& words)
{
    words.resize(count);
    for (size_t i = 0; i < count; ++i) {
        words[i] = readBE32(bytes + i * 4);
    }
}

void storeWords(unsigned char* bytes, const std::vector<uint32_t>& words)
{
    for (size_t i = 0; i < words.size(); ++i) {
        writeBE32(bytes + i * 4, words[i]);
    }
}

} // namespace

int ZipUtils::inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                    ssize_t* outLength, ssize_t outLengthHint)
{
    // Null on every way out, refusals included: callers free what they find there.
    if (out) {
        *out = nullptr;
    }
    if (outLength) {
        *outLength = 0;
    }
    if (!out || !outLength || inLength < 0 || (!in && inLength > 0)) {
        return Z_STREAM_ERROR;
    }

    size_t bufferSize = static_cast<size_t>(outLengthHint > 0 ? outLengthHint : kInflateDefaultHint);
    auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize));
    if (!buffer) {
        return Z_MEM_ERROR;
    }

    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    int err = inflateInit2(&stream, kInflateWindowBits);
    if (err != Z_OK) {
        std::free(buffer);
        return err;
    }

    // avail_in and avail_out are 32-bit, so very large buffers are fed in slices.
    const unsigned char* nextIn = in;
    size_t inLeft = static_cast<size_t>(inLength);
    size_t written = 0;
    auto failWith = [&](int code) {
        inflateEnd(&stream);
        std::free(buffer);
        return code;
    };

    for (;;) {
        if (stream.avail_in == 0 && inLeft > 0) {
            size_t slice = inLeft < UINT_MAX ? inLeft : UINT_MAX;
            stream.next_in = const_cast<Bytef*>(nextIn);
            stream.avail_in = static_cast<uInt>(slice);
            nextIn += slice;
            inLeft -= slice;
        }
        size_t room = bufferSize - written;
        stream.next_out = buffer + written;
        stream.avail_out = static_cast<uInt>(room < UINT_MAX ? room : UINT_MAX);
        const uInt availInBefore = stream.avail_in;
        const uInt availOutBefore = stream.avail_out;

        err = inflate(&stream, Z_NO_FLUSH);
        written += availOutBefore - stream.avail_out;

        if (err == Z_STREAM_END) {
            *out = buffer;
            *outLength = static_cast<ssize_t>(written);
            return inflateEnd(&stream);
        }
        if (err == Z_NEED_DICT) {
            return failWith(Z_DATA_ERROR);
        }
        if (err != Z_OK && err != Z_BUF_ERROR) {
            return failWith(err);
        }

        const bool madeProgress = stream.avail_in != availInBefore || stream.avail_out != availOutBefore;
        if (stream.avail_out > 0) {
            // inflate stopped with room left, so it used up the input it was given. When no
            // input remains the stream was cut short, and growing the buffer would only
            // repeat the same call; stop here instead.
            if ((stream.avail_in == 0 && inLeft == 0) || !madeProgress) {
                return failWith(Z_BUF_ERROR);
            }
            continue;
        }
        if (written < bufferSize) {
            continue;
        }

        if (bufferSize > SIZE_MAX / 2) {
            return failWith(Z_MEM_ERROR);
        }
        auto* grown = static_cast<unsigned char*>(std::realloc(buffer, bufferSize * 2));
        if (!grown) {
            return failWith(Z_MEM_ERROR);
        }
        buffer = grown;
        bufferSize *= 2;
    }
}

ssize_t ZipUtils::inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                        ssize_t outLengthHint)
{
    if (!out) {
        return 0;
    }
    ssize_t outLength = 0;
    int err = inflateMemoryWithHint(in, inLength, out, &outLength, outLengthHint);
    if (err != Z_OK) {
        // Nothing of ours is left in *out, and what the caller had there is not ours to free.
        *out = nullptr;
        return 0;
    }
    if (outLength == 0) {
        // An empty result is indistinguishable from a failure for the caller, so it must
        // not leave a buffer behind either.
        std::free(*out);
        *out = nullptr;
        return 0;
    }
    return outLength;
}

ssize_t ZipUtils::inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateMemoryWithHint(in, inLength, out, kInflateDefaultHint);
}

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, ssize_t len)
{
    return buffer && len >= 2 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

bool ZipUtils::isLYZBuffer(const unsigned char* buffer, ssize_t len)
{
    return buffer && len >= kLYZHeaderSize && buffer[0] == 'L' && buffer[1] == 'Y' && buffer[2] == 'Z' &&
           (buffer[3] == kLYZPlainTag || buffer[3] == kLYZCipherTag);
}

ssize_t ZipUtils::inflateLYZBuffer(const unsigned char* buffer, ssize_t len, unsigned char** out)
{
    if (!buffer || !out || len < kLYZHeaderSize) {
        return -1;
    }
    if (buffer[0] != 'L' || buffer[1] != 'Y' || buffer[2] != 'Z') {
        return -1;
    }
    const uint16_t compressionType = readBE16(buffer + 4);
    const uint16_t version = readBE16(buffer + 6);
    const bool enciphered = buffer[3] == kLYZCipherTag;
    if (buffer[3] == kLYZPlainTag) {
        if (version > kLYZMaxPlainVersion) {
            return -1;
        }
    } else if (enciphered) {
        if (version != 0) {
            return -1;
        }
    } else {
        return -1;
    }
    if (compressionType != 0) {
        return -1;
    }

    const unsigned char* body = buffer + kLYZCipherOffset;
    std::vector<unsigned char> deciphered;
    if (enciphered) {
        uint32_t key[4];
        bool keyComplete = true;
        for (int i = 0; i < 4; ++i) {
            if (!s_keyPartSet[i].load()) {
                LYASSERT(false, kKeyPartMessages[i]);
                keyComplete = false;
            }
            key[i] = s_keyParts[i].load();
        }
        if (!keyComplete) {
            return -1;
        }
        deciphered.assign(body, buffer + len);
        decipherWords(deciphered.data(), deciphered.size() / 4, key);
        body = deciphered.data();
    }

    const uint32_t dataLength = readBE32(body);
    const size_t streamLength = static_cast<size_t>(len - kLYZHeaderSize);
    const unsigned char* stream = body + (kLYZHeaderSize - kLYZCipherOffset);
    // A length the stream could never fill comes from a forged or mis-deciphered header;
    // refuse it before reserving up to 4 GB for it.
    if (static_cast<uint64_t>(dataLength) > static_cast<uint64_t>(streamLength) * kMaxDeflateExpansion) {
        return -1;
    }

    auto* data = static_cast<unsigned char*>(std::malloc(dataLength > 0 ? dataLength : 1));
    if (!data) {
        return -1;
    }
    uLongf produced = dataLength;
    int err = uncompress(data, &produced, stream, static_cast<uLong>(streamLength));
    // A stream shorter than the header claims would hand back uninitialised bytes.
    if (err != Z_OK || produced != dataLength) {
        std::free(data);
        *out = nullptr;
        return -1;
    }
    *out = data;
    return static_cast<ssize_t>(dataLength);
}

void ZipUtils::setPvrEncryptionKeyPart(int index, uint32_t value)
{
    if (index < 0 || index > 3) {
        return;
    }
    s_keyParts[index].store(value);
    s_keyPartSet[index].store(true);
}

void ZipUtils::setPvrEncryptionKey(uint32_t keyPart1, uint32_t keyPart2, uint32_t keyPart3, uint32_t keyPart4)
{
    setPvrEncryptionKeyPart(0, keyPart1);
    setPvrEncryptionKeyPart(1, keyPart2);
    setPvrEncryptionKeyPart(2, keyPart3);
    setPvrEncryptionKeyPart(3, keyPart4);
}

void ZipUtils::resetPvrEncryptionKey()
{
    for (int i = 0; i < 4; ++i) {
        s_keyPartSet[i].store(false);
        s_keyParts[i].store(0);
    }
}

void ZipUtils::encipherWords(unsigned char* bytes, size_t count, const uint32_t key[4])
{
    if (!bytes || !key || count < 2) {
        return;
    }
    std::vector<uint32_t> v;
    loadWords(bytes, count, v);
    const size_t n = count;
    uint32_t rounds = static_cast<uint32_t>(6 + 52 / n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += kCipherDelta;
        const uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < n - 1; ++p) {
            y = v[p + 1];
            z = v[p] += mixWord(y, z, sum, p, e, key);
        }
        y = v[0];
        z = v[n - 1] += mixWord(y, z, sum, p, e, key);
    } while (--rounds);
    storeWords(bytes, v);
}

void ZipUtils::decipherWords(unsigned char* bytes, size_t count, const uint32_t key[4])
{
    if (!bytes || !key || count < 2) {
        return;
    }
    std::vector<uint32_t> v;
    loadWords(bytes, count, v);
    const size_t n = count;
    uint32_t rounds = static_cast<uint32_t>(6 + 52 / n);
    uint32_t sum = rounds * kCipherDelta;
    uint32_t y = v[0];
    uint32_t z;
    do {
        const uint32_t e = (sum >> 2) & 3;
        size_t p = n - 1;
        for (; p > 0; --p) {
            z = v[p - 1];
            y = v[p] -= mixWord(y, z, sum, p, e, key);
        }
        z = v[n - 1];
        y = v[0] -= mixWord(y, z, sum, p, e, key);
        sum -= kCipherDelta;
    } while (--rounds);
    storeWords(bytes, v);
}

} // namespace lyra
