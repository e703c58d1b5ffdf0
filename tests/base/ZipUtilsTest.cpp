/*
 * Checks inflation of zlib and gzip streams, unpacking of LYZ buffers and the word cipher, against
 * input made here with zlib. A seeded payload is deflated, for some tests wrapped in a 16-byte
 * big-endian LYZ header and enciphered from offset 12, then unpacked and compared byte for byte.
 * Successful calls hand back a malloc'd buffer that the test frees; failed ones must leave the
 * caller's pointer null. The cipher key is state that ZipUtils keeps between calls, so the tests
 * that set it run on a fixture that resets it before and after.
 */
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "base/ZipUtils.h"

#include <zlib.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lyra {
namespace {

using test::Bytes;

// Sixteen letters, 'a' to 'p', carry about four bits per byte, so the deflated stream comes to
// roughly half the payload. That keeps it long enough for the tests that cut or damage it at
// chosen offsets.
Bytes makeZipPayload(size_t size, uint32_t seed = 12345)
{
    return test::lettersPayload(size, seed, 16);
}

// At the best compression; windowBits 15 gives a zlib stream, 31 a gzip one.
Bytes deflateBytes(const Bytes& data, int windowBits = 15, const Bytes* dictionary = nullptr)
{
    return test::deflateStream(data, 9, windowBits, dictionary);
}

// Big-endian, high byte first: 0x0102 is stored as 01 02. It overwrites in place, so at + 1 must
// already lie inside the buffer.
void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

// Shifts of 24, 16, 8 and 0 put the high byte first: 5001, which is 0x1389, becomes 00 00 13 89.
// Like put16, it needs the bytes to exist already.
void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
}

// A LYZ buffer written field by field, independently of the reader.
Bytes makeLYZ(const Bytes& data, char tag = '!', uint16_t type = 0, uint16_t version = 2)
{
    Bytes stream = deflateBytes(data);
    Bytes lyz(16);
    lyz[0] = 'L';
    lyz[1] = 'Y';
    lyz[2] = 'Z';
    lyz[3] = static_cast<unsigned char>(tag);
    put16(lyz, 4, type);
    put16(lyz, 6, version);
    put32(lyz, 8, 0xdeadbeef); // reserved: never read
    put32(lyz, 12, static_cast<uint32_t>(data.size()));
    lyz.insert(lyz.end(), stream.begin(), stream.end());
    return lyz;
}

// Takes the buffer by value, so the caller's plain copy stays usable. The tag and version lie
// before offset 12 and stay readable; the length at 12 and the stream are enciphered together. The
// word count rounds down, so up to three trailing bytes remain plain: a 1005-byte tail is 251
// words, and its last byte is left as it was.
Bytes encipherLYZ(Bytes lyz, const uint32_t key[4])
{
    lyz[3] = 'p';
    put16(lyz, 6, 0);
    ZipUtils::encipherWords(lyz.data() + 12, (lyz.size() - 12) / 4, key);
    return lyz;
}

const uint32_t kKey[4] = {0x01234567u, 0x89abcdefu, 0xfedcba98u, 0x76543210u};

TEST(ZipUtilsTest, DetectsGZipAndLYZHeaders)
{
    const unsigned char gzip[] = {0x1F, 0x8B, 0x08};
    const unsigned char notGzip[] = {0x1F, 0x8C};
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gzip, 2));
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gzip, 3));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gzip, 1));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(notGzip, 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(nullptr, 2));

    struct Case
    {
        const char* head;
        ssize_t len;
        bool expected;
    };
    const Case cases[] = {
        {"LYZ!", 16, true},  {"LYZp", 16, true},  {"LYZ!", 15, false}, {"LYZp", 15, false},
        {"LYZ?", 16, false}, {"LYz!", 16, false}, {"XYZ!", 16, false},
    };
    for (const Case& c : cases) {
        // The buffer is 32 bytes whatever length is claimed, so the rows with 15 and 16 differ in
        // that number alone and pin the minimum at the full header size.
        Bytes buffer(32, 0);
        std::memcpy(buffer.data(), c.head, 4);
        EXPECT_EQ(ZipUtils::isLYZBuffer(buffer.data(), c.len), c.expected) << c.head << " " << c.len;
    }
    EXPECT_FALSE(ZipUtils::isLYZBuffer(nullptr, 16));
}

