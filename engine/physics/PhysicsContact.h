// Values of a contact between two physics shapes.
//
// PhysicsContactData holds the contact points and normal of one contact as the library last
// reported them, in world coordinates of the physics space; a contact owns its current and
// its previous data.
#pragma once

#include "math/Vec2.h"

namespace lyra {

struct PhysicsContactData
{
    static constexpr int POINT_MAX = 4;

    Vec2 points[POINT_MAX];
    // Points in use, from the start of points.
    int count = 0;
    Vec2 normal;
};

} // namespace lyra
