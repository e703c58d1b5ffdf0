// A LYZ header may record any 32-bit length. Found by the ziputils fuzz target: a truncated
// enciphered buffer deciphered into a length of 3.6 GB, and the reader reserved all of it
// before finding that the stream ends after a few bytes. A length the stream cannot fill is
// now refused first; lengths a stream does reach, even at deflate's highest ratio, still
// unpack.
#include "base/ZipUtils.h"
#include "common/ProcessMemory.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace lyra {
namespace {

using Bytes = std::vector<unsigned char>;
using test::peakVirtualKB;

// A plain LYZ buffer written field by field: the length recorded is the caller's.
Bytes plainLYZ(const Bytes& payload, uint32_t recordedLength)
{
    uLongf streamLength = compressBound(static_cast<uLong>(payload.size()));
    Bytes stream(streamLength);
    EXPECT_EQ(compress2(stream.data(), &streamLength, payload.data(), static_cast<uLong>(payload.size()), 9),
              Z_OK);
    stream.resize(streamLength);
    Bytes lyz = {'L', 'Y', 'Z', '!', 0, 0, 0, 2, 0, 0, 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8) {
        lyz.push_back(static_cast<unsigned char>(recordedLength >> shift));
    }
    lyz.insert(lyz.end(), stream.begin(), stream.end());
    return lyz;
}

TEST(LYZForgedLengthTest, LengthTheStreamCannotFillIsRefusedBeforeReserving)
{
    const Bytes payload(100, 'x');
    for (uint32_t recorded : {0xFFFFFFF0u, 0x80000000u, 0x10000000u}) {
        const Bytes lyz = plainLYZ(payload, recorded);
        const long before = peakVirtualKB();
        ASSERT_GT(before, 0);
        unsigned char* out = nullptr;
        EXPECT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out), -1);
        EXPECT_EQ(out, nullptr);
        // Nothing near the recorded length was reserved on the way.
        EXPECT_LT(peakVirtualKB() - before, 64L * 1024) << std::hex << recorded;
    }
}

TEST(LYZForgedLengthTest, HighestRatioStreamsStillUnpack)
{
    // Zeros compress about as well as deflate allows (close to 1032:1).
    const Bytes payload(20u << 20, 0);
    const Bytes lyz = plainLYZ(payload, static_cast<uint32_t>(payload.size()));
    ASSERT_GT(payload.size() / (lyz.size() - 16), 1000u);
    unsigned char* out = nullptr;
    ASSERT_EQ(ZipUtils::inflateLYZBuffer(lyz.data(), static_cast<ssize_t>(lyz.size()), &out),
              static_cast<ssize_t>(payload.size()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::memcmp(out, payload.data(), payload.size()), 0);
    std::free(out);
}

} // namespace
} // namespace lyra