TEST(ZipUtilsTest, InflateMemoryDoublesFromTheDefaultHint)
{
    const Bytes payload = makeZipPayload(600000);
    const Bytes stream = deflateBytes(payload);
    unsigned char* out = nullptr;
    ssize_t n = ZipUtils::inflateMemory(stream.data(), static_cast<ssize_t>(stream.size()), &out);
    ASSERT_EQ(n, 600000);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
    // 256 KB -> 512 KB -> 1 MB: the buffer is the third size, not grown to fit exactly.
    EXPECT_GE(malloc_usable_size(out), 1048576u);
    // malloc_usable_size may exceed the request through allocator rounding; the 64 KB margin
    // allows for that while still ruling out another doubling to 2 MB.
    EXPECT_LT(malloc_usable_size(out), 1048576u + 65536u);
    std::free(out);
}

TEST(ZipUtilsTest, InflateMemoryWithHintReportsLengthAndGrowsFromTheHint)
{
    const Bytes payload = makeZipPayload(3500);
    const Bytes stream = deflateBytes(payload);
    unsigned char* out = nullptr;
    ssize_t length = -1;
    ASSERT_EQ(ZipUtils::inflateMemoryWithHint(stream.data(), static_cast<ssize_t>(stream.size()), &out,
                                              &length, 1000),
              Z_OK);
    ASSERT_EQ(length, 3500);
    EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
    EXPECT_GE(malloc_usable_size(out), 4000u); // 1000 -> 2000 -> 4000
    EXPECT_LT(malloc_usable_size(out), 8000u);
    std::free(out);

    // A hint that fits needs no growth; one exactly the data size must still end cleanly.
    for (ssize_t hint : {ssize_t(3500), ssize_t(1 << 20), ssize_t(1)}) {
        // The hint of 1 takes twelve doublings to reach 4096, the first power of two that holds
        // 3500. The 1 MB hint is larger than the result, so the returned length must be the data's
        // and not the buffer's.
        out = nullptr;
        EXPECT_EQ(
            ZipUtils::inflateMemoryWithHint(stream.data(), static_cast<ssize_t>(stream.size()), &out, hint),
            3500)
            << hint;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
        std::free(out);
    }
}

TEST(ZipUtilsTest, InflateAcceptsGzipAndZlibHeaders)
{
    const Bytes payload = makeZipPayload(70000, 7);
    for (int windowBits : {15, 31}) {
        const Bytes stream = deflateBytes(payload, windowBits);
        if (windowBits == 31) {
            EXPECT_TRUE(ZipUtils::isGZipBuffer(stream.data(), static_cast<ssize_t>(stream.size())));
        }
        unsigned char* out = nullptr;
        ASSERT_EQ(ZipUtils::inflateMemory(stream.data(), static_cast<ssize_t>(stream.size()), &out), 70000);
        EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
        std::free(out);
    }
}

