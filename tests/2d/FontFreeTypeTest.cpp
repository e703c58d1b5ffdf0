// TrueType fonts: opening faces over shared file bytes, refusals, metrics, plain and
// outlined glyph images, kerning, distance maps, and the library's end.
#include "FontTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace lyra::test {
namespace {

// DejaVu Sans with every character map renamed to Mac Roman and the glyph names dropped,
// so that FreeType can find no Unicode map nor synthesise one.
Bytes fontWithoutUnicodeMap()
{
    Bytes font = readFileBytes(dejaVuSansPath());
    auto be16 = [&](size_t at) { return static_cast<uint32_t>(font.at(at) << 8 | font.at(at + 1)); };
    auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
    const uint32_t tables = be16(4);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        const std::string tag(font.begin() + record, font.begin() + record + 4);
        const size_t offset = be32(record + 8);
        if (tag == "cmap") {
            const uint32_t maps = be16(offset + 2);
            for (uint32_t m = 0; m < maps; ++m) {
                putBE16(font, offset + 4 + 8 * m, 1);
                putBE16(font, offset + 6 + 8 * m, 0);
            }
        } else if (tag == "post") {
            putBE16(font, offset, 3);
            putBE16(font, offset + 2, 0);
        }
    }
    return font;
}

// Big-endian writer for the small font below.
struct BE
{
    Bytes bytes;
    BE& u8(uint32_t v)
    {
        bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    BE& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    BE& u32(uint32_t v) { return u16(v >> 16).u16(v); }
    BE& zeros(size_t n)
    {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

// A TrueType file of its tables ({tag, bytes}, tags in order), each 4-byte aligned.
Bytes sfntOf(const std::vector<std::pair<std::string, Bytes>>& tables)
{
    const uint32_t count = static_cast<uint32_t>(tables.size());
    uint32_t power = 1;
    uint32_t selector = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    BE out;
    out.u32(0x00010000).u16(count).u16(power * 16).u16(selector).u16(count * 16 - power * 16);
    uint32_t offset = 12 + 16 * count;
    Bytes body;
    for (const auto& table : tables) {
        for (char c : table.first) {
            out.u8(static_cast<unsigned char>(c));
        }
        out.u32(0).u32(offset + static_cast<uint32_t>(body.size())).u32(static_cast<uint32_t>(table.second.size()));
        body.insert(body.end(), table.second.begin(), table.second.end());
        body.resize((body.size() + 3) & ~size_t(3), 0);
    }
    out.bytes.insert(out.bytes.end(), body.begin(), body.end());
    return out.bytes;
}

// A font whose only letter, 'A', is a 12 × 4 one-bit embedded bitmap at 16 pixels per em:
// FreeType hands it over with two bytes per row, not twelve.
Bytes fontWithOneBitGlyph()
{
    BE head;
    head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(1024).zeros(16);
    head.u16(0).u16(0).u16(1024).u16(1024).u16(0).u16(8).u16(2).u16(0).u16(0);
    BE hhea;
    hhea.u32(0x00010000).u16(800).u16(0xFF38).u16(0).u16(1024).zeros(6).u16(1).u16(0).u16(0).zeros(8).u16(0).u16(2);
    BE maxp;
    maxp.u32(0x00010000).u16(2).zeros(26);
    BE hmtx;
    hmtx.u16(512).u16(0).u16(1024).u16(0);
    BE loca;
    loca.u16(0).u16(0).u16(0);
    BE cmap;
    // Format 4: 'A' to glyph 1, then the closing segment.
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12);
    cmap.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0);
    cmap.u16('A').u16(0xFFFF).u16(0).u16('A').u16(0xFFFF).u16((1 - 'A') & 0xFFFF).u16(1).u16(0).u16(0);
    BE post;
    post.u32(0x00030000).zeros(28);
    BE name;
    name.u16(0).u16(0).u16(6);

    // Rows of 12 bits: full; first pixel; every other pixel; last pixel.
    const unsigned char rows[4][2] = {{0xFF, 0xF0}, {0x80, 0x00}, {0xAA, 0xA0}, {0x00, 0x10}};
    BE ebdt;
    ebdt.u32(0x00020000);
    // Small metrics: height, width, bearing x, bearing y, advance; then byte-aligned rows.
    ebdt.u8(4).u8(12).u8(1).u8(10).u8(14);
    for (const auto& row : rows) {
        ebdt.u8(row[0]).u8(row[1]);
    }
    const uint32_t glyphBytes = 5 + 8;
    BE eblc;
    eblc.u32(0x00020000).u32(1);
    // One strike: its index array right after this record.
    eblc.u32(8 + 48).u32(8 + 8 + 8).u32(1).u32(0);
    eblc.u8(12).u8(0xFC).u8(14).u8(1).u8(0).u8(0).u8(0).u8(0).u8(12).u8(0xFC).u8(0).u8(0);
    eblc.zeros(12);
    eblc.u16(1).u16(1).u8(16).u8(16).u8(1).u8(1);
    eblc.u16(1).u16(1).u32(8);
    // Index format 1, image format 1 (small metrics, byte-aligned), data at 4 in EBDT.
    eblc.u16(1).u16(1).u32(4).u32(0).u32(glyphBytes);

    return sfntOf({{"EBDT", ebdt.bytes}, {"EBLC", eblc.bytes}, {"cmap", cmap.bytes}, {"glyf", {}},
                   {"head", head.bytes}, {"hhea", hhea.bytes}, {"hmtx", hmtx.bytes}, {"loca", loca.bytes},
                   {"maxp", maxp.bytes}, {"name", name.bytes}, {"post", post.bytes}});
}

class FontFreeTypeTest : public FontTest
{
protected:
    struct GlyphImage
    {
        std::vector<unsigned char> pixels;
        long width = 0;
        long height = 0;
        Rect rect;
        int advance = 0;
        bool present = false;
    };

