// The device's text engine: finds fonts, measures wrapped text and draws it into RGBA bitmaps.
//
// It stands where the phone's string drawing stood, for Device::getTextureDataForText. Fonts
// are installed families found through fontconfig by their family, full or PostScript name;
// the system font is the sans-serif family that covers Chinese (WenQuanYi Micro Hei on these
// machines). A character the font lacks is taken from the system font, as the phone's text
// engine falls back for characters a font does not cover. Sizes are pixels (one point is one
// pixel in a text bitmap). Glyphs come from FreeType; faces are loaded once and kept for the
// process. Main thread only.
#pragma once

#include "math/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lyra {

class PlatformFont;

// Text broken into lines for one font and one wrapping width.
struct PlatformTextLayout
{
    struct Glyph
    {
        // Index into the font's faces (0 the font's own, 1 the fallback).
        int face = 0;
        unsigned int index = 0;
        // Pen position from the start of the line, in 1/64 pixel.
        long x = 0;
    };
    struct Line
    {
        std::vector<Glyph> glyphs;
        // Inked advance of the line (trailing spaces excluded), whole pixels rounded up.
        int width = 0;
    };
    std::vector<Line> lines;
    int lineHeight = 0;
    int ascender = 0;
    // The measured size: the widest line by the lines that fit.
    int width = 0;
    int height = 0;
};

enum class PlatformTextAlignment
{
    Left,
    Center,
    Right,
};

class PlatformTextRenderer
{
public:
    // The largest font size accepted, in pixels; larger sizes find no font.
    static constexpr int kMaxFontSize = 4096;

    // The installed font called `name` (family, full or PostScript name, any case) at size;
    // null when no such font is installed or the size is not in 1 … kMaxFontSize.
    static std::shared_ptr<PlatformFont> fontWithName(const std::string& name, int size);
    // The system font at size; null when none can be loaded or the size is out of range.
    static std::shared_ptr<PlatformFont> systemFont(int size);

    // Lays out UTF-8 text: lines break at line feeds, and when wrapWidth > 0 also before a
    // word (or a Chinese character) that would pass it; a word wider than the whole width is
    // broken between its characters. When maxHeight > 0 only the lines that fit whole are
    // kept. False for text that is not well-formed UTF-8.
    static bool layout(const std::string& text, PlatformFont& font, int wrapWidth, int maxHeight,
                       PlatformTextLayout* out);

    // Draws a layout into a premultiplied RGBA bitmap (rows top down) of width × height
    // pixels: lines stack downward from `top`, each aligned within [left, left + boxWidth).
    // strokeWidth > 0 draws the outlines stroked that wide (centred on the outline) instead of
    // the filled glyphs. Pixels outside the bitmap are clipped; the colour is composited over
    // what the bitmap holds.
    static void draw(const PlatformTextLayout& layout, PlatformFont& font, uint8_t* rgba, int width,
                     int height, int left, int top, int boxWidth, PlatformTextAlignment alignment,
                     uint8_t red, uint8_t green, uint8_t blue, float strokeWidth);
};

} // namespace lyra
