// Text drawn by the device's text engine into RGBA bitmaps.
#include <gtest/gtest.h>

#include "platform/Device.h"
#include "platform/GLTestSupport.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace lyra::test {
namespace {

constexpr const char* kLatinFont = "DejaVu Sans";

// The rows and columns that carry any ink (alpha above 0); empty when nothing is inked.
struct Ink
{
    // -1 marks the state before any ink is found. Once set, all four edges are inclusive pixel
    // positions.
    int left = -1;
    int top = -1;
    int right = -1;
    int bottom = -1;
    bool empty() const { return left < 0; }
};

// A failed render leaves width and height at -1, so neither loop runs, the null data is not read,
// and the result is empty.
Ink inkOf(const Data& data, int width, int height)
{
    Ink ink;
    const unsigned char* p = data.getBytes();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, four bytes per pixel with alpha last. In a
            // bitmap 200 wide, the pixel at x 3, y 1 has its alpha at (200 + 3) * 4 + 3 = 815.
            if (p[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + 3] == 0) {
                continue;
            }
            if (ink.empty()) {
                // The first inked pixel sets all four edges. Without this step std::min would keep
                // left and top at -1 for good.
                ink = {x, y, x, y};
            }
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

// A box side of 0 sets no limit in that direction, and the bitmap then takes that side from the
// measured text.
FontDefinition definition(const std::string& font, int size, float boxW = 0, float boxH = 0)
{
    FontDefinition def;
    def._fontName = font;
    def._fontSize = size;
    def._dimensions = Size(boxW, boxH);
    return def;
}

// The starting values are what a failed render leaves behind, since the device writes its outputs
// only on success.
struct Bitmap
{
    Data data;
    int width = -1;
    int height = -1;
    bool premultiplied = false;
};

Bitmap render(const char* text, const FontDefinition& def, Device::TextAlign align)
{
    Bitmap b;
    b.data = Device::getTextureDataForText(text, def, align, b.width, b.height, b.premultiplied);
    return b;
}

// Splits an alignment into its two directions, so the expected corner of the text block can be
// worked out separately for x and y.
struct AlignCase
{
    Device::TextAlign align;
    int horizontal; // 0 left, 1 centre, 2 right
    int vertical;   // 0 top, 1 centre, 2 bottom
};

TEST(DeviceText, EachAlignmentPlacesTheMeasuredBlockInsideTheBox)
{
    const AlignCase cases[] = {
        {Device::TextAlign::TOP_LEFT, 0, 0},    {Device::TextAlign::TOP, 1, 0},
        {Device::TextAlign::TOP_RIGHT, 2, 0},   {Device::TextAlign::LEFT, 0, 1},
        {Device::TextAlign::CENTER, 1, 1},      {Device::TextAlign::RIGHT, 2, 1},
        {Device::TextAlign::BOTTOM_LEFT, 0, 2}, {Device::TextAlign::BOTTOM, 1, 2},
        {Device::TextAlign::BOTTOM_RIGHT, 2, 2},
    };
    const int boxW = 200;
    const int boxH = 100;
    // Measured with the same font, size and box as the render below, so the block computed here is
    // the one that gets placed.
    const Size measured = Device::_calculateStringSize("Hello", kLatinFont, 20, Size(boxW, boxH));
    ASSERT_GT(measured.width, 20);
    // The block has to be smaller than the box both ways. Without spare room, left, centre and
    // right would share one position and the test would prove nothing.
    ASSERT_LT(measured.width, boxW);
    ASSERT_GT(measured.height, 10);
    ASSERT_LT(measured.height, boxH);
    const int w = static_cast<int>(measured.width);
    const int h = static_cast<int>(measured.height);

    for (const AlignCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.align));
        const Bitmap b = render("Hello", definition(kLatinFont, 20, boxW, boxH), c.align);
        ASSERT_EQ(b.width, boxW);
        ASSERT_EQ(b.height, boxH);
        ASSERT_EQ(b.data.getSize(), static_cast<ssize_t>(boxW * boxH * 4));
        EXPECT_TRUE(b.premultiplied);
        const Ink ink = inkOf(b.data, b.width, b.height);
        ASSERT_FALSE(ink.empty());

        // Start of the block within the box. A block 50 wide in the box of 200 starts at 0, 75 or
        // 150 for left, centre and right; y0 follows the same rule with the height.
        const int x0 = c.horizontal == 0 ? 0 : (c.horizontal == 1 ? (boxW - w) / 2 : boxW - w);
        const int y0 = c.vertical == 0 ? 0 : (c.vertical == 1 ? (boxH - h) / 2 : boxH - h);
        // The ink lies in the measured block; its first column sits at the block's start and
        // its last near the block's end (a glyph's side bearing is a pixel or two).
        EXPECT_GE(ink.left, x0);
        EXPECT_LE(ink.left, x0 + 3);
        EXPECT_LE(ink.right, x0 + w);
        EXPECT_GE(ink.right, x0 + w - 4);
        EXPECT_GE(ink.top, y0);
        // Ink starting in the upper half of the block shows that the text is not pushed down
        // inside its own measured height.
        EXPECT_LT(ink.top, y0 + h / 2);
        EXPECT_LT(ink.bottom, y0 + h);
    }
}