    // The glyph image copied out, freeing an outline image as the atlas would.
    static GlyphImage glyph(FontFreeType* font, char16_t c)
    {
        GlyphImage g;
        unsigned char* image = font->getGlyphBitmap(c, g.width, g.height, g.rect, g.advance);
        g.present = image != nullptr;
        if (image) {
            const long bytes = g.width * g.height * (font->getOutlineSize() > 0.0f ? 2 : 1);
            g.pixels.assign(image, image + bytes);
            if (font->getOutlineSize() > 0.0f) {
                delete[] image;
            }
        }
        return g;
    }

    std::string scratchFont(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }
};

TEST_F(FontFreeTypeTest, MetricsFollowTheContentScale)
{
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    const int height = font->getFontMaxHeight();
    const int ascender = font->getFontAscender();
    // DejaVu Sans: line height 1.164 em, ascender 0.928 em.
    EXPECT_GE(height, 27);
    EXPECT_LE(height, 29);
    EXPECT_GE(ascender, 22);
    EXPECT_LE(ascender, 23);
    font->release();

    director->setContentScaleFactor(2.0f);
    font = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_NEAR(font->getFontMaxHeight(), 2 * height, 2);
    EXPECT_NEAR(font->getFontAscender(), 2 * ascender, 2);
    font->release();
}

TEST_F(FontFreeTypeTest, FacesOfOnePathShareItsBytes)
{
    const std::string path = scratchFont("shared.ttf", readFileBytes(dejaVuSansPath()));
    FontFreeType* small = FontFreeType::create(path, 20, GlyphCollection::DYNAMIC, nullptr);
    FontFreeType* large = FontFreeType::create(path, 30, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_LT(small->getFontMaxHeight(), large->getFontMaxHeight());

    // The file is read once: with it gone, a third face still opens from the shared bytes.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    FontFreeType* third = FontFreeType::create(path, 40, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(glyph(third, u'g').present);
    small->release();
    large->release();
    EXPECT_TRUE(glyph(third, u'g').present) << "the bytes live while any face does";
    third->release();

    // The last face took the bytes with it.
    EXPECT_EQ(FontFreeType::create(path, 20, GlyphCollection::DYNAMIC, nullptr), nullptr);
}

TEST_F(FontFreeTypeTest, RefusedFontsLeaveNothingBehind)
{
    const Bytes good = readFileBytes(dejaVuSansPath());
    const std::string text = "not a font at all\n";
    struct Case
    {
        const char* what;
        Bytes bytes;
        bool write;
        int size;
    };
    const Case cases[] = {
        {"missing file", {}, false, 24},
        {"empty file", {}, true, 24},
        {"not a font", Bytes(text.begin(), text.end()), true, 24},
        {"truncated font", Bytes(good.begin(), good.begin() + 100), true, 24},
        {"no Unicode map", fontWithoutUnicodeMap(), true, 24},
        {"size FreeType refuses", good, true, 70000},
        {"size past any pixel size", good, true, 2000000000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/refused" + std::to_string(n++) + ".ttf";
        std::remove(path.c_str());
        if (c.write) {
            ASSERT_TRUE(writeFileBytes(path, c.bytes));
        }
        EXPECT_EQ(FontFreeType::create(path, c.size, GlyphCollection::NEHE, nullptr), nullptr);
        EXPECT_EQ(FontAtlasCache::getFontAtlasTTF(_ttfConfig(path.c_str(), c.size)), nullptr);
        EXPECT_TRUE(FontAtlasCacheTable::table().empty());

        // Nothing of the refused file stayed cached: a good font at the path now opens.
        ASSERT_TRUE(writeFileBytes(path, good));
        FontFreeType* font = FontFreeType::create(path, 24, GlyphCollection::DYNAMIC, nullptr);
        ASSERT_NE(font, nullptr);
        EXPECT_TRUE(glyph(font, u'A').present);
        font->release();
    }
}

TEST_F(FontFreeTypeTest, PlainGlyphImages)
{
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 32, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getOutlineSize(), 0.0f);

    const GlyphImage h = glyph(font, u'H');
    ASSERT_TRUE(h.present);
    EXPECT_EQ(h.width, static_cast<long>(h.rect.size.width));
    EXPECT_EQ(h.height, static_cast<long>(h.rect.size.height));
    EXPECT_GT(h.rect.origin.x, 0.0f);
    EXPECT_LT(h.rect.origin.y, 0.0f) << "the cell top sits above the baseline";
    EXPECT_GT(h.advance, h.width);
    // The left stem is solid from top to bottom; the middle above the bar is empty.
    for (long y = 0; y < h.height; ++y) {
        EXPECT_EQ(h.pixels[y * h.width + 1], 255) << "row " << y;
    }
    EXPECT_EQ(h.pixels[2 * h.width + h.width / 2], 0);

    const GlyphImage space = glyph(font, u' ');
    EXPECT_FALSE(space.present);
    EXPECT_GT(space.advance, 0);

    const GlyphImage missing = glyph(font, u'\ue000');
    EXPECT_FALSE(missing.present);
    EXPECT_EQ(missing.advance, 0);
    EXPECT_EQ(missing.rect.size.width, 0.0f);
    EXPECT_EQ(missing.rect.size.height, 0.0f);
    font->release();
}

TEST_F(FontFreeTypeTest, GlyphRowsPaddedByFreeTypeArePackedToTheirWidth)
{
    const std::string path = scratchFont("onebit.ttf", fontWithOneBitGlyph());
    FontFreeType* font = FontFreeType::create(path, 16, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    const GlyphImage a = glyph(font, u'A');
    ASSERT_TRUE(a.present);
    ASSERT_EQ(a.width, 12);
    ASSERT_EQ(a.height, 4);
    const char* expected[4] = {"############", "#...........", "#.#.#.#.#.#.", "...........#"};
    for (long y = 0; y < 4; ++y) {
        std::string row;
        for (long x = 0; x < 12; ++x) {
            row += a.pixels[y * 12 + x] == 255 ? '#' : a.pixels[y * 12 + x] == 0 ? '.' : '?';
        }
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }

    // Packed into a page as it is drawn, next to the glyph of another letter.
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"AA"));
    FontLetterDefinition d;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(u'A', d));
    EXPECT_TRUE(d.validDefinition);
    EXPECT_EQ(d.width, 12.0f);
    EXPECT_EQ(d.xAdvance, 14);
    atlas->release();
}

