// Sizes and rectangles in points (content sizes, bounding boxes, texture rectangles), and
// the readers of the brace-and-comma text forms that sprite-sheet property lists use.
//
// Plain values with no heap. Negative widths and heights are stored as given and never
// normalised, so such a rectangle contains no point and its middle lies before its origin.
#pragma once

#include <string>

#include "math/Vec2.h"

namespace lyra {

class Size
{
public:
    float width;
    float height;

    constexpr Size() : width(0.0f), height(0.0f) {}
    constexpr Size(float w, float h) : width(w), height(h) {}
    constexpr explicit Size(const Vec2& point) : width(point.x), height(point.y) {}
    constexpr Size(const Size& other) = default;
    Size& operator=(const Size& other) = default;
    ~Size() = default;

    void setSize(float w, float h)
    {
        width = w;
        height = h;
    }

    // Both |differences| strictly below the single-precision epsilon.
    bool equals(const Size& target) const;

    Size operator+(const Size& right) const { return Size(width + right.width, height + right.height); }
    Size operator-(const Size& right) const { return Size(width - right.width, height - right.height); }
    Size operator*(float a) const { return Size(width * a, height * a); }
    Size operator/(float a) const { return Size(width / a, height / a); }
    bool operator==(const Size& right) const { return width == right.width && height == right.height; }
    bool operator!=(const Size& right) const { return !(*this == right); }

    static const Size ZERO;
};

class Rect
{
public:
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float width, float height) : origin(x, y), size(width, height) {}
    constexpr Rect(const Vec2& pos, const Size& dimension) : origin(pos), size(dimension) {}
    constexpr Rect(const Rect& other) = default;
    Rect& operator=(const Rect& other) = default;
    ~Rect() = default;

    void setRect(float x, float y, float width, float height)
    {
        origin.setPoint(x, y);
        size.setSize(width, height);
    }

    float getMinX() const { return origin.x; }
    float getMinY() const { return origin.y; }
    float getMaxX() const { return origin.x + size.width; }
    float getMaxY() const { return origin.y + size.height; }
    float getMidX() const { return origin.x + size.width * 0.5f; }
    float getMidY() const { return origin.y + size.height * 0.5f; }

    // Origin and size each within the single-precision epsilon.
    bool equals(const Rect& rect) const;
    // All four edges inclusive; any NaN gives false.
    bool containsPoint(const Vec2& point) const;
    // Rectangles that only touch along an edge or at a corner intersect.
    bool intersectsRect(const Rect& rect) const;
    // The smallest rectangle holding both (by their min and max edges).
    Rect unionWithRect(const Rect& rect) const;

    bool operator==(const Rect& rect) const { return origin == rect.origin && size == rect.size; }
    bool operator!=(const Rect& rect) const { return !(*this == rect); }

    static const Rect ZERO;
};

// Text forms "{x,y}", "{w,h}" and "{{x,y},{w,h}}". Text before the first "{" or after the
// closing "}" is ignored; numbers keep at most 7 digits after the decimal point. Any other
// shape yields the zero value (Vec2::ZERO, Size::ZERO, Rect::ZERO); nothing is reported.
Vec2 PointFromString(const std::string& str);
Size SizeFromString(const std::string& str);
Rect RectFromString(const std::string& str);

} // namespace lyra