// The cut of four bytes removes exactly the Adler-32, so the whole payload can be produced and the
// stream still has not ended: complete output alone does not count as success.
TEST(ZipUtilsTest, TruncatedStreamStopsWithBufferErrorInsteadOfGrowing)
{
    const Bytes payload = makeZipPayload(600000, 99);
    const Bytes stream = deflateBytes(payload);
    // Cut inside the header, in the middle, right before the checksum, inside the checksum.
    for (size_t keep : {size_t(2), stream.size() / 2, stream.size() - 4, stream.size() - 1}) {
        // The pointer starts as a non-null value that is no buffer, so finding null afterwards
        // shows that the call wrote it.
        unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
        ssize_t length = -1;
        // A tiny hint: without the progress check this would double until memory ran out.
        EXPECT_EQ(
            ZipUtils::inflateMemoryWithHint(stream.data(), static_cast<ssize_t>(keep), &out, &length, 16),
            Z_BUF_ERROR)
            << keep;
        EXPECT_EQ(out, nullptr);

        out = reinterpret_cast<unsigned char*>(0x1);
        EXPECT_EQ(ZipUtils::inflateMemory(stream.data(), static_cast<ssize_t>(keep), &out), 0) << keep;
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ZipUtilsTest, GarbageAndDictionaryStreamsAreDataErrors)
{
    // Its first two bytes, 0x7468, are 29800, which leaves 9 when divided by 31; a zlib header
    // must divide evenly, so the stream is refused at the start.
    const unsigned char garbage[] = "this is certainly not a zlib stream";
    const Bytes dictionary = makeZipPayload(64, 3);
    // The stream header asks for a preset dictionary, which zlib's inflate reports as Z_NEED_DICT.
    // The calls below take no dictionary, so the answer expected of them is Z_DATA_ERROR.
    const Bytes needsDictionary = deflateBytes(makeZipPayload(1000, 3), 15, &dictionary);
    Bytes badChecksum = deflateBytes(makeZipPayload(5000, 5));
    // The second-last byte belongs to the Adler-32 at the end: the data decodes in full and only
    // the final comparison fails.
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    Bytes badBlockType = deflateBytes(makeZipPayload(5000, 5));
    // Byte 2 is the first after the zlib header; its lowest bit marks the final block and the next
    // two hold the type, so OR-ing in 0x06 sets the type to 3.
    badBlockType[2] |= 0x06; // block type 3 does not exist

    const std::vector<Bytes> inputs = {Bytes(garbage, garbage + sizeof(garbage)), needsDictionary,
                                       badChecksum, badBlockType};
    for (const Bytes& input : inputs) {
        unsigned char* out = nullptr;
        ssize_t length = -1;
        EXPECT_EQ(ZipUtils::inflateMemoryWithHint(input.data(), static_cast<ssize_t>(input.size()), &out,
                                                  &length, kInflateDefaultHint),
                  Z_DATA_ERROR);
        EXPECT_EQ(out, nullptr);
        out = reinterpret_cast<unsigned char*>(0x1);
        EXPECT_EQ(
            ZipUtils::inflateMemoryWithHint(input.data(), static_cast<ssize_t>(input.size()), &out, 1024), 0);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(ZipUtilsTest, EmptyDataAndBadArguments)
{
    const Bytes empty = deflateBytes(Bytes());
    unsigned char* out = nullptr;
    ssize_t length = -1;
    ASSERT_EQ(
        ZipUtils::inflateMemoryWithHint(empty.data(), static_cast<ssize_t>(empty.size()), &out, &length, 8),
        Z_OK);
    EXPECT_EQ(length, 0);
    std::free(out);
    // The short form cannot tell an empty result from a failure, so it leaves no buffer.
    out = reinterpret_cast<unsigned char*>(0x1);
    EXPECT_EQ(ZipUtils::inflateMemory(empty.data(), static_cast<ssize_t>(empty.size()), &out), 0);
    EXPECT_EQ(out, nullptr);

    // The input is valid as an argument, so the null output is what must be refused. Bad arguments
    // give Z_STREAM_ERROR, as opposed to Z_BUF_ERROR for input that ends early.
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(empty.data(), 1, nullptr, &length, 8), Z_STREAM_ERROR);
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(nullptr, 10, &out, &length, 8), Z_STREAM_ERROR);
    EXPECT_EQ(ZipUtils::inflateMemoryWithHint(empty.data(), -1, &out, &length, 8), Z_STREAM_ERROR);
    EXPECT_EQ(ZipUtils::inflateMemory(empty.data(), 1, nullptr), 0);
    out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMemory(nullptr, 0, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(ZipUtilsTest, PlainLYZUnpacksForVersionsUpToTwo)
{
    const Bytes payload = makeZipPayload(20000, 11);
    for (uint16_t version : {0, 1, 2}) {
        const Bytes lyz = makeLYZ(payload, '!', 0, version);
        ASSERT_TRUE(ZipUtils::isLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size())));
        unsigned char* out = nullptr;
        ASSERT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), 20000)
            << version;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
        EXPECT_EQ(malloc_usable_size(out) < 20000u + 4096u, true); // sized from the header, no doubling
        std::free(out);
    }
}

