// 2D affine transforms (node-to-parent transforms of the scene graph) and the bridges
// between them, Mat4 and the geometry types.
//
// A point (x, y) maps to (a·x + c·y + tx, b·x + d·y + ty); as a 3×3 matrix the columns are
// (a, b, 0), (c, d, 0), (tx, ty, 1). A plain value with no heap.
#pragma once

#include "math/Geometry.h"
#include "math/Mat4.h"
#include "math/Vec2.h"

namespace lyra {

struct AffineTransform
{
    float a, b, c, d;
    float tx, ty;

    static const AffineTransform IDENTITY;
};

constexpr AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return AffineTransform{a, b, c, d, tx, ty};
}

// The transformed point; each coordinate is summed in double precision and rounded once.
Vec2 __LYPointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
// (x, y, 0) through m with w = 1; z dropped.
Vec2 PointApplyTransform(const Vec2& point, const Mat4& transform);

// Axis-aligned bounding box of the transformed rectangle's four corners.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& anAffineTransform);
Rect RectApplyTransform(const Rect& rect, const Mat4& transform);

// A translation applied before t.
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
// A rotation by angle radians applied before t.
AffineTransform AffineTransformRotate(const AffineTransform& aTransform, float anAngle);
// t1 first, then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
// The matrix product t1 · t2.
Mat4 TransformConcat(const Mat4& t1, const Mat4& t2);
// No test for a zero determinant: a singular transform gives infinities or NaN.
AffineTransform AffineTransformInvert(const AffineTransform& t);

bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);

// Writes t into the column-major 4×4 matrix m[16]; a null m asserts and writes nothing.
void CGAffineToGL(const AffineTransform& t, float* m);
// Reads elements 0, 1, 4, 5, 12, 13 of m[16] into *t; a null argument asserts, nothing written.
void GLToCGAffine(const float* m, AffineTransform* t);

} // namespace lyra
