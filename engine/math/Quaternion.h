// A rotation as a quaternion (x, y, z vector part, w scalar part), used by the 3D node
// rotations and the animation curves that interpolate them every frame.
//
// A plain value with no heap; the default is the identity rotation (0, 0, 0, 1). Functions
// with a pointer argument require it non-null: a null one raises the engine assertion with
// an empty message and nothing is read or written through it.
#pragma once

namespace lyra {

class Quaternion
{
public:
    float x;
    float y;
    float z;
    float w;

    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
    // Reads array[0..3] as x, y, z, w; a null array asserts and gives the identity.
    explicit Quaternion(const float* array);
    constexpr Quaternion(const Quaternion& other) = default;
    Quaternion& operator=(const Quaternion& other) = default;
    ~Quaternion() = default;

    // Shared constants, built once on first use.
    static const Quaternion& identity();
    static const Quaternion& zero();

    void set(float xx, float yy, float zz, float ww)
    {
        x = xx;
        y = yy;
        z = zz;
        w = ww;
    }
    // Reads array[0..3]; a null array asserts and leaves this unchanged.
    void set(const float* array);

    bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 0.0f; }
    bool isIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }

    // Spherical interpolation from q1 (t = 0) to q2 (t = 1) along the shorter arc, with no
    // division, trigonometry or square root; it also pulls slightly non-unit inputs back
    // to unit length. t outside [0, 1] asserts and is used as given. t exactly 0 or 1, or
    // equal inputs, copy an input bit for bit.
    static void slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst);
    static void slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z, float q2w,
                      float t, float* dstx, float* dsty, float* dstz, float* dstw);

    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }
};

} // namespace lyra