TEST(DeviceText, CentredTextStartsHalfTheSpareHeightBelowTheTop)
{
    // The box is 200 x 100; text of measured height h starts (100 - h) / 2 below the top.
    for (int size : {12, 29, 33}) {
        SCOPED_TRACE(size);
        const Size measured = Device::_calculateStringSize("Mg", kLatinFont, size, Size(200, 100));
        // Integer division drops the odd half pixel: a height of 35 leaves 65 spare rows and a
        // start at 32.
        const int start = (100 - static_cast<int>(measured.height)) / 2;
        const Bitmap b = render("Mg", definition(kLatinFont, size, 200, 100), Device::TextAlign::CENTER);
        const Ink ink = inkOf(b.data, b.width, b.height);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.top, start);
        EXPECT_LE(ink.bottom, start + static_cast<int>(measured.height));
        // The lower bound alone would also accept text drawn too far down; this limits the first
        // inked row to the top third of the block.
        EXPECT_LE(ink.top, start + static_cast<int>(measured.height) / 3);
    }
}

TEST(DeviceText, ChineseTextDrawsEveryGlyphFromTheSystemFont)
{
    // The system font's Chinese glyphs advance one em each: four of them at 32 px are 128 px.
    const Bitmap b = render("登录游戏", definition("", 32), Device::TextAlign::CENTER);
    ASSERT_FALSE(b.data.isNull());
    EXPECT_EQ(b.width, 128);
    const Size measured = Device::_calculateStringSize("登录游戏", "", 32, Size::ZERO);
    // Without a box the bitmap has exactly the measured size, so callers may measure first and
    // rely on the result.
    EXPECT_EQ(b.width, static_cast<int>(measured.width));
    EXPECT_EQ(b.height, static_cast<int>(measured.height));

    // Each glyph's quarter of the bitmap carries ink of its own.
    for (int glyph = 0; glyph < 4; ++glyph) {
        int inked = 0;
        for (int y = 0; y < b.height; ++y) {
            for (int x = glyph * 32; x < glyph * 32 + 32; ++x) {
                // Only pixels more than half opaque count, which keeps faint edge smoothing from
                // passing for a drawn glyph.
                inked += b.data.getBytes()[(static_cast<size_t>(y) * 128 + static_cast<size_t>(x)) * 4 + 3] > 127;
            }
        }
        EXPECT_GT(inked, 40) << "glyph " << glyph;
    }

    // A Latin font without Chinese glyphs takes them from the system font.
    const Bitmap mixed = render("登录 OK", definition(kLatinFont, 32), Device::TextAlign::LEFT);
    const Ink ink = inkOf(mixed.data, mixed.width, mixed.height);
    ASSERT_FALSE(ink.empty());
    // If the Chinese characters were skipped or left blank, the first ink would be that of "OK",
    // much further right than column 3.
    EXPECT_LE(ink.left, 3);
}

