// The reader's integer decoder against the bit-at-a-time one it replaced (kept here as it
// was): the same value, the same failure and the same place in the bytes afterwards, for
// codes of every length, at every starting bit, cut at every bit, over-long, out of range,
// after a fault, and for random bytes read as a run of integers. Floats, whose type byte picks
// a constant, an integer code or four bytes, against the switch they were read with.
#include "builder/BuilderTestSupport.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace lyra;
using namespace lyra::lybuilder;
using lyra::test::BuilderTest;

namespace {

// The former decoder, over its own copy of the reader's position.
struct BitAtATime
{
    const std::vector<unsigned char>* bytes = nullptr;
    int currentByte = 0;
    int currentBit = 0;
    bool failed = false;

    bool has(size_t count) const
    {
        return bytes != nullptr && !bytes->empty() && currentByte >= 0 &&
               static_cast<size_t>(currentByte) + count <= bytes->size();
    }

    bool getBit()
    {
        if (!has(1)) {
            failed = true;
            return false;
        }
        const bool bit = ((*bytes)[currentByte] & (1 << currentBit)) != 0;
        ++currentBit;
        if (currentBit >= 8) {
            currentBit = 0;
            ++currentByte;
        }
        return bit;
    }

    int readInt(bool isSigned)
    {
        int zeros = 0;
        while (!getBit()) {
            if (failed) {
                return 0;
            }
            ++zeros;
        }
        if (zeros > 32) {
            failed = true;
            return 0;
        }
        uint64_t current = 0;
        for (int a = zeros - 1; a >= 0; --a) {
            if (getBit()) {
                current |= uint64_t(1) << a;
            }
        }
        if (failed) {
            return 0;
        }
        current |= uint64_t(1) << zeros;
        int64_t num;
        if (isSigned) {
            const int64_t half = static_cast<int64_t>(current / 2);
            num = (current % 2 != 0) ? half : -half;
        } else {
            num = static_cast<int64_t>(current) - 1;
        }
        if (num > INT32_MAX || num < INT32_MIN) {
            failed = true;
            return 0;
        }
        if (currentBit != 0) {
            currentBit = 0;
            ++currentByte;
        }
        return static_cast<int>(num);
    }
};

// Bits in stream order (bit 0 of a byte first) and their bytes.
struct BitWriter
{
    std::vector<bool> bits;

    void gamma(uint64_t v, int zeros)
    {
        for (int i = 0; i < zeros; ++i) {
            bits.push_back(false);
        }
        bits.push_back(true);
        for (int i = zeros - 1; i >= 0; --i) {
            bits.push_back(i < 64 && ((v >> i) & 1) != 0);
        }
    }
    // The shortest code of v >= 1.
    void gamma(uint64_t v)
    {
        int zeros = 0;
        while ((v >> (zeros + 1)) != 0) {
            ++zeros;
        }
        gamma(v, zeros);
    }
    void padToByte(bool fill)
    {
        while (bits.size() % 8 != 0) {
            bits.push_back(fill);
        }
    }
    std::vector<unsigned char> bytes(size_t count) const
    {
        std::vector<unsigned char> out((count + 7) / 8, 0);
        for (size_t i = 0; i < count; ++i) {
            if (bits[i]) {
                out[i / 8] = static_cast<unsigned char>(out[i / 8] | (1 << (i % 8)));
            }
        }
        return out;
    }
};

class LYBIntegerCodeTest : public BuilderTest
{
protected:
    // Reads integers from (byte, bit) both ways until a fault or the end, and compares each
    // result and position. The number of integers compared.
    int compare(const std::vector<unsigned char>& bytes, int byte, int bit, bool failed, bool isSigned,
                int reads, const std::string& what)
    {
        if (reader == nullptr) {
            reader = new LYBReader(NodeLoaderLibrary::getInstance());
            reader->autorelease();
        }
        LYBReaderTestAccess::start(reader, bytes);
        LYBReaderTestAccess::moveTo(reader, byte, bit, failed);
        BitAtATime old{&bytes, byte, bit, failed};
        int compared = 0;
        for (int i = 0; i < reads; ++i) {
            const int expected = old.readInt(isSigned);
            const int got = reader->readInt(isSigned);
            ++compared;
            const bool same = got == expected && reader->hasFailed() == old.failed &&
                              LYBReaderTestAccess::byteIndex(reader) == old.currentByte &&
                              LYBReaderTestAccess::bitIndex(reader) == old.currentBit;
            EXPECT_TRUE(same) << what << " read " << i << (isSigned ? " signed" : " unsigned") << ": value "
                              << got << " / " << expected << ", failed " << reader->hasFailed() << " / "
                              << old.failed << ", at " << LYBReaderTestAccess::byteIndex(reader) << "."
                              << LYBReaderTestAccess::bitIndex(reader) << " / " << old.currentByte << "."
                              << old.currentBit;
            if (!same || old.failed) {
                break;
            }
        }
        return compared;
    }

