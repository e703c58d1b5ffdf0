// Bitmap fonts: the atlas a descriptor gives (one page, a letter per definition, the line
// height), identical for the text and binary forms, scaled to points, shifted by the image
// offset; kerning on the first letter of each pair; sharing through the atlas cache; and what
// missing descriptors and pages give.
#include "BitmapFontTestSupport.h"

#include "2d/sprites/Sprite.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gmock/gmock.h>

#include <memory>

namespace lyra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class FontFNTTest : public BitmapFontTest
{
protected:
    std::vector<int> kerningOf(FontFNT* font, const std::u16string& text)
    {
        int count = -1;
        std::unique_ptr<int[]> sizes(font->getHorizontalKerningForTextUTF16(text, count));
        EXPECT_EQ(count, static_cast<int>(text.size()));
        if (!sizes) {
            return {};
        }
        return std::vector<int>(sizes.get(), sizes.get() + count);
    }
};

bool sameLetter(const FontLetterDefinition& a, const FontLetterDefinition& b)
{
    return a.letterCharUTF16 == b.letterCharUTF16 && a.U == b.U && a.V == b.V && a.width == b.width &&
           a.height == b.height && a.offsetX == b.offsetX && a.offsetY == b.offsetY &&
           a.textureID == b.textureID && a.validDefinition == b.validDefinition && a.xAdvance == b.xAdvance &&
           a.clipBottom == b.clipBottom;
}

TEST_F(FontFNTTest, TextAndBinaryFormsGiveTheSameAtlas)
{
    const FixtureFont font = sampleFixtureFont();
    writeSampleFont(font);
    FontAtlas* text = FontAtlasCache::getFontAtlasFNT(textFile);
    FontAtlas* binary = FontAtlasCache::getFontAtlasFNT(binaryFile);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(binary, nullptr);
    EXPECT_NE(text, binary);
    Texture2D* page = director->getTextureCache()->getTextureForKey(fonts + "/page.png");
    ASSERT_NE(page, nullptr);

    for (FontAtlas* atlas : {text, binary}) {
        EXPECT_EQ(atlas->getCommonLineHeight(), 20.0f);
        ASSERT_EQ(atlas->getTextures().size(), 1u);
        EXPECT_EQ(atlas->getTexture(0), page);
        EXPECT_NE(dynamic_cast<FontFNT*>(atlas->getFont()), nullptr);
        for (const FixtureGlyph& g : font.glyphs) {
            SCOPED_TRACE(g.id);
            FontLetterDefinition expected;
            // An id past 16 bits keeps its low half.
            expected.letterCharUTF16 = static_cast<unsigned short>(g.id);
            expected.U = static_cast<float>(g.x);
            expected.V = static_cast<float>(g.y);
            expected.width = static_cast<float>(g.width);
            expected.height = static_cast<float>(g.height);
            expected.offsetX = static_cast<float>(g.xOffset);
            expected.offsetY = static_cast<float>(g.yOffset);
            expected.textureID = 0;
            expected.validDefinition = true;
            expected.xAdvance = g.xAdvance;
            expected.clipBottom = 0;
            EXPECT_TRUE(sameLetter(letter(atlas, expected.letterCharUTF16), expected));
        }
        FontLetterDefinition unknown;
        unknown.validDefinition = true;
        EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'Z', unknown));
        // Bitmap atlases render nothing on demand.
        EXPECT_FALSE(atlas->prepareLetterDefinitions(u"Z"));
    }
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(text));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(binary));
}

