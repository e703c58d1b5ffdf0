// Glyph atlases: letter records, page packing of TrueType glyphs into 512 × 512 pages, the
// rows uploaded, purging with its event, and the base font's glyph sets.
#include "FontTestSupport.h"

#include "2d/text/Font.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "renderer/Texture2D.h"

#include <cstring>
#include <functional>

namespace lyra::test {
namespace {

// A font that is not TrueType, as bitmap fonts are: its atlases are filled by hand. Its
// destructor runs a test's callback, which may reach back into the engine.
class HandFont : public Font
{
public:
    // Called from the destructor when set. Whatever the callback captures must outlive the font,
    // which may die as late as its atlas.
    std::function<void()> onDestroy;

    ~HandFont() override
    {
        if (onDestroy) {
            onDestroy();
        }
    }
    // Hands ownership over: the atlas holds its own reference to the font, so the creation
    // reference is given up here and the font then dies with the atlas. The order matters, since
    // releasing first would destroy the font before the atlas could take hold of it.
    FontAtlas* createFontAtlas() override
    {
        auto* atlas = new FontAtlas(*this);
        release();
        return atlas;
    }
    // Reports no kerning: a null array and a count of zero, so a caller has nothing to read or
    // free.
    int* getHorizontalKerningForTextUTF16(const std::u16string&, int& outNumLetters) const override
    {
        outNumLetters = 0;
        return nullptr;
    }
};

std::string utf8Of(char16_t first, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        text.push_back(static_cast<char16_t>(first + i));
    }
    std::string out;
    StringUtils::UTF16ToUTF8(text, out);
    return out;
}

using FontAtlasTest = FontTest;

TEST_F(FontAtlasTest, GlyphSetsAndCustomGlyphs)
{
    std::u16string nehe;
    ASSERT_TRUE(StringUtils::UTF8ToUTF16(Font::_glyphNEHE, nehe));
    // Positions 0 to 93 run from '!' to '~', which is 94 characters, and the space comes last at
    // 94.
    ASSERT_EQ(nehe.size(), 95u);
    EXPECT_EQ(nehe.front(), u'!');
    EXPECT_EQ(nehe[93], u'~');
    EXPECT_EQ(nehe.back(), u' ');

    std::u16string ascii;
    ASSERT_TRUE(StringUtils::UTF8ToUTF16(Font::_glyphASCII, ascii));
    // Counted in UTF-16 units, not bytes, since the set goes beyond 7-bit ASCII: positions 0 to 93
    // end with '~', 94 to 187 lie between U+00A1 and U+00FE, and 188 is the space.
    ASSERT_EQ(ascii.size(), 189u);
    // The quote stands before '!', so the set is not in strict code order and must not be searched
    // as if it were sorted.
    EXPECT_EQ(ascii.substr(0, 3), u"\"!#");
    EXPECT_EQ(ascii[93], u'~');
    EXPECT_EQ(ascii[94], u'\u00a1');
    EXPECT_EQ(ascii[187], u'\u00fe');
    EXPECT_EQ(ascii.back(), u' ');

    // No atlas is made from this font, so the test keeps the creation reference and releases it at
    // the end.
    auto* font = new HandFont();
    EXPECT_STREQ(font->getCurrentGlyphCollection(), Font::_glyphASCII);
    EXPECT_EQ(font->getFontMaxHeight(), 0);

    struct Case
    {
        GlyphCollection glyphs;
        const char* custom;
        const char* expected;
    };
    // The two ready-made sets ignore the custom text, while CUSTOM and DYNAMIC both store what
    // they are given. The first null row follows "xyz", so text left over from the previous call
    // would show up there.
    const Case cases[] = {
        {GlyphCollection::NEHE, "ignored", Font::_glyphNEHE},
        {GlyphCollection::ASCII, "ignored", Font::_glyphASCII},
        {GlyphCollection::CUSTOM, "abc", "abc"},
        {GlyphCollection::DYNAMIC, "xyz", "xyz"},
        {GlyphCollection::DYNAMIC, nullptr, nullptr},
        {GlyphCollection::CUSTOM, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A buffer of its own, so that the bytes handed to the font can be overwritten before the
        // result is read. A font that kept the pointer would then give "###" instead of "abc".
        std::string caller = c.custom ? c.custom : "";
        font->setCurrentGlyphCollection(c.glyphs, c.custom ? caller.c_str() : nullptr);
        // The font keeps its own copy.
        caller.assign(caller.size(), '#');
        const char* got = font->getCurrentGlyphCollection();
        if (c.expected) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.expected);
            if (c.glyphs == GlyphCollection::CUSTOM || c.glyphs == GlyphCollection::DYNAMIC) {
                // Index strlen is the usual terminator and the one after it the second: for "abc"
                // these are 3 and 4. Reading that far is valid only for the font's own copies,
                // which is why the ready-made sets are left out.
                EXPECT_EQ(got[std::strlen(got) + 1], 0) << "two terminating zero bytes";
            }
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
    font->release();
}

TEST_F(FontAtlasTest, LetterRecordsOfAHandFilledAtlas)
{
    auto* font = new HandFont();
    // From here on `font` is borrowed: it stays valid exactly as long as the atlas holds it.
    FontAtlas* atlas = font->createFontAtlas();
    EXPECT_EQ(font->getReferenceCount(), 1u) << "the atlas owns the font";
    EXPECT_EQ(atlas->getFont(), font);
    EXPECT_TRUE(atlas->getTextures().empty());
    EXPECT_EQ(atlas->getCommonLineHeight(), 0.0f);

    FontLetterDefinition a;
    a.letterCharUTF16 = u'A';
    a.U = 4;
    a.V = 8;
    a.width = 10;
    a.height = 12;
    a.xAdvance = 11;
    a.validDefinition = true;
    atlas->addLetterDefinition(a);
    a.xAdvance = 13;
    atlas->addLetterDefinition(a);

    FontLetterDefinition out;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'A', out));
    EXPECT_EQ(out.xAdvance, 13) << "a second record replaces the first";
    EXPECT_EQ(out.U, 4.0f);
    EXPECT_TRUE(out.validDefinition);