TEST(DeviceText, WordsWrapInsideTheBoxWidth)
{
    const char* text = "the quick brown fox jumps over the lazy dog";
    const Size one = Device::_calculateStringSize("the", kLatinFont, 16, Size::ZERO);
    // The box limits only the width; its height of 0 lets the text grow to as many lines as it
    // needs.
    const Size wrapped = Device::_calculateStringSize(text, kLatinFont, 16, Size(120, 0));
    const Size unwrapped = Device::_calculateStringSize(text, kLatinFont, 16, Size::ZERO);
    EXPECT_EQ(unwrapped.height, one.height);
    EXPECT_GT(unwrapped.width, 120);
    EXPECT_LE(wrapped.width, 120);
    EXPECT_GE(wrapped.height, 3 * one.height);
    // Wrapped text is a whole number of line heights, with no extra spacing between lines.
    EXPECT_EQ(static_cast<int>(wrapped.height) % static_cast<int>(one.height), 0);

    const Bitmap b = render(text, definition(kLatinFont, 16, 120, 0), Device::TextAlign::TOP_LEFT);
    // A given box width sets the bitmap's width even when the wrapped lines are narrower. The
    // height was left at 0, so it comes from the text.
    EXPECT_EQ(b.width, 120);
    EXPECT_EQ(b.height, static_cast<int>(wrapped.height));
    const Ink ink = inkOf(b.data, b.width, b.height);
    // Ink below two line heights means that a third line was really drawn and not just measured.
    EXPECT_GT(ink.bottom, 2 * static_cast<int>(one.height));

    // Words break at spaces: the first line holds whole words only, so the column right
    // after "the quick" (and its space) is blank on the first line.
    const Size firstLine = Device::_calculateStringSize("the quick brown", kLatinFont, 16, Size::ZERO);
    // The blank column check makes sense only if "brown" does not fit on the first line. With a
    // font narrow enough to fit all three words it is left out.
    if (firstLine.width > 120) {
        const Size twoWords = Device::_calculateStringSize("the quick", kLatinFont, 16, Size::ZERO);
        for (int y = 0; y < static_cast<int>(one.height); ++y) {
            // TOP_LEFT puts the first line at row 0 and column 0, so the measured width of "the
            // quick" is also the column where its ink has to stop.
            for (int x = static_cast<int>(twoWords.width) + 1; x < 120; ++x) {
                ASSERT_EQ(b.data.getBytes()[(static_cast<size_t>(y) * 120 + static_cast<size_t>(x)) * 4 + 3], 0)
                    << x << "," << y;
            }
        }
    }

    // Explicit line feeds break lines too; a word wider than the box breaks inside.
    EXPECT_EQ(Device::_calculateStringSize("a\nb", kLatinFont, 16, Size::ZERO).height, 2 * one.height);
    const Size longWord = Device::_calculateStringSize("abcdefghijklmnopqrstuvwxyz", kLatinFont, 16, Size(50, 0));
    EXPECT_LE(longWord.width, 50);
    EXPECT_GT(longWord.height, one.height);
    // Chinese text wraps between any two characters.
    const Size chinese = Device::_calculateStringSize("登录游戏登录游戏", "", 20, Size(45, 0));
    // Two characters of 20 px fill 40 of the 45 px and a third does not fit, so the eight
    // characters make four lines. The width returned is that of the widest line, not of the box.
    EXPECT_EQ(chinese.width, 40);
    EXPECT_EQ(chinese.height, 4 * Device::_calculateStringSize("登", "", 20, Size::ZERO).height);
}

