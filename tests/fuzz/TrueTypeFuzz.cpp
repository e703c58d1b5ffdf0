// TrueType font files from untrusted bytes (fonts come with downloaded content), opened as
// the glyph atlases open them and every glyph kind drawn into a page buffer.
//
// Input layout: byte 0 picks the kind (bit 0 distance field, bit 1 a 1-pixel outline; with
// both, the outline wins as in the atlas cache) and bits 2-4 the size (4 + 9 × n points);
// byte 1 the first of eight consecutive characters asked for (times 257, so CJK is reached
// too); the rest is the font file. What must hold: whatever the file, opening it gives a
// font or null; an opened font's glyph images draw at the page's far corner and at its
// origin without a write past the page buffer, and its kerning has one entry per letter,
// the first 0.
#include "FuzzSupport.h"

#include "2d/text/FontAtlas.h"
#include "2d/text/FontFreeType.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace lyra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const bool outline = (data[0] & 0x02) != 0;
    const bool distanceField = (data[0] & 0x01) != 0 && !outline;
    const int fontSize = 4 + 9 * ((data[0] >> 2) & 0x07);
    const char16_t first = static_cast<char16_t>(data[1] * 257);
    const std::string path = fuzz::scratchDirectory() + "font.ttf";
    fuzz::writeFile(path, data + 2, size - 2);

    FontFreeType* font =
        FontFreeType::create(path, fontSize, GlyphCollection::DYNAMIC, nullptr, distanceField, outline ? 1 : 0);
    if (!font) {
        return 0;
    }
    const int bytesPerPixel = outline ? 2 : 1;
    const int page = FontAtlas::CacheTextureWidth;
    std::vector<unsigned char> buffer(static_cast<size_t>(page) * FontAtlas::CacheTextureHeight * bytesPerPixel);

    std::u16string text = u"Ag \u4e00";
    for (int i = 0; i < 8; ++i) {
        text.push_back(static_cast<char16_t>(first + i));
    }
    for (char16_t c : text) {
        long width = -1;
        long height = -1;
        Rect rect;
        int advance = 0;
        unsigned char* image = font->getGlyphBitmap(c, width, height, rect, advance);
        if (!image) {
            continue;
        }
        FUZZ_CHECK(width >= 0 && height >= 0);
        // Near the far corner, and at the origin: both stay inside the page.
        font->renderCharAt(buffer.data(), page - 3, page - 2, image, width, height);
        if (!outline) {
            font->renderCharAt(buffer.data(), 0, 0, image, width, height);
        } else {
            // An outline image is freed by the draw; ask again for the second one.
            image = font->getGlyphBitmap(c, width, height, rect, advance);
            if (image) {
                font->renderCharAt(buffer.data(), 0, 0, image, width, height);
            }
        }
    }
    int count = -1;
    std::unique_ptr<int[]> kerning(font->getHorizontalKerningForTextUTF16(text, count));
    FUZZ_CHECK(kerning && count == static_cast<int>(text.size()));
    FUZZ_CHECK(kerning[0] == 0);
    (void)font->getFontMaxHeight();
    (void)font->getFontAscender();
    font->release();
    return 0;
}
