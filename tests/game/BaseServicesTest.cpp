// The scripts' base services: the typed key/value store and sBaseFun's texts, clock and
// random strings; CFileIoFun's reading through the search paths, exact-path access test,
// removal and property-list arrays.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "game/CBaseData.h"
#include "game/CGameData.h"
#include "game/Global.h"
#include "util/CFileIoFun.h"
#include "util/sBaseFun.h"

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "platform/FileUtils.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace game::test;

namespace {

// Each row fixes one stored text and what the three getters make of it. The defaults passed below
// (99, 99.0 and "default") stand in no row, so a getter that fell back to its default instead of
// converting the text would be caught.
TEST(KeyValueStore, NumbersAreKeptAsTheirTextAndReadBackWithAtoiAndAtof)
{
    struct Case
    {
        const char* name;
        // A callable rather than a value: the rows differ in the setter they use, and one calls
        // two setters in turn.
        std::function<void(CBaseData&)> store;
        const char* text;
        int asInt;
        double asDouble;
    };
    // setD keeps six decimals, so 0.1234567 is stored as "0.123457" and the lost digit does not
    // come back. The integer reading stops at the first character that is no digit: "1.500000"
    // gives 1 and "7x" gives 7. "x7" and "" give 0, not the default, because the key is there.
    const Case cases[] = {
        {"int", [](CBaseData& d) { d.setI("k", 42); }, "42", 42, 42.0},
        {"negative int", [](CBaseData& d) { d.setI("k", -7); }, "-7", -7, -7.0},
        {"double", [](CBaseData& d) { d.setD("k", 1.5); }, "1.500000", 1, 1.5},
        {"six decimals", [](CBaseData& d) { d.setD("k", 0.1234567); }, "0.123457", 0, 0.123457},
        {"number then text", [](CBaseData& d) { d.setS("k", "7x"); }, "7x", 7, 7.0},
        {"no digit first", [](CBaseData& d) { d.setS("k", "x7"); }, "x7", 0, 0.0},
        {"empty text", [](CBaseData& d) { d.setS("k", ""); }, "", 0, 0.0},
        {"last write wins", [](CBaseData& d) { d.setI("k", 1); d.setS("k", "2.25"); }, "2.25", 2, 2.25},
    };
    for (const Case& c : cases) {
        // A fresh store per row, since all rows write the same key.
        CBaseData data;
        c.store(data);
        EXPECT_EQ(c.text, data.getS("k", "default")) << c.name;
        EXPECT_EQ(c.asInt, data.getI("k", 99)) << c.name;
        EXPECT_DOUBLE_EQ(c.asDouble, data.getD("k", 99.0)) << c.name;
        ASSERT_NE(nullptr, data.getValueForKey("k")) << c.name;
    }
}

TEST(KeyValueStore, MissingKeysNullsAndHugeNumbersLeaveTheStoreAsItWas)
{
    CBaseData data;
    EXPECT_EQ(nullptr, data.getValueForKey("missing"));
    EXPECT_EQ(5, data.getI("missing", 5));
    EXPECT_DOUBLE_EQ(2.5, data.getD("missing", 2.5));
    EXPECT_EQ("fallback", data.getS("missing", "fallback"));
    // A null default reads as an empty text, so the null defaults used further down would show a
    // lost key as "".
    EXPECT_EQ("", data.getS("missing", nullptr));

    // This entry goes in first so that the refused writes after it have something to damage: a
    // null key must add no entry, and a null text must not replace "yes".
    data.setS("kept", "yes");
    data.setI(nullptr, 1);
    data.setD(nullptr, 1.0);
    data.setS(nullptr, "v");
    data.setS("kept", nullptr);
    data.setValueForKey(nullptr, "v");
    EXPECT_EQ(1u, data.size());
    EXPECT_EQ("yes", data.getS("kept", nullptr));
    EXPECT_EQ(3, data.getI(nullptr, 3));
    EXPECT_EQ(nullptr, data.getValueForKey(nullptr));

    // "%f" of 1e300 is over 300 characters: refused rather than cut into another number.
    data.setD("big", 2.0);
    // The refused write must leave the 2.0 stored just before, neither removing the key nor
    // emptying its text.
    data.setD("big", 1e300);
    EXPECT_EQ("2.000000", data.getS("big", nullptr));
    // The widest that fits the 50-byte buffer: 42 digits, the point and six decimals.
    data.setD("big", 1e41);
    EXPECT_EQ(49u, data.getS("big", nullptr).size());
    EXPECT_DOUBLE_EQ(1e41, data.getD("big", 0));
    // 1e42 has 43 digits and -1e41 a minus sign: 50 characters each, which with the terminating
    // zero would need 51 bytes. The text of 1e41 takes 49 and the zero fills the buffer.
    data.setD("big", 1e42);
    data.setD("big", -1e41);
    EXPECT_DOUBLE_EQ(1e41, data.getD("big", 0)) << "one character more: refused";

    data.clear();
    EXPECT_EQ(0u, data.size());
}

// Gives each test its own Global: TearDown deletes the instance and clears the singleton pointer,
// so the next SetUp does not find the one before.
class BaseFunTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        lyra::Director::getInstance()->getEventDispatcher()->setEnabled(true);
        sGlobal();
    }
    void TearDown() override
    {
        Global* g = Global::getSingletonPtr();
        // The pointer is cleared before the delete, so that it never refers to a destroyed object.
        Global::setSingletonPtr(nullptr);
        delete g;
    }
};

