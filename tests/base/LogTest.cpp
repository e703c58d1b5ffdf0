#include <gtest/gtest.h>

#include <string>

#include "base/Log.h"

namespace lyra {
namespace {

TEST(LogTest, LongLinesAreCutAt16380CharactersAndEndWithALineFeed)
{
    const std::string text(20000, 'x');
    std::string sunk;
    setLogSink([&](const char* line) { sunk = line; });
    testing::internal::CaptureStdout();
    log("%s", text.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    setLogSink(nullptr);
    EXPECT_EQ(out, "lyra: " + std::string(16380, 'x') + "\n");
    EXPECT_EQ(sunk, std::string(16380, 'x') + "\n");
}

TEST(LogTest, BothNamesFormatTheSameWay)
{
    testing::internal::CaptureStdout();
    log("%d-%s", 7, "a");
    LYLog("%d-%s", 7, "a");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: 7-a\nlyra: 7-a\n");
}

} // namespace
} // namespace lyra
