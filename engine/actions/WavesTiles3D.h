// Waves through the tiles: every tile rises or sinks flat, its four corners sharing the z
// of sin(2π·t·waves + (x + y of its bottom-left corner)·0.01) · amplitude · rate.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class WavesTiles3D : public TiledGrid3DAction
{
public:
    static WavesTiles3D* create(float duration, const Size& gridSize, unsigned int waves, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    WavesTiles3D* clone() const override;
    void update(float time) override;

protected:
    WavesTiles3D() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace lyra
