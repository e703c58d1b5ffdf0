// Bitmap font descriptors made by the tests: one description of a font written both in the
// text form and in the binary form version 3, so the two readers can be held to the same
// result, plus the page picture the descriptor points at (each glyph cell a solid colour of
// its own, so a drawn or sampled cell tells which glyph it came from).
#pragma once

#include "common/ImageFixtures.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lyra::test {

// The id needs 32 bits because the sample uses 0x1F600. Offsets are signed and may be negative,
// while x and y must not be, since the page painter indexes pixels from them.
struct FixtureGlyph
{
    uint32_t id;
    int x, y, width, height;
    int xOffset, yOffset, xAdvance;
};

struct FixtureKerning
{
    uint32_t first, second;
    int amount;
};

// One instance feeds both writers and the page picture. In the binary form each padding value gets
// one byte and each size or measure two, so larger values lose their high bits there but not in
// the text.
struct FixtureFont
{
    std::string face = "Lyra Test";
    int size = 16;
    // Up, right, down, left.
    int padding[4] = {1, 2, 3, 4};
    int lineHeight = 20;
    int base = 16;
    // Also the width of the page picture, so a glyph cell reaching past it is clipped when
    // painted.
    int scaleW = 64;
    int scaleH = 32;
    int pages = 1;
    std::string page = "page.png";
    std::vector<FixtureGlyph> glyphs;
    std::vector<FixtureKerning> kernings;
};

// A, V, a, space, 中 and one id above 16 bits, with kerning pairs AV −2, VA −1 and aV 3.
inline FixtureFont sampleFixtureFont()
{
    FixtureFont font;
    font.glyphs = {
        {65, 0, 0, 10, 14, 1, 2, 11},       {86, 12, 0, 10, 14, 0, 2, 10},   {97, 24, 0, 8, 10, 1, 6, 9},
        {32, 34, 0, 0, 0, 0, 0, 5},         {20013, 36, 0, 16, 16, 0, 1, 17}, {0x1F600, 0, 16, 12, 12, -1, -3, 13},
    };
    font.kernings = {{65, 86, -2}, {86, 65, -1}, {97, 86, 3}};
    return font;
}

// Each line passes through a 512-byte buffer and snprintf cuts what does not fit, newline
// included, so face and page names must stay short. The constants written here are repeated as
// bytes in the binary blocks; change both together.
inline std::string bmfontText(const FixtureFont& font)
{
    char line[512];
    std::string out;
    std::snprintf(line, sizeof line,
                  "info face=\"%s\" size=%d bold=0 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 aa=1 "
                  "padding=%d,%d,%d,%d spacing=1,1 outline=0\n",
                  font.face.c_str(), font.size, font.padding[0], font.padding[1], font.padding[2], font.padding[3]);
    out += line;
    std::snprintf(line, sizeof line,
                  "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=%d packed=0 alphaChnl=0 redChnl=4 "
                  "greenChnl=4 blueChnl=4\n",
                  font.lineHeight, font.base, font.scaleW, font.scaleH, font.pages);
    out += line;
    for (int p = 0; p < font.pages; ++p) {
        // The temporary string lives until the whole snprintf statement ends, so its c_str() stays
        // valid for the call. Page 1 becomes extra1.png.
        std::snprintf(line, sizeof line, "page id=%d file=\"%s\"\n", p,
                      p == 0 ? font.page.c_str() : ("extra" + std::to_string(p) + ".png").c_str());
        out += line;
    }
    std::snprintf(line, sizeof line, "chars count=%zu\n", font.glyphs.size());
    out += line;
    for (const FixtureGlyph& g : font.glyphs) {
        // The widths are minimums: id 65 is padded with spaces to five columns, while 128512 takes
        // six and is not cut.
        std::snprintf(line, sizeof line,
                      "char id=%-5u x=%-5d y=%-5d width=%-5d height=%-5d xoffset=%-5d yoffset=%-5d xadvance=%-5d "
                      "page=0  chnl=15\n",
                      g.id, g.x, g.y, g.width, g.height, g.xOffset, g.yOffset, g.xAdvance);
        out += line;
    }
    std::snprintf(line, sizeof line, "kernings count=%zu\n", font.kernings.size());
    out += line;
    for (const FixtureKerning& k : font.kernings) {
        std::snprintf(line, sizeof line, "kerning first=%-3u second=%-3u amount=%-4d\n", k.first, k.second, k.amount);
        out += line;
    }
    return out;
}

