// The bitmap font descriptor readers: text and binary forms of one font give the same
// tables, the count lines and unknown blocks are skipped, damaged files are read only as far
// as their whole records go, and the cache parses a file once.
#include "BitmapFontTestSupport.h"

#include "base/Configuration.h"
#include "base/Log.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>

namespace lyra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The log lines said while one is alive.
struct LoggedLines
{
    // In the order they were said, each without its line end, so tests can compare whole lines.
    std::vector<std::string> lines;
    LoggedLines()
    {
        // The sink captures this object's address, so the object must stay in place and outlive
        // every line logged through it.
        setLogSink([this](const char* line) {
            std::string text = line;
            if (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            lines.push_back(text);
        });
    }
    // Clears the sink and does not put back an earlier one, so two of these must not be alive at
    // once: the inner one's end would leave the outer one deaf.
    ~LoggedLines() { setLogSink(nullptr); }
    // A copy would clear the sink when it died, while the lines were still meant for the original.
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;
};

// Compares all fields exactly, floats included. The fixture values are whole numbers that a float
// holds without rounding, so no tolerance is needed.
bool sameDef(const BMFontDef& a, const BMFontDef& b)
{
    return a.charID == b.charID && a.rect.origin.x == b.rect.origin.x && a.rect.origin.y == b.rect.origin.y &&
           a.rect.size.width == b.rect.size.width && a.rect.size.height == b.rect.size.height &&
           a.xOffset == b.xOffset && a.yOffset == b.yOffset && a.xAdvance == b.xAdvance;
}

// Turns a fixture glyph into the definition a reader should make of it. In a braced glyph the
// order is id, x, y, width, height, x offset, y offset, advance, so {66, 8, 9, 10, 11, -12, -13,
// 14} is character 66 at (8, 9), sized 10 by 11.
BMFontDef defOf(const FixtureGlyph& g)
{
    BMFontDef def;
    def.charID = g.id;
    def.rect = Rect(static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.width),
                    static_cast<float>(g.height));
    def.xOffset = static_cast<short>(g.xOffset);
    def.yOffset = static_cast<short>(g.yOffset);
    def.xAdvance = static_cast<short>(g.xAdvance);
    return def;
}

// Adds one tool to the bitmap font fixture: a binary font that is sound except for a single chosen
// block, so a test can tell what damage to that block does to the others.
class BMFontConfigurationTest : public BitmapFontTest
{
protected:
    // The sample font's binary form with the block of the given type replaced by raw bytes
    // (type and size included), or dropped when the bytes are empty.
    Bytes binaryWithBlock(int type, const Bytes& replacement)
    {
        const FixtureFont font = sampleFixtureFont();
        // The header is three letters and a version byte, so the first block starts at offset 4.
        Bytes out = {'B', 'M', 'F', 3};
        Bytes pages(font.page.begin(), font.page.end());
        // The page name is ended by a zero byte, which counts as part of its block.
        pages.push_back(0);
        // The blocks are written in ascending type, so whatever replaces type 2 has the info block
        // before it and pages, characters and kernings behind it. Tests rely on that order to see
        // where reading stopped.
        const std::vector<std::pair<int, Bytes>> blocks = {{1, bmfontInfoBlock(font)},
                                                           {2, bmfontCommonBlock(font)},
                                                           {3, pages},
                                                           {4, bmfontCharsBlock(font.glyphs)},
                                                           {5, bmfontKerningBlock(font.kernings)}};
        for (const auto& block : blocks) {
            if (block.first == type) {
                // The replacement goes in untouched, so it can carry a false size; the other
                // blocks get their type and size from appendBlock.
                out.insert(out.end(), replacement.begin(), replacement.end());
            } else {
                appendBlock(out, block.first, block.second);
            }
        }
        return out;
    }
};