TEST_F(FontFreeTypeTest, OutlinedGlyphsCarryOutlineAndFill)
{
    director->setContentScaleFactor(2.0f);
    FontFreeType* plain = FontFreeType::create(dejaVuSansPath(), 16, GlyphCollection::DYNAMIC, nullptr, false, 0);
    FontFreeType* outlined = FontFreeType::create(dejaVuSansPath(), 16, GlyphCollection::DYNAMIC, nullptr, false, 2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    // A 2-pixel outline at content scale 2 is a 4-pixel stroke.
    EXPECT_EQ(outlined->getOutlineSize(), 4.0f);

    const GlyphImage fill = glyph(plain, u'I');
    const GlyphImage both = glyph(outlined, u'I');
    ASSERT_TRUE(fill.present);
    ASSERT_TRUE(both.present);
    EXPECT_EQ(both.advance, fill.advance + 8);
    EXPECT_NEAR(both.width, fill.width + 8, 2);
    EXPECT_NEAR(both.height, fill.height + 8, 2);
    EXPECT_EQ(both.rect.size.width, static_cast<float>(both.width));
    EXPECT_NEAR(both.rect.origin.x, fill.rect.origin.x - 4, 1);
    EXPECT_NEAR(both.rect.origin.y, fill.rect.origin.y - 4, 1);

    // The fill sits centred in byte 1; the outline (byte 0) covers the fill and reaches
    // about four pixels further on every side.
    const long midRow = both.height / 2;
    auto outlineAt = [&](long x, long y) { return both.pixels[2 * (y * both.width + x)]; };
    auto fillAt = [&](long x, long y) { return both.pixels[2 * (y * both.width + x) + 1]; };
    const long centre = both.width / 2;
    EXPECT_EQ(fillAt(centre, midRow), 255);
    EXPECT_EQ(outlineAt(centre, midRow), 255);
    EXPECT_EQ(fillAt(1, midRow), 0);
    EXPECT_EQ(outlineAt(2, midRow), 255);
    EXPECT_EQ(fillAt(centre, 1), 0);
    EXPECT_EQ(outlineAt(centre, 2), 255);
    long fillCount = 0;
    long outlineCount = 0;
    for (long i = 0; i < both.width * both.height; ++i) {
        fillCount += both.pixels[2 * i + 1] > 0;
        outlineCount += both.pixels[2 * i] > 0;
    }
    EXPECT_GT(outlineCount, fillCount * 2);

    // A space keeps its advance, widened by the outline.
    const GlyphImage space = glyph(outlined, u' ');
    EXPECT_EQ(space.advance, glyph(plain, u' ').advance + 8);
    plain->release();
    outlined->release();
}

TEST_F(FontFreeTypeTest, GlyphsLargerThanAPageAreRenderedOnlyAsFarAsAPageReaches)
{
    // A full block at 760 points is wider and taller than a page. No more than a page of any
    // glyph can be drawn, so no more is rendered: the work stays bounded by the page whatever
    // size a font asks for. The advance (and, but for outlines, the rectangle) stays the
    // glyph's own.
    const long page = FontAtlas::CacheTextureWidth;
    struct Case
    {
        const char* what;
        bool distanceField;
        int outline;
    };
    for (const Case& c : {Case{"plain", false, 0}, Case{"distance field", true, 0}, Case{"outlined", false, 3}}) {
        SCOPED_TRACE(c.what);
        FontFreeType* font =
            FontFreeType::create(dejaVuSansPath(), 760, GlyphCollection::DYNAMIC, nullptr, c.distanceField, c.outline);
        ASSERT_NE(font, nullptr);
        const GlyphImage block = glyph(font, u'\u2588');
        ASSERT_TRUE(block.present);
        EXPECT_GT(block.advance, 400);
        EXPECT_LE(block.width, page);
        EXPECT_LE(block.height, page);
        if (c.outline == 0) {
            EXPECT_GT(block.rect.size.height, static_cast<float>(page)) << "the glyph's own size";
            // The top-left part of a solid block is solid.
            EXPECT_EQ(block.width, page);
            EXPECT_EQ(block.height, page);
            long light = 0;
            for (long y = 1; y < block.height; ++y) {
                for (long x = 1; x < block.width; ++x) {
                    light += block.pixels[static_cast<size_t>(y * block.width + x)] < 250;
                }
            }
            EXPECT_EQ(light, 0);
        }
        font->release();
    }
}

TEST_F(FontFreeTypeTest, DistanceFieldIsMadeFromThePartOfTheImageOnThePage)
{
    // Drawn near the page's edges, only the part of the image that lands on the page goes
    // through the transform: the page holds exactly that part's field.
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 760, GlyphCollection::DYNAMIC, nullptr, true, 0);
    ASSERT_NE(font, nullptr);
    const GlyphImage block = glyph(font, u'\u2588');
    ASSERT_TRUE(block.present);
    const long page = FontAtlas::CacheTextureWidth;

    const std::pair<long, long> origins[] = {{0, 0}, {300, 100}, {509, 510}};
    for (const auto& origin : origins) {
        const long x = origin.first;
        const long y = origin.second;
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        std::vector<unsigned char> buffer(static_cast<size_t>(page * page), 0);
        std::vector<unsigned char> image = block.pixels;
        font->renderCharAt(buffer.data(), static_cast<int>(x), static_cast<int>(y), image.data(), block.width,
                           block.height);

        const long w = std::min(block.width, page - x);
        const long h = std::min(block.height, page - y);
        std::vector<unsigned char> part(static_cast<size_t>(w * h));
        for (long row = 0; row < h; ++row) {
            std::copy_n(block.pixels.begin() + row * block.width, w, part.begin() + row * w);
        }
        std::unique_ptr<unsigned char[]> field(makeDistanceMap(part.data(), w, h));
        long mismatches = 0;
        long outside = 0;
        for (long row = 0; row < page; ++row) {
            for (long col = 0; col < page; ++col) {
                const unsigned char drawn = buffer[static_cast<size_t>(row * page + col)];
                if (row < y || col < x || row - y >= h + 6 || col - x >= w + 6) {
                    outside += drawn != 0;
                } else {
                    mismatches += drawn != field[(row - y) * (w + 6) + (col - x)];
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(outside, 0);
    }
    font->release();
}

TEST_F(FontFreeTypeTest, KerningPerUnit)
{
    FontFreeType* dejaVu = FontFreeType::create(dejaVuSansPath(), 40, GlyphCollection::DYNAMIC, nullptr);
    FontFreeType* wqy = FontFreeType::create(wqyMicroHeiPath(), 40, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(dejaVu, nullptr);
    ASSERT_NE(wqy, nullptr);

    int count = -1;
    std::unique_ptr<int[]> kerning(dejaVu->getHorizontalKerningForTextUTF16(u"AVA\ue000A", count));
    ASSERT_TRUE(kerning);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(kerning[0], 0);
    EXPECT_LT(kerning[1], 0) << "A V";
    EXPECT_LT(kerning[2], 0) << "V A";
    EXPECT_EQ(kerning[3], 0) << "a letter the face lacks";
    EXPECT_EQ(kerning[4], 0);

    kerning.reset(dejaVu->getHorizontalKerningForTextUTF16(u"A", count));
    ASSERT_TRUE(kerning);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kerning[0], 0);

    count = -1;
    EXPECT_EQ(dejaVu->getHorizontalKerningForTextUTF16(u"", count), nullptr);
    EXPECT_EQ(count, 0);

    // A face without kerning data: all zeros.
    kerning.reset(wqy->getHorizontalKerningForTextUTF16(u"AVAV", count));
    ASSERT_TRUE(kerning);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(kerning[i], 0);
    }
    dejaVu->release();
    wqy->release();
}

TEST_F(FontFreeTypeTest, FixedGlyphSetsAreRenderedUpFront)
{
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 18, GlyphCollection::NEHE, nullptr);
    ASSERT_NE(font, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    EXPECT_EQ(font->getReferenceCount(), 1u) << "the creator's reference is given up";
    std::u16string nehe;
    ASSERT_TRUE(StringUtils::UTF8ToUTF16(Font::_glyphNEHE, nehe));
    for (char16_t c : nehe) {
        FontLetterDefinition d;
        EXPECT_TRUE(atlas->getLetterDefinitionForChar(c, d)) << static_cast<int>(c);
        EXPECT_TRUE(d.validDefinition);
    }
    FontLetterDefinition d;
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'\u00e9', d));
    atlas->release();

    font = FontFreeType::create(dejaVuSansPath(), 18, GlyphCollection::CUSTOM, "\xe4\xbd\xa0" "ab");
    atlas = font->createFontAtlas();
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(u'a', d));
    EXPECT_TRUE(atlas->getLetterDefinitionForChar(u'\u4f60', d));
    EXPECT_FALSE(d.validDefinition) << "DejaVu Sans has no CJK";
    EXPECT_FALSE(atlas->getLetterDefinitionForChar(u'c', d));
    atlas->release();
}