TEST_F(BaseFunTest, TheStoreIsGlobalsGameDataAndClearingEmptiesIt)
{
    sBaseFun::setI("level", 12);
    sBaseFun::setD("speed", 1.5);
    sBaseFun::setS("name", "玩家");
    EXPECT_EQ(12, sBaseFun::getI("level"));
    EXPECT_DOUBLE_EQ(1.5, sBaseFun::getD("speed"));
    EXPECT_STREQ("玩家", sBaseFun::getS("name"));
    // The same entry read through Global's game data, which shows that sBaseFun writes into that
    // store and not into one of its own.
    EXPECT_EQ("1.500000", sGlobal()->GetGameData()->GetBaseData()->getS("speed", nullptr));

    // One static text: the second call reuses the storage of the first.
    const char* first = sBaseFun::getS("level");
    EXPECT_STREQ("12", first);
    const char* second = sBaseFun::getS("name");
    // EXPECT_EQ on two char pointers compares addresses, EXPECT_STREQ the characters. After the
    // second call the first pointer reads as the name, so a caller that needs both texts has to
    // copy the first before asking again.
    EXPECT_EQ(first, second);
    EXPECT_STREQ("玩家", first);
    EXPECT_STREQ("", sBaseFun::getS("missing"));
    EXPECT_STREQ("", sBaseFun::getS(nullptr));

    sBaseFun::ClearBaseData();
    EXPECT_EQ(0, sBaseFun::getI("level"));
    EXPECT_DOUBLE_EQ(0.0, sBaseFun::getD("speed"));
    EXPECT_STREQ("", sBaseFun::getS("name"));
}

TEST_F(BaseFunTest, RandomTextsComeFromTheAlphabetAndNeverPassTheBuffer)
{
    const char* digits = sBaseFun::GetSimpleRandomStr(6, true);
    ASSERT_EQ(6u, std::strlen(digits));
    for (const char* p = digits; *p; ++p) {
        // isdigit takes an unsigned char value as an int; the cast keeps a negative char out of
        // it.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(*p))) << digits;
    }
    const std::string kept = digits;
    const char* again = sBaseFun::GetSimpleRandomStr(3, false);
    EXPECT_EQ(digits, again) << "one static buffer, overwritten";
    EXPECT_EQ(3u, std::strlen(again));
    // The requests below come after this release, so the generator has to go on working once it
    // was called.
    sBaseFun::ReleaseSimpleRandomStr();

    EXPECT_STREQ("", sBaseFun::GetSimpleRandomStr(0, false));
    // Longer requests are served with what the 64-byte buffer holds.
    for (unsigned short n : {63, 64, 1000, 65535}) {
        const char* text = sBaseFun::GetSimpleRandomStr(n, false);
        // 63 characters and the terminating zero fill the buffer. 63 is the last length served in
        // full, 64 the first one cut, and 65535 the largest an unsigned short can ask for.
        EXPECT_EQ(63u, std::strlen(text)) << n;
        for (const char* p = text; *p; ++p) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*p))) << text;
        }
    }
    // With enough draws every class of the alphabet turns up.
    bool lower = false, upper = false, digit = false;
    // 20 texts of 63 characters make 1260 draws. Were the draws even over letters and digits, the
    // chance of missing a whole class would be negligible, so the check does not fail by bad luck.
    for (int i = 0; i < 20; ++i) {
        for (const char* p = sBaseFun::GetSimpleRandomStr(63, false); *p; ++p) {
            // The character tests answer any nonzero int for yes, hence the comparison before the
            // result is gathered into the bool.
            lower |= std::islower(static_cast<unsigned char>(*p)) != 0;
            upper |= std::isupper(static_cast<unsigned char>(*p)) != 0;
            digit |= std::isdigit(static_cast<unsigned char>(*p)) != 0;
        }
    }
    EXPECT_TRUE(lower && upper && digit);
}