TEST(ZipUtilsTest, BadLYZBuffersFailWithoutOutput)
{
    const Bytes payload = makeZipPayload(5000, 13);
    const Bytes good = makeLYZ(payload);

    Bytes badType = makeLYZ(payload, '!', 1, 2);
    Bytes badVersion = makeLYZ(payload, '!', 0, 3);
    Bytes badTag = makeLYZ(payload, '?', 0, 2);
    Bytes badMagic = good;
    badMagic[1] = 'X';
    Bytes shortHeader(good.begin(), good.begin() + 15);
    Bytes damaged = good;
    // Offsets 56 and 57 fall inside the compressed data, past the 16-byte header. The flipped last
    // byte is part of the Adler-32, so the stored checksum is wrong as well.
    damaged[16 + 40] ^= 0xff;
    damaged[16 + 41] ^= 0xff;
    damaged[damaged.size() - 1] ^= 0x01;
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes claimsMore = good; // the stream ends before the length the header records
    // The payload is 5000 bytes; 5001 and 4999 miss it by one on either side, so the header length
    // has to match exactly rather than serve as an upper or lower bound.
    put32(claimsMore, 12, 5001);
    Bytes claimsLess = good;
    put32(claimsLess, 12, 4999);
    Bytes cipherWithVersion = encipherLYZ(good, kKey);
    // encipherLYZ has set version 0, the one used with the 'p' tag. The field lies before offset
    // 12, so it can be changed after enciphering without disturbing the rest.
    put16(cipherWithVersion, 6, 1);

    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"type 1", badType},
        {"version 3", badVersion},
        {"fourth byte", badTag},
        {"magic", badMagic},
        {"15 bytes", shortHeader},
        {"damaged", damaged},
        {"truncated", truncated},
        {"length too big", claimsMore},
        {"length too small", claimsLess},
        {"enciphered version 1", cipherWithVersion},
    };
    for (const auto& [name, buffer] : cases) {
        unsigned char* out = nullptr;
        // Failure is -1 here, unlike the 0 of inflateMemory, so a caller must not test the two
        // results alike.
        EXPECT_EQ(ZipUtils::inflateLYZBuffer(buffer.data(), static_cast<ssize_t>(buffer.size()), &out), -1)
            << name;
        EXPECT_EQ(out, nullptr) << name;
    }
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateLYZBuffer(nullptr, 100, &out), -1);
    EXPECT_EQ(ZipUtils::inflateLYZBuffer(good.data(), static_cast<ssize_t>(good.size()), nullptr), -1);
}

// ZipUtils remembers both the key parts and which of them were given. Without the reset, a key
// left by an earlier test would hide the assertions for missing parts, and one set here would leak
// into later tests.
class EncipheredLYZTest : public ::testing::Test
{
protected:
    void SetUp() override { ZipUtils::resetPvrEncryptionKey(); }
    void TearDown() override { ZipUtils::resetPvrEncryptionKey(); }
};

std::string keyPartMessage(int part)
{
    return "lyra: Assert failed: Lyra: LYZ file is encrypted but key part " + std::to_string(part) +
           " is not set. Did you call ZipUtils::setPvrEncryptionKeyPart(...)?\n";
}

