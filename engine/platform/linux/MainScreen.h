// The screen the device views live on: its bounds in points and its scale (pixels per point).
//
// The phone asked its main screen; on Linux the screen is a setting. It starts from the
// LYRA_SCREEN environment variable, "WIDTHxHEIGHT" or "WIDTHxHEIGHT@SCALE" (for example
// "480x320@2"), and otherwise 960 × 640 points at scale 1. Full-screen views take these
// bounds; every new device view takes the scale as its content scale factor.
//
// The device's other facts live beside the screen: the interface idiom (a phone or a tablet;
// LYRA_IDIOM "phone", "tablet" or "other", phone by default) and the status bar's orientation
// (LYRA_ORIENTATION "portrait", "portrait-upside-down", "landscape-left" or "landscape-right";
// the game is played in landscape, so landscape right by default). Device queries, the
// accelerometer and the keyboard read them.
#pragma once

#include "math/Geometry.h"

#include <string>

namespace lyra {

// The phone's interface idioms.
enum class InterfaceIdiom
{
    Unspecified = -1,
    Phone = 0,
    Pad = 1,
};

// The phone's interface orientations, with its values.
enum class InterfaceOrientation
{
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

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

    static InterfaceIdiom getIdiom();
    static void setIdiom(InterfaceIdiom idiom);
    static InterfaceOrientation getStatusBarOrientation();
    // Any value is kept, also one outside the four orientations (the accelerometer reports
    // such a value as a programming error).
    static void setStatusBarOrientation(InterfaceOrientation orientation);
};

} // namespace lyra