TEST_F(BaseFunTest, TheClockIsWallMillisecondsInThirtyTwoBits)
{
    timeval before{};
    gettimeofday(&before, nullptr);
    // The reading is taken between two system readings and must lie between them. Across a wrap,
    // with 4294967290 before, 2 here and 6 after, the unsigned differences are 8 and 12, and the
    // order still holds.
    const unsigned int millis = sBaseFun::getTime();
    timeval after{};
    gettimeofday(&after, nullptr);
    // The sum is made in 64 bits and only then cut to 32, as the clock under test does. Second
    // 4294968 is 4294968000 ms, which becomes 704 after the cut.
    const auto wrap = [](const timeval& tv) {
        return static_cast<unsigned int>(static_cast<unsigned long long>(tv.tv_sec) * 1000ULL +
                                         static_cast<unsigned long long>(tv.tv_usec) / 1000ULL);
    };
    // Unsigned differences, so that a wrap between the reads does not matter.
    EXPECT_LE(millis - wrap(before), wrap(after) - wrap(before));
}

TEST_F(BaseFunTest, CodePageTextsLiveInOneStaticTextPerDirection)
{
    const char* gb = sBaseFun::utoa("登录游戏");
    EXPECT_STREQ("\xB5\xC7\xC2\xBC\xD3\xCE\xCF\xB7", gb);
    const char* utf8 = sBaseFun::atou("\xB0\xA1");
    EXPECT_STREQ("啊", utf8);
    // Read again after the atou call: with one text shared by both directions, gb would now hold
    // the other result.
    EXPECT_STREQ("\xB5\xC7\xC2\xBC\xD3\xCE\xCF\xB7", gb) << "atou has its own text";
    // Input that cannot be converted gives an empty text, not a null pointer: here two bytes that
    // form no character, and below a UTF-8 lead byte with nothing after it.
    EXPECT_STREQ("", sBaseFun::atou("\xFF\xFF"));
    EXPECT_STREQ("", sBaseFun::utoa("\xC3"));
}

TEST_F(BaseFunTest, LogLinesGoThroughTheEngineLogAsTheyAre)
{
    std::vector<std::string> lines;
    lyra::setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    // Taken as a format, this text would have "% d" and "%s" read as conversions without
    // arguments. It has to come out character for character.
    sBaseFun::LYLuaLog("100% done %s");
    // The sink holds a reference to the local vector, so it is removed before the ASSERT below can
    // leave the test early.
    lyra::setLogSink(nullptr);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("100% done %s\n", lines[0]);
}

