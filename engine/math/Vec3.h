// A 3D point or direction in 32-bit floats: eye and target of the look-at matrix, matrix
// translations and scales, transformed points.
//
// A plain value with no heap. Functions with a destination pointer require it non-null:
// a null one raises the engine assertion with an empty message and nothing is written.
#pragma once

namespace lyra {

class Vec3
{
public:
    float x;
    float y;
    float z;

    constexpr Vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
    constexpr Vec3(const Vec3& other) = default;
    Vec3& operator=(const Vec3& other) = default;
    ~Vec3() = default;

    void set(float xx, float yy, float zz)
    {
        x = xx;
        y = yy;
        z = zz;
    }
    // Reads array[0..2]; a null array asserts and leaves this unchanged.
    void set(const float* array);

    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

    void add(const Vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void subtract(const Vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    void scale(float s)
    {
        x *= s;
        y *= s;
        z *= s;
    }
    void negate()
    {
        x = -x;
        y = -y;
        z = -z;
    }

    float dot(const Vec3& v) const { return dot(*this, v); }
    float length() const;
    float lengthSquared() const { return x * x + y * y + z * z; }
    float distance(const Vec3& v) const;

    bool equals(const Vec3& v) const;

    // Same rules as Vec2::normalize: unit length kept bit-exact, near-zero left unchanged.
    void normalize();
    Vec3 getNormalized() const;

    static float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // dst = a × b; dst may be a or b.
    static void cross(const Vec3& a, const Vec3& b, Vec3* dst);
    // dst = a − b; dst may be a or b.
    static void subtract(const Vec3& a, const Vec3& b, Vec3* dst);

    Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
    Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3& operator+=(const Vec3& v)
    {
        add(v);
        return *this;
    }
    Vec3& operator-=(const Vec3& v)
    {
        subtract(v);
        return *this;
    }
    Vec3& operator*=(float s)
    {
        scale(s);
        return *this;
    }
    Vec3& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vec3& v) const { return !(*this == v); }

    static const Vec3 ZERO;
    static const Vec3 ONE;
};

inline Vec3 operator*(float s, const Vec3& v)
{
    return Vec3(v.x * s, v.y * s, v.z * s);
}

} // namespace lyra