// Writes the sample font in both forms and puts each configuration through the same checks, so a
// difference between the two readers shows up under the name of the form that failed.
TEST_F(BMFontConfigurationTest, TextAndBinaryFormsGiveIdenticalTables)
{
    const FixtureFont font = sampleFixtureFont();
    writeSampleFont(font);
    BMFontConfiguration* text = BMFontConfiguration::create(textFile);
    BMFontConfiguration* binary = BMFontConfiguration::create(binaryFile);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(binary, nullptr);

    for (BMFontConfiguration* configuration : {text, binary}) {
        SCOPED_TRACE(configuration == text ? "text" : "binary");
        EXPECT_EQ(configuration->_commonHeight, 20);
        // Up 1, right 2, down 3, left 4.
        EXPECT_EQ(configuration->_padding.top, 1);
        EXPECT_EQ(configuration->_padding.right, 2);
        EXPECT_EQ(configuration->_padding.bottom, 3);
        EXPECT_EQ(configuration->_padding.left, 4);
        EXPECT_EQ(configuration->getAtlasName(), fonts + "/page.png");
        ASSERT_NE(configuration->getCharacterSet(), nullptr);
        // The last id, 0x1F600, does not fit in 16 bits, so a reader that cut ids short would fail
        // here.
        EXPECT_THAT(*configuration->getCharacterSet(), ElementsAre(32u, 65u, 86u, 97u, 20013u, 0x1F600u));
        const std::vector<BMFontDef> defs = definitions(configuration);
        // Sizes are compared first because the loop indexes both lists, pairing definitions with
        // glyphs by position.
        ASSERT_EQ(defs.size(), font.glyphs.size());
        for (size_t i = 0; i < defs.size(); ++i) {
            EXPECT_TRUE(sameDef(defs[i], defOf(font.glyphs[i]))) << "glyph " << font.glyphs[i].id;
        }
        // A kerning key holds the first id in its high 16 bits and the second in its low 16: 65
        // and 86 give 65 * 65536 + 86 = 4259926.
        EXPECT_THAT(kernings(configuration),
                    ElementsAre(std::make_pair(4259926, -2), std::make_pair((86 << 16) | 65, -1),
                                std::make_pair((97 << 16) | 86, 3)));
        EXPECT_EQ(configuration->kerningAmountForKey(4259926), -2);
        // A pair without a record has a kerning of 0, while a character without one, such as 66
        // below, gives null.
        EXPECT_EQ(configuration->kerningAmountForKey((65 << 16) | 65), 0);
        ASSERT_NE(configuration->findFontDef(20013), nullptr);
        EXPECT_EQ(configuration->findFontDef(20013)->xAdvance, 17);
        EXPECT_EQ(configuration->findFontDef(66), nullptr);
    }
    EXPECT_THAT(asserts(), IsEmpty());
}

// The line "chars count=2" begins with the same letters as a char line, and an unknown line stands
// between two char lines. Neither may add a character or stop the reading, so exactly 65 and 66
// are expected.
TEST_F(BMFontConfigurationTest, CountLinesAndUnknownLinesAreIgnored)
{
    const std::string path =
        writeText("counts.fnt", "info face=\"x\" padding=0,0,0,0\n"
                                "common lineHeight=12 base=10 scaleW=16 scaleH=16 pages=1\n"
                                "page id=0 file=\"p.png\"\n"
                                "chars count=2\n"
                                "char id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6 xadvance=7\n"
                                "something else=1\n"
                                "char id=66 x=8 y=9 width=10 height=11 xoffset=-12 yoffset=-13 xadvance=14\n"
                                "kernings count=1\n"
                                "kerning first=65 second=86 amount=-2\n");
    BMFontConfiguration* configuration = BMFontConfiguration::create(path);
    ASSERT_NE(configuration, nullptr);
    EXPECT_THAT(*configuration->getCharacterSet(), ElementsAre(65u, 66u));
    const std::vector<BMFontDef> defs = definitions(configuration);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_TRUE(sameDef(defs[1], defOf({66, 8, 9, 10, 11, -12, -13, 14})));
    EXPECT_THAT(kernings(configuration), ElementsAre(std::make_pair(4259926, -2)));
    EXPECT_EQ(configuration->_commonHeight, 12);
    EXPECT_THAT(asserts(), IsEmpty());
}

