/*
 * Builds, combines, inverts and applies 4×4 column-major matrices. The static builders and
 * products write through a destination pointer, checking it first and leaving it alone when it is
 * null. The in-place operations rotate, scale and translate build a temporary matrix and multiply
 * it on the right of the current one, so the newest step acts on points first. Products go through
 * a local buffer and vector transforms copy their inputs, which lets source and destination be the
 * same object.
 */
#include "math/Mat4.h"

#include <cmath>
#include <cstring>

#include "base/Macros.h"
#include "math/MathBase.h"

namespace lyra {

namespace {

// The perspective guard works in double precision on the float values of pi/2 and 1e-6,
// which catches fields of view of 0, 180, 360… degrees (tangent 0 or undefined).
constexpr double kHalfPiOfFloat = static_cast<double>(1.57079632679489661923f);
// Compared with the remainder of half the field of view in radians, so it is an angle tolerance
// and not a limit on the tangent.
constexpr double kPerspectiveGuard = static_cast<double>(0.000001f);

// An identity turned by the angle about one axis: the cosine in the two diagonal cells of
// the plane it turns, the sine and its negation in the two cells between them.
void setAxisRotation(float angle, int firstCos, int sinCell, int minusSinCell, int secondCos, Mat4* dst)
{
    LYASSERT(dst, "Mat4::createRotation: refused a null destination");
    if (!dst) {
        return;
    }
    float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    *dst = Mat4::IDENTITY;
    dst->m[firstCos] = c;
    dst->m[sinCell] = s;
    dst->m[minusSinCell] = -s;
    dst->m[secondCos] = c;
}

// The 2x2 minors of the first two and the last two columns, which both the determinant and
// the inverse expand along.
struct Minors
{
    float a0, a1, a2, a3, a4, a5;
    float b0, b1, b2, b3, b4, b5;

    explicit Minors(const float* m)
        : a0(m[0] * m[5] - m[1] * m[4]), a1(m[0] * m[6] - m[2] * m[4]), a2(m[0] * m[7] - m[3] * m[4]),
          a3(m[1] * m[6] - m[2] * m[5]), a4(m[1] * m[7] - m[3] * m[5]), a5(m[2] * m[7] - m[3] * m[6]),
          b0(m[8] * m[13] - m[9] * m[12]), b1(m[8] * m[14] - m[10] * m[12]), b2(m[8] * m[15] - m[11] * m[12]),
          b3(m[9] * m[14] - m[10] * m[13]), b4(m[9] * m[15] - m[11] * m[13]),
          b5(m[10] * m[15] - m[11] * m[14])
    {
    }

