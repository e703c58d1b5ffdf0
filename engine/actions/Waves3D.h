// Waves running diagonally through the picture, out of its plane: every point's z follows
// sin(2π·t·waves + (x + y)·0.01) · amplitude · amplitude rate.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Waves3D : public Grid3DAction
{
public:
    static Waves3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    Waves3D* clone() const override;
    void update(float time) override;

protected:
    Waves3D() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace lyra