TEST_F(EncipheredLYZTest, UnsetKeyPartsAreEachAssertedAndTheBufferIsRefused)
{
    const Bytes payload = makeZipPayload(3000, 17);
    const Bytes lyz = encipherLYZ(makeLYZ(payload), kKey);
    const Bytes before = lyz;

    unsigned char* out = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), -1);
    // One call reports the four missing parts in index order rather than stopping at the first.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              keyPartMessage(0) + keyPartMessage(1) + keyPartMessage(2) + keyPartMessage(3));
    EXPECT_EQ(out, nullptr);

    // A zero part counts as set: only the parts never given are reported.
    ZipUtils::setPvrEncryptionKeyPart(0, 0);
    ZipUtils::setPvrEncryptionKeyPart(2, kKey[2]);
    ZipUtils::setPvrEncryptionKeyPart(7, 1); // out of range: ignored
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), keyPartMessage(1) + keyPartMessage(3));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(lyz, before);
}

TEST_F(EncipheredLYZTest, TheRightKeyUnpacksAndTheCallersBufferIsLeftAlone)
{
    const Bytes payload = makeZipPayload(40001, 19);
    const Bytes plain = makeLYZ(payload);
    const Bytes lyz = encipherLYZ(plain, kKey);
    // Everything from offset 12 is hidden, the length included.
    EXPECT_NE(std::memcmp(lyz.data() + 12, plain.data() + 12, 4), 0);
    const Bytes before = lyz;

    ZipUtils::setPvrEncryptionKey(kKey[0], kKey[1], kKey[2], kKey[3]);
    unsigned char* out = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), 40001);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
    std::free(out);
    EXPECT_EQ(lyz, before);
    // Unpacking twice works because the payload is deciphered in a copy.
    out = nullptr;
    ASSERT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), 40001);
    std::free(out);

    // One flipped bit in one part is enough to fail. It comes after two successful unpacks, so
    // anything derived from the earlier key must not be reused once a part changes.
    ZipUtils::setPvrEncryptionKeyPart(3, kKey[3] ^ 1);
    out = nullptr;
    EXPECT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), -1);
    EXPECT_EQ(out, nullptr);
}

// The cipher works in place, so the original is kept aside for comparison. The sizes cover the
// minimum of two words, small odd counts and longer buffers.
TEST(ZipUtilsTest, CipherRoundTripsAndSpreadsChanges)
{
    for (size_t words : {size_t(2), size_t(3), size_t(5), size_t(64), size_t(1001)}) {
        const Bytes original = makeZipPayload(words * 4, static_cast<uint32_t>(words));
        Bytes data = original;
        ZipUtils::encipherWords(data.data(), words, kKey);
        EXPECT_NE(data, original) << words;
        Bytes flipped = original;
        flipped[0] ^= 1;
        ZipUtils::encipherWords(flipped.data(), words, kKey);
        // One bit of the first word changes the last word as well.
        EXPECT_NE(std::memcmp(flipped.data() + (words - 1) * 4, data.data() + (words - 1) * 4, 4), 0)
            << words;
        ZipUtils::decipherWords(data.data(), words, kKey);
        EXPECT_EQ(data, original) << words;
    }
    // The construction needs two words; a single one is left as it is.
    Bytes one = {1, 2, 3, 4};
    ZipUtils::encipherWords(one.data(), 1, kKey);
    EXPECT_EQ(one, (Bytes{1, 2, 3, 4}));
}

