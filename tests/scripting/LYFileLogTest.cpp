// The error log that script assertions write to.
#include <gtest/gtest.h>

#include "platform/FileFixtures.h"
#include "platform/LYFileLog.h"

#include <cstdio>

namespace lyra::test {
namespace {

class LYFileLogTest : public ::testing::Test
{
protected:
    DeviceDirs dirs;
};

// Checks one entry at the start of text and returns its length, or 0 when it does not match:
// "<message> \n memoryinfo: <used>M/<free>M \n  <asctime text>\n\n".
size_t entryLength(const std::string& text, const std::string& message)
{
    const std::string head = message + " \n memoryinfo: ";
    if (text.compare(0, head.size(), head) != 0) {
        return 0;
    }
    double used = 0;
    double usable = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str() + head.size(), "%lfM/%lfM \n  %n", &used, &usable, &consumed) != 2 ||
        consumed == 0) {
        return 0;
    }
    size_t time = head.size() + static_cast<size_t>(consumed);
    // asctime: "Www Mmm dd hh:mm:ss yyyy\n", then the entry's own blank line.
    constexpr size_t kTimeLength = 25;
    if (text.size() < time + kTimeLength + 1 || text[time + 3] != ' ' || text[time + 13] != ':' ||
        text.compare(time + kTimeLength - 1, 2, "\n\n") != 0) {
        return 0;
    }
    return time + kTimeLength + 1;
}

TEST_F(LYFileLogTest, EntriesAppendWithMemoryAndTime)
{
    EXPECT_TRUE(LYFileLog("first failure", nullptr));
    EXPECT_TRUE(LYFileLog("second failure", "error.log"));
    const std::string log = readFile(dirs.writable + "/error.log");
    size_t first = entryLength(log, "first failure");
    ASSERT_GT(first, 0u) << log;
    size_t second = entryLength(log.substr(first), "second failure");
    ASSERT_GT(second, 0u) << log;
    EXPECT_EQ(first + second, log.size()) << log;
}

TEST_F(LYFileLogTest, EmptyMessageWritesNothing)
{
    EXPECT_FALSE(LYFileLog("", nullptr));
    EXPECT_FALSE(LYFileLog(nullptr, nullptr));
    EXPECT_FALSE(fileExists(dirs.writable + "/error.log"));
}

TEST_F(LYFileLogTest, OtherLogNamesAndUnwritableFiles)
{
    EXPECT_TRUE(LYFileLog("debug line", "debug.log"));
    EXPECT_EQ(readFile(dirs.writable + "/debug.log").rfind("debug line \n", 0), 0u);
    EXPECT_FALSE(fileExists(dirs.writable + "/error.log"));
    EXPECT_FALSE(LYFileLog("nowhere", "missing-dir/x.log"));

    // A message longer than the entry buffer is cut, and the entry still ends its line.
    const std::string huge(30000, 'm');
    EXPECT_TRUE(LYFileLog(huge.c_str(), "long.log"));
    const std::string log = readFile(dirs.writable + "/long.log");
    EXPECT_EQ(log.size(), 20479u);
    EXPECT_EQ(log.back(), '\n');
    // The cut falls in the message: the memory figures and the time still close the entry.
    const size_t kept = log.find(' ');
    ASSERT_NE(kept, std::string::npos);
    EXPECT_EQ(entryLength(log, huge.substr(0, kept)), log.size()) << log.substr(kept);

    // A cut never splits a character: 7,000 three-byte characters are cut after a whole one.
    std::string chinese;
    for (int i = 0; i < 7000; ++i) {
        chinese += "录";
    }
    EXPECT_TRUE(LYFileLog(chinese.c_str(), "chinese.log"));
    const std::string text = readFile(dirs.writable + "/chinese.log");
    const size_t cut = text.find(' ');
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(cut % 3, 0u);
    EXPECT_EQ(entryLength(text, chinese.substr(0, cut)), text.size());
}

TEST(LYMemoryTest, FiguresArePlausible)
{
    EXPECT_GT(LYGetUsedMemory(), 0.0);
    EXPECT_LT(LYGetUsedMemory(), kMemoryQueryFailed);
    EXPECT_GT(LYGetUseableMemory(), 0.0);
}

} // namespace
} // namespace lyra::test
