// Device services the engine reaches through static calls: the screen density, the
// accelerometer switch and interval, and text drawn by the device's text engine into RGBA
// bitmaps, which is how platform-font labels get their textures.
//
// The accelerometer calls go to the device's accelerometer dispatcher
// (LYAccelerometerDispatcher), which turns each motion sample into an EventAcceleration.
// Main thread only.
#pragma once

#include "base/Data.h"
#include "base/Types.h"
#include "math/Geometry.h"

#include <string>

namespace lyra {

enum class InterfaceIdiom;

class Device
{
public:
    // Where text sits in its bitmap: the low nibble is horizontal (1 left, 2 right,
    // 3 centre), the high nibble vertical (1 top, 2 bottom, 3 centre).
    enum class TextAlign
    {
        CENTER = 0x33,
        TOP = 0x13,
        TOP_RIGHT = 0x12,
        RIGHT = 0x32,
        BOTTOM_RIGHT = 0x22,
        BOTTOM = 0x23,
        BOTTOM_LEFT = 0x21,
        LEFT = 0x31,
        TOP_LEFT = 0x11,
    };

    // Text bitmaps larger than this on either side are refused: the sizes travel as 16-bit
    // quantities.
    static constexpr int kMaxTextBitmapSide = 32767;
    // Delivery interval of accelerometer samples before anyone sets one, in seconds.
    static constexpr float kDefaultAccelerometerInterval = 1.0f / 60.0f;

    // The screen density, computed once from the screen's scale and the idiom and then kept.
    static int getDPI();
    // The density for an idiom and a screen scale: (int)(scale × base), base 132 for a
    // tablet, 163 for a phone (or an idiom that cannot be told), 160 for anything else.
    static int computeDPI(InterfaceIdiom idiom, float scale);

    // Starts (true) or stops (false) the delivery of accelerometer events.
    static void setAccelerometerEnabled(bool isEnabled);
    // The delivery interval of accelerometer events, in seconds.
    static void setAccelerometerInterval(float interval);
    // What the accelerometer was last told: whether delivery is on, and the interval.
    static bool isAccelerometerEnabled();
    static float getAccelerometerInterval();

    // Draws UTF-8 text into a premultiplied RGBA bitmap, rows top down: the stroke (when
    // enabled) and then the fill in the definition's first fill colour, aligned inside the
    // definition's dimensions (or the measured size where a dimension is 0). On success
    // width and height receive the bitmap size, hasPremultipliedAlpha true, and the Data holds
    // width × height × 4 bytes. On failure (null or ill-formed text, no usable font, an empty
    // or oversized bitmap) the Data is empty and the outputs are untouched.
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                      int& width, int& height, bool& hasPremultipliedAlpha);

    // The measured size of the text drawn in the named font (or the system font) at fontSize
    // within the constraint (a dimension of 0 or less is unbounded), each dimension rounded
    // up; zero for text or fonts that cannot be measured.
    static Size _calculateStringSize(const std::string& text, const std::string& fontName, int fontSize,
                                     const Size& constraintSize);

private:
    Device() = delete;
};

} // namespace lyra
