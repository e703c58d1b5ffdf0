// TrueType label layout: letter records and quads, line breaks and the fixed box, wrapping at
// a maximum width (words, breaking without spaces, CJK), horizontal alignment, clip margins,
// missing glyphs, per-letter sprites, distance-field scaling and the re-layout after an atlas
// purge. Expected numbers come from the atlas's own letter records, so they hold for any
// version of the fonts.
#include <gtest/gtest.h>

#include "LabelTestSupport.h"

#include "2d/text/FontAtlas.h"
#include "2d/sprites/Sprite.h"
#include "base/StringUtils.h"
#include "renderer/TextureAtlas.h"

#include <cmath>

namespace lyra::test {
namespace {

// Checks how TrueType labels break, align and trim their text, and how letter sprites and atlases
// live through changes. The helpers read the label's own atlas and records, and the tests rebuild
// the expected positions from those metrics with the layout's rounding to whole pixels. A glyph's
// metrics can be looked up once the text has been laid out, so tests call getContentSize first and
// again after each change. Later tests draw frames, release sprites or purge the atlas to see that
// the label recovers.
class LabelLayoutTest : public LabelTest
{
protected:
    void TearDown() override
    {
        LabelTest::TearDown();
    }

    // The character must already be in the atlas, so the label's text has to contain it. If it
    // does not, the test is marked as failed and the definition comes back without metrics, so the
    // numbers that follow mean nothing.
    static FontLetterDefinition letter(Label* label, char16_t c)
    {
        FontLetterDefinition def;
        EXPECT_TRUE(label->getFontAtlas()->getLetterDefinitionForChar(c, def)) << "letter " << int(c);
        return def;
    }

    // The text as laid out, with the breaks that wrapping put in. It can differ from getString,
    // which returns what was given.
    static std::string current(Label* label)
    {
        std::string utf8;
        StringUtils::UTF16ToUTF8(label->getCurrentUTF16String(), utf8);
        return utf8;
    }

    // Counts the label's own atlas only. Glyphs on later pages sit in child batches and must be
    // added separately, as the purge test does. Without an atlas, as with a system font, the count
    // is 0.
    static ssize_t quads(Label* label)
    {
        return label->getTextureAtlas() ? label->getTextureAtlas()->getTotalQuads() : 0;
    }