    // Unknown: only the valid flag is cleared.
    out.xAdvance = 99;
    // `out` still holds the record of 'A' with 99 as a marker. After a failed lookup the other
    // fields are therefore stale, and a caller has to look at the result or the valid flag before
    // using them.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'B', out));
    EXPECT_FALSE(out.validDefinition);
    EXPECT_EQ(out.xAdvance, 99);
    EXPECT_EQ(out.U, 4.0f);

    // Not TrueType: nothing is packed, and purging does nothing.
    EXPECT_FALSE(atlas->prepareLetterDefinitions(u"AB"));
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'B', out));

    auto* texture = new Texture2D();
    atlas->addTexture(texture, 0);
    // One reference is the test's from creation, the other the atlas's. The test's own keeps the
    // texture alive for the count taken after the atlas has died.
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    EXPECT_EQ(atlas->getTexture(0), texture);
    EXPECT_EQ(atlas->getTexture(1), nullptr);
    atlas->setCommonLineHeight(17.0f);
    EXPECT_EQ(atlas->getCommonLineHeight(), 17.0f);
    // The record of 'A' has to survive, because a font that is not TrueType has no way to pack it
    // again.
    atlas->purgeTexturesAtlas();
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(u'A', out));

    // Dying, the font reaches back into its atlas's cache: the atlas is gone from it already.
    bool destroyed = false;
    // Runs inside the release of the atlas below: the atlas holds the last reference to the font,
    // so the font's destructor is reached while the atlas is going away. The pointer serves only
    // for the lookup in the cache.
    font->onDestroy = [&]() {
        destroyed = true;
        EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(atlas));
    };
    atlas->release();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    texture->release();
}

