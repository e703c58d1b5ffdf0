// base64 decoding of untrusted text (texture data in particle and tile-map files, console
// uploads), through both entry points.
//
// What must hold: the output equals that of a plain reference decoder written from the
// documented rules (bytes outside the alphabet are skipped, the first "=" ends the data, an
// incomplete final group counts only before an "=", a single digit before "=" is an
// error); the decoder proper never writes past the documented capacity.
#include "FuzzSupport.h"

#include "base/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int referenceDigit(uint8_t c)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* found = c != 0 ? std::strchr(kAlphabet, c) : nullptr;
    return found ? static_cast<int>(found - kAlphabet) : -1;
}

// False for the one decoding error; out holds the bytes decoded up to it either way.
bool referenceDecode(const uint8_t* in, size_t length, std::vector<uint8_t>& out)
{
    std::vector<int> digits;
    bool padded = false;
    for (size_t i = 0; i < length; ++i) {
        if (in[i] == '=') {
            padded = true;
            break;
        }
        const int digit = referenceDigit(in[i]);
        if (digit >= 0) {
            digits.push_back(digit);
        }
    }
    const size_t full = digits.size() / 4 * 4;
    for (size_t i = 0; i < full; i += 4) {
        const uint32_t group =
            (digits[i] << 18) | (digits[i + 1] << 12) | (digits[i + 2] << 6) | digits[i + 3];
        out.push_back(static_cast<uint8_t>(group >> 16));
        out.push_back(static_cast<uint8_t>(group >> 8));
        out.push_back(static_cast<uint8_t>(group));
    }
    const size_t rest = digits.size() - full;
    if (!padded || rest == 0) {
        return true;
    }
    if (rest == 1) {
        return false;
    }
    uint32_t group = 0;
    for (size_t i = full; i < digits.size(); ++i) {
        group = (group << 6) | static_cast<uint32_t>(digits[i]);
    }
    if (rest == 2) {
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else {
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> expected;
    const bool valid = referenceDecode(data, size, expected);
    const auto length = static_cast<unsigned int>(size);

    unsigned char* decoded = nullptr;
    const int produced = lyra::base64Decode(data, length, &decoded);
    if (valid && !expected.empty()) {
        FUZZ_CHECK(produced == static_cast<int>(expected.size()) && decoded != nullptr);
        FUZZ_CHECK(std::memcmp(decoded, expected.data(), expected.size()) == 0);
    } else {
        FUZZ_CHECK(produced == 0 && decoded == nullptr);
    }
    std::free(decoded);

    // The decoder proper into a buffer of exactly the documented capacity.
    const size_t capacity = static_cast<size_t>(length) * 3 / 4 + 1;
    std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
    unsigned int outLength = ~0u;
    const int errors = lyra::_base64Decode(data, length, out.get(), &outLength);
    FUZZ_CHECK(errors == (valid ? 0 : 1));
    FUZZ_CHECK(outLength == expected.size());
    FUZZ_CHECK(expected.empty() || std::memcmp(out.get(), expected.data(), expected.size()) == 0);
    return 0;
}