    // Pairs each minor of the left columns with the one of the right columns that uses the other
    // two rows, with alternating signs. For a scale of 2 on x, y and z, a0 is 4 and b5 is 2, the
    // other products vanish, and the result is 8.
    float determinant() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};

} // namespace

// The default constructor is constexpr, so this is constant-initialised and can be read by the
// initialisers of other static objects.
const Mat4 Mat4::IDENTITY;
const Mat4 Mat4::ZERO(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f);

// Delegating to the default constructor first gives the array defined contents, which set() keeps
// when the pointer is null.
Mat4::Mat4(const float* mat) : Mat4()
{
    set(mat);
}

void Mat4::set(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
               float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    *this = Mat4(m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44);
}

void Mat4::set(const float* mat)
{
    LYASSERT(mat, "Mat4::set: refused a null array; the matrix is kept");
    if (!mat) {
        return;
    }
    std::memcpy(m, mat, sizeof(m));
}

void Mat4::setZero()
{
    std::memset(m, 0, sizeof(m));
}

bool Mat4::isIdentity() const
{
    // An exact comparison: a matrix that rounding has moved slightly away from the identity gives
    // false.
    return *this == IDENTITY;
}

void Mat4::createTranslation(const Vec3& translation, Mat4* dst)
{
    createTranslation(translation.x, translation.y, translation.z, dst);
}

void Mat4::createTranslation(float xTranslation, float yTranslation, float zTranslation, Mat4* dst)
{
    LYASSERT(dst, "Mat4::createTranslation: refused a null destination");
    if (!dst) {
        return;
    }
    *dst = IDENTITY;
    // The fourth column is multiplied by w, so the offset moves points (w = 1) and leaves
    // directions (w = 0) alone.
    dst->m[12] = xTranslation;
    dst->m[13] = yTranslation;
    dst->m[14] = zTranslation;
}

void Mat4::createScale(const Vec3& scale, Mat4* dst)
{
    createScale(scale.x, scale.y, scale.z, dst);
}

void Mat4::createScale(float xScale, float yScale, float zScale, Mat4* dst)
{
    LYASSERT(dst, "Mat4::createScale: refused a null destination");
    if (!dst) {
        return;
    }
    *dst = IDENTITY;
    // m[15] stays 1 from the identity, so w isn't scaled.
    dst->m[0] = xScale;
    dst->m[5] = yScale;
    dst->m[10] = zScale;
}

void Mat4::createRotationX(float angle, Mat4* dst)
{
    setAxisRotation(angle, 5, 6, 9, 10, dst);
}

void Mat4::createRotationY(float angle, Mat4* dst)
{
    // The sine cells lie the other way round from X and Z: the sine is in row 0, column 2, so a
    // positive quarter turn takes +z to +x.
    setAxisRotation(angle, 0, 8, 2, 10, dst);
}

void Mat4::createRotationZ(float angle, Mat4* dst)
{
    setAxisRotation(angle, 0, 1, 4, 5, dst);
}

void Mat4::createRotation(const Quaternion& q, Mat4* dst)
{
    LYASSERT(dst, "Mat4::createRotation: refused a null destination");
    if (!dst) {
        return;
    }
    // The doubled components supply the factor 2 found in each product of the rotation formula.
    // For q = (0, 0, 0.6, 0.8), zz2 is 0.72 and wz2 is 0.96, so m[0] and m[5] become 0.28, m[1]
    // 0.96 and m[4] -0.96. A quaternion that isn't of unit length yields a matrix that is not a
    // pure rotation.
    float x2 = q.x + q.x;
    float y2 = q.y + q.y;
    float z2 = q.z + q.z;

    float xx2 = q.x * x2;
    float yy2 = q.y * y2;
    float zz2 = q.z * z2;
    float xy2 = q.x * y2;
    float xz2 = q.x * z2;
    float yz2 = q.y * z2;
    float wx2 = q.w * x2;
    float wy2 = q.w * y2;
    float wz2 = q.w * z2;

    dst->m[0] = 1.0f - yy2 - zz2;
    dst->m[1] = xy2 + wz2;
    dst->m[2] = xz2 - wy2;
    dst->m[3] = 0.0f;

    dst->m[4] = xy2 - wz2;
    dst->m[5] = 1.0f - xx2 - zz2;
    dst->m[6] = yz2 + wx2;
    dst->m[7] = 0.0f;

    dst->m[8] = xz2 + wy2;
    dst->m[9] = yz2 - wx2;
    dst->m[10] = 1.0f - xx2 - yy2;
    dst->m[11] = 0.0f;

    dst->m[12] = 0.0f;
    dst->m[13] = 0.0f;
    dst->m[14] = 0.0f;
    dst->m[15] = 1.0f;
}

// Builds a view matrix from three perpendicular axes and the eye position.
void Mat4::createLookAt(const Vec3& eyePosition, const Vec3& targetPosition, const Vec3& up, Mat4* dst)
{
    createLookAt(eyePosition.x, eyePosition.y, eyePosition.z, targetPosition.x, targetPosition.y,
                 targetPosition.z, up.x, up.y, up.z, dst);
}

void Mat4::createLookAt(float eyePositionX, float eyePositionY, float eyePositionZ, float targetPositionX,
                        float targetPositionY, float targetPositionZ, float upX, float upY, float upZ,
                        Mat4* dst)
{
    LYASSERT(dst, "Mat4::createLookAt: refused a null destination");
    if (!dst) {
        return;
    }
    Vec3 eye(eyePositionX, eyePositionY, eyePositionZ);
    Vec3 target(targetPositionX, targetPositionY, targetPositionZ);
    Vec3 up(upX, upY, upZ);
    up.normalize();

    // The z axis points from the target back to the eye, so the camera looks along its own
    // negative z. Eye and target must differ, or there is no direction to normalise.
    Vec3 zaxis;
    Vec3::subtract(eye, target, &zaxis);
    zaxis.normalize();

    // up must not be parallel to the viewing direction: the cross product would be zero and the x
    // axis undefined.
    Vec3 xaxis;
    Vec3::cross(up, zaxis, &xaxis);
    xaxis.normalize();

    // Recomputed from the other two axes, because the given up vector need not be perpendicular to
    // the viewing direction.
    Vec3 yaxis;
    Vec3::cross(zaxis, xaxis, &yaxis);
    yaxis.normalize();

    // The axes fill the rows, not the columns. This is the transpose, and so the inverse, of the
    // camera's own rotation, taking world directions to view space.
    dst->m[0] = xaxis.x;
    dst->m[1] = yaxis.x;
    dst->m[2] = zaxis.x;
    dst->m[3] = 0.0f;

    dst->m[4] = xaxis.y;
    dst->m[5] = yaxis.y;
    dst->m[6] = zaxis.y;
    dst->m[7] = 0.0f;

    dst->m[8] = xaxis.z;
    dst->m[9] = yaxis.z;
    dst->m[10] = zaxis.z;
    dst->m[11] = 0.0f;

    // These offsets bring the eye to the origin. With the eye at (0, 0, 10), the target at the
    // origin and up along y, m[14] is -10 and the target lands at z = -10.
    dst->m[12] = -Vec3::dot(xaxis, eye);
    dst->m[13] = -Vec3::dot(yaxis, eye);
    dst->m[14] = -Vec3::dot(zaxis, eye);
    dst->m[15] = 1.0f;
}

void Mat4::createPerspective(float fieldOfView, float aspectRatio, float zNearPlane, float zFarPlane,
                             Mat4* dst)
{
    LYASSERT(dst, "Mat4::createPerspective: refused a null destination");
    if (!dst) {
        return;
    }
    // Both tests are exact and guard the divisions below; planes that differ only slightly pass
    // and give a very large f_n.
    if (zFarPlane == zNearPlane || aspectRatio == 0.0f) {
        LYASSERT(false, "Mat4::createPerspective: refused near and far planes at one distance, or an aspect ratio of "
                        "0; the matrix is kept");
        return;
    }

    float f_n = 1.0f / (zFarPlane - zNearPlane);
    float theta = fieldOfView * kDegreesToRadians * 0.5f;
    // This exit raises no assertion and comes before the first write, so dst keeps its earlier
    // contents.
    if (std::fabs(std::fmod(static_cast<double>(theta), kHalfPiOfFloat)) < kPerspectiveGuard) {
        return;
    }
    float divisor = static_cast<float>(std::tan(static_cast<double>(theta)));
    // The tangent vanishes only at whole half turns, refused above.
    LYINVARIANT(divisor != 0.0f, "Mat4::createPerspective: the field of view's tangent is 0");
    float factor = 1.0f / divisor;

    // Cleared only after the refusals above. It also sets m[15] to 0, which together with m[11] =
    // -1 makes the resulting w equal to -z for the perspective divide.
    dst->setZero();
    dst->m[0] = (1.0f / aspectRatio) * factor;
    dst->m[5] = factor;
    // Depth maps to -1 at the near plane and 1 at the far plane. With planes at 1 and 3, f_n is
    // 0.5, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    dst->m[10] = -(zNearPlane + zFarPlane) * f_n;
    dst->m[11] = -1.0f;
    dst->m[14] = (-2.0f * zFarPlane * zNearPlane) * f_n;
}

void Mat4::createOrthographicOffCenter(float left, float right, float bottom, float top, float zNearPlane,
                                       float zFarPlane, Mat4* dst)
{
    LYASSERT(dst, "Mat4::createOrthographicOffCenter: refused a null destination");
    if (!dst) {
        return;
    }
    if (right == left || top == bottom || zFarPlane == zNearPlane) {
        LYASSERT(false, "Mat4::createOrthographicOffCenter: refused a box with no width, height or depth; the matrix "
                        "is kept");
        return;
    }

    dst->setZero();
    // Each axis of the box is scaled and shifted to the range -1 to 1. With left 0 and right 200,
    // m[0] is 0.01 and m[12] is -1, so x = 0 gives -1 and x = 200 gives 1.
    dst->m[0] = 2.0f / (right - left);
    dst->m[5] = 2.0f / (top - bottom);
    // Negative when the far plane is the larger, because visible points have negative z: z =
    // -zNearPlane maps to -1 and z = -zFarPlane to 1.
    dst->m[10] = 2.0f / (zNearPlane - zFarPlane);
    dst->m[12] = (left + right) / (left - right);
    dst->m[13] = (top + bottom) / (bottom - top);
    dst->m[14] = (zNearPlane + zFarPlane) / (zNearPlane - zFarPlane);
    dst->m[15] = 1.0f;
}

void Mat4::multiply(const Mat4& mat, float scalar, Mat4* dst)
{
    LYASSERT(dst, "Mat4::multiply: refused a null destination");
    if (!dst) {
        return;
    }
    // All 16 elements are scaled, m[15] included, so this is not the geometric scaling that
    // createScale() builds. inverse() uses it to divide by the determinant.
    for (int i = 0; i < 16; ++i) {
        dst->m[i] = mat.m[i] * scalar;
    }
}

void Mat4::multiply(const Mat4& m1, const Mat4& m2, Mat4* dst)
{
    LYASSERT(dst, "Mat4::multiply: refused a null destination");
    if (!dst) {
        return;
    }
    // Every input is read into the product before dst is written, so dst may alias m1 or m2.
    // Each result column is a sum of whole m1 columns, which the compiler turns into 4-wide
    // vector operations.
    float product[16];
    // Column c of the result is m1 applied to column c of m2.
    for (int c = 0; c < 4; ++c) {
        const float* col = &m2.m[c * 4];
        for (int r = 0; r < 4; ++r) {
            product[c * 4 + r] =
                m1.m[r] * col[0] + m1.m[4 + r] * col[1] + m1.m[8 + r] * col[2] + m1.m[12 + r] * col[3];
        }
    }
    std::memcpy(dst->m, product, sizeof(product));
}

void Mat4::rotate(const Quaternion& q)
{
    Mat4 r;
    createRotation(q, &r);
    multiply(*this, r, this);
}

void Mat4::scale(const Vec3& s)
{
    Mat4 sm;
    createScale(s, &sm);
    multiply(*this, sm, this);
}

// The offset is expressed in the matrix's current axes. After a scale by 2, translate(3, 0, 0)
// sets m[12] to 6, not 3.
void Mat4::translate(float x, float y, float z)
{
    Mat4 t;
    createTranslation(x, y, z, &t);
    multiply(*this, t, this);
}

float Mat4::determinant() const
{
    return Minors(m).determinant();
}

// Computes the adjugate from the shared minors and divides it by the determinant.
bool Mat4::inverse()
{
    const Minors minors(m);
    const auto& [a0, a1, a2, a3, a4, a5, b0, b1, b2, b3, b4, b5] = minors;

    float det = minors.determinant();
    // The tolerance is absolute and the determinant shrinks with the cube of a uniform scale: a
    // scale of 0.1 already gives about 0.001. Very small but regular scales can therefore count as
    // singular.
    if (std::fabs(det) <= kMathTolerance) {
        return false;
    }

    // Collected in a separate matrix because later elements still read the original m. For a scale
    // of 2 on x, y and z, element 0 is 2 · 2 = 4, and the final factor 1/8 makes it 0.5.
    Mat4 inverse;
    inverse.m[0] = m[5] * b5 - m[6] * b4 + m[7] * b3;
    inverse.m[1] = -m[1] * b5 + m[2] * b4 - m[3] * b3;
    inverse.m[2] = m[13] * a5 - m[14] * a4 + m[15] * a3;
    inverse.m[3] = -m[9] * a5 + m[10] * a4 - m[11] * a3;

    inverse.m[4] = -m[4] * b5 + m[6] * b2 - m[7] * b1;
    inverse.m[5] = m[0] * b5 - m[2] * b2 + m[3] * b1;
    inverse.m[6] = -m[12] * a5 + m[14] * a2 - m[15] * a1;
    inverse.m[7] = m[8] * a5 - m[10] * a2 + m[11] * a1;

    inverse.m[8] = m[4] * b4 - m[5] * b2 + m[7] * b0;
    inverse.m[9] = -m[0] * b4 + m[1] * b2 - m[3] * b0;
    inverse.m[10] = m[12] * a4 - m[13] * a2 + m[15] * a0;
    inverse.m[11] = -m[8] * a4 + m[9] * a2 - m[11] * a0;

    inverse.m[12] = -m[4] * b3 + m[5] * b1 - m[6] * b0;
    inverse.m[13] = m[0] * b3 - m[1] * b1 + m[2] * b0;
    inverse.m[14] = -m[12] * a3 + m[13] * a1 - m[14] * a0;
    inverse.m[15] = m[8] * a3 - m[9] * a1 + m[10] * a0;

    multiply(inverse, 1.0f / det, this);
    return true;
}

// The success flag is dropped here; a caller that must recognise a singular matrix has to call
// inverse() itself.
Mat4 Mat4::getInversed() const
{
    Mat4 mat(*this);
    mat.inverse();
    return mat;
}

void Mat4::transpose()
{
    for (int c = 0; c < 4; ++c) {
        // Starting above the diagonal swaps each pair once; a full loop would swap it twice and
        // restore the original.
        for (int r = c + 1; r < 4; ++r) {
            float t = m[c * 4 + r];
            m[c * 4 + r] = m[r * 4 + c];
            m[r * 4 + c] = t;
        }
    }
}

Mat4 Mat4::getTransposed() const
{
    Mat4 mat(*this);
    mat.transpose();
    return mat;
}

// The coordinates arrive by value, so transformPoint() can pass the point it reads from as the
// destination. The w row isn't computed and there is no perspective divide, so a projection matrix
// needs the Vec4 form.
void Mat4::transformVector(float x, float y, float z, float w, Vec3* dst) const
{
    LYASSERT(dst, "Mat4::transformVector: refused a null destination");
    if (!dst) {
        return;
    }
    dst->set(x * m[0] + y * m[4] + z * m[8] + w * m[12], x * m[1] + y * m[5] + z * m[9] + w * m[13],
             x * m[2] + y * m[6] + z * m[10] + w * m[14]);
}

void Mat4::transformPoint(Vec3* point) const
{
    LYASSERT(point, "Mat4::transformPoint: refused a null point");
    if (!point) {
        return;
    }
    transformVector(point->x, point->y, point->z, 1.0f, point);
}

void Mat4::transformPoint(const Vec3& point, Vec3* dst) const
{
    transformVector(point.x, point.y, point.z, 1.0f, dst);
}

void Mat4::transformVector(Vec4* vector) const
{
    LYASSERT(vector, "Mat4::transformVector: refused a null vector");
    if (!vector) {
        return;
    }
    // Input and output are the same object here, which relies on the callee copying all four
    // components before it writes.
    transformVector(*vector, vector);
}

void Mat4::transformVector(const Vec4& vector, Vec4* dst) const
{
    LYASSERT(dst, "Mat4::transformVector: refused a null destination");
    if (!dst) {
        return;
    }
    // Read the whole input first: dst may be the input itself.
    float x = vector.x;
    float y = vector.y;
    float z = vector.z;
    float w = vector.w;
    dst->set(x * m[0] + y * m[4] + z * m[8] + w * m[12], x * m[1] + y * m[5] + z * m[9] + w * m[13],
             x * m[2] + y * m[6] + z * m[10] + w * m[14], x * m[3] + y * m[7] + z * m[11] + w * m[15]);
}

Mat4 Mat4::operator+(const Mat4& mat) const
{
    Mat4 result;
    for (int i = 0; i < 16; ++i) {
        result.m[i] = m[i] + mat.m[i];
    }
    return result;
}

Mat4 Mat4::operator-(const Mat4& mat) const
{
    Mat4 result;
    for (int i = 0; i < 16; ++i) {
        result.m[i] = m[i] - mat.m[i];
    }
    return result;
}

Mat4 Mat4::operator-() const
{
    Mat4 result;
    for (int i = 0; i < 16; ++i) {
        result.m[i] = -m[i];
    }
    return result;
}

// Exact element comparison without tolerance: 0 equals -0, and a matrix holding a NaN isn't equal
// even to itself.
bool Mat4::operator==(const Mat4& mat) const
{
    for (int i = 0; i < 16; ++i) {
        if (m[i] != mat.m[i]) {
            return false;
        }
    }
    return true;
}

} // namespace lyra