    LYBReader* reader = nullptr;
};

} // namespace

TEST_F(LYBIntegerCodeTest, EveryCodeDecodesAsBitByBit)
{
    std::mt19937_64 random(20261213);
    // Code values: the edges of every length, the ends of the int range, and random ones.
    std::vector<uint64_t> values;
    for (int n = 0; n <= 33; ++n) {
        const uint64_t low = uint64_t(1) << n;
        values.push_back(low);
        values.push_back(low + 1);
        values.push_back((low << 1) - 1);
        values.push_back(low + (random() & (low - 1)));
    }
    for (const uint64_t edge : {uint64_t(INT32_MAX), uint64_t(INT32_MAX) + 1, uint64_t(INT32_MAX) + 2,
                                uint64_t(UINT32_MAX), uint64_t(UINT32_MAX) + 1, uint64_t(UINT32_MAX) + 2}) {
        values.push_back(edge);
    }
    // Cut at every bit only these; the random ones below are read whole.
    const size_t cutValues = values.size();
    for (int i = 0; i < 300; ++i) {
        const int n = static_cast<int>(random() % 33);
        values.push_back((uint64_t(1) << n) | (random() & ((uint64_t(1) << n) - 1)));
    }

    int compared = 0;
    for (size_t index = 0; index < values.size(); ++index) {
        const uint64_t v = values[index];
        // The shortest code and codes with extra leading zeros (over-long, as a malformed file
        // may hold) up to past the 32-bit limit.
        int shortest = 0;
        while ((v >> (shortest + 1)) != 0) {
            ++shortest;
        }
        for (const int zeros : {shortest, shortest + 1, 32, 33, 40, 70}) {
            if (zeros < shortest) {
                continue;
            }
            for (int startBit = 0; startBit < 8; ++startBit) {
                for (const bool fill : {false, true}) {
                    BitWriter w;
                    for (int b = 0; b < startBit; ++b) {
                        w.bits.push_back(fill);
                    }
                    w.gamma(v, zeros);
                    const size_t codeEnd = w.bits.size();
                    w.padToByte(fill);
                    w.gamma(5);  // the next integer
                    w.padToByte(fill);
                    // Eight more bytes, so that codes are read both near the end and far from it.
                    const size_t nearEnd = w.bits.size();
                    w.bits.insert(w.bits.end(), 64, fill);
                    const std::string what = "v " + std::to_string(v) + " zeros " + std::to_string(zeros) +
                                             " from bit " + std::to_string(startBit) + (fill ? " ones" : " zeros");
                    for (const bool isSigned : {false, true}) {
                        compared += compare(w.bytes(nearEnd), 0, startBit, false, isSigned, 3, what);
                        compared += compare(w.bytes(w.bits.size()), 0, startBit, false, isSigned, 3, what + " +8");
                        // Cut at every bit of the code: the rest of the last byte holds the fill.
                        const bool cuts = index < cutValues && (startBit == 0 || startBit == 7) &&
                                          (zeros <= shortest + 1 || zeros == 33);
                        for (size_t cut = startBit; cuts && cut <= codeEnd; ++cut) {
                            BitWriter cutWriter;
                            cutWriter.bits.assign(w.bits.begin(), w.bits.begin() + static_cast<long>(cut));
                            cutWriter.padToByte(fill);
                            compared += compare(cutWriter.bytes(cutWriter.bits.size()), 0, startBit, false,
                                                isSigned, 2, what + " cut at " + std::to_string(cut));
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 100000);
}

TEST_F(LYBIntegerCodeTest, RandomBytesAndFaultsDecodeAsBitByBit)
{
    std::mt19937 random(1213);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        // Sparse bits make long runs of zeros, dense ones short codes.
        const int density = 1 + round % 8;
        std::vector<unsigned char> bytes(random() % 40);
        for (unsigned char& b : bytes) {
            unsigned char byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (static_cast<int>(random() % 16) < density) {
                    byte = static_cast<unsigned char>(byte | (1 << bit));
                }
            }
            b = byte;
        }
        const bool isSigned = (round & 1) != 0;
        compared += compare(bytes, 0, 0, false, isSigned, 100, "random " + std::to_string(round));
        if (!bytes.empty()) {
            const int byte = static_cast<int>(random() % bytes.size());
            const int bit = static_cast<int>(random() % 8);
            compared += compare(bytes, byte, bit, false, isSigned, 100, "random mid " + std::to_string(round));
            // After a fault the code stops at its first bit.
            compared += compare(bytes, byte, bit, true, isSigned, 3, "random failed " + std::to_string(round));
        }
    }
    // Empty data, and a reader that never started.
    compared += compare({}, 0, 0, false, false, 2, "empty");
    auto* idle = new LYBReader(NodeLoaderLibrary::getInstance());
    idle->autorelease();
    EXPECT_EQ(idle->readInt(false), 0);
    EXPECT_TRUE(idle->hasFailed());
    EXPECT_EQ(LYBReaderTestAccess::byteIndex(idle), -1);
    EXPECT_GT(compared, 10000);
}

TEST_F(LYBIntegerCodeTest, FloatsReadAsByTheirTypeSwitch)
{
    std::mt19937 random(77);
    auto* r = new LYBReader(NodeLoaderLibrary::getInstance());
    r->autorelease();
    int compared = 0;
    for (int type = 0; type < 256; ++type) {
        for (int round = 0; round < 40; ++round) {
            // The type, then what follows it (possibly nothing, or too little).
            std::vector<unsigned char> bytes(1 + random() % 9);
            bytes[0] = static_cast<unsigned char>(type);
            for (size_t i = 1; i < bytes.size(); ++i) {
                bytes[i] = static_cast<unsigned char>(random());
            }
            // As the reader read them: the type byte, then by its value.
            float expected = 0.0f;
            int expectedByte = 0;
            bool expectedFailed = false;
            {
                LYBReaderTestAccess::start(r, bytes);
                const int t = r->readByte();
                switch (t) {
                case 0:
                    expected = 0.0f;
                    break;
                case 1:
                    expected = 1.0f;
                    break;
                case 2:
                    expected = -1.0f;
                    break;
                case 3:
                    expected = 0.5f;
                    break;
                case 4:
                    expected = static_cast<float>(r->readInt(true));
                    break;
                default:
                    if (bytes.size() >= 5) {
                        std::memcpy(&expected, bytes.data() + 1, sizeof(expected));
                        LYBReaderTestAccess::moveTo(r, 5, 0, false);
                    } else {
                        LYBReaderTestAccess::moveTo(r, 1, 0, true);
                    }
                    break;
                }
                expectedFailed = r->hasFailed();
                if (expectedFailed) {
                    expected = 0.0f;
                }
                expectedByte = LYBReaderTestAccess::byteIndex(r);
            }
            LYBReaderTestAccess::start(r, bytes);
            const float got = r->readFloat();
            const std::string what = "type " + std::to_string(type) + " round " + std::to_string(round);
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0) << what << ": " << got << " / " << expected;
            EXPECT_EQ(r->hasFailed(), expectedFailed) << what;
            EXPECT_EQ(LYBReaderTestAccess::byteIndex(r), expectedByte) << what;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 256 * 40);
}