// The packing tool has its own implementation of the cipher; files it writes must unpack.
TEST_F(EncipheredLYZTest, FilesFromThePackingToolUnpack)
{
    // The root is what precedes the last /tests/ in this file's path:
    // /src/tests/base/ZipUtilsTest.cpp leads to /src/tools/lyz-pack. Without such a part substr
    // keeps the whole path, the tool is not found and the test is skipped.
    std::string source = __FILE__;
    const std::string tool = source.substr(0, source.rfind("/tests/")) + "/tools/lyz-pack";
    if (std::system("command -v python3 >/dev/null 2>&1") != 0 || !std::ifstream(tool)) {
        GTEST_SKIP() << "python3 or " << tool << " not available";
    }
    const Bytes payload = makeZipPayload(20011, 23);
    {
        // The enclosing block closes the stream, which flushes it before the tool reads the file.
        std::ofstream in("lyz-pack-input.bin", std::ios::binary);
        in.write(reinterpret_cast<const char*>(payload.data()), static_cast<std::streamsize>(payload.size()));
    }
    // Runs the tool, checks its exit status and reads its output back. A file that was not written
    // reads as an empty buffer, which the size checks below catch before any header byte is
    // compared.
    auto run = [&](const std::string& options, const char* output) {
        const std::string command = "python3 '" + tool + "' " + options + " lyz-pack-input.bin " + output;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream file(output, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const Bytes plain = run("", "lyz-pack-plain.lyz");
    const Bytes enciphered = run("--key 0x01234567,0x89abcdef,0xfedcba98,0x76543210", "lyz-pack-key.lyz");
    ASSERT_GE(plain.size(), 16u);
    ASSERT_GE(enciphered.size(), 16u);
    EXPECT_EQ(std::memcmp(enciphered.data(), "LYZp", 4), 0);

    ZipUtils::setPvrEncryptionKey(kKey[0], kKey[1], kKey[2], kKey[3]);
    for (const Bytes* lyz : {&plain, &enciphered}) {
        unsigned char* out = nullptr;
        ASSERT_EQ(ZipUtils::inflateLYZBuffer(lyz->data(), static_cast<ssize_t>(lyz->size()), &out), 20011);
        EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
        std::free(out);
    }
    // And the engine's own cipher gives the tool's bytes.
    Bytes mine = plain;
    // Rebuilds the enciphered file from the plain one by the steps of encipherLYZ. Equality covers
    // the header, the enciphered words and any trailing bytes left plain, and relies on the tool
    // compressing the same input to the same stream on both runs.
    mine[3] = 'p';
    put16(mine, 6, 0);
    ZipUtils::encipherWords(mine.data() + 12, (mine.size() - 12) / 4, kKey);
    EXPECT_EQ(mine, enciphered);
    std::remove("lyz-pack-input.bin");
    std::remove("lyz-pack-plain.lyz");
    std::remove("lyz-pack-key.lyz");
}

} // namespace
} // namespace lyra

namespace lyra {
namespace {

// Refused arguments leave the caller's pointer null, and never free what it pointed at: the
// pointer may be uninitialised, or point into the caller's own stack.
TEST(ZipUtilsTest, RefusedArgumentsNullTheOutputAndFreeNothingOfTheCallers)
{
    const Bytes data = deflateBytes(Bytes{'a', 'b', 'c'});
    struct Case
    {
        const char* what;
        const unsigned char* in;
        ssize_t length;
    };
    const Case cases[] = {
        {"null input with a positive length", nullptr, 10},
        {"negative length", data.data(), -1},
        {"very negative length", data.data(), -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An array on the stack: passing it to free would be an invalid call that the allocator
        // may abort on, so a wrongly released output pointer can show up here.
        unsigned char callersOwn[4] = {1, 2, 3, 4};
        unsigned char* out = callersOwn;
        ssize_t length = -1;
        EXPECT_EQ(ZipUtils::inflateMemoryWithHint(c.in, c.length, &out, &length, 8), Z_STREAM_ERROR);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0);

        out = callersOwn;
        EXPECT_EQ(ZipUtils::inflateMemoryWithHint(c.in, c.length, &out, 8), 0);
        EXPECT_EQ(out, nullptr);
        out = callersOwn;
        EXPECT_EQ(ZipUtils::inflateMemory(c.in, c.length, &out), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(callersOwn[3], 4);
    }
}

} // namespace
} // namespace lyra