// Values that a line does not give are 0, and the line still counts: a char line with an id and x
// alone makes a definition, and a padding of two numbers fills top and right.
TEST_F(BMFontConfigurationTest, TextLinesLackingKeysKeepTheOtherValues)
{
    const std::string path = writeText("lacking.fnt", "info face=\"x\" padding=3,4\n"
                                                      "common lineHeight\n"
                                                      "page id=0\n"
                                                      "char id=70 x=3\n"
                                                      "char width=9\n"
                                                      "kerning first=65\n");
    BMFontConfiguration* configuration = BMFontConfiguration::create(path);
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->_padding.top, 3);
    EXPECT_EQ(configuration->_padding.right, 4);
    EXPECT_EQ(configuration->_padding.bottom, 0);
    EXPECT_EQ(configuration->_commonHeight, 0);
    EXPECT_EQ(configuration->getAtlasName(), "");
    const std::vector<BMFontDef> defs = definitions(configuration);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_TRUE(sameDef(defs[0], defOf({70, 3, 0, 0, 0, 0, 0, 0})));
    // Without its id the line defines character 0.
    EXPECT_TRUE(sameDef(defs[1], defOf({0, 0, 0, 9, 0, 0, 0, 0})));
    // Without second and amount both read as 0, so the key is 65 shifted up by 16 bits with
    // nothing in its low half.
    EXPECT_THAT(kernings(configuration), ElementsAre(std::make_pair(65 << 16, 0)));
    EXPECT_THAT(asserts(), IsEmpty());
}

// The keys also stand in an unusual order, so each must be found by its name and not by its place.
// Reading "id=" inside "pid=" would give character 9 instead of 7.
TEST_F(BMFontConfigurationTest, KeysMatchOnlyWholeNames)
{
    // "x=" must not be read out of "xoffset=", nor "id=" out of "pid=".
    const std::string path =
        writeText("names.fnt", "char pid=9 xoffset=4 id=7 yoffset=5 y=2 xadvance=6 x=1\n");
    BMFontConfiguration* configuration = BMFontConfiguration::create(path);
    ASSERT_NE(configuration, nullptr);
    const std::vector<BMFontDef> defs = definitions(configuration);
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_TRUE(sameDef(defs[0], defOf({7, 1, 2, 0, 0, 4, 5, 6})));
}

// Both records of a repeated id stay in the table, while the character set holds the id once. A
// lookup must return the later record, here an advance of 4 over 3 and a kerning of 9 over 1.
TEST_F(BMFontConfigurationTest, ALaterRecordOfAnIdIsFoundFirst)
{
    const std::string path = writeText("twice.fnt", "char id=65 x=1 xadvance=3\n"
                                                    "char id=65 x=2 xadvance=4\n"
                                                    "kerning first=65 second=65 amount=1\n"
                                                    "kerning first=65 second=65 amount=9\n");
    BMFontConfiguration* configuration = BMFontConfiguration::create(path);
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(definitions(configuration).size(), 2u);
    EXPECT_EQ(configuration->getCharacterSet()->size(), 1u);
    EXPECT_EQ(configuration->findFontDef(65)->xAdvance, 4);
    EXPECT_EQ(configuration->kerningAmountForKey((65 << 16) | 65), 9);

    // Still the later once the tables have grown and spread their buckets out again: the
    // duplicates come first, then enough other records for the tables to grow several times.
    for (int others : {300, 1000, 3000, 9000}) {
        SCOPED_TRACE(others);
        std::string text;
        // Round 0 writes the value 0 for ids 1 to 20 and round 1 writes 1 for the same ids, so
        // every lookup below must answer 1.
        for (int round = 0; round < 2; ++round) {
            for (int id = 1; id <= 20; ++id) {
                text += "char id=" + std::to_string(id) + " xadvance=" + std::to_string(round) + "\n";
                text += "kerning first=" + std::to_string(id) + " second=1 amount=" + std::to_string(round) +
                        "\n";
            }
        }
        // These ids start at 100 and their kernings use 2 as the second id, so they enlarge both
        // tables without touching the duplicated keys.
        for (int id = 100; id < 100 + others; ++id) {
            text += "char id=" + std::to_string(id) + "\nkerning first=" + std::to_string(id) + " second=2\n";
        }
        BMFontConfiguration* grown = BMFontConfiguration::create(writeText("grown.fnt", text));
        ASSERT_NE(grown, nullptr);
        for (int id = 1; id <= 20; ++id) {
            ASSERT_EQ(grown->findFontDef(static_cast<unsigned int>(id))->xAdvance, 1) << id;
            ASSERT_EQ(grown->kerningAmountForKey((id << 16) | 1), 1) << id;
        }
    }
}