TEST_F(FontAtlasTest, FirstPageOfATrueTypeAtlas)
{
    struct Case
    {
        bool distanceField;
        int outline;
        Texture2D::PixelFormat format;
    };
    // Outlined fonts need a page format with two channels, AI88; plain and distance-field glyphs
    // get by with the single channel of A8.
    const Case cases[] = {
        {false, 0, Texture2D::PixelFormat::A8},
        {false, 2, Texture2D::PixelFormat::AI88},
        {true, 0, Texture2D::PixelFormat::A8},
    };
    for (const Case& c : cases) {
        FontFreeType* font =
            FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr, c.distanceField, c.outline);
        ASSERT_NE(font, nullptr);
        // The font is handed over to the atlas on the next step, but can still be asked for its
        // ascender further down, until the atlas is released.
        const int lineHeight = font->getFontMaxHeight();
        FontAtlas* atlas = font->createFontAtlas();
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlas->getCommonLineHeight(), static_cast<float>(lineHeight)) << "the outline adds nothing";
        ASSERT_EQ(atlas->getTextures().size(), 1u);
        Texture2D* page = atlas->getTexture(0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->getPixelFormat(), c.format);
        EXPECT_EQ(page->getPixelsWide(), 512);
        EXPECT_EQ(page->getPixelsHigh(), 512);
        EXPECT_NE(page->getName(), 0u);

        // Distance-field glyphs carry a 6-pixel margin, centred on the glyph.
        ASSERT_TRUE(atlas->prepareLetterDefinitions(u"H"));
        FontLetterDefinition h;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'H', h));
        long w = 0, rows = 0;
        Rect rect;
        int advance = 0;
        // A second font with the same settings gives the bare glyph's measures to compare the
        // packed record with. It never gets an atlas, so the test releases it itself.
        auto* probe = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr,
                                           c.distanceField, c.outline);
        unsigned char* image = probe->getGlyphBitmap(u'H', w, rows, rect, advance);
        ASSERT_NE(image, nullptr);
        // Only the outlined image is freed here, with delete[]; the pointer of the other two cases
        // is just checked for null. The measures were written to locals, so they outlast both the
        // image and the probe.
        if (c.outline > 0) {
            delete[] image;
        }
        probe->release();
        // Three pixels on each side: the packed size grows by 6, while both offsets move back by 3
        // so that the glyph itself stays where it was.
        const float margin = c.distanceField ? 6.0f : 0.0f;
        EXPECT_EQ(h.width, rect.size.width + margin);
        EXPECT_EQ(h.height, rect.size.height + margin);
        EXPECT_EQ(h.offsetX, rect.origin.x + margin / 2);
        // Measured from the top of the line: with an ascender of 22 and a bitmap starting 18 above
        // the baseline, the offset is 22 - 18 = 4, or 1 with the margin.
        EXPECT_EQ(h.offsetY, font->getFontAscender() + rect.origin.y - margin / 2);
        EXPECT_EQ(h.xAdvance, advance);
        // The room below the baseline less what the glyph takes of it. With a line height of 28,
        // an ascender of 22 and a glyph 18 high starting 18 above the baseline, that is 6 - (18 -
        // 18) = 6. The casts cut to whole pixels at two points, and both are needed for an exact
        // match.
        EXPECT_EQ(h.clipBottom, static_cast<int>(static_cast<float>(static_cast<int>(lineHeight - font->getFontAscender())) -
                                                 (h.height + rect.origin.y + margin / 2)));
        EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(atlas)) << "not from the cache";
        atlas->release();
    }
}

TEST_F(FontAtlasTest, SpacesMissingLettersAndKnownText)
{
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 20, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();

    setRecordPageUploads(true);
    // Empty text counts as success and touches no page.
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u""));
    EXPECT_TRUE(pageUploads().empty());

    // U+E000 is a private-use point DejaVu Sans has no glyph for.
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"a \ue000b"));
    FontLetterDefinition a, space, missing, b;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'a', a));
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u' ', space));
    // A missing glyph is recorded too, with the valid flag off. The lookup therefore succeeds, and
    // later requests treat the letter as known instead of trying it again.
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'\ue000', missing));
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'b', b));

    EXPECT_TRUE(a.validDefinition);
    EXPECT_EQ(a.U, 0.0f);
    EXPECT_EQ(a.V, 0.0f);
    EXPECT_GT(a.width, 0.0f);

    EXPECT_TRUE(space.validDefinition) << "a space has an advance";
    EXPECT_GT(space.xAdvance, 0);
    EXPECT_EQ(space.width, 0.0f);
    EXPECT_EQ(space.height, 0.0f);
    EXPECT_EQ(space.U, 0.0f);

    EXPECT_FALSE(missing.validDefinition);
    EXPECT_EQ(missing.xAdvance, 0);
    EXPECT_EQ(missing.width, 0.0f);

    // One empty column after a glyph, and one more for each letter without an image.
    EXPECT_EQ(b.U, a.width + 1.0f + 2.0f);
    EXPECT_EQ(b.V, 0.0f);

    // One upload of the touched rows, from the start row over one line height.
    ASSERT_EQ(pageUploads().size(), 1u);
    EXPECT_EQ(pageUploads()[0].xoffset, 0);
    EXPECT_EQ(pageUploads()[0].yoffset, 0);
    EXPECT_EQ(pageUploads()[0].width, 512);
    EXPECT_EQ(pageUploads()[0].height, static_cast<int>(atlas->getCommonLineHeight()));

    // All known: nothing added, nothing uploaded.
    pageUploads().clear();
    // The same letters in another order: what is known is decided per letter, not per string.
    EXPECT_TRUE(atlas->prepareLetterDefinitions(u"ba \ue000"));
    EXPECT_TRUE(pageUploads().empty());
    atlas->release();
}

