#include <gtest/gtest.h>

#include "base/base64.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace lyra {
namespace {

struct DecodeCase
{
    std::string input;
    std::string expected; // "<fail>": 0 and no buffer
};

// Decodes and returns the bytes; failures return "<fail>".
std::string decode(const std::string& input)
{
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    int n = base64Decode(reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<unsigned>(input.size()), &out);
    if (n == 0) {
        EXPECT_EQ(out, nullptr) << input;
        return "<fail>";
    }
    EXPECT_NE(out, nullptr);
    std::string result(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    std::free(out);
    return result;
}

TEST(Base64Test, DecodesGroupsAndPadding)
{
    const std::string fail = "<fail>";
    const DecodeCase cases[] = {
        {"TWFu", "Man"},          // four digits give three bytes
        {"TWE=", "Ma"},           // three digits before "=" give two
        {"TQ==", "M"},            // two digits before "=" give one
        {"TQ=", "M"},             // one "=" is enough
        {"T===", fail},           // a single digit before "=" is an error
        {"TWFuT===", fail},       // ... also after whole groups
        {"TWFu\nTWFu", "ManMan"}, // line breaks are skipped
        {" T W\r\nF u\t", "Man"}, // so is any byte outside the alphabet
        {"TW*F#u", "Man"},
        {std::string("TW\0Fu", 5), "Man"}, // even a NUL
        {"TWFuTW", "Man"},                 // a final group without "=" is dropped
        {"TWFuT", "Man"},
        {"TWFuTWF", "Man"},
        {"TQ==TWFu", "M"},        // anything after "=" is ignored
        {"+/+/", "\xfb\xff\xbf"}, // the last two digits of the alphabet
        {"AAAA", std::string(3, '\0')},
        {"", fail}, // nothing produced: no buffer
        {"====", fail},
        {"TW", fail},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decode(c.input), c.expected) << '"' << c.input << '"';
    }
}

TEST(Base64Test, RoundTripsEveryByteValue)
{
    // All 256 byte values, encoded here independently with the standard alphabet.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw;
    for (int i = 0; i < 256; ++i) {
        raw.push_back(static_cast<char>(i));
    }
    raw += "xy"; // 258 bytes: the last group needs padding
    std::string encoded;
    for (size_t i = 0; i < raw.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(raw[i]) << 16;
        const size_t left = raw.size() - i;
        if (left > 1) {
            group |= static_cast<unsigned char>(raw[i + 1]) << 8;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(raw[i + 2]);
        }
        encoded += alphabet[(group >> 18) & 63];
        encoded += alphabet[(group >> 12) & 63];
        encoded += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        encoded += left > 2 ? alphabet[group & 63] : '=';
        if (i % 57 == 54) {
            encoded += "\r\n";
        }
    }
    EXPECT_EQ(decode(encoded), raw);
}

TEST(Base64Test, DecoderProperCountsErrorsAndWritesIntoTheCallersBuffer)
{
    unsigned char buffer[16];
    std::memset(buffer, 0xee, sizeof(buffer));
    unsigned int length = 99;
    const unsigned char good[] = "TWFuTWE=";
    EXPECT_EQ(_base64Decode(good, 8, buffer, &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::memcmp(buffer, "ManMa", 5), 0);
    EXPECT_EQ(buffer[5], 0xee); // nothing written past the data

    const unsigned char bad[] = "TWFuT=";
    EXPECT_EQ(_base64Decode(bad, 6, buffer, &length), 1);
    EXPECT_EQ(length, 3u); // the whole group before the error was decoded

    // Only inLength bytes are read, even when the memory goes on.
    const unsigned char prefix[] = "TWFuTWFu";
    EXPECT_EQ(_base64Decode(prefix, 4, buffer, &length), 0);
    EXPECT_EQ(length, 3u);

    EXPECT_EQ(_base64Decode(good, 8, nullptr, &length), 1);
    EXPECT_EQ(_base64Decode(nullptr, 8, buffer, &length), 1);
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    EXPECT_EQ(base64Decode(nullptr, 4, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(base64Decode(good, 8, nullptr), 0);
}

} // namespace
} // namespace lyra
