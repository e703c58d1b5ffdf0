// The screen the device views live on: its bounds in points and its scale (pixels per point).
//
// The phone asked its main screen; on Linux the screen is a setting. It starts from the
// LYRA_SCREEN environment variable, "WIDTHxHEIGHT" or "WIDTHxHEIGHT@SCALE" (for example
// "480x320@2"), and otherwise 960 × 640 points at scale 1. Full-screen views take these
// bounds; every new device view takes the scale as its content scale factor.
#pragma once

#include "math/Geometry.h"

#include <string>

namespace lyra {

class MainScreen
{
public:
    // Origin (0, 0); the size in points.
    static Rect getBounds();
    static float getScale();
    // Sizes and scales that are not positive are refused (false) and change nothing.
    static bool setBounds(float width, float height);
    static bool setScale(float scale);
    // Reads "WIDTHxHEIGHT" or "WIDTHxHEIGHT@SCALE"; false (and no change) when malformed.
    static bool configure(const std::string& text);
};

} // namespace lyra
