// Constants shared by the engine's math value types (vectors, matrices, quaternions,
// geometry). Everything here is a compile-time value; nothing is owned.
#pragma once

#include <cfloat>

namespace lyra {

// Below this magnitude a length or determinant is treated as zero: normalising leaves the
// vector alone and inverting reports a singular matrix.
constexpr float kMathTolerance = 2e-37f;

// Component tolerance of the value types' equals(): the single-precision epsilon 2^-23.
constexpr float kFloatEpsilon = FLT_EPSILON;

// Degrees to radians as the engine has always rounded it (the float nearest pi/180).
constexpr float kDegreesToRadians = 0.0174532924f;
constexpr float kRadiansToDegrees = 57.29577951f;

constexpr float degreesToRadians(float degrees)
{
    return degrees * kDegreesToRadians;
}
constexpr float radiansToDegrees(float radians)
{
    return radians * kRadiansToDegrees;
}

} // namespace lyra
