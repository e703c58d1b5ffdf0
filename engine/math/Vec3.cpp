/*
 * Holds the Vec3 constants and its longer operations. The static functions write their result
 * through set, while getNormalized normalizes a copy and leaves the original alone.
 */
#include "math/Vec3.h"

#include <cmath>

#include "base/Macros.h"
#include "math/MathBase.h"

namespace lyra {

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);

void Vec3::set(const float* array)
{
    LYASSERT(array, "Vec3::set: refused a null array; the vector is kept");
    if (!array) {
        return;
    }
    x = array[0];
    y = array[1];
    z = array[2];
}

float Vec3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

float Vec3::distance(const Vec3& v) const
{
    float dx = v.x - x;
    float dy = v.y - y;
    float dz = v.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Vec3::equals(const Vec3& v) const
{
    // Strict tests that a NaN component fails, so a vector holding one does not equal even itself.
    return std::fabs(x - v.x) < kFloatEpsilon && std::fabs(y - v.y) < kFloatEpsilon &&
           std::fabs(z - v.z) < kFloatEpsilon;
}

void Vec3::normalize()
{
    float n = x * x + y * y + z * z;
    if (n == 1.0f) {
        return;
    }
    n = std::sqrt(n);
    if (n < kMathTolerance) {
        return;
    }
    // One division serves all three components: (2, 3, 6) has length 7, so each is multiplied by
    // 1/7.
    n = 1.0f / n;
    x *= n;
    y *= n;
    z *= n;
}

Vec3 Vec3::getNormalized() const
{
    Vec3 v(*this);
    v.normalize();
    return v;
}

void Vec3::cross(const Vec3& a, const Vec3& b, Vec3* dst)
{
    LYASSERT(dst, "Vec3::cross: refused a null destination");
    if (!dst) {
        return;
    }
    // All three components are computed before dst is written, because dst may alias a or b and an
    // early write to x would corrupt cy and cz.
    float cx = a.y * b.z - a.z * b.y;
    float cy = a.z * b.x - a.x * b.z;
    float cz = a.x * b.y - a.y * b.x;
    dst->set(cx, cy, cz);
}

void Vec3::subtract(const Vec3& a, const Vec3& b, Vec3* dst)
{
    LYASSERT(dst, "Vec3::subtract: refused a null destination");
    if (!dst) {
        return;
    }
    // The arguments are evaluated before set stores anything, so aliasing needs no temporaries
    // here.
    dst->set(a.x - b.x, a.y - b.y, a.z - b.z);
}

} // namespace lyra
