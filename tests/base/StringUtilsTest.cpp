/*
 * Runs the text and number helpers over tables of inputs and expected results, with values on both
 * sides of the limits where behaviour changes. The conversion tables fill the output with old text
 * first, because what a failed conversion leaves there differs between the two directions. Tests
 * that touch process-wide state, the script engine or the numeric locale, reset it before they
 * end.
 */
#include "base/StringUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"

using namespace lyra;

namespace {

// Takes unsigned values so that bytes above 0x7F can be listed as written, without narrowing
// errors.
std::string bytes(std::initializer_list<unsigned> list)
{
    std::string s;
    for (unsigned b : list) {
        s.push_back(static_cast<char>(b));
    }
    return s;
}

struct Utf8Case
{
    const char* label;
    std::string utf8;
    bool ok;
    std::u16string utf16;
};

TEST(StringUtilsTest, UTF8ToUTF16Table)
{
    // U+1F600 shows how a pair is formed: 0x1F600 less 0x10000 is 0xF600; its upper ten bits,
    // 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. The embedded zero needs an explicit
    // length of 3, and conversion stops there, giving just the letter before it.
    const std::vector<Utf8Case> cases = {
        {"ascii", "Ab", true, u"Ab"},
        {"two CJK", bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87}), true, u"\u4E2D\u6587"},
        {"U+1F600", bytes({0xF0, 0x9F, 0x98, 0x80}), true, std::u16string{0xD83D, 0xDE00}},
        {"U+10FFFF", bytes({0xF4, 0x8F, 0xBF, 0xBF}), true, std::u16string{0xDBFF, 0xDFFF}},
        {"U+FFFF", bytes({0xEF, 0xBF, 0xBF}), true, std::u16string{0xFFFF}},
        {"embedded zero", std::string("a\0b", 3), true, u"a"},
        {"overlong zero", bytes({0xC0, 0x80}), false, u""},
        {"overlong slash", bytes({0xE0, 0x80, 0xAF}), false, u""},
        {"surrogate", bytes({0xED, 0xA0, 0x80}), false, u""},
        {"above U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), false, u""},
        {"lead F5", bytes({0xF5, 0x80, 0x80, 0x80}), false, u""},
        {"five bytes", bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false, u""},
        {"lone continuation", bytes({0x41, 0x80}), false, u""},
        {"truncated", bytes({0x41, 0xE4, 0xB8}), false, u""},
        {"bad trailing byte", bytes({0xE4, 0x41, 0xAD}), false, u""},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::u16string out = u"keep";
        EXPECT_EQ(c.ok, StringUtils::UTF8ToUTF16(c.utf8, out));
        // Failure leaves the output as it was, even when valid characters came before the bad
        // byte, as in the truncated row.
        EXPECT_EQ(c.ok ? c.utf16 : u"keep", out);
    }
}

struct Utf16Case
{
    const char* label;
    std::u16string utf16;
    bool ok;
    std::string utf8;
};

TEST(StringUtilsTest, UTF16ToUTF8Table)
{
    // A leading byte-order mark is dropped from the result. 0xFFFE in that place means the units
    // are byte-swapped, so 0x4100 is read as 0x0041 and 0x3DD8 as 0xD83D.
    const std::vector<Utf16Case> cases = {
        {"ascii", u"Ab", true, "Ab"},
        {"two bytes", std::u16string{0x00E9}, true, bytes({0xC3, 0xA9})},
        {"three bytes", std::u16string{0x4E2D}, true, bytes({0xE4, 0xB8, 0xAD})},
        {"pair", std::u16string{0xD83D, 0xDE00}, true, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"byte-order mark", std::u16string{0xFEFF, 0x0041}, true, "A"},
        {"swapped order", std::u16string{0xFFFE, 0x4100}, true, "A"},
        {"swapped pair", std::u16string{0xFFFE, 0x3DD8, 0x00DE}, true, bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"mark only", std::u16string{0xFEFF}, true, ""},
        {"lone high at end", std::u16string{0xD800}, false, ""},
        {"high then letter", std::u16string{0xD83D, 0x0041}, false, ""},
        {"lone low", std::u16string{0x0041, 0xDC00}, false, ""},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out = "previous";
        EXPECT_EQ(c.ok, StringUtils::UTF16ToUTF8(c.utf16, out));
        // Unlike the other direction, failure empties the output: the lone low row loses the
        // letter before the surrogate as well as the old text.
        EXPECT_EQ(c.utf8, out);
    }
}

TEST(StringUtilsTest, EmptyInputClearsTheOutput)
{
    std::u16string out16 = u"x";
    EXPECT_TRUE(StringUtils::UTF8ToUTF16("", out16));
    EXPECT_TRUE(out16.empty());
    std::string out8 = "x";
    EXPECT_TRUE(StringUtils::UTF16ToUTF8(u"", out8));
    EXPECT_TRUE(out8.empty());
}

