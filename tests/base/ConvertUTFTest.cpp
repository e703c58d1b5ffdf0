/*
 * Pins down the conversions between UTF-8, UTF-16 and UTF-32, mostly by table: for an input it
 * checks the result code, how far the source pointer moved and what was written. The converters
 * advance the caller's source and target pointers past whole characters, so after a failure the
 * source pointer names the start of the character that stopped the call. Later tests cover the
 * string-level helpers, conversion by character width, and the refusal of null destinations, which
 * is seen through a fake script engine that logs assertions.
 */
#include "base/ConvertUTF.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"

using namespace llvm;

namespace {

// Builds a byte vector from a braced list. The cast narrows a value to one code unit, so entries
// must stay within 0x00 to 0xFF.
std::vector<UTF8> u8(std::initializer_list<unsigned> list)
{
    std::vector<UTF8> v;
    for (unsigned b : list) {
        v.push_back(static_cast<UTF8>(b));
    }
    return v;
}

// One candidate sequence. It must not be empty, because the failure message prints its first byte;
// its size is passed on as the claimed length.
struct SequenceCase
{
    std::vector<UTF8> sequence;
    bool legal;
};

TEST(ConvertUTFTest, SequenceWellFormedness)
{
    // The rows sit on the edges of the well-formed ranges. Two-byte leads start at 0xC2, because
    // 0xC0 and 0xC1 could only encode values below 0x80, which fit one byte. Some leads narrow the
    // second byte: at least 0xA0 after 0xE0 and at least 0x90 after 0xF0 rule out overlong forms,
    // at most 0x9F after 0xED rules out surrogates, and at most 0x8F after 0xF4 keeps the value
    // within U+10FFFF. Five- and six-byte forms are refused.
    const std::vector<SequenceCase> cases = {
        {u8({0x00}), true},
        {u8({0x7F}), true},
        {u8({0x80}), false},
        {u8({0xBF}), false},
        {u8({0xC0, 0x80}), false},
        {u8({0xC1, 0xBF}), false},
        {u8({0xC2, 0x80}), true},
        {u8({0xDF, 0xBF}), true},
        {u8({0xC2, 0x7F}), false},
        {u8({0xC2, 0xC0}), false},
        {u8({0xE0, 0x9F, 0xBF}), false},
        {u8({0xE0, 0xA0, 0x80}), true},
        {u8({0xE1, 0x80, 0x7F}), false},
        {u8({0xED, 0x9F, 0xBF}), true},
        {u8({0xED, 0xA0, 0x80}), false},
        {u8({0xEF, 0xBF, 0xBF}), true},
        {u8({0xF0, 0x8F, 0xBF, 0xBF}), false},
        {u8({0xF0, 0x90, 0x80, 0x80}), true},
        {u8({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {u8({0xF4, 0x90, 0x80, 0x80}), false},
        {u8({0xF1, 0x80, 0x80, 0xC0}), false},
        {u8({0xF5, 0x80, 0x80, 0x80}), false},
        {u8({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
        {u8({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), false},
    };
    for (const SequenceCase& c : cases) {
        EXPECT_EQ(c.legal, isLegalUTF8(c.sequence.data(), static_cast<int>(c.sequence.size())))
            << std::hex << static_cast<unsigned>(c.sequence[0]) << " length " << c.sequence.size();
    }
}

TEST(ConvertUTFTest, UTF8ToUTF16ResultsAndStopPositions)
{
    struct Case
    {
        const char* label;
        std::vector<UTF8> source;
        // Target capacity in UTF-16 units, not bytes.
        std::size_t room;
        ConversionResult result;
        // Source bytes consumed on return; after a failure, the offset of the first byte of the
        // character that could not be converted.
        std::size_t sourceUsed;
        std::u16string written;
    };
    // U+1F600 takes four UTF-8 bytes but two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, whose upper
    // ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. In the last row 'A' leaves
    // one unit where the pair needs two, so the output ends after 'A' and the source stays at
    // offset 1. A cut-off character is exhausted rather than illegal, since more bytes could
    // complete it.
    const std::vector<Case> cases = {
        {"whole", u8({0x41, 0xF0, 0x9F, 0x98, 0x80}), 8, conversionOK, 5,
         std::u16string{0x41, 0xD83D, 0xDE00}},
        {"truncated", u8({0x41, 0xE4, 0xB8}), 8, sourceExhausted, 1, u"A"},
        {"ill-formed", u8({0x41, 0xC0, 0x80, 0x42}), 8, sourceIllegal, 1, u"A"},
        {"surrogate", u8({0xED, 0xA0, 0x80}), 8, sourceIllegal, 0, u""},
        {"no room", u8({0x41, 0x42}), 1, targetExhausted, 1, u"A"},
        {"no room for pair", u8({0x41, 0xF0, 0x9F, 0x98, 0x80}), 2, targetExhausted, 1, u"A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::u16string target(c.room, u'\0');
        const UTF8* source = c.source.data();
        UTF16* out = &target[0];
        EXPECT_EQ(c.result, ConvertUTF8toUTF16(source, c.source.data() + c.source.size(), out,
                                               &target[0] + target.size(), strictConversion));
        EXPECT_EQ(c.sourceUsed, static_cast<std::size_t>(source - c.source.data()));
        // The output pointer ends one past the last unit written, so only that stretch is compared
        // and no terminator is expected.
        EXPECT_EQ(c.written, std::u16string(&target[0], out));
    }
}

TEST(ConvertUTFTest, UTF16ToUTF8ResultsAndStopPositions)
{
    struct Case
    {
        const char* label;
        std::u16string source;
        std::size_t room;
        ConversionResult result;
        std::size_t sourceUsed;
        std::vector<UTF8> written;
    };
    // 0x7FF is the last two-byte character, 0xFFFF the last three-byte one, and DBFF DFFF is
    // U+10FFFF in four bytes, so the first row writes 1 + 2 + 3 + 4 = 10 bytes. A high surrogate
    // at the end is exhausted because its partner may still follow; one followed by a letter is
    // illegal. With room for 4, 'A' leaves 3 bytes where the pair needs 4.
    const std::vector<Case> cases = {
        {"whole", std::u16string{0x41, 0x7FF, 0xFFFF, 0xDBFF, 0xDFFF}, 16, conversionOK, 5,
         u8({0x41, 0xDF, 0xBF, 0xEF, 0xBF, 0xBF, 0xF4, 0x8F, 0xBF, 0xBF})},
        {"high at end", std::u16string{0x41, 0xD800}, 16, sourceExhausted, 1, u8({0x41})},
        {"high then letter", std::u16string{0xD800, 0x41}, 16, sourceIllegal, 0, {}},
        {"lone low", std::u16string{0x41, 0xDC00}, 16, sourceIllegal, 1, u8({0x41})},
        {"no room for pair", std::u16string{0x41, 0xD83D, 0xDE00}, 4, targetExhausted, 1, u8({0x41})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<UTF8> target(c.room);
        const UTF16* source = c.source.data();
        UTF8* out = target.data();
        EXPECT_EQ(c.result, ConvertUTF16toUTF8(source, c.source.data() + c.source.size(), out,
                                               target.data() + target.size(), strictConversion));
        EXPECT_EQ(c.sourceUsed, static_cast<std::size_t>(source - c.source.data()));
        EXPECT_EQ(c.written, std::vector<UTF8>(target.data(), out));
    }
}

TEST(ConvertUTFTest, LenientUTF16ReplacesLoneSurrogates)
{
    const std::u16string source{0xDC00, 0x41};
    std::vector<UTF8> target(8);
    const UTF16* in = source.data();
    UTF8* out = target.data();
    EXPECT_EQ(conversionOK, ConvertUTF16toUTF8(in, in + source.size(), out, target.data() + target.size(),
                                               lenientConversion));
    // Lenient mode does not stop at the unpaired 0xDC00: it writes U+FFFD, the bytes EF BF BD, and
    // goes on to the letter.
    EXPECT_EQ(u8({0xEF, 0xBF, 0xBD, 0x41}), std::vector<UTF8>(target.data(), out));
}

TEST(ConvertUTFTest, UTF8ToUTF32)
{
    const std::vector<UTF8> good = u8({0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80});
    // One UTF-32 unit holds a whole character, which takes at least one source byte, so as many
    // units as source bytes is room enough.
    std::vector<UTF32> target(good.size());
    const UTF8* in = good.data();
    UTF32* out = target.data();
    EXPECT_EQ(conversionOK,
              ConvertUTF8toUTF32(in, in + good.size(), out, target.data() + target.size(), strictConversion));
    EXPECT_EQ((std::vector<UTF32>{0x41, 0xE9, 0x1F600}), std::vector<UTF32>(target.data(), out));

    const std::vector<UTF8> surrogate = u8({0x41, 0xED, 0xA0, 0x80});
    in = surrogate.data();
    out = target.data();
    EXPECT_EQ(sourceIllegal, ConvertUTF8toUTF32(in, in + surrogate.size(), out, target.data() + target.size(),
                                                strictConversion));
    // ED A0 80 would encode the surrogate U+D800, so the source pointer stays on ED, behind the
    // converted letter.
    EXPECT_EQ(1, in - surrogate.data());

    in = good.data() + 3;
    out = target.data();
    // Passing the target pointer as its own end leaves room for no unit at all, so the four-byte
    // character at offset 3 is not consumed.
    EXPECT_EQ(targetExhausted, ConvertUTF8toUTF32(in, in + 4, out, out, strictConversion));
    EXPECT_EQ(good.data() + 3, in);
}

TEST(ConvertUTFTest, LegalStringStopsAtFirstBadSequence)
{
    struct Case
    {
        std::vector<UTF8> text;
        bool legal;
        std::size_t stop;
    };
    // The stop is a byte offset: two letters and C3 A9 make 4. The overlong C0 80 and the cut-off
    // E4 both stop at 2 with the same answer, so this check does not tell truncated text from
    // illegal text.
    const std::vector<Case> cases = {
        {u8({0x61, 0x62, 0xC3, 0xA9}), true, 4},
        {u8({0x61, 0x62, 0xC0, 0x80, 0x63}), false, 2},
        {u8({0x61, 0x62, 0xE4}), false, 2},
        {{}, true, 0},
    };
    for (const Case& c : cases) {
        const UTF8* p = c.text.data();
        EXPECT_EQ(c.legal, isLegalUTF8String(p, c.text.data() + c.text.size()));
        EXPECT_EQ(c.stop, static_cast<std::size_t>(p - c.text.data()));
    }
}

// A length is returned only when the bytes the lead calls for lie inside the range and are well
// formed; 0 means no character can be taken. What follows the first character does not matter: 61
// 80 gives 1 although 80 cannot start a character.
TEST(ConvertUTFTest, WellFormedCharacterLengthReadsOneCharacterWithinTheRange)
{
    struct Case
    {
        std::vector<UTF8> text;
        int length;
    };
    const std::vector<Case> cases = {
        {u8({0x61, 0x80}), 1},
        {u8({0xC3, 0xA9, 0x80}), 2},
        {u8({0xE6, 0xB1, 0x89}), 3},
        {u8({0xF0, 0x9F, 0x98, 0x80, 0x80}), 4},
        {u8({0x80, 0x61}), 0},
        {u8({0xC3}), 0},
        {u8({0xE6, 0xB1, 0xE6}), 0},
        {u8({0xC0, 0xAF}), 0},
        {u8({0xED, 0xA0, 0x80}), 0},
        {u8({0xF4, 0x90, 0x80, 0x80}), 0},
        {u8({0xF8, 0x88, 0x80, 0x80, 0x80}), 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.length, wellFormedUTF8Length(c.text.data(), c.text.data() + c.text.size()));
    }
    EXPECT_EQ(0, wellFormedUTF8Length(nullptr, nullptr));
}

// The count is in characters, and 0 stands for null, for an empty string and for ill-formed text
// alike, so a caller cannot tell these apart. Legal characters ahead of a bad sequence are not
// counted: a letter followed by F4 90 80 80 gives 0, not 1.
TEST(ConvertUTFTest, StringLength)
{
    EXPECT_EQ(0, getUTF8StringLength(nullptr));
    EXPECT_EQ(0, getUTF8StringLength(reinterpret_cast<const UTF8*>("")));
    EXPECT_EQ(3, getUTF8StringLength(reinterpret_cast<const UTF8*>("abc")));
    EXPECT_EQ(1, getUTF8StringLength(reinterpret_cast<const UTF8*>("\xF4\x8F\xBF\xBF")));
    EXPECT_EQ(0, getUTF8StringLength(reinterpret_cast<const UTF8*>("a\xF4\x90\x80\x80")));
    // The terminator cuts the sequence short: no read past it.
    EXPECT_EQ(0, getUTF8StringLength(reinterpret_cast<const UTF8*>("a\xF0\x9F")));
    EXPECT_EQ(0, getUTF8StringLength(reinterpret_cast<const UTF8*>("\xFC\x84")));
}

TEST(ConvertUTFTest, ConvertToWideByWidth)
{
    // A letter and U+1F600, five bytes in all: 5 units at width 1, 3 at width 2, 2 at width 4. No
    // width needs more units than there are source bytes, so the buffers below are sized from the
    // byte count.
    const std::string text("A\xF0\x9F\x98\x80", 5);

    std::vector<char> narrow(text.size() + 1, 0);
    char* result = narrow.data();
    const UTF8* error = nullptr;
    ASSERT_TRUE(ConvertUTF8toWide(1, text, result, error));
    EXPECT_EQ(narrow.data() + 5, result);
    EXPECT_EQ(text, std::string(narrow.data(), 5));

    std::vector<UTF16> wide16(text.size() + 1, 0);
    result = reinterpret_cast<char*>(wide16.data());
    ASSERT_TRUE(ConvertUTF8toWide(2, text, result, error));
    // The result pointer is a char pointer at any width, so the expected end is counted in units
    // and then cast: 3 units are 6 bytes.
    EXPECT_EQ(reinterpret_cast<char*>(wide16.data() + 3), result);
    EXPECT_EQ((std::vector<UTF16>{0x41, 0xD83D, 0xDE00}),
              std::vector<UTF16>(wide16.begin(), wide16.begin() + 3));

    std::vector<UTF32> wide32(text.size() + 1, 0);
    result = reinterpret_cast<char*>(wide32.data());
    ASSERT_TRUE(ConvertUTF8toWide(4, text, result, error));
    EXPECT_EQ(reinterpret_cast<char*>(wide32.data() + 2), result);
    EXPECT_EQ(0x1F600u, wide32[1]);
}

TEST(ConvertUTFTest, ConvertToWideReportsTheOffendingByte)
{
    const std::string bad("ab\xED\xA0\x80", 5);
    const UTF8* begin = reinterpret_cast<const UTF8*>(bad.data());
    for (unsigned width : {1u, 2u, 4u}) {
        // UTF32 elements give enough alignment and room for the three widths, so one buffer type
        // serves the whole loop.
        std::vector<UTF32> buffer(bad.size() + 1, 0);
        char* result = reinterpret_cast<char*>(buffer.data());
        const UTF8* error = nullptr;
        EXPECT_FALSE(ConvertUTF8toWide(width, bad, result, error)) << width;
        // The error pointer refers to the caller's own string, at the first byte of the bad
        // sequence: offset 2, after the two letters. Width 1 reports it as well, so text is
        // validated even where no conversion is needed.
        EXPECT_EQ(begin + 2, error) << width;
    }
    std::vector<UTF32> buffer(8, 0);
    char* result = reinterpret_cast<char*>(buffer.data());
    const UTF8* error = nullptr;
    // Width 3 matches no code unit type, so the call fails although the text is legal.
    EXPECT_FALSE(ConvertUTF8toWide(3, std::string("ok"), result, error));
}

// Null destinations are refused with an empty-message assertion, and nothing is written.
TEST(ConvertUTFTest, NullDestinationsAreRefused)
{
    lyra::test::FakeScriptLog log;
    lyra::ScriptEngineManager::getInstance()->setScriptEngine(new lyra::test::FakeScriptEngine(&log));

    const std::vector<UTF8> text = u8({0x41, 0x42});
    const UTF8* in = text.data();
    UTF16 room[4] = {};
    UTF16* out16 = nullptr;
    // The end pointer is a real one here: a null start has to be refused even when the end is set.
    EXPECT_EQ(targetExhausted, ConvertUTF8toUTF16(in, in + 2, out16, room + 4, strictConversion));
    EXPECT_EQ(nullptr, out16);
    EXPECT_EQ(text.data(), in);

    const std::u16string wide = u"AB";
    const UTF16* in16 = wide.data();
    UTF8* out8 = nullptr;
    EXPECT_EQ(targetExhausted, ConvertUTF16toUTF8(in16, in16 + 2, out8, nullptr, strictConversion));

    UTF32* out32 = nullptr;
    EXPECT_EQ(targetExhausted, ConvertUTF8toUTF32(in, in + 2, out32, nullptr, strictConversion));

    char* result = nullptr;
    const UTF8* error = nullptr;
    EXPECT_FALSE(ConvertUTF8toWide(2, std::string("AB"), result, error));
    EXPECT_EQ(nullptr, result);

    // An empty source needs no room at all.
    const UTF8* empty = nullptr;
    UTF16* noTarget = nullptr;
    // A null source with a null end is zero bytes, so the call succeeds and offers no assertion;
    // otherwise the log below would hold 5 entries, not 4.
    EXPECT_EQ(conversionOK, ConvertUTF8toUTF16(empty, nullptr, noTarget, nullptr, strictConversion));

    EXPECT_EQ((std::vector<std::string>(3, "ConvertUTF: refused a null target for a source that is not empty")),
              std::vector<std::string>(log.offeredAsserts.begin(), log.offeredAsserts.begin() + 3));
    ASSERT_EQ(4u, log.offeredAsserts.size());
    EXPECT_EQ("ConvertUTF8toWide: refused a null result buffer", log.offeredAsserts[3]);
    // The manager outlives this test, so it must not keep an engine that writes to the local log.
    lyra::ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

} // namespace
