// Ready-made effects for code and scripts that want particles without a property list:
// fire, fireworks, sun, galaxy, flower, meteor, spiral, explosion, smoke, snow and rain.
// Each is a quad particle system whose initialisation sets a fixed parameter set (placed
// from the director's window size at that moment) and the built-in soft spot texture,
// which all of them share through the texture cache under "/__firePngData".
#pragma once

#include "2d/particles/ParticleSystemQuad.h"

namespace lyra {

class Texture2D;

// The built-in 32 × 32 soft white spot, decoded and cached on first use; null when it
// cannot be decoded or uploaded.
Texture2D* getDefaultTexture();

// The parameter set of one effect; see ParticleExamples.cpp for the values.
struct ParticlePreset;

#define LY_DECLARE_PARTICLE_EFFECT(Effect)                                                                   \
    class Effect : public ParticleSystemQuad                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        static Effect* create();                                                                             \
        static Effect* createWithTotalParticles(int numberOfParticles);                                      \
        ~Effect() override;                                                                                  \
        bool init() override;                                                                                \
        bool initWithTotalParticles(int numberOfParticles) override;                                         \
                                                                                                             \
    protected:                                                                                               \
        Effect() = default;                                                                                  \
    };

LY_DECLARE_PARTICLE_EFFECT(ParticleFire)
LY_DECLARE_PARTICLE_EFFECT(ParticleFireworks)
LY_DECLARE_PARTICLE_EFFECT(ParticleSun)
LY_DECLARE_PARTICLE_EFFECT(ParticleGalaxy)
LY_DECLARE_PARTICLE_EFFECT(ParticleFlower)
LY_DECLARE_PARTICLE_EFFECT(ParticleMeteor)
LY_DECLARE_PARTICLE_EFFECT(ParticleSpiral)
LY_DECLARE_PARTICLE_EFFECT(ParticleExplosion)
LY_DECLARE_PARTICLE_EFFECT(ParticleSmoke)
LY_DECLARE_PARTICLE_EFFECT(ParticleSnow)
LY_DECLARE_PARTICLE_EFFECT(ParticleRain)

#undef LY_DECLARE_PARTICLE_EFFECT

} // namespace lyra
