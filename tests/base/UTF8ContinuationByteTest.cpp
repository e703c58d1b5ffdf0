// The byte after a lead byte must be a continuation byte (0x80-0xBF) for every lead,
// including the four leads (E0, ED, F0, F4) whose second byte has a narrower range of its
// own. Found by the utf fuzz target: "F4 1A 90 80" and "ED 1A 80" were taken for well-formed
// sequences and decoded into made-up code points.
#include "base/ConvertUTF.h"
#include "base/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

struct BrokenSequence
{
    std::string bytes;
};

const std::vector<BrokenSequence> kBrokenSecondByte = {
    {std::string("\xE0\x1A\x80", 3)},     {std::string("\xE1\x1A\x80", 3)},
    {std::string("\xED\x1A\x80", 3)},     {std::string("\xED\x00\x80", 3)},
    {std::string("\xED\x7F\xBF", 3)},     {std::string("\xF0\x1A\x80\x80", 4)},
    {std::string("\xF1\x7F\x80\x80", 4)}, {std::string("\xF4\x1A\x90\x80", 4)},
    {std::string("\xF4\x00\x80\x80", 4)}, {std::string("\xF4\x7F\xBF\xBF", 4)},
    {std::string("\xC2\x1A", 2)},
};

TEST(ConvertUTFTest, SecondByteMustContinueAfterEveryLead)
{
    for (const BrokenSequence& c : kBrokenSecondByte) {
        const auto* bytes = reinterpret_cast<const UTF8*>(c.bytes.data());
        const auto length = static_cast<int>(c.bytes.size());
        SCOPED_TRACE(testing::PrintToString(c.bytes));

        EXPECT_FALSE(isLegalUTF8(bytes, length));

        // In the middle of a string: refused where the sequence starts.
        const std::string text = "ok" + c.bytes + "z";
        const auto* begin = reinterpret_cast<const UTF8*>(text.data());
        const UTF8* pos = begin;
        EXPECT_FALSE(isLegalUTF8String(pos, begin + text.size()));
        EXPECT_EQ(2, pos - begin);

        std::u16string utf16 = u"kept";
        EXPECT_FALSE(lyra::StringUtils::UTF8ToUTF16(text, utf16));
        EXPECT_EQ(u"kept", utf16);
        EXPECT_EQ(0, lyra::StringUtils::getCharacterCountInUTF8String(text));

        std::vector<UTF32> utf32(text.size());
        const UTF8* source = begin;
        UTF32* target = utf32.data();
        EXPECT_EQ(sourceIllegal, ConvertUTF8toUTF32(source, begin + text.size(), target,
                                                    utf32.data() + utf32.size(), lenientConversion));
        EXPECT_EQ(2, source - begin);
    }
}

} // namespace