TEST_F(FontFNTTest, RectanglesScaleToPointsAndTheImageOffsetShiftsThem)
{
    writeSampleFont();
    director->setContentScaleFactor(2.0f);
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(binaryFile, Vec2(4, 6));
    ASSERT_NE(atlas, nullptr);
    const FontLetterDefinition v = letter(atlas, u'V');
    // Rectangle {12, 0, 10, 14} px at scale 2, plus the offset (4, 6) px.
    EXPECT_EQ(v.U, 6.0f + 2.0f);
    EXPECT_EQ(v.V, 0.0f + 3.0f);
    EXPECT_EQ(v.width, 5.0f);
    EXPECT_EQ(v.height, 7.0f);
    // Offsets and advances stay in pixels.
    EXPECT_EQ(v.offsetX, 0.0f);
    EXPECT_EQ(v.offsetY, 2.0f);
    EXPECT_EQ(v.xAdvance, 10);
    EXPECT_EQ(atlas->getCommonLineHeight(), 20.0f);
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(FontFNTTest, LettersCutTheirCellsOutOfThePage)
{
    const FixtureFont font = sampleFixtureFont();
    writeSampleFont(font);
    // Drawn at scale 1 with nearest sampling: a sprite of a letter's rectangle shows that
    // glyph's colour; with the image offset of the distance from A to V, A's rectangle shows V.
    struct Case
    {
        Vec2 offset;
        unsigned short code;
        size_t glyph;
    };
    const std::vector<Case> cases = {{Vec2::ZERO, u'A', 0},
                                     {Vec2::ZERO, u'V', 1},
                                     {Vec2(12, 0), u'A', 1},
                                     {Vec2::ZERO, 20013, 4},
                                     {Vec2::ZERO, 0xF600, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(textFile, c.offset);
        ASSERT_NE(atlas, nullptr);
        const FontLetterDefinition def = letter(atlas, c.code);
        Texture2D* page = atlas->getTexture(def.textureID);
        page->setAliasTexParameters();
        Sprite* sprite = Sprite::createWithTexture(page, Rect(def.U, def.V, def.width, def.height));
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2(10, 10));
        scene->addChild(sprite);
        director->mainLoop();
        const Bytes colour = fixtureGlyphColour(c.glyph);
        const Pixel expected = {colour[0], colour[1], colour[2], 255};
        EXPECT_EQ(viewPixel(10, 10), expected);
        EXPECT_EQ(viewPixel(10 + static_cast<int>(def.width) - 1, 10 + static_cast<int>(def.height) - 1),
                  expected);
        EXPECT_EQ(viewPixel(10 + static_cast<int>(def.width), 10), Pixel({0, 0, 0, 255}));
        sprite->removeFromParent();
        FontAtlasCache::releaseFontAtlas(atlas);
    }
}

TEST_F(FontFNTTest, KerningSitsOnTheFirstLetterOfEachPair)
{
    writeSampleFont();
    for (const std::string& file : {textFile, binaryFile}) {
        SCOPED_TRACE(file);
        FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(file);
        ASSERT_NE(atlas, nullptr);
        auto* font = static_cast<FontFNT*>(atlas->getFont());
        EXPECT_EQ(font->getHorizontalKerningForChars(u'A', u'V'), -2);
        EXPECT_EQ(font->getHorizontalKerningForChars(u'V', u'A'), -1);
        EXPECT_EQ(font->getHorizontalKerningForChars(u'A', u'A'), 0);
        EXPECT_THAT(kerningOf(font, u"AV"), ElementsAre(-2, 0));
        EXPECT_THAT(kerningOf(font, u"AVAa"), ElementsAre(-2, -1, 0, 0));
        EXPECT_THAT(kerningOf(font, u"aV"), ElementsAre(3, 0));
        EXPECT_THAT(kerningOf(font, u"V"), ElementsAre(0));
        EXPECT_THAT(kerningOf(font, u""), IsEmpty());
        FontAtlasCache::releaseFontAtlas(atlas);
    }
}

TEST_F(FontFNTTest, AtlasesAreSharedPerFileAndOffsetAndTheDescriptorIsParsedOnce)
{
    writeSampleFont();
    FontAtlas* first = nullptr;
    FontAtlas* again = nullptr;
    FontAtlas* shifted = nullptr;
    {
        // The fonts' and the configuration's autoreleased references go with this pool.
        AutoreleasePool pool("fnt sharing");
        first = FontAtlasCache::getFontAtlasFNT(textFile);
        again = FontAtlasCache::getFontAtlasFNT(textFile);
        shifted = FontAtlasCache::getFontAtlasFNT(textFile, Vec2(1, 0));
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->getReferenceCount(), 2u);
    // Another offset cuts other rectangles: its own atlas, from the same configuration.
    ASSERT_NE(shifted, nullptr);
    EXPECT_NE(shifted, first);
    EXPECT_EQ(letter(shifted, u'A').U, 1.0f);
    EXPECT_EQ(table().size(), 2u);
    BMFontConfiguration* configuration = FNTConfigLoadFile(textFile);
    // The cache's reference and one per font.
    EXPECT_EQ(configuration->getReferenceCount(), 3u);

    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(first));
    EXPECT_EQ(table().size(), 2u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(again));
    EXPECT_EQ(table().size(), 1u);
    EXPECT_EQ(configuration->getReferenceCount(), 2u);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(shifted));
    EXPECT_TRUE(table().empty());
    EXPECT_EQ(configuration->getReferenceCount(), 1u);
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
}