// Three files that give no configuration: one absent, one empty, one starting with a zero byte.
// Each must fail quietly, with a log line and no assertion, and the failure must not be remembered
// once a good file takes its place.
TEST_F(BMFontConfigurationTest, MissingOrEmptyFilesFailAndAreNotCached)
{
    std::remove((fonts + "/missing.fnt").c_str()); // written by an earlier run's last step
    const std::string empty = writeText("empty.fnt", "");
    const std::string nul = writeBytes("nul.fnt", Bytes{0, 'c', 'h', 'a', 'r'});
    struct Case
    {
        std::string path;
        std::string line;
    };
    const std::vector<Case> cases = {
        // A missing file is only named in the log, as every missing file is.
        {fonts + "/missing.fnt", "file not found: " + fonts + "/missing.fnt"},
        {empty, "file not read: " + empty + " (the file is empty or cannot be read)"},
        // Bytes, but no text before the first NUL.
        {nul, "file not read: " + nul + " (no text before its first zero byte)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        clearAsserts();
        // A new collector for each case, so the lines of one file are not counted for the next.
        LoggedLines logged;
        EXPECT_EQ(BMFontConfiguration::create(c.path), nullptr);
        // The second call fails too but adds no line, which is why the list below has one element
        // for two attempts.
        EXPECT_EQ(FNTConfigLoadFile(c.path), nullptr);
        EXPECT_THAT(asserts(), IsEmpty());
        // Said once, however often the file is asked for.
        EXPECT_THAT(logged.lines, ElementsAre(c.line));
    }
    // Once the file is there it is read: nothing was cached for it.
    writeText("missing.fnt", "char id=1\n");
    ASSERT_NE(FNTConfigLoadFile(fonts + "/missing.fnt"), nullptr);
}

// The cache answers by path and does not notice that the file has changed; only purging makes it
// read again. The purge drops the cache's own reference and leaves configurations held elsewhere
// intact.
TEST_F(BMFontConfigurationTest, TheCacheParsesAFileOnceUntilPurged)
{
    writeSampleFont();
    BMFontConfiguration* first = FNTConfigLoadFile(textFile);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getReferenceCount(), 2u); // the pool's and the cache's
    // A changed file is not read again while the configuration is cached.
    writeText("text.fnt", "char id=1\n");
    // The file now defines a single character, but the cached configuration with the sample's six
    // is still handed out.
    EXPECT_EQ(FNTConfigLoadFile(textFile), first);
    EXPECT_EQ(first->getCharacterSet()->size(), 6u);

    // Held across the purge so that it can be read afterwards, and so that its address cannot be
    // reused: the comparison with the second configuration would otherwise prove nothing.
    first->retain();
    purgeCaches();
    // The holder's reference keeps it whole.
    EXPECT_EQ(first->getCharacterSet()->size(), 6u);
    BMFontConfiguration* second = FNTConfigLoadFile(textFile);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getCharacterSet()->size(), 1u);
    // Balances the retain above.
    first->release();
}

// Uses a characters block one byte short of a single record and puts an unknown block in front of
// everything, then checks that the blocks around them are still read.
TEST_F(BMFontConfigurationTest, BinaryBlockEdgeSizes)
{
    // Three kerning pairs in a block of 30 bytes; a chars block of 19 bytes holds nothing;
    // a block of a type the reader does not know is passed over.
    const FixtureFont font = sampleFixtureFont();
    Bytes chars19 = bmfontCharsBlock({font.glyphs[0]});
    // A character record takes 20 bytes, so 19 hold no whole one.
    chars19.resize(19);
    Bytes shortChars;
    appendBlock(shortChars, 4, chars19);
    Bytes withUnknown = binaryWithBlock(4, shortChars);
    Bytes unknown;
    appendBlock(unknown, 9, Bytes(7, 0xEE));
    // Offset 4 is just behind the header, so the reader must step over the unknown block by its
    // size before it can reach any block it knows.
    withUnknown.insert(withUnknown.begin() + 4, unknown.begin(), unknown.end());
    BMFontConfiguration* configuration = BMFontConfiguration::create(writeBytes("edges.fnt", withUnknown));
    ASSERT_NE(configuration, nullptr);
    EXPECT_THAT(*configuration->getCharacterSet(), IsEmpty());
    // With no record read the table is never begun and stays null, while the character set exists
    // and is empty.
    EXPECT_EQ(configuration->_fontDefDictionary, nullptr);
    // A kerning record takes 10 bytes, so the block of 30 gives exactly three pairs.
    EXPECT_EQ(kernings(configuration).size(), 3u);
    EXPECT_EQ(configuration->_commonHeight, 20);
    EXPECT_THAT(asserts(), IsEmpty());
}

