/*
 * Builds, combines, inverts and converts 2D affine transforms, and maps points and rectangles
 * through them or through 4x4 matrices. A point (x, y) goes to (a*x + c*y + tx, b*x + d*y + ty),
 * and the other functions follow from that layout. The rectangle functions map corners with the
 * point functions and return the box around them.
 */
#include "math/AffineTransform.h"

#include <algorithm>
#include <cmath>

#include "base/Macros.h"

namespace lyra {

const AffineTransform AffineTransform::IDENTITY = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

Vec2 __LYPointApplyAffineTransform(const Vec2& point, const AffineTransform& t)
{
    // Summed in double and narrowed once at the end, so large terms that nearly cancel lose less
    // precision.
    double x = static_cast<double>(t.a) * point.x + static_cast<double>(t.c) * point.y + t.tx;
    double y = static_cast<double>(t.b) * point.x + static_cast<double>(t.d) * point.y + t.ty;
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform)
{
    // The point is taken to lie in the plane z = 0, and the z of the result is dropped.
    Vec3 vec(point.x, point.y, 0.0f);
    transform.transformPoint(&vec);
    return Vec2(vec.x, vec.y);
}

namespace {

// The axis-aligned box around the rectangle's four corners, each mapped by apply.
template <class Apply> Rect transformedBoundingBox(const Rect& rect, Apply apply)
{
    float top = rect.getMinY();
    float left = rect.getMinX();
    float right = rect.getMaxX();
    float bottom = rect.getMaxY();
    const Vec2 topLeft = apply(Vec2(left, top));
    const Vec2 topRight = apply(Vec2(right, top));
    const Vec2 bottomLeft = apply(Vec2(left, bottom));
    const Vec2 bottomRight = apply(Vec2(right, bottom));

    // After a rotation or a flip any corner can be the outermost, so all four are compared. A unit
    // square turned by 45 degrees gives a box about 1.41 wide.
    float minX = std::min(std::min(topLeft.x, topRight.x), std::min(bottomLeft.x, bottomRight.x));
    float maxX = std::max(std::max(topLeft.x, topRight.x), std::max(bottomLeft.x, bottomRight.x));
    float minY = std::min(std::min(topLeft.y, topRight.y), std::min(bottomLeft.y, bottomRight.y));
    float maxY = std::max(std::max(topLeft.y, topRight.y), std::max(bottomLeft.y, bottomRight.y));
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform)
{
    return transformedBoundingBox(
        rect, [&](const Vec2& point) { return __LYPointApplyAffineTransform(point, anAffineTransform); });
}

Rect RectApplyTransform(const Rect& rect, const Mat4& transform)
{
    return transformedBoundingBox(rect,
                                  [&](const Vec2& point) { return PointApplyTransform(point, transform); });
}

// The shift acts before t, so t scales and turns it: with t scaling by 2, a tx of 5 moves the
// result by 10.
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty)
{
    return AffineTransformMake(t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty);
}

// The angle is in radians and the rotation acts before t, whose translation stays. A quarter turn
// of the identity sends (1, 0) to (0, 1).
AffineTransform AffineTransformRotate(const AffineTransform& t, float anAngle)
{
    float s = std::sin(anAngle);
    float k = std::cos(anAngle);
    return AffineTransformMake(t.a * k + t.c * s, t.b * k + t.d * s, t.c * k - t.a * s, t.d * k - t.b * s,
                               t.tx, t.ty);
}

// Applies t1 first, then t2. A move by 3 followed by a scale of 2 sends x = 0 to 6; the other
// order gives 3.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2)
{
    return AffineTransformMake(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
                               t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
                               t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

Mat4 TransformConcat(const Mat4& t1, const Mat4& t2)
{
    return t1 * t2;
}

AffineTransform AffineTransformInvert(const AffineTransform& t)
{
    // Holds the reciprocal of the determinant, which must not be zero. A scale of 2 with tx 6
    // gives 0.25, so the inverse has scale 0.5 and tx -3.
    float determinant = 1.0f / (t.a * t.d - t.b * t.c);
    return AffineTransformMake(determinant * t.d, -determinant * t.b, -determinant * t.c, determinant * t.a,
                               determinant * (t.c * t.ty - t.d * t.tx),
                               determinant * (t.b * t.tx - t.a * t.ty));
}

bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2)
{
    // Compared exactly, so transforms that differ only by rounding are not equal.
    return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx && t1.ty == t2.ty;
}

void CGAffineToGL(const AffineTransform& t, float* m)
{
    LYASSERT(m, "CGAffineToGL: refused a null destination");
    if (!m) {
        return;
    }
    // Column by column, with the translation in 12 and 13; the ones in 10 and 15 leave z and w as
    // they are.
    m[2] = m[3] = m[6] = m[7] = m[8] = m[9] = m[11] = m[14] = 0.0f;
    m[10] = m[15] = 1.0f;
    m[0] = t.a;
    m[4] = t.c;
    m[12] = t.tx;
    m[1] = t.b;
    m[5] = t.d;
    m[13] = t.ty;
}

void GLToCGAffine(const float* m, AffineTransform* t)
{
    LYASSERT(m && t, "GLToCGAffine: refused a null matrix or destination");
    if (!m || !t) {
        return;
    }
    // Reads back the six entries CGAffineToGL takes from a transform; the others are ignored.
    t->a = m[0];
    t->c = m[4];
    t->tx = m[12];
    t->b = m[1];
    t->d = m[5];
    t->ty = m[13];
}

} // namespace lyra
