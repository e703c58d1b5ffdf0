// Colour-space and rectangle helpers the extension controls share.
#pragma once

#include "math/Geometry.h"
#include "math/Vec2.h"

#include <string>

namespace lyra {

class Node;
class Sprite;

namespace extension {

// Channels from 0 to 1.
struct RGBA
{
    double r = 0, g = 0, b = 0, a = 0;
};

// Hue in degrees, saturation and value from 0 to 1.
struct HSV
{
    double h = 0, s = 0, v = 0;
};

class ControlUtils
{
public:
    // A sprite of the named cached frame, placed and added to target; null when no frame of
    // that name is cached.
    static Sprite* addSpriteToTargetWithPosAndAnchor(const char* spriteName, Node* target, Vec2 pos,
                                                     Vec2 anchor);
    // Black gives the hue -1; grey (no saturation) a hue that is not a number.
    static HSV HSVfromRGB(RGBA value);
    // Without saturation every channel is the value, whatever the hue; alpha is 1.
    static RGBA RGBfromHSV(HSV value);
    static Rect RectUnion(const Rect& src1, const Rect& src2);
};

} // namespace extension
} // namespace lyra
