/*
 * Holds the Vec2 constants and the operations that need a square root, trigonometry or a line
 * solve. distance builds on distanceSquared and getNormalized on normalize, so changing either
 * base method changes both results.
 */
#include "math/Vec2.h"

#include <cmath>

#include "math/MathBase.h"

namespace lyra {

const Vec2 Vec2::ZERO(0.0f, 0.0f);
const Vec2 Vec2::ONE(1.0f, 1.0f);
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT(0.0f, 0.0f);
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Vec2 Vec2::ANCHOR_TOP_LEFT(0.0f, 1.0f);

float Vec2::length() const
{
    return std::sqrt(x * x + y * y);
}

float Vec2::distance(const Vec2& v) const
{
    return std::sqrt(distanceSquared(v));
}

float Vec2::distanceSquared(const Vec2& v) const
{
    float dx = v.x - x;
    float dy = v.y - y;
    return dx * dx + dy * dy;
}

bool Vec2::equals(const Vec2& v) const
{
    return std::fabs(x - v.x) < kFloatEpsilon && std::fabs(y - v.y) < kFloatEpsilon;
}

void Vec2::normalize()
{
    float n = x * x + y * y;
    // Already unit length: keep the exact bits rather than round-tripping through sqrt.
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    // Tested before the reciprocal, so a zero vector never divides by zero. For (3, 4), n goes 25,
    // 5, 0.2 and the result is about (0.6, 0.8).
    if (n < kMathTolerance) {
        return;
    }
    n = 1.0f / n;
    x *= n;
    y *= n;
}

Vec2 Vec2::getNormalized() const
{
    Vec2 v(*this);
    v.normalize();
    return v;
}

Vec2 Vec2::lerp(const Vec2& other, float alpha) const
{
    // Weighting both ends lands exactly on other at alpha 1 when this vector is finite.
    return Vec2(x * (1.0f - alpha) + other.x * alpha, y * (1.0f - alpha) + other.y * alpha);
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const
{
    float s = std::sin(angle);
    float c = std::cos(angle);
    float dx = x - pivot.x;
    float dy = y - pivot.y;
    // Turning (2, 1) about (1, 1) by pi/2 has dx 1 and dy 0, giving about (1, 2).
    return Vec2(pivot.x + c * dx - s * dy, pivot.y + s * dx + c * dy);
}

bool Vec2::isLineIntersect(const Vec2& A, const Vec2& B, const Vec2& C, const Vec2& D, float* S, float* T)
{
    if ((A.x == B.x && A.y == B.y) || (C.x == D.x && C.y == D.y)) {
        return false;
    }
    // Cross product of AB and CD, zero for parallel lines. With A(0,0), B(2,0), C(1,-1), D(1,1) it
    // is 4, and S and T are both 0.5.
    float denom = (B.x - A.x) * (D.y - C.y) - (D.x - C.x) * (B.y - A.y);
    if (denom == 0.0f) {
        return false;
    }
    if (S) {
        *S = ((D.x - C.x) * (A.y - C.y) - (D.y - C.y) * (A.x - C.x)) / denom;
    }
    if (T) {
        *T = ((B.x - A.x) * (A.y - C.y) - (B.y - A.y) * (A.x - C.x)) / denom;
    }
    return true;
}

} // namespace lyra