TEST_F(FontAtlasTest, RowsWrapAndFullPagesStartNewOnes)
{
    // Large CJK glyphs fill a page within a few dozen letters.
    FontFreeType* font = FontFreeType::create(wqyMicroHeiPath(), 64, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    const float lineHeight = atlas->getCommonLineHeight();
    // Above 60 pixels a line, at most eight rows fit into 512, which keeps the text long enough
    // for several pages.
    ASSERT_GT(lineHeight, 60.0f);

    const std::u16string text = utf16(utf8Of(u'\u4e00', 120));
    setRecordPageUploads(true);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(text));
    EXPECT_GE(atlas->getTextures().size(), 3u);

    // Walk the records in text order, as the packer placed them.
    float lastU = -1.0f;
    float lastV = 0.0f;
    int lastPage = 0;
    int wraps = 0;
    int pageStarts = 0;
    for (char16_t c : text) {
        FontLetterDefinition d;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(c, d));
        // Letters without an image have no place of their own on a page and say nothing about the
        // packing.
        if (!d.validDefinition || d.width == 0.0f) {
            continue;
        }
        EXPECT_LE(d.U + d.width, 512.0f);
        // Strictly less: a row whose bottom would land exactly on 512 already goes to a new page.
        EXPECT_LT(d.V + lineHeight, 512.0f);
        // The page has to be compared before the row, because a new page usually changes V as well
        // and would otherwise be taken for a wrapped row. Pages are numbered without gaps.
        if (d.textureID != lastPage) {
            EXPECT_EQ(d.textureID, lastPage + 1);
            EXPECT_EQ(d.U, 0.0f);
            EXPECT_EQ(d.V, 0.0f);
            ++pageStarts;
        } else if (d.V != lastV) {
            // A new row: one line height lower, at the left edge.
            EXPECT_EQ(d.V, lastV + lineHeight);
            EXPECT_EQ(d.U, 0.0f);
            ++wraps;
        } else {
            EXPECT_GT(d.U, lastU);
        }
        lastU = d.U;
        lastV = d.V;
        lastPage = d.textureID;
    }
    EXPECT_GT(wraps, 2);
    // The first page is where the walk begins and is not counted as a start, hence the 1.
    EXPECT_EQ(pageStarts + 1, static_cast<int>(atlas->getTextures().size()));

    // Each full page was uploaded down to row 512 before the next was made; then the rows
    // touched on the last page.
    const std::vector<PageUpload>& uploads = pageUploads();
    ASSERT_EQ(uploads.size(), static_cast<size_t>(pageStarts + 1));
    for (int i = 0; i < pageStarts; ++i) {
        EXPECT_EQ(uploads[i].yoffset, 0);
        EXPECT_EQ(uploads[i].yoffset + uploads[i].height, 512);
    }
    EXPECT_EQ(uploads.back().yoffset, 0);
    // The last page was begun in this call, so its upload covers everything from the top to the
    // bottom of the last row: with a line height of 70 and a last row at 140, 210 rows.
    EXPECT_EQ(uploads.back().height, static_cast<int>(lastV + lineHeight));
    for (auto& entry : atlas->getTextures()) {
        EXPECT_EQ(entry.second->getPixelsWide(), 512);
        // The atlas is the only owner of its pages; whoever made them has let go.
        EXPECT_EQ(entry.second->getReferenceCount(), 1u);
    }

    // A second call starts from the row it stopped at.
    pageUploads().clear();
    ASSERT_TRUE(atlas->prepareLetterDefinitions(utf16(utf8Of(u'\u4f00', 3))));
    ASSERT_EQ(uploads.size(), 1u);
    // Rows above the one still being filled are already on the page and are not sent again.
    EXPECT_EQ(uploads[0].yoffset, static_cast<int>(lastV));

    // One that fills the page from there uploads that page from its start row to row 512.
    FontLetterDefinition before;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'\u4f02', before));
    // With the start row at 0, an upload from the start row could not be told from one of the
    // whole page.
    ASSERT_GT(before.V, 0.0f);
    pageUploads().clear();
    ASSERT_TRUE(atlas->prepareLetterDefinitions(utf16(utf8Of(u'\u5000', 80))));
    // The first upload finishes the page already begun, and at least one more follows for the page
    // after it.
    ASSERT_GE(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].yoffset, static_cast<int>(before.V));
    EXPECT_EQ(uploads[0].yoffset + uploads[0].height, 512);
    atlas->release();
}

