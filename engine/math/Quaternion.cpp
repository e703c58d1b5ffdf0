#include "math/Quaternion.h"

#include "base/Macros.h"

namespace lyra {

Quaternion::Quaternion(const float* array) : Quaternion()
{
    set(array);
}

const Quaternion& Quaternion::identity()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 1.0f);
    return value;
}

const Quaternion& Quaternion::zero()
{
    static const Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
    return value;
}

void Quaternion::set(const float* array)
{
    LYASSERT(array, "Quaternion::set: refused a null array; the quaternion is kept");
    if (!array) {
        return;
    }
    x = array[0];
    y = array[1];
    z = array[2];
    w = array[3];
}

void Quaternion::slerp(const Quaternion& q1, const Quaternion& q2, float t, Quaternion* dst)
{
    LYASSERT(dst, "Quaternion::slerp: refused a null destination");
    if (!dst) {
        return;
    }
    slerp(q1.x, q1.y, q1.z, q1.w, q2.x, q2.y, q2.z, q2.w, t, &dst->x, &dst->y, &dst->z, &dst->w);
}

namespace {

// Truncated series for one interpolation weight; sq is the squared folded parameter and
// versHalfTheta the versine of half the angle between the inputs.
float slerpRatio(float sq, float r, float versHalfTheta)
{
    float ratio = -0.00158730159f + (sq - 16.0f) * r;
    ratio = 0.0333333333f + ratio * (sq - 9.0f) * versHalfTheta;
    ratio = -0.333333333f + ratio * (sq - 4.0f) * versHalfTheta;
    ratio = 1.0f + ratio * (sq - 1.0f) * versHalfTheta;
    return ratio;
}

} // namespace

void Quaternion::slerp(float q1x, float q1y, float q1z, float q1w, float q2x, float q2y, float q2z, float q2w,
                       float t, float* dstx, float* dsty, float* dstz, float* dstw)
{
    LYASSERT(dstx && dsty && dstz && dstw, "Quaternion::slerp: refused a null destination component");
    if (!dstx || !dsty || !dstz || !dstw) {
        return;
    }
    // Told, then extrapolated: an animation's factor may overshoot 1 by a rounding.
    LYASSERT(!(t < 0.0f || t > 1.0f), "Quaternion::slerp: an interpolation factor outside 0 .. 1 extrapolates");

    if (t == 0.0f) {
        *dstx = q1x;
        *dsty = q1y;
        *dstz = q1z;
        *dstw = q1w;
        return;
    }
    if (t == 1.0f) {
        *dstx = q2x;
        *dsty = q2y;
        *dstz = q2z;
        *dstw = q2w;
        return;
    }
    if (q1x == q2x && q1y == q2y && q1z == q2z && q1w == q2w) {
        *dstx = q1x;
        *dsty = q1y;
        *dstz = q1z;
        *dstw = q1w;
        return;
    }

    float cosTheta = q1w * q2w + q1x * q2x + q1y * q2y + q1z * q2z;
    // q and −q are the same rotation: fold onto the shorter arc.
    float alpha = cosTheta >= 0.0f ? 1.0f : -1.0f;
    float halfY = 1.0f + alpha * cosTheta;

    // Bisect t so both series are evaluated on [0, 1] folded around the midpoint.
    float f2b = t - 0.5f;
    float u = f2b >= 0.0f ? f2b : -f2b;
    float f2a = u - f2b;
    f2b += u;
    u += u;
    float f1 = 1.0f - u;

    // One Newton step from a quadratic first guess stands in for the square root.
    float h = 1.09f - (0.476537f - 0.0903321f * halfY) * halfY;
    h *= 1.5f - halfY * h * h;
    float versHalfTheta = 1.0f - halfY * h;

    float r = 0.0000440917108f * versHalfTheta;
    float ratio1 = slerpRatio(f1 * f1, r, versHalfTheta);
    float ratio2 = slerpRatio(u * u, r, versHalfTheta);

    f1 *= ratio1 * h;
    f2a *= ratio2;
    f2b *= ratio2;
    alpha *= f1 + f2a;
    float beta = f1 + f2b;

    float w = alpha * q1w + beta * q2w;
    float x = alpha * q1x + beta * q2x;
    float y = alpha * q1y + beta * q2y;
    float z = alpha * q1z + beta * q2z;

    // First-order correction towards unit length, again without a square root.
    float f = 1.5f - 0.5f * (w * w + x * x + y * y + z * z);
    *dstw = w * f;
    *dstx = x * f;
    *dsty = y * f;
    *dstz = z * f;
}

} // namespace lyra
