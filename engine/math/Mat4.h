// A 4×4 float matrix: model-view and projection matrices, render-command transforms and
// the director's matrix stacks.
//
// Storage is column-major: the element in row r, column c is m[c*4 + r], the translation of
// an affine matrix sits in m[12..14], and points are column vectors multiplied on the right
// (M · v), so a · b applies b first. A plain value with no heap; the default is the
// identity. Functions with a pointer argument require it non-null: a null one raises the
// engine assertion with an empty message and nothing is read or written through it.
#pragma once

#include "math/Quaternion.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace lyra {

class Mat4
{
public:
    float m[16];

    constexpr Mat4()
        : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}
    {
    }
    // Elements given row by row (m11 m12 m13 m14, m21 …), stored column-major.
    constexpr Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                   float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
        : m{m11, m21, m31, m41, m12, m22, m32, m42, m13, m23, m33, m43, m14, m24, m34, m44}
    {
    }
    // Copies 16 floats already in column-major order; a null array asserts and gives the identity.
    explicit Mat4(const float* mat);
    constexpr Mat4(const Mat4& copy) = default;
    Mat4& operator=(const Mat4& copy) = default;
    ~Mat4() = default;

    static const Mat4 IDENTITY;
    static const Mat4 ZERO;

    void set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
    // Copies 16 column-major floats; a null array asserts and leaves this unchanged.
    void set(const float* mat);
    void set(const Mat4& mat) { *this = mat; }
    void setIdentity() { *this = IDENTITY; }
    void setZero();
    bool isIdentity() const;

    static void createTranslation(const Vec3& translation, Mat4* dst);
    static void createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst);
    static void createScale(const Vec3& scale, Mat4* dst);
    static void createScale(float xScale, float yScale, float zScale, Mat4* dst);
    // Angles in radians.
    static void createRotationX(float angle, Mat4* dst);
    static void createRotationY(float angle, Mat4* dst);
    static void createRotationZ(float angle, Mat4* dst);
    // q is taken as unit length; it is not normalised here.
    static void createRotation(const Quaternion& quat, Mat4* dst);

    static void createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up, Mat4* dst);
    static void createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ,
                             float targetPositionX, float targetPositionY, float targetPositionZ, float upX,
                             float upY, float upZ, Mat4* dst);
    // Vertical field of view in degrees. Equal near and far planes, a zero aspect ratio or a
    // zero tangent assert and the computation goes on. A field of view of 0, 180, 360…
    // degrees returns at once and leaves dst untouched.
    static void createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane,
                                  Mat4* dst);
    // Equal left/right, bottom/top or near/far assert and the computation goes on.
    static void createOrthographicOffCenter(float left, float right, float bottom, float top,
                                            float zNearPlane, float zFarPlane, Mat4* dst);

    // dst = every element times scalar; dst may be m.
    static void multiply(const Mat4& mat, float scalar, Mat4* dst);
    // dst = m1 · m2; dst may be m1 or m2.
    static void multiply(const Mat4& m1, const Mat4& m2, Mat4* dst);
    // this = this · mat.
    void multiply(const Mat4& mat) { multiply(*this, mat, this); }
    void multiply(float scalar) { multiply(*this, scalar, this); }

    // this = this · R(q), this · diag(s, 1), this · T(x, y, z).
    void rotate(const Quaternion& q);
    void scale(const Vec3& s);
    void scale(float xScale, float yScale, float zScale) { scale(Vec3(xScale, yScale, zScale)); }
    void scale(float value) { scale(Vec3(value, value, value)); }
    void translate(float x, float y, float z);
    void translate(const Vec3& t) { translate(t.x, t.y, t.z); }

    float determinant() const;
    // Inverts in place. A matrix whose determinant is within the math tolerance of zero is
    // singular: the result is false and the matrix is left unchanged.
    bool inverse();
    // A copy on which inverse() was called: the unchanged copy when this is singular.
    Mat4 getInversed() const;
    void transpose();
    Mat4 getTransposed() const;

    // dst = the x, y, z rows of M · (x, y, z, w).
    void transformVector(float x, float y, float z, float w, Vec3* dst) const;
    // point = M · (point, 1), in place.
    void transformPoint(Vec3* point) const;
    void transformPoint(const Vec3& point, Vec3* dst) const;
    // The full four-component product M · v.
    void transformVector(Vec4* vector) const;
    void transformVector(const Vec4& vector, Vec4* dst) const;

    Mat4 operator*(const Mat4& mat) const
    {
        Mat4 result;
        multiply(*this, mat, &result);
        return result;
    }
    Mat4& operator*=(const Mat4& mat)
    {
        multiply(mat);
        return *this;
    }
    Mat4 operator*(float scalar) const
    {
        Mat4 result;
        multiply(*this, scalar, &result);
        return result;
    }
    Mat4 operator+(const Mat4& mat) const;
    Mat4 operator-(const Mat4& mat) const;
    Mat4 operator-() const;
    Vec4 operator*(const Vec4& v) const
    {
        Vec4 result;
        transformVector(v, &result);
        return result;
    }
    bool operator==(const Mat4& mat) const;
    bool operator!=(const Mat4& mat) const { return !(*this == mat); }
};

inline Mat4 operator*(float scalar, const Mat4& mat)
{
    return mat * scalar;
}

} // namespace lyra