TEST_F(FontAtlasTest, PurgeKeepsOnePageAndTellsTheLabels)
{
    FontFreeType* font = FontFreeType::create(wqyMicroHeiPath(), 64, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    // Remembered to show that the purge keeps this very texture rather than making a new one.
    Texture2D* firstPage = atlas->getTexture(0);

    std::vector<void*> events;
    auto* listener = EventListenerCustom::create(FontAtlas::EVENT_PURGE_TEXTURES,
                                                 [&](EventCustom* event) { events.push_back(event->getUserData()); });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    // One page: nothing to purge, no event.
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"\u4e00"));
    atlas->purgeTexturesAtlas();
    EXPECT_TRUE(events.empty());
    FontLetterDefinition d;
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(u'\u4e00', d));

    // U+4E00 is known from above; the other 119 letters are new and push the atlas past one page.
    ASSERT_TRUE(atlas->prepareLetterDefinitions(utf16(utf8Of(u'\u4e00', 120))));
    ASSERT_GE(atlas->getTextures().size(), 3u);
    Texture2D* secondPage = atlas->getTexture(1);
    // An extra reference, so the page can still be looked at after the atlas has dropped it.
    // Without it the pointer would dangle once the purge is done.
    secondPage->retain();
    ASSERT_EQ(secondPage->getReferenceCount(), 2u);

    atlas->purgeTexturesAtlas();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], atlas);
    ASSERT_EQ(atlas->getTextures().size(), 1u);
    EXPECT_EQ(atlas->getTexture(0), firstPage);
    EXPECT_EQ(secondPage->getReferenceCount(), 1u) << "the other pages were released";
    secondPage->release();
    // All records go, even those of letters on the page that is kept: this one was packed first,
    // on page 0. Anyone holding positions from before has to prepare its text again.
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'\u4e00', d));

    // Packing starts again at the top of the first page.
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"\u4e8c"));
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'\u4e8c', d));
    EXPECT_EQ(d.textureID, 0);
    EXPECT_EQ(d.U, 0.0f);
    EXPECT_EQ(d.V, 0.0f);

    // The callback refers to the local `events`, so it must be gone before the test returns.
    director->getEventDispatcher()->removeEventListener(listener);
    atlas->release();
}

TEST_F(FontAtlasTest, GlyphsLargerThanAPageStayInsideIt)
{
    struct Case
    {
        const char* what;
        int size;
        int outline;
        bool distanceField;
    };
    // A line higher than the page; outlines taller than the line, near the page bottom;
    // distance fields whose margin passes the line.
    const Case cases[] = {
        {"glyph above a page", 600, 0, false},
        {"outlined glyphs near the bottom", 90, 12, false},
        {"distance-field glyphs", 120, 0, true},
    };
    // Each case gets its own font and atlas, but the list of uploads is shared, so it is emptied
    // before packing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontFreeType* font =
            FontFreeType::create(wqyMicroHeiPath(), c.size, GlyphCollection::DYNAMIC, nullptr, c.distanceField, c.outline);
        ASSERT_NE(font, nullptr);
        FontAtlas* atlas = font->createFontAtlas();
        setRecordPageUploads(true);
        pageUploads().clear();
        ASSERT_TRUE(atlas->prepareLetterDefinitions(utf16(utf8Of(u'\u4e00', 40))));
        for (const PageUpload& upload : pageUploads()) {
            // A page has rows 0 to 511, and an upload may not start above them or reach past their
            // end, whatever the glyph or line measures.
            EXPECT_GE(upload.yoffset, 0);
            EXPECT_LE(upload.yoffset + upload.height, 512);
        }
        FontLetterDefinition d;
        // The last of the 40 letters: U+4E00 + 39 is U+4E27. It being valid shows that packing
        // went on to the end of the text.
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'\u4e27', d));
        EXPECT_TRUE(d.validDefinition);
        atlas->release();
    }
}

} // namespace
} // namespace lyra::test
