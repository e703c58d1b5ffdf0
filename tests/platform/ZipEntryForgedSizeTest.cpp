// An archive's directory may record any size for an entry. Found by the zipfile fuzz
// target: getFileDataFromZip allocated the recorded uncompressed size before reading, so a
// Zip64 record of a few bytes asked for 3.4e18 bytes (refused by the sanitizer's allocator
// as a crash) and a plain one for up to 4 GB. A size the entry's data cannot produce is now
// refused first, with the same assertion as any other wrong size; entries at deflate's
// highest ratio still read back.
#include "FileFixtures.h"
#include "common/ProcessMemory.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra {
namespace {

using test::DeviceDirs;
using test::peakVirtualKB;

void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void put64(std::string& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

std::string rawDeflate(const std::string& data)
{
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// One entry named "entry.bin" holding `content` (deflated or stored), whose local header and
// central record both give `recordedSize` as its uncompressed size. A size of 2^32 or more is
// written as all ones plus a Zip64 extra field, as Zip64 archives do.
std::string oneEntryZip(const std::string& content, bool deflated, uint64_t recordedSize)
{
    const std::string name = "entry.bin";
    const std::string stored = deflated ? rawDeflate(content) : content;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const bool zip64 = recordedSize >= 0xFFFFFFFFull;
    std::string extra;
    if (zip64) {
        put16(extra, 1);
        put16(extra, 8);
        put64(extra, recordedSize);
    }
    auto common = [&](std::string& out) {
        put16(out, 45);
        put16(out, 0);
        put16(out, deflated ? 8 : 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, static_cast<uint32_t>(stored.size()));
        put32(out, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(recordedSize));
        put16(out, static_cast<uint16_t>(name.size()));
        put16(out, static_cast<uint16_t>(extra.size()));
    };
    std::string archive;
    put32(archive, 0x04034b50);
    common(archive);
    archive += name + extra + stored;
    const uint32_t centralOffset = static_cast<uint32_t>(archive.size());
    std::string central;
    put32(central, 0x02014b50);
    put16(central, 45);
    common(central);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, 0);
    central += name + extra;
    archive += central;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, 1);
    put16(archive, 1);
    put32(archive, static_cast<uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    return archive;
}

TEST(ZipEntryForgedSizeTest, SizeTheDataCannotProduceIsRefusedBeforeAllocating)
{
    DeviceDirs dirs;
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    struct Case
    {
        const char* what;
        std::string content;
        bool deflated;
        uint64_t recordedSize;
    };
    const std::vector<Case> cases = {
        {"stored, 3.75 GB recorded", "tiny", false, 0xF0000000u},
        {"stored, one byte more than stored", "tiny", false, 5},
        {"Zip64 size from the fuzzer", "tiny", false, 0x2f7269640000010dull},
        {"deflated, far beyond deflate's ratio", std::string(4000, 'a'), true, 0xC0000000u},
    };
    const std::string path = dirs.scratch() / "forged.zip";
    for (const Case& c : cases) {
        test::writeFile(path, oneEntryZip(c.content, c.deflated, c.recordedSize));
        const long before = peakVirtualKB();
        ASSERT_GT(before, 0);
        ssize_t size = -1;
        unsigned char* buffer = nullptr;
        testing::internal::CaptureStdout();
        buffer = files->getFileDataFromZip(path, "entry.bin", &size);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(buffer, nullptr) << c.what;
        EXPECT_EQ(size, 0) << c.what;
        EXPECT_EQ(log, "lyra: Assert failed: the file size is wrong\n") << c.what;
        EXPECT_LT(peakVirtualKB() - before, 64L * 1024) << c.what;
        delete[] buffer;
    }
}

TEST(ZipEntryForgedSizeTest, EntriesAtTheHighestRatioStillReadBack)
{
    DeviceDirs dirs;
    FileUtils* files = FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    const std::string path = dirs.scratch() / "zeros.zip";
    const std::string zeros(8u << 20, '\0');
    const std::string archive = oneEntryZip(zeros, true, zeros.size());
    ASSERT_GT(zeros.size() / archive.size(), 1000u);
    test::writeFile(path, archive);
    ssize_t size = -1;
    unsigned char* buffer = files->getFileDataFromZip(path, "entry.bin", &size);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(size, static_cast<ssize_t>(zeros.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(size)), zeros);
    delete[] buffer;
}

} // namespace
} // namespace lyra
