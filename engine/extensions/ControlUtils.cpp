/*
 * Finds and places a cached sprite, converts colours between RGB and HSV and joins rectangles. The
 * functions keep no state of their own. For a colour with some saturation the two conversions undo
 * each other, up to rounding, but alpha is not carried across.
 */
#include "extensions/ControlUtils.h"

#include "2d/Node.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"

#include <algorithm>
#include <cmath>

namespace lyra::extension {

Sprite* ControlUtils::addSpriteToTargetWithPosAndAnchor(const char* spriteName, Node* target, Vec2 pos,
                                                        Vec2 anchor)
{
    if (spriteName == nullptr ||
        SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteName) == nullptr) {
        return nullptr;
    }
    Sprite* sprite = Sprite::createWithSpriteFrameName(spriteName);
    if (sprite == nullptr) {
        return nullptr;
    }
    sprite->setPosition(pos);
    sprite->setAnchorPoint(anchor);
    if (target) {
        target->addChild(sprite);
    }
    return sprite;
}

HSV ControlUtils::HSVfromRGB(RGBA value)
{
    HSV out;
    const double min = std::min({value.r, value.g, value.b});
    const double max = std::max({value.r, value.g, value.b});
    out.v = max;
    const double delta = max - min;
    if (!(max > 0.0)) {
        out.s = 0.0;
        out.h = -1.0;
        return out;
    }
    out.s = delta / max;
    // Each sixth of the circle counts 1, with red at 0, green at 2 and blue at 4. RGB 0.2, 0.4,
    // 0.6 has delta 0.4, so the hue is (4 - 0.5) * 60 = 210 and the saturation 2/3.
    if (value.r >= max) {
        out.h = (value.g - value.b) / delta;
    } else if (value.g >= max) {
        out.h = 2.0 + (value.b - value.r) / delta;
    } else {
        out.h = 4.0 + (value.r - value.g) / delta;
    }
    out.h *= 60.0;
    if (out.h < 0.0) {
        out.h += 360.0;
    }
    return out;
}

RGBA ControlUtils::RGBfromHSV(HSV value)
{
    RGBA out;
    out.a = 1;
    if (value.s <= 0.0) {
        // Grey of the value's brightness, whether or not the hue is a number.
        out.r = out.g = out.b = value.v;
        return out;
    }
    // Any hue names a point of the circle; one that is not a number (a grey's, from
    // HSVfromRGB) has none and reads as red. Converting it unwrapped to an integer would be
    // undefined, and 720 would not be 0.
    double hh = std::isfinite(value.h) ? std::fmod(value.h, 360.0) : 0.0;
    // fmod keeps the sign, so -30 stays -30 until this turns it into 330.
    if (hh < 0.0) {
        hh += 360.0;
    }
    // A tiny negative hue plus 360 can round to exactly 360, which would fall into the last sector
    // instead of red.
    if (hh >= 360.0) {
        hh = 0.0;
    }
    hh /= 60.0;
    // The whole part picks the sector and the rest is the way through it: hue 210 is 3.5, so with
    // s 2/3 and v 0.6, p is 0.2 and q 0.4, and sector 3 gives 0.2, 0.4, 0.6.
    const long i = static_cast<long>(hh);
    const double ff = hh - static_cast<double>(i);
    const double p = value.v * (1.0 - value.s);
    const double q = value.v * (1.0 - (value.s * ff));
    const double t = value.v * (1.0 - (value.s * (1.0 - ff)));
    switch (i) {
    case 0:
        out = {value.v, t, p, 1};
        break;
    case 1:
        out = {q, value.v, p, 1};
        break;
    case 2:
        out = {p, value.v, t, 1};
        break;
    case 3:
        out = {p, q, value.v, 1};
        break;
    case 4:
        out = {t, p, value.v, 1};
        break;
    // Sector 5, from 300 up to 360.
    default:
        out = {value.v, p, q, 1};
        break;
    }
    return out;
}

// The smallest rectangle round both, gap included: x ranges 0 to 10 and 20 to 30 give 0 to 30.
Rect ControlUtils::RectUnion(const Rect& src1, const Rect& src2)
{
    const float x1 = std::min(src1.getMinX(), src2.getMinX());
    const float y1 = std::min(src1.getMinY(), src2.getMinY());
    const float x2 = std::max(src1.getMaxX(), src2.getMaxX());
    const float y2 = std::max(src1.getMaxY(), src2.getMaxY());
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

} // namespace lyra::extension