// Cuts the same font at chosen offsets, then at every offset. A block counts only when all of its
// bytes are there: with one byte missing from the characters block all six glyphs are gone, not
// just the last.
TEST_F(BMFontConfigurationTest, TruncatedBinaryKeepsOnlyWholeBlocks)
{
    const FixtureFont font = sampleFixtureFont();
    const Bytes whole = bmfontBinary(font);
    // The 4 is the header, and the 5 is what precedes each block's content: one byte of type and
    // four of size.
    const size_t infoEnd = 4 + 5 + bmfontInfoBlock(font).size();
    const size_t commonEnd = infoEnd + 5 + bmfontCommonBlock(font).size();
    // The extra 1 is the zero byte that ends the page name.
    const size_t pagesEnd = commonEnd + 5 + font.page.size() + 1;
    // Each glyph takes 20 bytes, so the sample's six fill 120.
    const size_t charsEnd = pagesEnd + 5 + 20 * font.glyphs.size();
    struct Expect
    {
        // The number of bytes kept from the front of the file; the other fields are what may be
        // known after reading that much.
        size_t cut;
        int commonHeight;
        // Whether the page block was whole, so that the picture's name is known.
        bool atlas;
        size_t characters;
        size_t pairs;
    };
    // The cuts fall one byte before the end of a block, right at its end, or inside the five bytes
    // that head the next one. The cut at charsEnd + 5 + 29 leaves 29 of the 30 kerning bytes, so
    // all six characters are there but not one pair.
    const std::vector<Expect> table = {
        {infoEnd - 1, 0, false, 0, 0},       {commonEnd, 20, false, 0, 0},   {pagesEnd - 1, 20, false, 0, 0},
        {pagesEnd, 20, true, 0, 0},          {pagesEnd + 4, 20, true, 0, 0}, {charsEnd - 1, 20, true, 0, 0},
        {charsEnd + 5 + 29, 20, true, 6, 0}, {whole.size(), 20, true, 6, 3},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.cut);
        // Each cut gets a file name of its own, so no result can come from a file of another
        // length.
        const std::string name = "cut" + std::to_string(e.cut) + ".fnt";
        BMFontConfiguration* configuration =
            BMFontConfiguration::create(writeBytes(name, Bytes(whole.begin(), whole.begin() + e.cut)));
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(configuration->_commonHeight, e.commonHeight);
        EXPECT_EQ(configuration->getAtlasName(), e.atlas ? fonts + "/page.png" : "");
        EXPECT_EQ(configuration->getCharacterSet()->size(), e.characters);
        EXPECT_EQ(kernings(configuration).size(), e.pairs);
    }
    // A header cut short is refused; every longer cut reads without fault and defines nothing
    // the whole file does not.
    EXPECT_EQ(BMFontConfiguration::create(writeBytes("cut3.fnt", Bytes(whole.begin(), whole.begin() + 3))), nullptr);
    // Starts at 4, the shortest cut with a whole header. Here only the absence of wrong
    // definitions is asked for, since how many are read depends on the cut.
    for (size_t cut = 4; cut < whole.size(); ++cut) {
        BMFontConfiguration* configuration =
            BMFontConfiguration::create(writeBytes("cut.fnt", Bytes(whole.begin(), whole.begin() + cut)));
        ASSERT_NE(configuration, nullptr) << cut;
        for (const BMFontDef& def : definitions(configuration)) {
            EXPECT_TRUE(std::any_of(font.glyphs.begin(), font.glyphs.end(),
                                    [&](const FixtureGlyph& g) { return sameDef(def, defOf(g)); }));
        }
    }
}