TEST_F(FontFreeTypeTest, LibraryEndsAfterTheLastFace)
{
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr, false, 1);
    ASSERT_NE(font, nullptr);
    // Asked to end while a face and a stroker live: they keep working.
    FontFreeType::shutdownFreeType();
    EXPECT_TRUE(glyph(font, u'Q').present);
    font->release();
    FontFreeType::shutdownFreeType();
    // And it starts again with the next font.
    font = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr, false, 1);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(glyph(font, u'Q').present);
    font->release();
}

// A w × h coverage image: full inside [x0, x1) × [y0, y1), `edge` coverage in column x1.
std::vector<unsigned char> block(long w, long h, long x0, long x1, long y0, long y1, unsigned char edge = 0)
{
    std::vector<unsigned char> img(static_cast<size_t>(w * h), 0);
    for (long y = y0; y < y1; ++y) {
        for (long x = x0; x < x1; ++x) {
            img[y * w + x] = 255;
        }
        if (x1 < w) {
            img[y * w + x1] = edge;
        }
    }
    return img;
}

TEST(DistanceMapTest, GlyphInTheMiddleWithASpreadOfThree)
{
    // 10 × 12 fully inked: a 16 × 18 field with three glyph-free rows and columns around.
    std::vector<unsigned char> img = block(10, 12, 0, 10, 0, 12);
    std::unique_ptr<unsigned char[]> field(makeDistanceMap(img.data(), 10, 12));
    const long w = 16;
    auto at = [&](long x, long y) { return static_cast<int>(field[y * w + x]); };
    for (long x = 0; x < w; ++x) {
        for (long y : {0L, 1L, 2L, 15L, 16L, 17L}) {
            EXPECT_LT(at(x, y), 128) << x << "," << y;
        }
    }
    for (long y = 3; y < 15; ++y) {
        EXPECT_LT(at(0, y), 128);
        EXPECT_GE(at(3, y), 128) << "the first glyph column is inside";
        EXPECT_GE(at(12, y), 128);
        EXPECT_LT(at(15, y), 128);
    }
    EXPECT_GE(at(3, 3), 128) << "the top glyph row is inked";
    EXPECT_GT(at(7, 8), at(4, 8)) << "deeper inside is higher";
    EXPECT_GT(at(2, 8), at(0, 8)) << "nearer outside is higher";
}