// Writes the low byte first and drops the bytes above the count: 20013 (0x4E2D) in two bytes gives
// 2D 4E. The count must not exceed 4, as shifting a 32-bit value by 32 is undefined.
inline void appendLE(Bytes& b, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

// The stored length covers the data alone, not the five bytes of type and length before it.
inline void appendBlock(Bytes& out, int type, const Bytes& data)
{
    out.push_back(static_cast<unsigned char>(type));
    appendLE(out, static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
}

// Fourteen fixed bytes, then the face name and its terminating zero: 24 bytes for "Lyra Test".
inline Bytes bmfontInfoBlock(const FixtureFont& font)
{
    Bytes info;
    appendLE(info, static_cast<uint32_t>(font.size), 2);
    info.push_back(0x03); // smooth, unicode
    info.push_back(0);
    appendLE(info, 100, 2);
    info.push_back(1);
    for (int p : font.padding) {
        info.push_back(static_cast<unsigned char>(p));
    }
    info.push_back(1);
    info.push_back(1);
    info.push_back(0);
    info.insert(info.end(), font.face.begin(), font.face.end());
    info.push_back(0);
    return info;
}

inline Bytes bmfontCommonBlock(const FixtureFont& font)
{
    Bytes common;
    appendLE(common, static_cast<uint32_t>(font.lineHeight), 2);
    appendLE(common, static_cast<uint32_t>(font.base), 2);
    appendLE(common, static_cast<uint32_t>(font.scaleW), 2);
    appendLE(common, static_cast<uint32_t>(font.scaleH), 2);
    appendLE(common, static_cast<uint32_t>(font.pages), 2);
    common.push_back(0);
    // Alpha, red, green, blue, with the same values as the text form's common line.
    for (int channel : {0, 4, 4, 4}) {
        common.push_back(static_cast<unsigned char>(channel));
    }
    return common;
}

// Each glyph takes 20 bytes and no count is stored, so the number follows from the block length:
// six glyphs make 120.
inline Bytes bmfontCharsBlock(const std::vector<FixtureGlyph>& glyphs)
{
    Bytes chars;
    for (const FixtureGlyph& g : glyphs) {
        appendLE(chars, g.id, 4);
        appendLE(chars, static_cast<uint32_t>(g.x), 2);
        appendLE(chars, static_cast<uint32_t>(g.y), 2);
        appendLE(chars, static_cast<uint32_t>(g.width), 2);
        appendLE(chars, static_cast<uint32_t>(g.height), 2);
        // Negative offsets survive as two's complement: -1 becomes FF FF, which reads back as -1
        // from a signed 16-bit field.
        appendLE(chars, static_cast<uint32_t>(g.xOffset), 2);
        appendLE(chars, static_cast<uint32_t>(g.yOffset), 2);
        appendLE(chars, static_cast<uint32_t>(g.xAdvance), 2);
        chars.push_back(0);
        chars.push_back(15);
    }
    return chars;
}

// Ten bytes per pair, so the three sample pairs make 30.
inline Bytes bmfontKerningBlock(const std::vector<FixtureKerning>& kernings)
{
    Bytes pairs;
    for (const FixtureKerning& k : kernings) {
        appendLE(pairs, k.first, 4);
        appendLE(pairs, k.second, 4);
        appendLE(pairs, static_cast<uint32_t>(k.amount), 2);
    }
    return pairs;
}

// "BMF", version, and the blocks info, common, pages, chars, kerning pairs.
inline Bytes bmfontBinary(const FixtureFont& font, int version = 3)
{
    // The version changes only this header byte; the blocks after it stay the same.
    Bytes out = {'B', 'M', 'F', static_cast<unsigned char>(version)};
    appendBlock(out, 1, bmfontInfoBlock(font));
    appendBlock(out, 2, bmfontCommonBlock(font));
    Bytes pages(font.page.begin(), font.page.end());
    pages.push_back(0);
    appendBlock(out, 3, pages);
    appendBlock(out, 4, bmfontCharsBlock(font.glyphs));
    // With no pairs the block is left out, whereas the text form still writes a count of 0.
    if (!font.kernings.empty()) {
        appendBlock(out, 5, bmfontKerningBlock(font.kernings));
    }
    return out;
}

// The colour of glyph cell i of the page picture.
inline Bytes fixtureGlyphColour(size_t i)
{
    // Cell 1 gives 90, 170, 20. Red repeats every 5 cells and green every 7, so the pair first
    // recurs after 35; blue wraps past 255 from cell 13 on.
    return {static_cast<unsigned char>(40 + 50 * (i % 5)), static_cast<unsigned char>(200 - 30 * (i % 7)),
            static_cast<unsigned char>(20 * i), 255};
}

// The page picture: transparent, each glyph's cell filled with its own colour.
inline Bytes bmfontPagePNG(const FixtureFont& font)
{
    Bytes rgba(static_cast<size_t>(font.scaleW * font.scaleH * 4), 0);
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        const FixtureGlyph& g = font.glyphs[i];
        const Bytes colour = fixtureGlyphColour(i);
        // A glyph of zero size, such as the space, paints nothing but still uses up its index, so
        // later colours follow the position in the list. Where cells overlap, the later glyph
        // wins.
        for (int y = g.y; y < g.y + g.height && y < font.scaleH; ++y) {
            for (int x = g.x; x < g.x + g.width && x < font.scaleW; ++x) {
                for (int c = 0; c < 4; ++c) {
                    rgba[static_cast<size_t>((y * font.scaleW + x) * 4 + c)] = colour[static_cast<size_t>(c)];
                }
            }
        }
    }
    return makeRGBAPNG(font.scaleW, font.scaleH, rgba);
}

} // namespace lyra::test
