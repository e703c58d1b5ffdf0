// Values the physics world hands to the callers of its queries.
//
// PhysicsRayCastInfo describes one hit of a ray cast. The shape belongs to its body and is
// only borrowed for the duration of the callback; the caller's data pointer travels as the
// callback's own argument, so data here is always null.
#pragma once

#include "math/Vec2.h"

namespace lyra {

class PhysicsShape;

struct PhysicsRayCastInfo
{
    // The shape hit.
    PhysicsShape* shape = nullptr;
    // The two points given to the ray cast.
    Vec2 start;
    Vec2 end;
    // start + (end − start) × fraction.
    Vec2 contact;
    // Surface normal at the hit.
    Vec2 normal;
    // Where along the ray the hit lies, 0 to 1.
    float fraction = 0.0f;
    void* data = nullptr;
};

} // namespace lyra
