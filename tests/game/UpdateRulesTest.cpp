// The update's pure rules: version texts, the version rule's outcomes, list paths, the
// loaded-files log and the server's XML files.
#include <gtest/gtest.h>

#include "update/CUpdateManager.h"
#include "update/UpdateRules.h"
#include "update/XMLParser.h"

namespace {

TEST(UpdateRulesTest, VersionComponentsReadLeadingSignedDigits)
{
    using update_rules::VersionComponents;
    // An empty text has no components at all, while "garbage" below has one part without digits,
    // which counts as 0.
    EXPECT_EQ((std::vector<int>{}), VersionComponents(""));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), VersionComponents("1.2.3"));
    // A part without leading digits still holds its place as 0, so the 7 stays third; the letters
    // after it are dropped.
    EXPECT_EQ((std::vector<int>{1, 0, 7}), VersionComponents("1.x.7beta"));
    EXPECT_EQ((std::vector<int>{-3, 0}), VersionComponents("-3."));
    // Numbers too large for an int stop at its limits instead of wrapping. The lower limit is
    // written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ((std::vector<int>{2147483647, -2147483647 - 1}), VersionComponents("99999999999999999999.-99999999999"));
    EXPECT_EQ((std::vector<int>{0}), VersionComponents("garbage"));
    // An index past the end reads as 0, so a short version compares as if padded with zeros.
    EXPECT_EQ(0, update_rules::VersionComponent({1}, 4));
}

TEST(UpdateRulesTest, VersionRuleOutcomes)
{
    struct Case
    {
        const char* server;
        const char* local;
        int outcome;
    };
    // The rows fit a server text of five numbers whose first, third and fifth face the three local
    // ones. Against 1.2.5, 1.0.2.6.6 gives 4 because its fourth number, 6, is above the local 5;
    // in 1.2.2.3.6 the fourth is only 3 but the fifth is newer, so 3. A second number above the
    // local second gives 2, as with 1.3.0.0.0 against 1.2.0. Fewer than five numbers give -1, and
    // a sixth is ignored.
    const Case cases[] = {
        {"1.2.2.3.6", "1.2.5", 3},  {"2.0.0.0.0", "1.9.9", 2}, {"1.3.0.0.0", "1.2.0", 2},
        {"1.0.5.0.0", "1.2.0", 1},  {"1.0.1.0.9", "1.2.0", 0}, {"1.0.2.6.6", "1.2.5", 4},
        {"1.0.2.5.5", "1.2.5", 0},  {"0.0.2.0.9", "1.2.5", 0}, {"1.2.3", "1.2.5", -1},
        {"", "1.2.5", -1},          {"1.0.2.0.7", "1.2", 3},   {"1.0.2.0.7.9", "1.2.5.1", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome, update_rules::VersionRule(c.server, c.local)) << c.server << " / " << c.local;
    }
}

TEST(UpdateRulesTest, LocalVersionAndItsDeletion)
{
    bool deleted = false;
    EXPECT_EQ("1.2.5", update_rules::LocalVersion("1.2.3", true, "1.2.5", &deleted));
    EXPECT_FALSE(deleted);
    // The first text wins over an older stored one, 1.3.0 against 1.2.9, and the flag reports the
    // stored one as deleted.
    EXPECT_EQ("1.3.0", update_rules::LocalVersion("1.3.0", true, "1.2.9", &deleted));
    EXPECT_TRUE(deleted);
    // A stored version with another first number is not used, though it is higher, and is not
    // deleted either. The flag is still true from the call before, so this also shows that it gets
    // cleared.
    EXPECT_EQ("1.2.0", update_rules::LocalVersion("1.2.0", true, "2.0.0", &deleted));
    EXPECT_FALSE(deleted);
    EXPECT_EQ("1.2.0", update_rules::LocalVersion("1.2.0", false, "", &deleted));
    EXPECT_FALSE(deleted);
}

TEST(UpdateRulesTest, ListPathsThatStayInside)
{
    // Dots are refused only as a whole part, so "..a" and "b.." pass, as do bytes outside ASCII.
    for (const char* good : {"a.png", "img/b.png", "a/b/c.lua", "..a/b..", "中文/图.png"}) {
        EXPECT_TRUE(update_rules::IsSafeListPath(good)) << good;
    }
    // Spaces and line breaks must be refused because the loaded-files log separates its fields by
    // spaces and its entries by newlines.
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/..", "a//b", "a/./b", ".", "a\\b", "a b",
                            "a\nb", "a\rb", "a/", "\x7f"}) {
        EXPECT_FALSE(update_rules::IsSafeListPath(bad)) << bad;
    }
}

