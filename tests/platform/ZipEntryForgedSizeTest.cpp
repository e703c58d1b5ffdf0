// An archive's directory may record any size for an entry. Found by the zipfile fuzz
// target: getFileDataFromZip allocated the recorded uncompressed size before reading, so a
// Zip64 record of a few bytes asked for 3.4e18 bytes (refused by the sanitizer's allocator
// as a crash) and a plain one for up to 4 GB. A size the entry's data cannot produce is now
// refused first, with the same assertion as any other wrong size; entries at deflate's
// highest ratio still read back.
#include "FileFixtures.h"
#include "ZipFixtures.h"
#include "common/ProcessMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lyra {
namespace {

using test::DeviceDirs;
using test::peakVirtualKB;

// One entry named "entry.bin" holding `content` (deflated or stored), whose local header and
// central record both give `recordedSize` (at least the content's length) as its
// uncompressed size.
std::string oneEntryZip(const std::string& content, bool deflated, uint64_t recordedSize)
{
    return test::makeZip({{"entry.bin", content, deflated, false, recordedSize - content.size()}});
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