TEST(StringUtilsTest, BadTextIsNeitherLoggedNorAsserted)
{
    test::FakeScriptLog log;
    ScriptEngineManager::getInstance()->setScriptEngine(new test::FakeScriptEngine(&log));
    testing::internal::CaptureStdout();
    std::u16string out16;
    std::string out8;
    StringUtils::UTF8ToUTF16(bytes({0xC0, 0x80}), out16);
    StringUtils::UTF16ToUTF8(std::u16string{0xD800}, out8);
    StringUtils::getCharacterCountInUTF8String(bytes({0xE4, 0xB8}));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_TRUE(log.offeredAsserts.empty());
    // The manager outlives the test but the log does not, so the engine, which was given a pointer
    // to the log, is removed before the log goes out of scope.
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

TEST(StringUtilsTest, CharacterCount)
{
    EXPECT_EQ(3,
              StringUtils::getCharacterCountInUTF8String(bytes({0xE4, 0xB8, 0xAD, 0xE6, 0x96, 0x87, 0x41})));
    // One bad sequence makes the whole count 0, though two complete characters came first here. A
    // result of 0 therefore does not tell malformed text from empty text.
    EXPECT_EQ(0, StringUtils::getCharacterCountInUTF8String(bytes({0x41, 0xE4, 0xB8, 0xAD, 0xE6, 0x96})));
    EXPECT_EQ(0, StringUtils::getCharacterCountInUTF8String(""));
    EXPECT_EQ(0, StringUtils::getCharacterCountInUTF8String(bytes({0x41, 0xC0, 0x80})));
    EXPECT_EQ(2, StringUtils::getCharacterCountInUTF8String(std::string("ab\0cd", 5)));
    EXPECT_EQ(1, StringUtils::getCharacterCountInUTF8String(bytes({0xF0, 0x9F, 0x98, 0x80})));
}

TEST(StringUtilsTest, UnicodeSpace)
{
    for (char16_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                       0x2029, 0x202F, 0x205F, 0x3000}) {
        EXPECT_TRUE(StringUtils::isUnicodeSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
    // Among these are neighbours of accepted values, such as 0x84 and 0x86 around 0x85, and the
    // zero-width 0x200B and 0xFEFF, which do not count as spaces.
    for (char16_t c :
         {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x41, 0x84, 0x86, 0x200B, 0x2027, 0x202A, 0x205E, 0x2FFF, 0xFEFF}) {
        EXPECT_FALSE(StringUtils::isUnicodeSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(StringUtilsTest, CJKRanges)
{
    for (char16_t c : {0x4E00, 0x9FBF, 0x2E80, 0x2FDF, 0x2FF0, 0x3042, 0x30FF, 0x3100, 0x31BF, 0x31C0, 0x4DFF,
                       0xAC00, 0xD7AF, 0xF900, 0xFAFF, 0xFE30, 0xFE4F}) {
        EXPECT_TRUE(StringUtils::isCJKUnicode(c)) << std::hex << static_cast<unsigned>(c);
    }
    // 0x2FE0 to 0x2FEF is a gap: 0x2FDF and 0x2FF0 on either side of it are accepted.
    for (char16_t c :
         {0x9FC0, 0x2E7F, 0x2FE0, 0x2FEF, 0xABFF, 0xD7B0, 0xF8FF, 0xFB00, 0xFE2F, 0xFE50, 0x41}) {
        EXPECT_FALSE(StringUtils::isCJKUnicode(c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(StringUtilsTest, TrimRemovesTrailingRunOfSpaces)
{
    struct Case
    {
        std::vector<char16_t> in;
        std::vector<char16_t> out;
    };
    // A space before or between other characters stays, and a vector of nothing but spaces ends up
    // empty.
    const std::vector<Case> cases = {
        {{0x41, 0x20, 0x3000}, {0x41}},
        {{0x20, 0x41}, {0x20, 0x41}},
        {{0x20, 0x20}, {}},
        {{}, {}},
        {{0x41}, {0x41}},
        {{0x41, 0x3000, 0x0A, 0x20}, {0x41}},
        {{0x41, 0x20, 0x42, 0x09}, {0x41, 0x20, 0x42}},
    };
    for (const Case& c : cases) {
        std::vector<char16_t> v = c.in;
        StringUtils::trimUTF16Vector(v);
        EXPECT_EQ(c.out, v);
    }
}

TEST(StringUtilsTest, IndexOfLastNotChar16)
{
    EXPECT_EQ(0, StringUtils::getIndexOfLastNotChar16({0x41, 0x20, 0x20}, 0x20));
    EXPECT_EQ(1, StringUtils::getIndexOfLastNotChar16({0x20, 0x41}, 0x20));
    EXPECT_EQ(-1, StringUtils::getIndexOfLastNotChar16({0x20, 0x20}, 0x20));
    EXPECT_EQ(-1, StringUtils::getIndexOfLastNotChar16({}, 0x20));
}

TEST(StringUtilsTest, FormatAndItsBufferLimit)
{
    EXPECT_EQ("<Node | Tag = 5, x>", StringUtils::format("<Node | Tag = %d, %s>", 5, "x"));
    EXPECT_EQ("", StringUtils::format("%s", ""));
    const std::string big(200000, 'a');
    const std::string cut = StringUtils::format("%s", big.c_str());
    // By these figures kMaxStringLength is 102400 and one place goes to the terminator, so 102399
    // characters fit whole and longer text is cut without an error.
    EXPECT_EQ(StringUtils::kMaxStringLength - 1, cut.size());
    EXPECT_EQ(std::string(102399, 'a'), cut);
    EXPECT_EQ(std::string(102399, 'b'), StringUtils::format("%s", std::string(102399, 'b').c_str()));
}

TEST(StringUtilsTest, ToStringWritesLikeAStream)
{
    EXPECT_EQ("3", StringUtils::toString(3.0f));
    EXPECT_EQ("2.5", StringUtils::toString(2.5));
    EXPECT_EQ("-42", StringUtils::toString(-42));
    EXPECT_EQ("0.333333", StringUtils::toString(1.0 / 3.0));
    EXPECT_EQ("1e+20", StringUtils::toString(1e20));
    EXPECT_EQ("text", StringUtils::toString(std::string("text")));
}

struct AtofCase
{
    const char* text;
    double expected;
};

TEST(UtilsTest, AtofKeepsSevenDecimals)
{
    // Digits past the seventh decimal are cut, not rounded: 3.14159265358 is read as 3.1415926,
    // where rounding would end in 7. The cut takes a later exponent with it, so 0.123456789e3
    // gives 0.1234567, while 1e5 has no point and keeps its exponent. Expected values for cut rows
    // come from strtod so that the exact comparison holds.
    const std::vector<AtofCase> cases = {
        {"3.14159265358", std::strtod("3.1415926", nullptr)},
        {"1e5", 100000.0},
        {"-2.5", -2.5},
        {"  7.25x", 7.25},
        {"abc", 0.0},
        {"", 0.0},
        {"0.123456789e3", std::strtod("0.1234567", nullptr)},
        {"12", 12.0},
        {"1.2.3456789", 1.2},
        {".123456789", std::strtod(".1234567", nullptr)},
    };
    for (const AtofCase& c : cases) {
        EXPECT_EQ(c.expected, utils::atof(c.text)) << c.text;
    }
    EXPECT_EQ(0.0, utils::atof(nullptr));
}

TEST(UtilsTest, AtofReadsAtMost255Characters)
{
    // 300 digits: only the first 255 count.
    const std::string digits(300, '1');
    EXPECT_EQ(std::strtod(digits.substr(0, 255).c_str(), nullptr), utils::atof(digits.c_str()));

    // A point whose cut position lies past the buffer: the text is only bounded.
    const std::string late = std::string(250, '0') + "1.23456789";
    // The point is at index 251, so seven decimals would end beyond 255 characters. The length
    // limit alone applies and leaves 250 zeros and 1.234.
    EXPECT_EQ(std::strtod(late.substr(0, 255).c_str(), nullptr), utils::atof(late.c_str()));
    EXPECT_EQ(1.234, utils::atof(late.c_str()));

    // A point whose cut position is the last byte of the buffer: seven decimals remain.
    const std::string edge = std::string(246, '0') + "1.234567890";
    EXPECT_EQ(std::strtod("1.2345678", nullptr), utils::atof(edge.c_str()));
}

// A locale whose decimal separator is a comma. Machines often have none installed, so the
// test compiles one from the system's locale sources into its scratch directory.
static bool selectCommaLocale()
{
    // On success the chosen locale stays in force, and the caller has to restore the old one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            return true;
        }
    }
    const char* work = std::getenv("LYRA_TEST_WORK");
    const std::string dir = std::string(work ? work : "/tmp") + "/locales";
    const std::string command =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 -c '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return false;
    }
    // The C library looks in LOCPATH for compiled locales. It is set just for this one lookup and
    // removed whether or not the lookup works.
    setenv("LOCPATH", dir.c_str(), 1);
    const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(UtilsTest, AtofIgnoresTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string from setlocale may be overwritten by a later call, so it is copied before the
    // locale changes.
    const std::string saved = previous ? previous : "C";
    if (!selectCommaLocale()) {
        GTEST_SKIP() << "no locale with a decimal comma could be installed or made";
    }
    // Under a decimal comma a plain strtod would stop at the point and give 2. The locale is
    // restored before the check, so later tests do not inherit it.
    const double value = utils::atof("2.75");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(2.75, value);
}

TEST(UtilsTest, NextPowerOfTwo)
{
    // Zero stays zero and a power of two is its own answer; a value between two powers rounds up,
    // so 1025 gives 2048.
    const std::vector<std::pair<unsigned long, unsigned long>> cases = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 4},
        {5, 8},
        {1000, 1024},
        {1024, 1024},
        {1025, 2048},
        {1u << 30, 1u << 30},
        {(1u << 29) + 1, 1u << 30},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, utils::lyNextPOT(c.first)) << c.first;
    }
    EXPECT_EQ(1024ul, lyNextPOT(1000));
}

} // namespace
