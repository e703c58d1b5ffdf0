/*
 * Computes a 16-byte MD5 digest and renders it as hexadecimal text. The constructor runs init,
 * update and finalize in that order, so an object is finished as soon as it exists. update gathers
 * input in a 64-byte buffer and hands full blocks to transform, which folds them into the four
 * state words. finalize feeds the padding and the message length through update as well, then
 * stores the digest that hexdigest reads.
 */
#include "crypto/MD5.h"

#include <cstring>

namespace md5_detail {

// Valid for n from 1 to 31, since a shift by 32 would be undefined; the shifts in kShifts run from
// 4 to 23.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The four rounds of RFC 1321: auxiliary function, then add, rotate and add.
inline void step(std::uint32_t (*f)(std::uint32_t, std::uint32_t, std::uint32_t), std::uint32_t& a,
                 std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s, std::uint32_t ac)
{
    a = rotl(a + f(b, c, d) + x + ac, s) + b;
}
// Selects bit by bit: y where x is 1, z where x is 0. G does the same with z as the selector
// between x and y.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// T[i] = floor(2^32 * |sin(i + 1)|), as tabulated in RFC 1321.
constexpr std::uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

} // namespace md5_detail

MD5::MD5(const std::string& text)
{
    init();
    update(reinterpret_cast<const unsigned char*>(text.data()), static_cast<size_type>(text.size()));
    finalize();
}

void MD5::init()
{
    finalized = false;
    count[0] = count[1] = 0;
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
}

// Assembles words lowest byte first by shifting, so the result is the same on any host byte order.
// The length must be a multiple of 4.
void MD5::decode(std::uint32_t* words, const std::uint8_t* bytes, size_type length)
{
    for (size_type i = 0, j = 0; j < length; ++i, j += 4)
        words[i] = std::uint32_t(bytes[j]) | (std::uint32_t(bytes[j + 1]) << 8) |
                   (std::uint32_t(bytes[j + 2]) << 16) | (std::uint32_t(bytes[j + 3]) << 24);
}

void MD5::encode(std::uint8_t* bytes, const std::uint32_t* words, size_type length)
{
    for (size_type i = 0, j = 0; j < length; ++i, j += 4) {
        bytes[j] = std::uint8_t(words[i]);
        bytes[j + 1] = std::uint8_t(words[i] >> 8);
        bytes[j + 2] = std::uint8_t(words[i] >> 16);
        bytes[j + 3] = std::uint8_t(words[i] >> 24);
    }
}

void MD5::transform(const std::uint8_t block[kBlockSize])
{
    using namespace md5_detail;
    std::uint32_t x[16];
    decode(x, block, kBlockSize);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t (*const funcs[4])(std::uint32_t, std::uint32_t, std::uint32_t) = {F, G, H, I};
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        // Message word order per round: i, 5i+1, 3i+5, 7i (mod 16).
        static constexpr int kStart[4] = {0, 1, 5, 0};
        static constexpr int kStride[4] = {1, 5, 3, 7};
        // Step 17 is in round 1 at position 1, so it reads word (1 + 5 * 1) % 16 = 6.
        const int k = (kStart[round] + kStride[round] * (i % 16)) % 16;
        step(funcs[round], a, b, c, d, x[k], kShifts[round][i % 4], kSines[i]);
        // Rotate the roles: the register just written becomes the next step's "b".
        const std::uint32_t t = d;
        d = c;
        c = b;
        b = a;
        a = t;
    }
    // The block's result is added to the state it started from, which chains each block to the
    // ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(x, 0, sizeof x);
}

void MD5::update(const unsigned char* input, size_type length)
{
    // The low word is enough here, because the 2^32 bits at which it wraps are a whole number of
    // 64-byte blocks.
    size_type index = (count[0] / 8) % kBlockSize;
    // The bit count is 64 bits wide, low word first; length * 8 can pass 32 bits.
    const std::uint64_t bits = std::uint64_t(length) << 3;
    const std::uint32_t low = count[0];
    count[0] += std::uint32_t(bits);
    // An unsigned sum smaller than before means the low word wrapped, so one is carried.
    if (count[0] < low)
        ++count[1];
    count[1] += std::uint32_t(bits >> 32);

    const size_type firstPart = kBlockSize - index;
    size_type i = 0;
    // With 10 bytes buffered and 130 arriving, 54 complete the first block, the next 64 are
    // transformed straight from the input, and the last 12 wait at the start of the buffer.
    if (length >= firstPart) {
        std::memcpy(&buffer[index], input, firstPart);
        transform(buffer);
        for (i = firstPart; i + kBlockSize <= length; i += kBlockSize)
            transform(&input[i]);
        index = 0;
    }
    if (length > i)
        std::memcpy(&buffer[index], &input[i], length - i);
}

MD5& MD5::finalize()
{
    if (finalized)
        return *this;
    static const std::uint8_t padding[kBlockSize] = {0x80};
    std::uint8_t bits[8];
    // The length has to be captured before padding, as the update calls below add to the count.
    encode(bits, count, 8);
    const size_type index = (count[0] / 8) % kBlockSize;
    // Padding fills up to byte 56 of a block, leaving 8 for the length. Index 3 needs 53 bytes;
    // index 60 has no room left, so 60 bytes run on into a second block. The largest case, index
    // 56, uses all 64 bytes of the array.
    const size_type padLen = index < 56 ? 56 - index : 120 - index;
    update(padding, padLen);
    update(bits, 8);
    encode(digest, state, 16);
    std::memset(buffer, 0, sizeof buffer);
    count[0] = count[1] = 0;
    finalized = true;
    return *this;
}

std::string MD5::hexdigest() const
{
    if (!finalized)
        return std::string();
    static const char kHex[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return out;
}
