/*
 * Defines the shared colour and blend constants and converts colours between bytes and floats.
 * Float channels become bytes through one truncating helper, and bytes become floats by dividing
 * by 255. Comparisons of a byte colour with a float colour widen the bytes first and then compare
 * exactly, without a tolerance.
 */
#include "base/Types.h"

#include <cstdint>

namespace lyra {

namespace {

// GL blend factor values, spelled out so this file needs no GL header.
constexpr uint32_t kGlZero = 0;
constexpr uint32_t kGlOne = 1;
constexpr uint32_t kGlSrcAlpha = 0x0302;
constexpr uint32_t kGlOneMinusSrcAlpha = 0x0303;

// float → int32 truncation as the hardware does it, without the undefined behaviour of a
// C++ cast out of range: NaN and values beyond the int32 range give INT32_MIN (low byte 0).
uint8_t lowByteOfScaled(float channel)
{
    float scaled = channel * 255.0f;
    int32_t value = INT32_MIN;
    // NaN fails both comparisons and so keeps INT32_MIN. The upper bound is strict because
    // 2147483648 is one more than an int32 can hold.
    if (scaled >= -2147483648.0f && scaled < 2147483648.0f) {
        value = static_cast<int32_t>(scaled);
    }
    // Out-of-range channels wrap: 2.0 scales to 510 (0x1FE) and gives 254, while -1.0 scales to
    // -255 and gives 1.
    return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

} // namespace

const std::string STD_STRING_EMPTY("");

const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::YELLOW(255, 255, 0);
const Color3B Color3B::GREEN(0, 255, 0);
const Color3B Color3B::BLUE(0, 0, 255);
const Color3B Color3B::RED(255, 0, 0);
const Color3B Color3B::MAGENTA(255, 0, 255);
const Color3B Color3B::BLACK(0, 0, 0);
const Color3B Color3B::ORANGE(255, 127, 0);
const Color3B Color3B::GRAY(166, 166, 166);

const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4B Color4B::YELLOW(255, 255, 0, 255);
const Color4B Color4B::GREEN(0, 255, 0, 255);
const Color4B Color4B::BLUE(0, 0, 255, 255);
const Color4B Color4B::RED(255, 0, 0, 255);
const Color4B Color4B::MAGENTA(255, 0, 255, 255);
const Color4B Color4B::BLACK(0, 0, 0, 255);
const Color4B Color4B::ORANGE(255, 127, 0, 255);
const Color4B Color4B::GRAY(166, 166, 166, 255);

const Color4F Color4F::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Color4F Color4F::YELLOW(1.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::GREEN(0.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::BLUE(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::RED(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::MAGENTA(1.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
// Not equal to Color4B::ORANGE, whose green widens to 127/255, about 0.498; converting this one to
// bytes does give 127.
const Color4F Color4F::ORANGE(1.0f, 0.5f, 0.0f, 1.0f);
// Converts to 165 per channel (0.65 × 255 = 165.75, truncated), one below the byte GRAY constants.
const Color4F Color4F::GRAY(0.65f, 0.65f, 0.65f, 1.0f);

const BlendFunc BlendFunc::DISABLE = {kGlOne, kGlZero};
// The source factor is one because the colour channels already carry their alpha.
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED = {kGlOne, kGlOneMinusSrcAlpha};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED = {kGlSrcAlpha, kGlOneMinusSrcAlpha};
const BlendFunc BlendFunc::ADDITIVE = {kGlSrcAlpha, kGlOne};

Color3B::Color3B(const Color4B& color) : r(color.r), g(color.g), b(color.b) {}

Color3B::Color3B(const Color4F& color)
    : r(lowByteOfScaled(color.r)), g(lowByteOfScaled(color.g)), b(lowByteOfScaled(color.b))
{
}

bool Color3B::operator==(const Color4B& right) const
{
    return r == right.r && g == right.g && b == right.b && right.a == 255;
}

bool Color3B::operator==(const Color4F& right) const
{
    // The explicit widening selects the float-to-float comparison. Color4F's comparison with a
    // Color3B forwards here, so handing the operands back unconverted would recurse without end.
    return right.a == 1.0f && Color4F(*this) == right;
}

Color4B::Color4B(const Color4F& color)
    : r(lowByteOfScaled(color.r)), g(lowByteOfScaled(color.g)), b(lowByteOfScaled(color.b)),
      a(lowByteOfScaled(color.a))
{
}

bool Color4B::operator==(const Color4F& right) const
{
    return Color4F(*this) == right;
}

Color4F::Color4F(const Color3B& color)
    : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(1.0f)
{
}

Color4F::Color4F(const Color4B& color)
    : r(color.r / 255.0f), g(color.g / 255.0f), b(color.b / 255.0f), a(color.a / 255.0f)
{
}

} // namespace lyra
