/*
 * Turns base64 text into bytes through a 24-bit accumulator that takes six bits per digit.
 * base64Decode sizes and owns the buffer and passes it to _base64Decode, which asks digitValue
 * about each byte until the input ends or padding appears.
 */
#include "base/base64.h"

#include <cstdint>
#include <cstdlib>

namespace lyra {

namespace {

constexpr int kNotADigit = -1;

int digitValue(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return kNotADigit;
}

} // namespace

int _base64Decode(const unsigned char* in, unsigned int inLength, unsigned char* out, unsigned int* outLength)
{
    if (outLength) {
        *outLength = 0;
    }
    if (!out || !outLength || (!in && inLength > 0)) {
        return 1;
    }

    uint32_t group = 0;
    int pending = 0;
    unsigned int produced = 0;
    bool sawPadding = false;
    for (unsigned int i = 0; i < inLength; ++i) {
        if (in[i] == '=') {
            sawPadding = true;
            break;
        }
        const int value = digitValue(in[i]);
        if (value == kNotADigit) {
            continue;
        }
        // Four digits make 24 bits, split into three bytes from the top down: "TWFu" has the
        // values 19, 22, 5 and 46, so group is 0x4D616E and the output is "Man".
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++pending == 4) {
            out[produced++] = static_cast<unsigned char>(group >> 16);
            out[produced++] = static_cast<unsigned char>(group >> 8);
            out[produced++] = static_cast<unsigned char>(group);
            group = 0;
            pending = 0;
        }
    }

    if (sawPadding) {
        switch (pending) {
        case 1:
            *outLength = produced;
            return 1;
        case 2:
            // Two digits hold 12 bits, of which the low four are filler: "TQ==" gives 1232, and
            // 1232 >> 4 is 77, "M".
            out[produced++] = static_cast<unsigned char>(group >> 4);
            break;
        case 3:
            // Three digits hold 18 bits: two whole bytes above two filler bits.
            out[produced++] = static_cast<unsigned char>(group >> 10);
            out[produced++] = static_cast<unsigned char>(group >> 2);
            break;
        default:
            break;
        }
    }
    *outLength = produced;
    return 0;
}

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    if (!out) {
        return 0;
    }
    *out = nullptr;
    if (!in && inLength > 0) {
        return 0;
    }
    // The extra byte keeps the request above zero for empty input, since malloc(0) may return
    // null.
    const size_t capacity = static_cast<size_t>(inLength) * 3 / 4 + 1;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer) {
        return 0;
    }
    unsigned int produced = 0;
    // An error discards even the groups already decoded, so the caller gets all the data or none.
    if (_base64Decode(in, inLength, buffer, &produced) != 0 || produced == 0) {
        std::free(buffer);
        return 0;
    }
    *out = buffer;
    return static_cast<int>(produced);
}

} // namespace lyra
