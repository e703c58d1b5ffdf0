// A four-component float vector: homogeneous points for the full 4×4 matrix product
// (clip coordinates of the director's point conversions). A plain value with no heap.
#pragma once

namespace lyra {

// Arithmetic treats w like the other three components, with no special meaning for points. The
// compound operators assign the result of the matching binary operator, so a change to one carries
// over to the other.
class Vec4
{
public:
    float x;
    float y;
    float z;
    float w;

    // w starts at 0, not 1, so a homogeneous point must be given its w explicitly.
    constexpr Vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    constexpr Vec4(const Vec4& other) = default;
    Vec4& operator=(const Vec4& other) = default;
    ~Vec4() = default;

    void set(float xx, float yy, float zz, float ww)
    {
        x = xx;
        y = yy;
        z = zz;
        w = ww;
    }

    Vec4 operator+(const Vec4& v) const { return Vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
    Vec4 operator-(const Vec4& v) const { return Vec4(x - v.x, y - v.y, z - v.z, w - v.w); }
    Vec4 operator-() const { return Vec4(-x, -y, -z, -w); }
    Vec4 operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
    // Dividing a point by its own nonzero w brings w to 1: (2, 4, 6, 2) / 2 is (1, 2, 3, 1). Zero
    // is not checked for.
    Vec4 operator/(float s) const { return Vec4(x / s, y / s, z / s, w / s); }
    Vec4& operator+=(const Vec4& v)
    {
        *this = *this + v;
        return *this;
    }
    Vec4& operator-=(const Vec4& v)
    {
        *this = *this - v;
        return *this;
    }
    Vec4& operator*=(float s)
    {
        *this = *this * s;
        return *this;
    }
    // s is a copy, so v /= v.w divides every component by the original w.
    Vec4& operator/=(float s)
    {
        *this = *this / s;
        return *this;
    }
    bool operator==(const Vec4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const Vec4& v) const { return !(*this == v); }
};

inline Vec4 operator*(float s, const Vec4& v)
{
    return v * s;
}

} // namespace lyra
