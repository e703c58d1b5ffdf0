// Conversions between the engine's float values and the rigid-body library's doubles.
#pragma once

#include <chipmunk/chipmunk.h>

#include "math/Geometry.h"
#include "math/Vec2.h"

namespace lyra {

class PhysicsHelper
{
public:
    static Vec2 cpv2point(const cpVect& v) { return Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }
    static cpVect point2cpv(const Vec2& p) { return cpv(p.x, p.y); }
    static Size cpv2size(const cpVect& v) { return Size(static_cast<float>(v.x), static_cast<float>(v.y)); }
    static cpVect size2cpv(const Size& s) { return cpv(s.width, s.height); }
    static float cpfloat2float(cpFloat f) { return static_cast<float>(f); }
    static cpFloat float2cpfloat(float f) { return static_cast<cpFloat>(f); }

    static Vec2* cpvs2points(const cpVect* cpvs, Vec2* out, int count)
    {
        for (int i = 0; i < count; ++i) {
            out[i] = cpv2point(cpvs[i]);
        }
        return out;
    }
    static cpVect* points2cpvs(const Vec2* points, cpVect* out, int count)
    {
        for (int i = 0; i < count; ++i) {
            out[i] = point2cpv(points[i]);
        }
        return out;
    }
};

} // namespace lyra