    // Pen advance of a run of letters laid out on one line, pixels (no kerning).
    static int advanceOf(Label* label, const std::u16string& text)
    {
        // Sums whole advances, so a trailing space counts with its full width. The sum is the
        // pen's position after the run, not the right edge of its last letter.
        int pen = 0;
        for (char16_t c : text) {
            pen += letter(label, c).xAdvance;
        }
        return pen;
    }
};

TEST_F(LabelLayoutTest, LineBreakIsAPlaceholderWithoutAQuad)
{
    Label* label = Label::createWithTTF("ab\ncd", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::TTF);
    label->getContentSize();
    EXPECT_EQ(label->getStringNumLines(), 2);
    EXPECT_EQ(label->getLettersShown(), 5);
    EXPECT_EQ(quads(label), 4);
    const auto& info = label->getLettersInfo();
    // Record 2 is the line break. It keeps the records aligned with the string's indexes, which
    // the loop below relies on.
    EXPECT_FALSE(info[2].def.validDefinition);
    for (int i : {0, 1, 3, 4}) {
        EXPECT_TRUE(info[i].def.validDefinition) << i;
        EXPECT_EQ(info[i].def.letterCharUTF16, label->getCurrentUTF16String()[i]);
    }

    const float lineHeight = label->getLineHeight();
    ASSERT_GT(lineHeight, 0.0f);
    const FontLetterDefinition a = letter(label, u'a');
    const FontLetterDefinition b = letter(label, u'b');
    const FontLetterDefinition c = letter(label, u'c');
    // The layout works in whole pixels, so the expected values are cut down in the same places.
    // With a line height of 23.5 the top is 47 and the second line starts at 23.5, cut to 23.
    const int top = static_cast<int>(lineHeight * 2);
    // Cell corners: pen position plus offsets, the second line one line height lower.
    EXPECT_FLOAT_EQ(info[0].position.x, static_cast<float>(static_cast<int>(a.offsetX)));
    EXPECT_FLOAT_EQ(info[0].position.y, static_cast<float>(top - static_cast<int>(a.offsetY)));
    // The pair's kerning is not part of the letter definitions, hence a tolerance of 2 pixels here
    // and exact values for the letters that start a line.
    EXPECT_NEAR(info[1].position.x, a.xAdvance + static_cast<int>(b.offsetX), 2.0f) << "kerning is small";
    EXPECT_FLOAT_EQ(info[3].position.x, static_cast<float>(static_cast<int>(c.offsetX)));
    EXPECT_FLOAT_EQ(info[3].position.y,
                    static_cast<float>(static_cast<int>(top - lineHeight) - static_cast<int>(c.offsetY)));
    EXPECT_FLOAT_EQ(label->getContentSize().height, static_cast<float>(top));
}

TEST_F(LabelLayoutTest, ABoxOneLineHighKeepsTheFirstLineOnly)
{
    Label* probe = Label::createWithTTF("a", dejaVuPath(), 20);
    ASSERT_NE(probe, nullptr);
    // Rounded up, so the box is not a fraction lower than the line it must hold; rounded down,
    // even the first line might not fit.
    const unsigned int lineHeight = static_cast<unsigned int>(std::ceil(probe->getLineHeight()));

    // A width of 0 means no fixed width. The height alone limits the text, and b is dropped
    // because a second line has no room.
    Label* label = Label::createWithTTF("a\nb", dejaVuPath(), 20, Size(0, static_cast<float>(lineHeight)));
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    EXPECT_EQ(label->getLettersShown(), 2) << "the letter and the placeholder";
    EXPECT_EQ(quads(label), 1);
    EXPECT_FLOAT_EQ(label->getContentSize().height, static_cast<float>(lineHeight));
}

TEST_F(LabelLayoutTest, VerticalAlignmentPlacesTheTextInItsBox)
{
    struct Case
    {
        TextVAlignment alignment;
        const char* name;
    };
    const Case cases[] = {{TextVAlignment::TOP, "top"}, {TextVAlignment::CENTER, "center"},
                          {TextVAlignment::BOTTOM, "bottom"}};
    for (const Case& c : cases) {
        Label* label = Label::createWithTTF("x", dejaVuPath(), 20, Size(0, 100), TextHAlignment::LEFT, c.alignment);
        ASSERT_NE(label, nullptr) << c.name;
        label->getContentSize();
        const float lineHeight = label->getLineHeight();
        const int total = static_cast<int>(lineHeight);
        int penY = 0;
        switch (c.alignment) {
        case TextVAlignment::TOP:
            penY = 100;
            break;
        case TextVAlignment::CENTER:
            // Half of the box and the text together puts equal space above and below: with a line
            // of 24 the pen starts at 62 and the text ends at 38, leaving 38 on both sides.
            penY = static_cast<int>((100 + total) * 0.5f);
            break;
        case TextVAlignment::BOTTOM:
            penY = total;
            break;
        }
        const FontLetterDefinition x = letter(label, u'x');
        // The pen is at the top of the line and the letter hangs below it by its own offset.
        EXPECT_FLOAT_EQ(label->getLettersInfo()[0].position.y, static_cast<float>(penY - static_cast<int>(x.offsetY)))
            << c.name;
        EXPECT_FLOAT_EQ(label->getContentSize().height, 100.0f) << c.name;
    }
}

TEST_F(LabelLayoutTest, WordsWrapAtTheMaximumWidthAndTheSpaceIsTrimmed)
{
    Label* label = Label::createWithTTF("hello world", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    const float fullWidth = label->getContentSize().width;
    const int helloWidth = advanceOf(label, u"hello ");

    // Five pixels less than the text needs, so the last letter cannot fit and "world" has to move
    // as a word.
    label->setMaxLineWidth(static_cast<unsigned int>(fullWidth) - 5);
    label->getContentSize();
    EXPECT_EQ(current(label), "hello\nworld");
    EXPECT_EQ(label->getStringNumLines(), 2);
    // The break takes the place of the space, so ten letters remain and w is record 6.
    EXPECT_EQ(quads(label), 10);
    EXPECT_LT(label->getContentSize().width, static_cast<float>(helloWidth + 5));
    // "world" starts the second line.
    EXPECT_LT(label->getLettersInfo()[6].position.x, 3.0f);
    EXPECT_EQ(label->getString(), "hello world") << "the given text is kept";
}

TEST_F(LabelLayoutTest, ALongWordStaysWholeUnlessBreakingWithoutSpaces)
{
    Label* label = Label::createWithTTF("abcdefghij", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    label->setMaxLineWidth(40);
    label->getContentSize();
    // The word is wider than 40, but with no space before it there is nowhere to break, so it
    // overflows instead of being cut.
    EXPECT_EQ(current(label), "abcdefghij");
    EXPECT_EQ(label->getStringNumLines(), 1);

    label->setLineBreakWithoutSpace(true);
    label->getContentSize();
    // Cut before each letter whose right edge crosses 40 pixels from its line's start.
    const std::u16string text = u"abcdefghij";
    std::string expected;
    float lineStart = 0.0f;
    float pen = 0.0f;
    bool first = true;
    for (char16_t c : text) {
        const FontLetterDefinition def = letter(label, c);
        const float left = pen + static_cast<int>(def.offsetX);
        // Widths are measured from the line's first ink, not from the pen. With an advance of 12,
        // an offset of 1 and a width of 10, the third letter ends at 35 − 1 = 34 and stays; the
        // fourth ends at 47 − 1 = 46 and starts a new line. The first letter is exempt, since a
        // break before it would leave an empty line.
        if (!first && left + def.width - lineStart > 40.0f) {
            expected += '\n';
            // A new line restarts the pen at 0, so its first ink is at the letter's offset alone.
            lineStart = static_cast<float>(static_cast<int>(def.offsetX));
            pen = 0.0f;
        }
        if (first) {
            lineStart = left;
            first = false;
        }
        expected += static_cast<char>(c);
        pen += def.xAdvance;
    }
    EXPECT_EQ(current(label), expected);
    EXPECT_GE(label->getStringNumLines(), 3);
    // The content width counts from the line's origin, while the limit counts from the first ink.
    // The 2 pixels cover that letter's offset.
    EXPECT_LE(label->getContentSize().width, 40.0f + 2.0f);
}

TEST_F(LabelLayoutTest, ALetterWiderThanTheLineStaysOnItsLine)
{
    Label* label = Label::createWithTTF("WWW", dejaVuPath(), 30);
    ASSERT_NE(label, nullptr);
    label->setLineBreakWithoutSpace(true);
    // No letter fits in 3 pixels. A line still has to take at least one, otherwise the text would
    // wrap for ever without advancing.
    label->setMaxLineWidth(3);
    label->getContentSize();
    EXPECT_EQ(current(label), "W\nW\nW");
    EXPECT_EQ(quads(label), 3);

    Label* cjk = Label::createWithTTF("中文", wqyPath(), 30);
    ASSERT_NE(cjk, nullptr);
    // Chinese needs no setting for this: the same narrow limit breaks it between characters by
    // default.
    cjk->setMaxLineWidth(3);
    cjk->getContentSize();
    EXPECT_EQ(current(cjk), "中\n文");
}

TEST_F(LabelLayoutTest, ChineseBreaksBetweenAnyTwoCharacters)
{
    Label* label = Label::createWithTTF("中文字符测试", wqyPath(), 20);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    const FontLetterDefinition zhong = letter(label, u'中');
    // Room for three characters and a bit.
    const int three = zhong.xAdvance * 3 + 2;
    label->setMaxLineWidth(static_cast<unsigned int>(three));
    label->getContentSize();
    EXPECT_EQ(current(label), "中文字\n符测试");
    EXPECT_EQ(label->getStringNumLines(), 2);
    // Unlike the break at a space, this one is inserted between characters, so nothing is lost and
    // all six are drawn.
    EXPECT_EQ(quads(label), 6);
}

TEST_F(LabelLayoutTest, LatinAfterChineseStartsANewWord)
{
    Label* label = Label::createWithTTF("中文abc", wqyPath(), 20);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    const int chinese = advanceOf(label, u"中文");
    const int ab = advanceOf(label, u"ab");
    // "中文ab" fits, "c" does not: the Latin word moves whole to the next line, leaving the
    // Chinese behind (as one word with them it would have stayed whole on the line).
    label->setMaxLineWidth(static_cast<unsigned int>(chinese + ab + 1));
    label->getContentSize();
    EXPECT_EQ(current(label), "中文\nabc");
    EXPECT_EQ(quads(label), 5);
}

TEST_F(LabelLayoutTest, CentreAndRightAlignmentShiftEachLine)
{
    const char* text = "1234567890\n123456";
    Label* left = Label::createWithTTF(text, dejaVuPath(), 20);
    ASSERT_NE(left, nullptr);
    left->getContentSize();
    // A copy, unlike the references used elsewhere, so the left-aligned positions stay fixed as
    // the base for all comparisons.
    const auto leftInfo = left->getLettersInfo();
    const float width = left->getContentSize().width;
    // The last letters of the two lines: ten digits are records 0 to 9, the break is 10 and the
    // six digits are 11 to 16.
    const auto& last1 = leftInfo[9];
    const auto& last2 = leftInfo[16];

    struct Case
    {
        TextHAlignment alignment;
        float shift1;
        float shift2;
    };
    // A line's right edge decides its shift. If the label is 130 wide and the second line ends at
    // 78, centring moves it by 65 − 39 = 26 and right alignment by 130 − 78 = 52.
    const Case cases[] = {
        {TextHAlignment::CENTER, width * 0.5f - (last1.position.x + last1.contentSize.width) * 0.5f,
         width * 0.5f - (last2.position.x + last2.contentSize.width) * 0.5f},
        {TextHAlignment::RIGHT, width - (last1.position.x + last1.contentSize.width),
         width - (last2.position.x + last2.contentSize.width)},
    };
    for (const Case& c : cases) {
        Label* label = Label::createWithTTF(text, dejaVuPath(), 20, Size::ZERO, c.alignment);
        ASSERT_NE(label, nullptr);
        label->getContentSize();
        const auto& info = label->getLettersInfo();
        for (int i = 0; i < 10; ++i) {
            EXPECT_FLOAT_EQ(info[i].position.x, leftInfo[i].position.x + c.shift1) << i;
        }
        for (int i = 11; i < 17; ++i) {
            EXPECT_FLOAT_EQ(info[i].position.x, leftInfo[i].position.x + c.shift2) << i;
        }
        // Digits share one advance: the shorter line moves by half (centre) or all of the difference.
        const float difference = static_cast<float>(letter(label, u'1').xAdvance * 4);
        EXPECT_NEAR(c.shift2 - c.shift1, c.alignment == TextHAlignment::CENTER ? difference / 2 : difference, 1.0f);
    }
}

TEST_F(LabelLayoutTest, AFixedWidthWidensTheLabelAndAlignsEvenOneLine)
{
    Label* label = Label::createWithTTF("ab", dejaVuPath(), 20, Size(200, 0), TextHAlignment::RIGHT);
    ASSERT_NE(label, nullptr);
    // Asking for the width also lays the text out, so the record read next is current. The box is
    // wider than the text, and the label takes the box's width.
    EXPECT_FLOAT_EQ(label->getContentSize().width, 200.0f);
    const auto& b = label->getLettersInfo()[1];
    EXPECT_FLOAT_EQ(b.position.x + b.contentSize.width, 200.0f);
}

TEST_F(LabelLayoutTest, MissingGlyphIsWarnedAndLeavesNoQuad)
{
    // DejaVu Sans has no Chinese.
    Label* label = Label::createWithTTF("a中b\n中", dejaVuPath(), 20, Size::ZERO, TextHAlignment::CENTER);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    EXPECT_EQ(quads(label), 2);
    EXPECT_FALSE(label->getLettersInfo()[1].def.validDefinition);
    // A letter without a quad has no sprite to give, even though its index lies within the text.
    EXPECT_EQ(label->getLetter(1), nullptr);
    EXPECT_NE(label->getLetter(0), nullptr);
    // The pen did not move over the missing letter.
    const FontLetterDefinition a = letter(label, u'a');
    const FontLetterDefinition b = letter(label, u'b');
    // Both letters are on one line, so the centring shift cancels out of the difference. What
    // remains is one advance and the two offsets, with 2 pixels for kerning.
    EXPECT_NEAR(label->getLettersInfo()[2].position.x - label->getLettersInfo()[0].position.x,
                a.xAdvance + static_cast<int>(b.offsetX) - static_cast<int>(a.offsetX), 2.0f);
}

TEST_F(LabelLayoutTest, LineEndingInAMissingGlyphLeavesLaterLinesAligned)
{
    // Line 0 ends in a glyph the font lacks and stays where it is; line 1 is still centred.
    Label* left = Label::createWithTTF("abcdef中\n12", dejaVuPath(), 20);
    Label* centred = Label::createWithTTF("abcdef中\n12", dejaVuPath(), 20, Size::ZERO, TextHAlignment::CENTER);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(centred, nullptr);
    left->getContentSize();
    centred->getContentSize();
    const auto& l = left->getLettersInfo();
    const auto& c = centred->getLettersInfo();
    EXPECT_FLOAT_EQ(c[0].position.x, l[0].position.x);
    const float width = centred->getContentSize().width;
    const float shift = width * 0.5f - (l[9].position.x + l[9].contentSize.width) * 0.5f;
    // Makes sure the line has somewhere to go; with a shift near zero, a line left uncentred would
    // pass as well.
    EXPECT_GT(shift, 10.0f);
    EXPECT_FLOAT_EQ(c[8].position.x, l[8].position.x + shift);
    EXPECT_FLOAT_EQ(c[9].position.x, l[9].position.x + shift);
}

TEST_F(LabelLayoutTest, ClipMarginTrimsAboveAndBelowTheInk)
{
    Label* plain = Label::createWithTTF("ag", dejaVuPath(), 30);
    Label* clipped = Label::createWithTTF("ag", dejaVuPath(), 30);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(clipped, nullptr);
    clipped->setClipMarginEnabled(true);
    EXPECT_TRUE(clipped->isClipMarginEnabled());
    // Changing the flag alone does not lay the text out again.
    clipped->setString("ga");
    const float plainHeight = plain->getContentSize().height;
    const float clippedHeight = clipped->getContentSize().height;
    EXPECT_LT(clippedHeight, plainHeight);

    const FontLetterDefinition a = letter(clipped, u'a');
    const FontLetterDefinition g = letter(clipped, u'g');
    // The smallest gap above and below over all letters is what can be cut without touching ink; a
    // larger cut would clip the letter that reaches furthest.
    const int clipTop = static_cast<int>(std::min(a.offsetY, g.offsetY));
    const int clipBottom = std::min(a.clipBottom, g.clipBottom);
    // With a plain height of 35, a top gap of 12 and a bottom gap of 1, the label becomes 22 high.
    // If g has the top gap of 12, its corner is at 35 − 12 − 1 = 22, level with the new top edge.
    EXPECT_FLOAT_EQ(clippedHeight, plainHeight - (clipTop + clipBottom));
    EXPECT_FLOAT_EQ(clipped->getLettersInfo()[0].position.y,
                    static_cast<float>(static_cast<int>(plainHeight) - static_cast<int>(g.offsetY) - clipBottom));

    // A box lower than the margins trimmed leaves no height rather than a negative one.
    clipped->setDimensions(0, 3);
    EXPECT_FLOAT_EQ(clipped->getContentSize().height, 0.0f);
}

TEST_F(LabelLayoutTest, LetterSpritesAreMadeOnceAndFollowTheLayout)
{
    Label* label = Label::createWithTTF("Hi!", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    Sprite* h = label->getLetter(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(label->getLetter(0), h);
    EXPECT_EQ(h->getParent(), label);
    // The tag is the letter's index, tying the sprite to its record.
    EXPECT_EQ(h->getTag(), 0);
    EXPECT_EQ(h->getBatchNode(), label);
    const auto& info = label->getLettersInfo()[0];
    // A record gives the top left corner, while the sprite is placed by its centre.
    EXPECT_EQ(h->getPosition(),
              Vec2(info.position.x + info.contentSize.width / 2, info.position.y - info.contentSize.height / 2));
    // An index equal to the length or below zero gives null rather than reading outside the
    // records.
    EXPECT_EQ(label->getLetter(3), nullptr);
    EXPECT_EQ(label->getLetter(-1), nullptr);
    EXPECT_EQ(quads(label), 3) << "a letter sprite uses its letter's quad";

    Sprite* bang = label->getLetter(2);
    ASSERT_NE(bang, nullptr);
    // The text shrinks from three letters to two. Sprite 0 still has a letter and is kept, the
    // same object as before; sprite 2 has none and is taken out at the next layout.
    label->setString("Ho");
    label->getContentSize();
    EXPECT_EQ(bang->getParent(), nullptr) << "a letter past the text goes";
    EXPECT_EQ(h->getParent(), label);
    EXPECT_EQ(label->getLetter(0), h);

    // Moving the sprite moves its letter's quad.
    scene->addChild(label);
    label->setPosition(Vec2(100, 60));
    drawFrame();
    // Copied by value, because the next frame writes the moved letter into the same array.
    const V3F_C4B_T2F_Quad before = label->getTextureAtlas()->getQuads()[0];
    // The new position reaches the quad when the frame is drawn, so both readings come after a
    // drawFrame.
    h->setPosition(h->getPosition() + Vec2(10, 0));
    drawFrame();
    const V3F_C4B_T2F_Quad after = label->getTextureAtlas()->getQuads()[0];
    EXPECT_FLOAT_EQ(after.bl.vertices.x - before.bl.vertices.x, 10.0f);
}

TEST_F(LabelLayoutTest, ReleasedLetterSpriteMayCallBackIntoTheLabel)
{
    Label* label = Label::createWithTTF("abc", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    Sprite* c = label->getLetter(2);
    ASSERT_NE(c, nullptr);
    // The callback has to run during the layout, so the label must hold the last reference to the
    // sprite. A turn of the main loop lets autoreleased references go first.
    director->mainLoop();
    int calls = 0;
    Size seen;
    // The callback captures locals by reference, so the probe must be gone before the test
    // returns. It asks the label for its size and a letter while the label is still dropping one,
    // the case under test.
    auto* probe = new ReentrantRef([&] {
        ++calls;
        seen = label->getContentSize();
        label->getLetter(0);
    });
    c->setUserObject(probe);
    // Leaves the sprite as the probe's only owner, so the probe goes together with the sprite.
    probe->release();

    label->setString("ab");
    const Size size = label->getContentSize();
    EXPECT_EQ(calls, 1);
    // The size seen from inside the callback equals the final one, so the label already has its
    // new layout when it lets the sprite go.
    EXPECT_EQ(seen, size);
    EXPECT_EQ(quads(label), 2);
}

TEST_F(LabelLayoutTest, SystemFontOnATrueTypeLabelDropsTheAtlas)
{
    Label* label = Label::createWithTTF("ttf", dejaVuPath(), 20);
    ASSERT_NE(label, nullptr);
    label->getContentSize();
    ASSERT_NE(label->getFontAtlas(), nullptr);
    // The change of font is looked at after a frame, because the label applies it when it next
    // updates its content, not in the setter.
    label->setSystemFontName("sans-serif");
    scene->addChild(label);
    drawFrame();
    EXPECT_EQ(label->getFontAtlas(), nullptr);
    EXPECT_NE(label->getTextSprite(), nullptr);
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(label->getLetter(0), nullptr);
}

TEST_F(LabelLayoutTest, AtlasesAreSharedAndGivenBack)
{
    Label* one = Label::createWithTTF("one", dejaVuPath(), 22);
    Label* two = Label::createWithTTF("two", dejaVuPath(), 22);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->getFontAtlas(), two->getFontAtlas());
    FontAtlas* atlas = one->getFontAtlas();
    // One reference for each label, since the same font and size lead to one atlas.
    EXPECT_EQ(atlas->getReferenceCount(), 2u);
    EXPECT_TRUE(one->setTTFConfig(TTFConfig(dejaVuPath().c_str(), 22)));
    EXPECT_EQ(atlas->getReferenceCount(), 2u) << "the same atlas again keeps one reference";
    one->setString("");
    one->setSystemFontName("x");
    // The atlas is given back when the content is updated. The other label still holds its
    // reference, so reading the count afterwards is valid.
    one->getContentSize();
    EXPECT_EQ(atlas->getReferenceCount(), 1u);
}

TEST_F(LabelLayoutTest, DistanceFieldScaleIsHiddenFromTheScaleGetters)
{
    struct Case
    {
        float contentScale;
        int fontSize;
    };
    // In both cases font size times content scale is 50, and the font scale is then 1. The last
    // part of the test halves the product to 25 and gets 0.5.
    for (const Case& c : {Case{2.0f, 25}, Case{1.0f, 50}}) {
        director->setContentScaleFactor(c.contentScale);
        TTFConfig config(dejaVuPath().c_str(), c.fontSize, GlyphCollection::DYNAMIC, nullptr, true);
        Label* label = Label::createWithTTF(config, "df");
        ASSERT_NE(label, nullptr);
        EXPECT_FLOAT_EQ(label->getFontScale(), 1.0f);
        EXPECT_EQ(label->getTTFConfig().fontSize, c.fontSize);
        label->setScale(0.5f);
        EXPECT_FLOAT_EQ(label->getScaleX(), 0.5f);
        EXPECT_FLOAT_EQ(label->getScaleY(), 0.5f);
        label->setScaleX(3.0f);
        EXPECT_FLOAT_EQ(label->getScaleX(), 3.0f);
    }
    // The factor belongs to the director, not to a label, so it is set back both for the last part
    // and for whatever runs later.
    director->setContentScaleFactor(1.0f);
    TTFConfig config(dejaVuPath().c_str(), 25, GlyphCollection::DYNAMIC, nullptr, true);
    Label* label = Label::createWithTTF(config, "df");
    ASSERT_NE(label, nullptr);
    EXPECT_FLOAT_EQ(label->getFontScale(), 0.5f);
    label->setScale(2.0f);
    // The node carries both scales multiplied, 0.5 * 2 = 1, while the label's own getter takes the
    // font's part out again and reports the 2 that was set.
    EXPECT_FLOAT_EQ(label->Node::getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(label->getScaleX(), 2.0f);
}

TEST_F(LabelLayoutTest, PurgedAtlasIsLaidOutAgain)
{
    // Enough large Chinese glyphs to fill more than one page.
    std::string text;
    const std::u16string chars = u"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜金生丽水玉出昆冈"
                                 u"剑号巨阙珠称夜光果珍李柰菜重芥姜海咸河淡鳞潜羽翔龙师火帝鸟官人皇始制文字乃服衣裳推位让国";
    StringUtils::UTF16ToUTF8(chars, text);
    Label* label = Label::createWithTTF(text, wqyPath(), 64);
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    label->getContentSize();
    FontAtlas* atlas = label->getFontAtlas();
    ASSERT_GT(atlas->getTextures().size(), 1u) << "the text must span pages";
    // Counted before any letter sprite exists, because a sprite for a first-page letter would be a
    // child of the label too and spoil the count.
    const ssize_t children = label->getChildrenCount();
    EXPECT_EQ(children, static_cast<ssize_t>(atlas->getTextures().size()) - 1) << "one batch per later page";

    // A letter on a later page lives under that page's batch, and asking again finds it.
    const int last = static_cast<int>(chars.size()) - 1;
    // The texture id is the page's index, and above 0 means a page that the label does not draw
    // itself.
    ASSERT_GT(label->getLettersInfo()[static_cast<size_t>(last)].def.textureID, 0);
    Sprite* later = label->getLetter(last);
    ASSERT_NE(later, nullptr);
    EXPECT_NE(later->getParent(), label);
    EXPECT_EQ(label->getLetter(last), later);

    // A premise of the test: the label is part of the running scene when its atlas is purged.
    ASSERT_TRUE(label->isRunning());
    atlas->purgeTexturesAtlas();
    // The label laid its text out again: its glyphs are back, on fresh pages.
    EXPECT_GT(atlas->getTextures().size(), 1u);
    int quadTotal = 0;
    quadTotal += static_cast<int>(quads(label));
    for (Node* child : label->getChildren()) {
        // Letter sprites can be among the children as well, so the cast picks out the batches.
        // Their quads and the label's own must add up to one for each character, as the text has
        // no breaks and the font has every glyph.
        if (auto* batch = dynamic_cast<SpriteBatchNode*>(child)) {
            quadTotal += static_cast<int>(batch->getTextureAtlas()->getTotalQuads());
        }
    }
    EXPECT_EQ(quadTotal, static_cast<int>(chars.size()));
    // Drawing after the purge makes the frame use the fresh pages, so a batch still tied to an old
    // texture would come into play here.
    drawFrame();
}

} // namespace
} // namespace lyra::test
