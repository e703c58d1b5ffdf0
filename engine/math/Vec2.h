// A 2D point or direction in 32-bit floats: node positions, anchor points, touch locations.
//
// A plain value: copied freely, no heap, no reference counting. Operations named after a
// verb change this vector in place; the get...() forms and the free operators return new
// values and leave their operands alone.
#pragma once

namespace lyra {

class Vec2
{
public:
    float x;
    float y;

    constexpr Vec2() : x(0.0f), y(0.0f) {}
    constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}
    constexpr Vec2(const Vec2& other) = default;
    Vec2& operator=(const Vec2& other) = default;
    ~Vec2() = default;

    void setPoint(float xx, float yy)
    {
        x = xx;
        y = yy;
    }
    void set(float xx, float yy) { setPoint(xx, yy); }

    bool isZero() const { return x == 0.0f && y == 0.0f; }

    void add(const Vec2& v)
    {
        x += v.x;
        y += v.y;
    }
    void subtract(const Vec2& v)
    {
        x -= v.x;
        y -= v.y;
    }
    void scale(float s)
    {
        x *= s;
        y *= s;
    }
    void negate()
    {
        x = -x;
        y = -y;
    }

    float dot(const Vec2& v) const { return x * v.x + y * v.y; }
    float cross(const Vec2& v) const { return x * v.y - y * v.x; }
    float length() const;
    float lengthSquared() const { return x * x + y * y; }
    float distance(const Vec2& v) const;
    float distanceSquared(const Vec2& v) const;
    float getLength() const { return length(); }
    float getDistance(const Vec2& v) const { return distance(v); }

    // Both components within the single-precision epsilon (strict tests).
    bool equals(const Vec2& v) const;

    // Scales to unit length. A vector of length exactly 1 stays bit-identical, and one
    // shorter than the math tolerance (the zero vector included) is left unchanged.
    void normalize();
    Vec2 getNormalized() const;

    // this·(1 − alpha) + other·alpha; alpha is not clamped.
    Vec2 lerp(const Vec2& other, float alpha) const;

    // This point rotated about pivot by angle radians (counter-clockwise); this is unchanged.
    Vec2 rotateByAngle(const Vec2& pivot, float angle) const;

    // Whether the infinite lines AB and CD cross. False when A equals B or C equals D (no
    // line) or when the lines are parallel or the same; S and T are then left untouched.
    // Otherwise S (if non-null) receives the parameter of the crossing along AB and T (if
    // non-null) the one along CD; neither is range-checked.
    static bool isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D,
                                float* S = nullptr, float* T = nullptr);

    Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
    Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
    Vec2 operator-() const { return Vec2(-x, -y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
    Vec2& operator+=(const Vec2& v)
    {
        add(v);
        return *this;
    }
    Vec2& operator-=(const Vec2& v)
    {
        subtract(v);
        return *this;
    }
    Vec2& operator*=(float s)
    {
        scale(s);
        return *this;
    }
    Vec2& operator/=(float s)
    {
        x /= s;
        y /= s;
        return *this;
    }
    bool operator==(const Vec2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const Vec2& v) const { return !(*this == v); }
    // Ordering for use as a key in sorted containers: by x, then by y.
    bool operator<(const Vec2& v) const { return x < v.x || (x == v.x && y < v.y); }

    static const Vec2 ZERO;
    static const Vec2 ONE;
    static const Vec2 ANCHOR_BOTTOM_LEFT;
    static const Vec2 ANCHOR_MIDDLE;
    static const Vec2 ANCHOR_TOP_LEFT;
};

inline Vec2 operator*(float s, const Vec2& v)
{
    return Vec2(v.x * s, v.y * s);
}

} // namespace lyra