TEST(UpdateRulesTest, LoadedLogSkipsLinesThatAreNotWholeAndReadsOn)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> paths;
        std::vector<std::string> skipped;
    };
    // A line counts as whole only with its newline: in "3000 1" the version may be the start of a
    // longer one. Blank lines and refused paths are dropped without appearing in the skipped list.
    const Case cases[] = {
        {"a.png 10 7\nb/c.lua 3 6\nshort line\nd.txt 1 7\n", {"a.png", "b/c.lua", "d.txt"}, {"short line"}},
        // The last line cut by a kill, in its version: three parts, but not whole.
        {"a.png 10 7\nb/c.lua 3000 1", {"a.png"}, {"b/c.lua 3000 1"}},
        {"a.png 10 7\nb/c.l", {"a.png"}, {"b/c.l"}},
        // A cut line, and the next writer's line on a line of its own after it.
        {"a.png 10 7\nb/c.l\nb/c.lua 3 6\n", {"a.png", "b/c.lua"}, {"b/c.l"}},
        {"", {}, {}},
        {"\n\n", {}, {}},
        // A line naming a path outside is skipped, the reading goes on.
        {"../x 1 1\nok 1 1\n", {"ok"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> skipped;
        std::vector<std::string> paths;
        for (const CUpdatePackInfo& entry : update_rules::ParseLoadedLog(c.text, &skipped)) {
            paths.push_back(entry.m_updateFilePath);
        }
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(skipped, c.skipped);
    }
    const auto entries = update_rules::ParseLoadedLog("a.png 10 7\nb/c.lua 3 6\n");
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("b/c.lua", entries[1].m_updateFilePath);
    EXPECT_EQ(3, entries[1].m_size);
    EXPECT_EQ("6", entries[1].m_version);
    // The written line must end in a newline, or the parser would take it for a cut one.
    EXPECT_EQ("a.png 10 7\n", update_rules::LoadedLogLine(entries[0]));
    EXPECT_EQ("1.2.7", update_rules::InstalledVersionText("1.0.2.0.7"));
}

TEST(UpdateRulesTest, VersionFileTextsAreWholeAndFileEntriesRead)
{
    XMLParser parser;
    CVersionInfo info;
    // Set beforehand to show that an element absent from the XML leaves its field as it was.
    info.m_lastIPAPath = "kept";
    // The entity and the CDATA section can split a text into several pieces, which must be joined.
    // File entries are collected at both depths, directly under the root and inside the list.
    parser.ParseData("<v><curversion>1.0.2.0.7</curversion><dlgmsg_wifi>A &amp; B</dlgmsg_wifi>"
                     "<dlgmsg_nowifi><![CDATA[x]]>y</dlgmsg_nowifi>"
                     "<file path=\"a.png\" version=\"7\" size=\"12\"/><list><file path=\"b\"/></list></v>",
                     &info);
    EXPECT_EQ("1.0.2.0.7", info.m_curVersion);
    EXPECT_EQ("A & B", info.m_ipaDlgMsgWifi);
    EXPECT_EQ("xy", info.m_ipaDlgMsgNoWifi);
    EXPECT_EQ("kept", info.m_lastIPAPath);
    ASSERT_EQ(2u, parser.m_downloadList.size());
    EXPECT_EQ(12, parser.m_downloadList[0].m_size);
    EXPECT_EQ("", parser.m_downloadList[1].m_version);
    EXPECT_EQ(0, parser.m_downloadList[1].m_size);
    // The same parser is used again, so the two entries from before must be gone. A file list
    // needs no version info, hence the null.
    parser.ParseData("<files><file path=\"../up\" version=\"1\" size=\"1\"/></files>", nullptr);
    EXPECT_TRUE(parser.m_downloadList.empty());
    EXPECT_EQ((std::vector<std::string>{"../up"}), parser.m_refused);
    // The length is given because the text starts with zero bytes, which would otherwise end the
    // string at once.
    parser.ParseData(std::string("\0\0<<", 4), &info);
    EXPECT_TRUE(parser.m_downloadList.empty());
}

} // namespace