// A size that cannot be true must end the reading, since there is no way to tell where the next
// block starts. What was read before it is kept, so the font still loads, with the padding of its
// info block.
TEST_F(BMFontConfigurationTest, ABlockRunningPastTheEndEndsReading)
{
    // The common block claims more bytes than the file holds: nothing after it is read.
    Bytes common;
    appendLE(common, 2, 1);
    // The size is 16 short of 2^31, so a reader that added even a small offset to it in a signed
    // 32-bit number would overflow instead of seeing that the block runs past the end.
    appendLE(common, 0x7FFFFFF0u, 4);
    const Bytes bytes = binaryWithBlock(2, common);
    BMFontConfiguration* configuration = BMFontConfiguration::create(writeBytes("runs-past.fnt", bytes));
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->_commonHeight, 0);
    EXPECT_EQ(configuration->_padding.left, 4); // the info block before it was read
    // The pages, characters and kernings are present behind the false block, yet none of them may
    // be reached.
    EXPECT_THAT(*configuration->getCharacterSet(), IsEmpty());
    EXPECT_EQ(configuration->getAtlasName(), "");
}

// The block holds the eight letters of the name and no zero byte. A reader looking for the zero
// alone would run on into the type and size of the characters block.
TEST_F(BMFontConfigurationTest, APageNameFillingItsBlockStaysInsideIt)
{
    // No terminator: the name ends with the block, not in the chars block behind it.
    const std::string name = "page.png";
    Bytes pages;
    appendBlock(pages, 3, Bytes(name.begin(), name.end()));
    BMFontConfiguration* configuration =
        BMFontConfiguration::create(writeBytes("long-name.fnt", binaryWithBlock(3, pages)));
    ASSERT_NE(configuration, nullptr);
    EXPECT_THAT(asserts(), IsEmpty());
    // The font is accepted and the flaw is noted in words on the configuration, without an
    // assertion.
    EXPECT_EQ(configuration->getLeftOut(), "the name of its picture is not ended by a zero byte; its block ends it");
    EXPECT_EQ(configuration->getAtlasName(), fonts + "/page.png");
    // All six characters show that reading went on at the right place behind the name.
    EXPECT_EQ(configuration->getCharacterSet()->size(), 6u);
}

