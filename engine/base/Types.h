// Value types shared by the renderer and every node that draws: colours, the GL blend
// function pair, the vertex and quad layouts that sprites, labels, particles, draw
// nodes and texture atlases hand to the GPU, and the description of platform-rendered text.
//
// All plain values; only the font description holds a string. The vertex structs are
// uploaded byte for byte, so their sizes and offsets are fixed (checked below). The named
// constants are constant data set up before main.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "math/Geometry.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace lyra {

struct Color4B;
struct Color4F;

// Three colour bytes; alpha is implicitly 255.
struct Color3B
{
    uint8_t r;
    uint8_t g;
    uint8_t b;

    constexpr Color3B() : r(0), g(0), b(0) {}
    constexpr Color3B(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
    // Alpha dropped.
    explicit Color3B(const Color4B& color);
    // Each channel × 255, truncated (as Color4B(const Color4F&)); alpha dropped.
    explicit Color3B(const Color4F& color);

    bool operator==(const Color3B& right) const { return r == right.r && g == right.g && b == right.b; }
    bool operator==(const Color4B& right) const;
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    // True when r, g or b differ or the Color4B's alpha is not 255.
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B BLUE;
    static const Color3B GREEN;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

// Four colour bytes, the colour of every vertex the renderer uploads.
struct Color4B
{
    uint8_t r;
    uint8_t g;
    uint8_t b;
    uint8_t a;

    constexpr Color4B() : r(0), g(0), b(0), a(0) {}
    constexpr Color4B(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha)
    {
    }
    // Alpha 255.
    constexpr explicit Color4B(const Color3B& color) : r(color.r), g(color.g), b(color.b), a(255) {}
    // Each channel × 255 in float, truncated toward zero to a 32-bit integer whose low byte is
    // kept: 1.0 gives 255, 0.5 gives 127; values outside 0 to 1 are not clamped.
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& right) const
    {
        return r == right.r && g == right.g && b == right.b && a == right.a;
    }
    bool operator==(const Color3B& right) const { return right == *this; }
    bool operator==(const Color4F& right) const;
    bool operator!=(const Color4B& right) const { return !(*this == right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4F& right) const { return !(*this == right); }

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B BLUE;
    static const Color4B GREEN;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

// Four float channels, nominally 0 to 1.
struct Color4F
{
    float r;
    float g;
    float b;
    float a;

    constexpr Color4F() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color4F(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha)
    {
    }
    // Each byte / 255, alpha 1.
    explicit Color4F(const Color3B& color);
    // Each byte / 255.
    explicit Color4F(const Color4B& color);

    bool operator==(const Color4F& right) const
    {
        return r == right.r && g == right.g && b == right.b && a == right.a;
    }
    bool operator==(const Color3B& right) const { return right == *this; }
    bool operator==(const Color4B& right) const { return right == *this; }
    bool operator!=(const Color4F& right) const { return !(*this == right); }
    bool operator!=(const Color3B& right) const { return !(*this == right); }
    bool operator!=(const Color4B& right) const { return !(*this == right); }

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F BLUE;
    static const Color4F GREEN;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

// GL blend factors (source, destination), kept as plain enumeration values so that this
// header needs no GL include.
struct BlendFunc
{
    uint32_t src;
    uint32_t dst;

    bool operator==(const BlendFunc& other) const { return src == other.src && dst == other.dst; }
    bool operator!=(const BlendFunc& other) const { return !(*this == other); }
    bool operator<(const BlendFunc& other) const
    {
        return src < other.src || (src == other.src && dst < other.dst);
    }

    // GL_ONE, GL_ZERO
    static const BlendFunc DISABLE;
    // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_PREMULTIPLIED;
    // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    // GL_SRC_ALPHA, GL_ONE
    static const BlendFunc ADDITIVE;
};

// Texture coordinates.
struct Tex2F
{
    float u;
    float v;

    constexpr Tex2F() : u(0.0f), v(0.0f) {}
    constexpr Tex2F(float uu, float vv) : u(uu), v(vv) {}
    bool operator==(const Tex2F& o) const { return u == o.u && v == o.v; }
    bool operator!=(const Tex2F& o) const { return !(*this == o); }
};

// 20 bytes: position at 0, colour at 8, texture coordinates at 12 (draw nodes, progress timers).
struct V2F_C4B_T2F
{
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// 24 bytes: position at 0, colour at 12 (normalised when drawn), texture coordinates at 16.
struct V3F_C4B_T2F
{
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};

// One sprite-sized quad, 96 bytes, corners in the order the index pattern 0, 1, 2, 3, 2, 1
// expects: top-left, bottom-left, top-right, bottom-right. A default quad is all zero.
struct V3F_C4B_T2F_Quad
{
    V3F_C4B_T2F tl;
    V3F_C4B_T2F bl;
    V3F_C4B_T2F tr;
    V3F_C4B_T2F br;
};

// The four corners of one grid tile: bottom-left, bottom-right, top-left, top-right.
struct Quad3
{
    Vec3 bl;
    Vec3 br;
    Vec3 tl;
    Vec3 tr;
};

static_assert(sizeof(Color4B) == 4, "Color4B is uploaded as four bytes");
static_assert(sizeof(V2F_C4B_T2F) == 20, "V2F_C4B_T2F vertex layout");
static_assert(offsetof(V2F_C4B_T2F, colors) == 8 && offsetof(V2F_C4B_T2F, texCoords) == 12,
              "V2F_C4B_T2F vertex layout");
static_assert(sizeof(V3F_C4B_T2F) == 24, "V3F_C4B_T2F vertex layout");
static_assert(offsetof(V3F_C4B_T2F, colors) == 12 && offsetof(V3F_C4B_T2F, texCoords) == 16,
              "V3F_C4B_T2F vertex layout");
static_assert(sizeof(V3F_C4B_T2F_Quad) == 96, "V3F_C4B_T2F_Quad layout");
static_assert(sizeof(Quad3) == 48, "Quad3 is 12 consecutive floats");

// Where text sits in its box; the values are what scripts and builder files pass.
enum class TextHAlignment
{
    LEFT,
    CENTER,
    RIGHT
};

enum class TextVAlignment
{
    TOP,
    CENTER,
    BOTTOM
};

// Drop shadow of platform-rendered text.
struct FontShadow
{
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    float _shadowOpacity = 0.0f;
};

// Outline stroked around platform-rendered text.
struct FontStroke
{
    bool _strokeEnabled = false;
    Color3B _strokeColor;
    float _strokeSize = 0.0f;
};

// What the device needs to render a text into a bitmap. Labels build one from their system
// font; scripts hand whole ones in. The device fills with _fontFillColor only; the second
// fill colour travels along for the label's colour check.
struct FontDefinition
{
    std::string _fontName;
    int _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    Size _dimensions;
    Color3B _fontFillColor{255, 255, 255};
    Color3B _fontFillColor2{255, 255, 255};
    FontShadow _shadow;
    FontStroke _stroke;
};

// The program-wide empty string that getters return by reference when they have no text.
extern const std::string STD_STRING_EMPTY;

} // namespace lyra