TEST(DeviceText, StrokeIsDrawnFirstAndTheFillOverIt)
{
    FontDefinition def = definition(kLatinFont, 40);
    // Fill, second fill and stroke are pure red, green and blue, so the channels of a pixel tell
    // which of them drew it.
    def._fontFillColor = Color3B(255, 0, 0);
    def._fontFillColor2 = Color3B(0, 255, 0);
    def._stroke._strokeEnabled = true;
    def._stroke._strokeColor = Color3B(0, 0, 255);
    // A fractional size shows that the padding is rounded up: 3 would cut the stroke off at the
    // edge.
    def._stroke._strokeSize = 3.5f;

    const Size measured = Device::_calculateStringSize("HI", kLatinFont, 40, Size::ZERO);
    const Bitmap b = render("HI", def, Device::TextAlign::CENTER);
    // Padding ⌈3.5⌉ = 4 on every side of the measured size.
    EXPECT_EQ(b.width, static_cast<int>(measured.width) + 8);
    EXPECT_EQ(b.height, static_cast<int>(measured.height) + 8);

    int fillOnly = 0;
    int strokeOnly = 0;
    int green = 0;
    for (ssize_t i = 0; i < b.data.getSize(); i += 4) {
        const unsigned char* p = b.data.getBytes() + i;
        // Opaque red without blue is fill that fully covers the stroke beneath it. If the stroke
        // were drawn last, blue would show over the edges of the fill.
        fillOnly += p[0] == 255 && p[2] == 0 && p[3] == 255;
        strokeOnly += p[2] == 255 && p[0] == 0 && p[3] == 255;
        green += p[1] != 0;
        // Premultiplied: no channel exceeds alpha.
        ASSERT_LE(p[0], p[3]);
        ASSERT_LE(p[2], p[3]);
    }
    EXPECT_GT(fillOnly, 50) << "the fill covers the glyphs' insides";
    EXPECT_GT(strokeOnly, 50) << "the stroke shows outside the fill";
    EXPECT_EQ(green, 0) << "only the first fill colour is drawn";

    // The stroke reaches outside where the fill alone inks.
    def._stroke._strokeEnabled = false;
    const Bitmap plain = render("HI", def, Device::TextAlign::CENTER);
    EXPECT_EQ(plain.width, static_cast<int>(measured.width));
    const Ink strokeInk = inkOf(b.data, b.width, b.height);
    const Ink fillInk = inkOf(plain.data, plain.width, plain.height);
    // The stroked bitmap is shifted by its padding of 4. Subtracting it gives both inks the same
    // origin: a stroke top at row 6 is row 2 in the plain bitmap.
    EXPECT_LT(strokeInk.top - 4, fillInk.top);
    EXPECT_GT(strokeInk.bottom - 4, fillInk.bottom);
}

TEST(DeviceText, FontsAreFoundByTheirBaseNameOrFallBackToTheSystemFont)
{
    const Bitmap byFamily = render("Lyra", definition(kLatinFont, 24), Device::TextAlign::LEFT);
    const Bitmap byFile = render("Lyra", definition("fonts/DejaVuSans.ttf", 24), Device::TextAlign::LEFT);
    const Bitmap missing = render("Lyra", definition("fonts/No Such Font.ttf", 24), Device::TextAlign::LEFT);
    const Bitmap system = render("Lyra", definition("", 24), Device::TextAlign::LEFT);
    ASSERT_FALSE(byFamily.data.isNull());
    // The sizes are asserted first because memcmp reads the same number of bytes from both buffers
    // and would run past the end of a shorter one.
    ASSERT_EQ(byFile.data.getSize(), byFamily.data.getSize());
    EXPECT_EQ(std::memcmp(byFile.data.getBytes(), byFamily.data.getBytes(), byFile.data.getSize()), 0);
    ASSERT_EQ(missing.data.getSize(), system.data.getSize());
    EXPECT_EQ(std::memcmp(missing.data.getBytes(), system.data.getBytes(), system.data.getSize()), 0);
    // Width and height are folded into one number, so 60 x 28 gives 600028 and a difference in
    // either side shows. It also proves that the fallback above is not simply the Latin font
    // again.
    EXPECT_NE(byFamily.width * 10000 + byFamily.height, system.width * 10000 + system.height);
}

