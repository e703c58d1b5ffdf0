// The picture wobbles like a liquid surface: the interior points (never the border) sway in
// x and y by sin(2π·t·waves + coordinate·0.01) · amplitude · rate.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Liquid : public Grid3DAction
{
public:
    static Liquid* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    Liquid* clone() const override;
    void update(float time) override;

protected:
    Liquid() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace lyra
