// Values of the physics shapes.
//
// PhysicsMaterial is the density, restitution and friction a shape is made of; a shape keeps
// its own copy. Lengths are in points and areas in points², so mass = density × area.
#pragma once

namespace lyra {

struct PhysicsMaterial
{
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;

    constexpr PhysicsMaterial() = default;
    constexpr PhysicsMaterial(float aDensity, float aRestitution, float aFriction)
        : density(aDensity), restitution(aRestitution), friction(aFriction)
    {
    }
};

// What every shape factory uses when it is given no material.
constexpr PhysicsMaterial PHYSICSSHAPE_MATERIAL_DEFAULT(0.0f, 0.5f, 0.5f);

} // namespace lyra