TEST(DeviceText, BadInputGivesAnEmptyResultAndLeavesTheOutputs)
{
    struct Case
    {
        const char* name;
        const char* text;
        FontDefinition def;
    };
    FontDefinition tooWide = definition(kLatinFont, 12, 40000, 10);
    // Twelve lines at size 3000 come to about 36000 px, above the limit of 32767. The string has
    // to outlive the case table, which keeps only a pointer into it.
    std::string manyLines;
    for (int i = 0; i < 12; ++i) {
        manyLines += "x\n";
    }
    // The byte 0xff cannot occur in UTF-8, and 0xe7 opens a three-byte character of which only two
    // bytes are given. Both texts are refused as a whole; the readable "ab" in front is not drawn.
    const Case cases[] = {
        {"null text", nullptr, definition(kLatinFont, 12)},
        {"ill-formed UTF-8", "ab\xff", definition(kLatinFont, 12)},
        {"cut-off UTF-8", "\xe7\x99", definition(kLatinFont, 12)},
        {"zero font size", "a", definition(kLatinFont, 0)},
        {"negative font size", "a", definition(kLatinFont, -5)},
        {"huge font size", "a", definition(kLatinFont, 1 << 20)},
        {"empty text without a box", "", definition(kLatinFont, 12)},
        {"box wider than 32767", "a", tooWide},
        {"text taller than 32767", manyLines.c_str(), definition(kLatinFont, 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start with values that no bitmap can have, so any write on a failed call
        // shows up. Callers can therefore keep their old values when the data comes back null.
        int width = -7;
        int height = -9;
        bool premultiplied = false;
        Data data = Device::getTextureDataForText(c.text, c.def, Device::TextAlign::CENTER, width, height,
                                                  premultiplied);
        EXPECT_TRUE(data.isNull());
        EXPECT_EQ(width, -7);
        EXPECT_EQ(height, -9);
        EXPECT_FALSE(premultiplied);
    }

    // Empty text in a box is a blank bitmap of the box.
    const Bitmap blank = render("", definition(kLatinFont, 12, 30, 20), Device::TextAlign::CENTER);
    EXPECT_EQ(blank.width, 30);
    EXPECT_EQ(blank.height, 20);
    EXPECT_TRUE(inkOf(blank.data, 30, 20).empty());
    // Measuring reports ill-formed text as a zero size, in line with the null data that rendering
    // gives for it.
    EXPECT_EQ(Device::_calculateStringSize("\xff", kLatinFont, 12, Size::ZERO), Size::ZERO);
}

// The texture test makes OpenGL calls, so it builds on the headless GL fixture, while the other
// text tests need no context.
class DeviceTextTexture : public HeadlessGLTest
{
};

TEST_F(DeviceTextTexture, TheBitmapBecomesATextureThroughInitWithData)
{
    FontDefinition def = definition("", 24);
    // Three different channel values make a swapped channel order visible in the byte comparison
    // at the end.
    def._fontFillColor = Color3B(255, 128, 0);
    const Bitmap b = render("登录游戏 Lyra", def, Device::TextAlign::CENTER);
    ASSERT_FALSE(b.data.isNull());

    // The test holds the reference that comes with new and gives it up through release() as its
    // last step.
    Texture2D* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(b.data.getBytes(), b.data.getSize(), Texture2D::PixelFormat::RGBA8888, b.width,
                                      b.height, Size(static_cast<float>(b.width), static_cast<float>(b.height))));
    EXPECT_EQ(texture->getPixelsWide(), b.width);
    EXPECT_EQ(texture->getPixelsHigh(), b.height);

    // Read the texture back through a framebuffer: the same bytes, first row first.
    GLint previous = 0;
    // The bound framebuffer is remembered so the fixture gets it back after the read.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    // Reading from an incomplete framebuffer is a GL error and would leave the buffer zeroed, so
    // the test stops here instead of reporting a misleading mismatch.
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<uint8_t> pixels(static_cast<size_t>(b.width) * static_cast<size_t>(b.height) * 4);
    // With alignment 1 the rows are written without padding, which fits the buffer of exactly
    // width * height * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, b.width, b.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    // Byte equality means that the upload neither flipped the rows nor changed the premultiplied
    // colours.
    EXPECT_EQ(std::memcmp(pixels.data(), b.data.getBytes(), pixels.size()), 0);
    texture->release();
}

} // namespace
} // namespace lyra::test