// Folded as the runner has it, the game's lines are printed in their place every time, only
// a run of one right after itself counted; the limit of three stays for the engine's own lines.
TEST_F(BaseFunTest, GameLogLinesArePrintedInTheirPlaceEveryTime)
{
    testing::internal::CaptureStdout();
    lyra::setLogRepeatsFolded(true);
    std::string expected;
    // Five rounds pass the limit of three: the engine's line is printed in rounds 0 to 2 and only
    // counted in the last two, while both script lines appear in every round.
    for (int round = 0; round < 5; ++round) {
        sBaseFun::LYLuaLog("score 10");
        lyra::log("get refused");
        sBaseFun::LYLuaLog("level up");
        expected += "lyra: score 10\n";
        expected += round < 3 ? "lyra: get refused\n" : "";
        expected += "lyra: level up\n";
    }
    // The first tick is printed and the next two are counted. The engine's own "tick" then ends
    // that run despite its equal text, and the script's "get refused" is printed although the
    // engine's line of that text has used up its limit.
    sBaseFun::LYLuaLog("tick");
    sBaseFun::LYLuaLog("tick");
    sBaseFun::LYLuaLog("tick");
    lyra::log("tick");
    sBaseFun::LYLuaLog("get refused");
    expected += "lyra: tick\n"
                "lyra: last line repeated 2 more times\n"
                "lyra: tick\n"
                "lyra: get refused\n";
    // The flush reports what was held back: five engine calls less the three printed leave two.
    // The script's "get refused" is not in that count.
    lyra::flushLogRepeats();
    expected += "lyra: printed 3 times, then 2 more times: get refused\n";
    lyra::setLogRepeatsFolded(false);
    EXPECT_EQ(expected, testing::internal::GetCapturedStdout());
}

TEST_F(BaseFunTest, FilesAreReadThroughTheSearchPathsAndTestedAtTheirExactPath)
{
    lyra::test::makeDirs(dirs.bundle + "/data");
    // The length is given because the text holds a zero byte: 5 + 1 + 6 = 12. Without it the
    // string would end after "first".
    lyra::test::writeFile(dirs.bundle + "/data/note.txt", std::string("first\0second", 12));
    lyra::test::writeFile(dirs.bundle + "/data/empty.txt", "");
    lyra::test::writeFile(dirs.bundle + "/data/list.plist",
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string>"
                          "<integer>2</integer><dict><key>k</key><string>v</string></dict></array></plist>");

    const char* text = CFileIoFun::getFileData("data/note.txt", "rb");
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("first", text) << "text up to the first zero byte";
    // An empty file answers null just as a missing one does, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(nullptr, CFileIoFun::getFileData("data/empty.txt", "r"));
    EXPECT_EQ(nullptr, CFileIoFun::getFileData("data/missing.txt", "r"));
    EXPECT_EQ(nullptr, CFileIoFun::getFileData(nullptr, "r"));

    // Only the search paths know the relative name; the full path opens.
    EXPECT_FALSE(CFileIoFun::isFileAccess("data/note.txt"));
    EXPECT_TRUE(CFileIoFun::isFileAccess((dirs.bundle + "/data/note.txt").c_str()));
    EXPECT_FALSE(CFileIoFun::isFileAccess(nullptr));
    // A directory: whatever opening it for reading answers here.
    FILE* directory = std::fopen(dirs.bundle.c_str(), "r");
    EXPECT_EQ(directory != nullptr, CFileIoFun::isFileAccess(dirs.bundle.c_str()));
    if (directory) {
        std::fclose(directory);
    }

    const lyra::ValueVector list = CFileIoFun::loadXmlFile("data/list.plist");
    // ASSERT rather than EXPECT, since the lines below index the list and must not run on a
    // shorter one.
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("a", list[0].asString());
    EXPECT_EQ(2, list[1].asInt());
    EXPECT_EQ("v", list[2].asValueMap().at("k").asString());
    EXPECT_TRUE(CFileIoFun::loadXmlFile("data/missing.plist").empty());
    // This file exists but is no property list; it yields an empty array like a missing one.
    EXPECT_TRUE(CFileIoFun::loadXmlFile("data/note.txt").empty());
    EXPECT_TRUE(CFileIoFun::loadXmlFile(nullptr).empty());

    const std::string doomed = dirs.writable + "/doomed.txt";
    lyra::test::writeFile(doomed, "x");
    EXPECT_EQ(0, CFileIoFun::removeFile(doomed.c_str()));
    EXPECT_FALSE(lyra::test::fileExists(doomed));
    EXPECT_NE(0, CFileIoFun::removeFile(doomed.c_str()));
    // A null path also answers 0, so 0 alone does not prove that a file was deleted.
    EXPECT_EQ(0, CFileIoFun::removeFile(nullptr));
}

} // namespace