TEST(DistanceMapTest, FarInsideFarOutsideAndOnTheEdge)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> img;
        long w;
        long h;
        long x;
        long y;
        int low;
        int high;
    };
    const Case cases[] = {
        // 20 px from every side of a 40 × 40 block: more than 8 px in.
        {"far inside", block(40, 40, 0, 40, 0, 40), 40, 40, 23, 23, 255, 255},
        // A blank image: no edge anywhere.
        {"far outside", block(30, 30, 0, 0, 0, 0), 30, 30, 18, 18, 0, 0},
        // 12 px right of a block's edge.
        {"outside by 12", block(30, 10, 0, 10, 0, 10), 30, 10, 3 + 22, 8, 0, 0},
        // A half-covered column on the edge of a block.
        {"half covered edge", block(20, 20, 0, 10, 0, 20, 128), 20, 20, 3 + 10, 3 + 10, 120, 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> img = c.img;
        std::unique_ptr<unsigned char[]> field(makeDistanceMap(img.data(), c.w, c.h));
        const int value = field[c.y * (c.w + 6) + c.x];
        EXPECT_GE(value, c.low);
        EXPECT_LE(value, c.high);
    }
}

TEST(DistanceMapTest, EdgeDistanceOfPartialCoverage)
{
    // Coverage 0.5 lies on the edge whatever the direction; an axis edge is linear.
    for (double gx : {1.0, 0.6, 0.0}) {
        const double gy = gx == 0.0 ? 1.0 : std::sqrt(1.0 - gx * gx);
        EXPECT_NEAR(edgedf(gx, gy, 0.5), 0.0, 1e-9);
    }
    EXPECT_NEAR(edgedf(1.0, 0.0, 0.25), 0.25, 1e-9);
    EXPECT_NEAR(edgedf(0.0, 1.0, 0.75), -0.25, 1e-9);
    // A diagonal edge cutting a corner triangle of area a lies sqrt(2)/2 - sqrt(a) from the
    // centre; the uncovered triangle mirrors it.
    const double d = std::sqrt(0.5);
    EXPECT_NEAR(edgedf(d, d, 0.1), d - std::sqrt(0.1), 1e-6);
    EXPECT_NEAR(edgedf(-d, d, 0.9), -(d - std::sqrt(0.1)), 1e-6);
    // distaa3 of an empty cell is "far".
    double img[1] = {0.0};
    double g[1] = {0.0};
    EXPECT_EQ(distaa3(img, g, g, 1, 0, 0, 0, 0, 0), 1000000.0);
}

} // namespace
} // namespace lyra::test
