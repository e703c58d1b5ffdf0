// Circular ripples spreading from a centre: points within the radius move out of the plane
// by sin(2π·t·waves + d·0.1) · amplitude · rate · (d / radius)², d being the distance inside
// the rim.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Ripple3D : public Grid3DAction
{
public:
    // The centre is in the grid's vertex coordinates (points of the captured picture).
    static Ripple3D* create(float duration, const Size& gridSize, const Vec2& position, float radius,
                            unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                          unsigned int waves, float amplitude);

    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    Ripple3D* clone() const override;
    void update(float time) override;

protected:
    Ripple3D() = default;

    Vec2 _position;
    float _radius = 0.0f;
    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace lyra