// A font the reader refuses is said in a line naming it and why, and gives no configuration
// (none is cached: the next call reads the file again); no engine assertion is raised.
TEST_F(BMFontConfigurationTest, WrongVersionPageCountPageIdAndSizeRefuseTheFontWithALine)
{
    // The limit is that of the machine running the test, so the sizes and the expected messages
    // are worked out from it instead of being written down.
    const int maxSize = Configuration::getInstance()->getMaxTextureSize();
    ASSERT_GT(maxSize, 0);
    // One more than the limit has to fit the 16 bits a binary font has for a page's width or
    // height: 65535 + 1 would be stored as 0 and look small.
    ASSERT_LT(maxSize, 65535) << "a page this large could not be refused";

    FixtureFont twoPages = sampleFixtureFont();
    twoPages.pages = 2;
    FixtureFont large = sampleFixtureFont();
    large.scaleW = maxSize + 1;
    FixtureFont tall = sampleFixtureFont();
    tall.scaleH = maxSize + 1;
    FixtureFont atLimit = sampleFixtureFont();
    // Both sides are exactly at the limit, which must still be accepted; only a larger side is
    // refused.
    atLimit.scaleW = atLimit.scaleH = maxSize;

    struct Case
    {
        std::string name;
        Bytes bytes;
        // The reason expected in the log line; when it is empty the font must load.
        std::string why;
    };
    // Gives the text form as bytes, so text and binary cases share one table and one way of
    // writing files.
    auto text = [](const FixtureFont& f) {
        const std::string s = bmfontText(f);
        return Bytes(s.begin(), s.end());
    };
    auto textOf = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const std::string max = std::to_string(maxSize);
    const std::string over = std::to_string(maxSize + 1);
    // A refusal holds for both forms where both can express it. A sound page 0 does not excuse a
    // later page 1, and an id that is no number is quoted in the reason as it stands.
    const std::vector<Case> cases = {
        {"v2.fnt", bmfontBinary(sampleFixtureFont(), 2), "binary version 2; only version 3 is read"},
        {"pages.fnt", bmfontBinary(twoPages), "pages=2; only a font of one page is read"},
        {"pages.txt.fnt", text(twoPages), "pages=2; only a font of one page is read"},
        {"large.fnt", bmfontBinary(large), "its picture of " + over + " x " + std::to_string(large.scaleH) +
                                               " is larger than the largest texture, " + max},
        {"large.txt.fnt", text(large), "its picture of " + over + " x " + std::to_string(large.scaleH) +
                                           " is larger than the largest texture, " + max},
        {"tall.fnt", bmfontBinary(tall), "its picture of " + std::to_string(tall.scaleW) + " x " + over +
                                             " is larger than the largest texture, " + max},
        {"page1.fnt", textOf("page id=1 file=\"one.png\"\nchar id=65 xadvance=4\n"), "page id 1; only page 0 is read"},
        {"page1later.fnt", textOf("page id=0 file=\"zero.png\"\npage id=1 file=\"one.png\"\nchar id=65\n"),
         "page id 1; only page 0 is read"},
        {"pagex.fnt", textOf("page id=x file=\"x.png\"\nchar id=65\n"), "page id x; only page 0 is read"},
        {"limit.fnt", bmfontBinary(atLimit), ""},
        {"limit.txt.fnt", text(atLimit), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAsserts();
        const std::string path = writeBytes(c.name, c.bytes);
        // Two rounds on the same path: the first refusal is logged, and the second gives null
        // again but says nothing new.
        for (int round = 0; round < 2; ++round) {
            // Made anew in each round, so the second round's list shows only what that round said.
            LoggedLines logged;
            BMFontConfiguration* configuration = FNTConfigLoadFile(path);
            EXPECT_THAT(asserts(), IsEmpty());
            if (!c.why.empty()) {
                EXPECT_EQ(configuration, nullptr);
                if (round == 0) {
                    EXPECT_THAT(logged.lines, ElementsAre("file not read: " + path + " (" + c.why + ")"));
                } else {
                    EXPECT_THAT(logged.lines, IsEmpty());
                }
                continue;
            }
            ASSERT_NE(configuration, nullptr);
            // An accepted font leaves no line in either round.
            EXPECT_THAT(logged.lines, IsEmpty());
            EXPECT_EQ(configuration->getCharacterSet()->size(), 6u);
            EXPECT_EQ(kernings(configuration).size(), 3u);
            EXPECT_EQ(configuration->getAtlasName(), fonts + "/page.png");
        }
    }
}

// Checks the page name alone in several spellings, then rewrites the whole sample font in the
// older style and compares it with the usual form field by field.
TEST_F(BMFontConfigurationTest, UnquotedPageNamesAndCrlfLineEndsOfOlderFiles)
{
    struct Case
    {
        const char* text;
        const char* atlas;
    };
    // Older files of the bitmap-font tool write the page name without quotes, and with
    // CRLF line ends; an unquoted name runs up to the next space.
    const std::vector<Case> cases = {
        {"page id=0 file=arial-15_00.png\r\n", "arial-15_00.png"},
        {"page id=0 file=arial-15_00.png\n", "arial-15_00.png"},
        {"page id=0 file=arial-15_00.png", "arial-15_00.png"},
        {"page id=0 file=a.png extra=1\r\n", "a.png"},
        {"page id=0 file=\"with space.png\"\r\n", "with space.png"},
        {"page id=0 file=\"quoted.png\"\n", "quoted.png"},
        {"page id=0 file=\r\n", ""},
        {"page id=0\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BMFontConfiguration* configuration = BMFontConfiguration::create(writeText("pages.fnt", c.text));
        ASSERT_NE(configuration, nullptr);
        // Where no name is expected the result must be an empty string and not the bare directory
        // of the fonts.
        EXPECT_EQ(configuration->getAtlasName(), *c.atlas ? fonts + "/" + c.atlas : std::string());
        // Every case rewrites the same file name, so nothing kept from one case may be left for
        // the next.
        purgeCaches();
    }

    // The whole sample font written that way reads as the quoted LF form does.
    const FixtureFont font = sampleFixtureFont();
    writeSampleFont(font);
    std::string older;
    // Copies the text form letter by letter, dropping the quotes and putting a carriage return
    // before each line feed. The page name survives without quotes because it has no space in it.
    for (char ch : bmfontText(font)) {
        if (ch == '"') {
            continue;
        }
        if (ch == '\n') {
            older += '\r';
        }
        older += ch;
    }
    // (The face name loses its quotes too; nothing reads it.)
    BMFontConfiguration* crlf = BMFontConfiguration::create(writeText("older.fnt", older));
    BMFontConfiguration* text = BMFontConfiguration::create(textFile);
    ASSERT_NE(crlf, nullptr);
    ASSERT_NE(text, nullptr);
    // If the carriage return were taken as part of the unquoted name, it would show at the end of
    // this path.
    EXPECT_EQ(crlf->getAtlasName(), fonts + "/page.png");
    EXPECT_EQ(crlf->getAtlasName(), text->getAtlasName());
    const std::vector<BMFontDef> a = definitions(crlf);
    const std::vector<BMFontDef> b = definitions(text);
    // The sizes must agree before the loop may index both lists.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(sameDef(a[i], b[i])) << i;
    }
    EXPECT_EQ(kernings(crlf), kernings(text));
    EXPECT_EQ(crlf->_commonHeight, text->_commonHeight);
    EXPECT_EQ(crlf->_padding.left, text->_padding.left);
}

// The page name is joined to the directory of the descriptor, not to the fonts directory above it,
// and both forms must do so alike.
TEST_F(BMFontConfigurationTest, TheAtlasNameIsRelativeToTheDescriptor)
{
    // The result is not checked, as the directory may already be there from an earlier run.
    mkdir((fonts + "/sub").c_str(), 0755);
    FixtureFont font = sampleFixtureFont();
    font.page = "../page.png";
    const std::string text = writeText("sub/rel.fnt", bmfontText(font));
    const std::string binary = writeBytes("sub/rel-bin.fnt", bmfontBinary(font));
    // The two parts are joined as text, and the ".." is left in the path, not resolved.
    EXPECT_EQ(BMFontConfiguration::create(text)->getAtlasName(), fonts + "/sub/../page.png");
    EXPECT_EQ(BMFontConfiguration::create(binary)->getAtlasName(), fonts + "/sub/../page.png");
}

// Numbers outside a field's range are not refused or clamped but keep their low bits, as a
// conversion to the field's type does. The rectangle is made of floats, so fractions and exponents
// are read in full there.
TEST_F(BMFontConfigurationTest, LargeAndNegativeNumbersWrapAsTheirFieldTypes)
{
    const std::string path =
        writeText("wrap.fnt", "char id=-1 x=1.5 y=-2.25 width=3e2 height=4 xoffset=70000 yoffset=-32769 "
                              "xadvance=65535\n"
                              "kerning first=131073 second=-1 amount=-5\n");
    BMFontConfiguration* configuration = BMFontConfiguration::create(path);
    ASSERT_NE(configuration, nullptr);
    const std::vector<BMFontDef> defs = definitions(configuration);
    ASSERT_EQ(defs.size(), 1u);
    // The id is unsigned, so -1 becomes the largest 32-bit value.
    EXPECT_EQ(defs[0].charID, 0xFFFFFFFFu);
    EXPECT_EQ(defs[0].rect.origin.x, 1.5f);
    EXPECT_EQ(defs[0].rect.origin.y, -2.25f);
    EXPECT_EQ(defs[0].rect.size.width, 300.0f);
    // Offsets and the advance have 16 signed bits: 70000 becomes 4464, -32769 wraps round to
    // 32767, and 65535 is -1.
    EXPECT_EQ(defs[0].xOffset, 70000 - 65536);
    EXPECT_EQ(defs[0].yOffset, 32767);
    EXPECT_EQ(defs[0].xAdvance, -1);
    // The first id keeps its low 16 bits in the key's high half.
    EXPECT_THAT(kernings(configuration), ElementsAre(std::make_pair((1 << 16) | 0xFFFF, -5)));
}

} // namespace
} // namespace lyra::test