TEST_F(FontFNTTest, PurgingTheDescriptorsKeepsLiveFontsWhole)
{
    writeSampleFont();
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(binaryFile);
    ASSERT_NE(atlas, nullptr);
    auto* font = static_cast<FontFNT*>(atlas->getFont());
    BMFontConfiguration* before = FNTConfigLoadFile(binaryFile);
    director->purgeCachedData();
    // The font's own reference keeps its configuration: kerning still reads it.
    EXPECT_EQ(font->getHorizontalKerningForChars(u'A', u'V'), -2);
    // The next load parses the file anew.
    writeText("binary.fnt", "common lineHeight=9\npage id=0 file=\"page.png\"\nchar id=66 xadvance=1\n");
    BMFontConfiguration* after = FNTConfigLoadFile(binaryFile);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->_commonHeight, 9);
    // The cached atlas is still the old one until it is given back.
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(binaryFile), atlas);
    FontAtlasCache::releaseFontAtlas(atlas);
    FontAtlasCache::releaseFontAtlas(atlas);
    FontAtlas* fresh = FontAtlasCache::getFontAtlasFNT(binaryFile);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getCommonLineHeight(), 9.0f);
    EXPECT_EQ(letter(fresh, u'B').xAdvance, 1);
    FontAtlasCache::releaseFontAtlas(fresh);
}

TEST_F(FontFNTTest, FailuresGiveNoFontAndNoAtlas)
{
    const FixtureFont font = sampleFixtureFont();
    FixtureFont noPage = font;
    noPage.page = "nowhere.png";
    FixtureFont noHeight = font;
    noHeight.lineHeight = 0;
    FixtureFont noChars = font;
    noChars.glyphs.clear();
    writeBytes(font.page, bmfontPagePNG(font));
    struct Case
    {
        std::string name;
        std::string path;
        bool fontMade;
        std::vector<std::string> asserts;
    };
    const std::vector<Case> cases = {
        {"missing descriptor", fonts + "/absent.fnt", false, {}},
        // An empty descriptor is said in a line naming it, as every broken file is.
        {"unreadable descriptor", writeText("empty.fnt", ""), false, {}},
        {"missing page", writeBytes("no-page.fnt", bmfontBinary(noPage)), false, {}},
        {"line height 0", writeText("no-height.fnt", bmfontText(noHeight)), true, {}},
        {"no characters", writeBytes("no-chars.fnt", bmfontBinary(noChars)), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearAsserts();
        FontFNT* made = FontFNT::create(c.path);
        EXPECT_EQ(made != nullptr, c.fontMade);
        if (made) {
            EXPECT_EQ(made->createFontAtlas(), nullptr);
            // The failed atlas gave back the reference it took.
            EXPECT_EQ(made->getReferenceCount(), 1u);
        }
        EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(c.path), nullptr);
        EXPECT_TRUE(table().empty());
        EXPECT_EQ(asserts().size(), 2 * c.asserts.size());
    }
    // A missing page leaves the parsed descriptor cached.
    clearAsserts();
    EXPECT_NE(FNTConfigLoadFile(fonts + "/no-page.fnt"), nullptr);
}

// Dies inside the autorelease pool's clear: gives back its atlas (so a font and, after the
// purge, its configuration die inside this destructor), purges the descriptors and loads the
// same font again, while other holders are still waiting for their release.
class ReenteringHolder : public Ref
{
public:
    ReenteringHolder(std::string file, FontAtlas** reloaded) : _file(std::move(file)), _reloaded(reloaded)
    {
        _atlas = FontAtlasCache::getFontAtlasFNT(_file, Vec2(static_cast<float>(s_made++), 0));
    }
    ~ReenteringHolder() override
    {
        FontAtlasCache::releaseFontAtlas(_atlas);
        FontFNT::purgeCachedData();
        if (!*_reloaded) {
            *_reloaded = FontAtlasCache::getFontAtlasFNT(_file);
        }
    }
    FontAtlas* atlas() const { return _atlas; }

private:
    static int s_made;
    std::string _file;
    FontAtlas** _reloaded;
    FontAtlas* _atlas = nullptr;
};

int ReenteringHolder::s_made = 0;

TEST_F(FontFNTTest, DestructorsThatPurgeAndReloadWhileFontsDie)
{
    writeSampleFont();
    FontAtlas* reloaded = nullptr;
    {
        AutoreleasePool pool("reentering holders");
        for (int i = 0; i < 4; ++i) {
            auto* holder = new ReenteringHolder(textFile, &reloaded);
            ASSERT_NE(holder->atlas(), nullptr);
            holder->autorelease();
        }
        EXPECT_EQ(table().size(), 4u);
    }
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(table().size(), 1u);
    EXPECT_EQ(static_cast<FontFNT*>(reloaded->getFont())->getHorizontalKerningForChars(u'A', u'V'), -2);
    EXPECT_EQ(letter(reloaded, u'V').xAdvance, 10);
    FontAtlasCache::releaseFontAtlas(reloaded);
}

} // namespace
} // namespace lyra::test
