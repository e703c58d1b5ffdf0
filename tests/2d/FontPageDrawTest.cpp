// Glyph pages drawn: a sprite showing a letter's cell of its page texture, read back from
// the headless view, holds the font's own glyph image pixel for pixel, on the first page
// and on a page the packer started later, and for outlined fonts in both channels.
#include "FontTestSupport.h"

#include "2d/LayerColor.h"
#include "2d/sprites/Sprite.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Texture2D.h"

#include <cstdlib>

namespace lyra::test {
namespace {

class FontPageDrawTest : public FontTest
{
protected:
    // Draws the letter's cell at (left, bottom) over white and checks every pixel against
    // the glyph image: fill coverage a blends the page's intensity (black for one-channel
    // pages, the outline coverage for two-channel ones) over white.
    void expectCellShowsGlyph(FontAtlas* atlas, FontFreeType* probe, char16_t letter)
    {
        FontLetterDefinition d;
        ASSERT_TRUE(atlas->getLetterDefinitionForChar(letter, d));
        ASSERT_TRUE(d.validDefinition);
        long w = 0, h = 0;
        Rect rect;
        int advance = 0;
        unsigned char* image = probe->getGlyphBitmap(letter, w, h, rect, advance);
        ASSERT_NE(image, nullptr);
        const bool outlined = probe->getOutlineSize() > 0.0f;
        const std::vector<unsigned char> glyph(image, image + w * h * (outlined ? 2 : 1));
        if (outlined) {
            delete[] image;
        }
        ASSERT_LE(w, kWidth - 4);
        ASSERT_LE(h, kHeight - 4);

        auto* background = LayerColor::create(Color4B(255, 255, 255, 255));
        scene->addChild(background);
        Sprite* cell = Sprite::createWithTexture(atlas->getTexture(d.textureID), Rect(d.U, d.V, d.width, d.height));
        ASSERT_NE(cell, nullptr);
        cell->setAnchorPoint(Vec2::ZERO);
        const int left = 2;
        const int bottom = 2;
        cell->setPosition(Vec2(left, bottom));
        scene->addChild(cell);
        director->mainLoop();
        const std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);

        int mismatches = 0;
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                const int row = kHeight - bottom - static_cast<int>(d.height) + static_cast<int>(y);
                const Pixel p = pixelAt(pixels, kWidth, left + static_cast<int>(x), row);
                int expected = 255 - glyph[y * w + x];
                if (outlined) {
                    const int intensity = glyph[2 * (y * w + x)];
                    const int fill = glyph[2 * (y * w + x) + 1];
                    expected = (intensity * fill + 255 * (255 - fill) + 127) / 255;
                }
                if (std::abs(p[0] - expected) > 2 && mismatches++ < 5) {
                    ADD_FAILURE() << "glyph pixel " << x << "," << y << ": " << int(p[0]) << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
        scene->removeChild(cell);
        scene->removeChild(background);
    }
};

TEST_F(FontPageDrawTest, LettersOnTheFirstAndALaterPage)
{
    // Orthographic, so that page texels land on whole pixels.
    director->setProjection(Director::Projection::_2D);
    FontFreeType* font = FontFreeType::create(wqyMicroHeiPath(), 36, GlyphCollection::DYNAMIC, nullptr);
    FontFreeType* probe = FontFreeType::create(wqyMicroHeiPath(), 36, GlyphCollection::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(probe, nullptr);
    FontAtlas* atlas = font->createFontAtlas();

    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"\u6c49A"));
    expectCellShowsGlyph(atlas, probe, u'\u6c49');
    expectCellShowsGlyph(atlas, probe, u'A');

    // Enough letters for a second page; the last one sits on it.
    std::u16string many;
    for (char16_t c = u'\u4e00'; c < u'\u4e00' + 260; ++c) {
        many.push_back(c);
    }
    ASSERT_TRUE(atlas->prepareLetterDefinitions(many));
    FontLetterDefinition last;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar(many.back(), last));
    ASSERT_GE(last.textureID, 1);
    expectCellShowsGlyph(atlas, probe, many.back());
    // A letter from the first page's last rows, uploaded when the page filled.
    for (char16_t c : many) {
        FontLetterDefinition d;
        atlas->getLetterDefinitionForChar(c, d);
        if (d.textureID == 0 && d.V > 400.0f && d.validDefinition && d.width > 0.0f) {
            expectCellShowsGlyph(atlas, probe, c);
            break;
        }
    }
    atlas->release();
    probe->release();
}

TEST_F(FontPageDrawTest, OutlinedLettersCarryBothChannels)
{
    director->setProjection(Director::Projection::_2D);
    FontFreeType* font = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr, false, 2);
    FontFreeType* probe = FontFreeType::create(dejaVuSansPath(), 24, GlyphCollection::DYNAMIC, nullptr, false, 2);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(probe, nullptr);
    FontAtlas* atlas = font->createFontAtlas();
    ASSERT_EQ(atlas->getTexture(0)->getPixelFormat(), Texture2D::PixelFormat::AI88);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(u"Ow"));
    expectCellShowsGlyph(atlas, probe, u'O');
    expectCellShowsGlyph(atlas, probe, u'w');
    atlas->release();
    probe->release();
}

} // namespace
} // namespace lyra::test
