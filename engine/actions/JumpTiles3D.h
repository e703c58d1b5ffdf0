// The tiles jump in a checkerboard: tiles whose i + j is even rise while the others sink,
// by sin(2π·t·jumps) and sin(π·(2·t·jumps + 1)) times amplitude · rate.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class JumpTiles3D : public TiledGrid3DAction
{
public:
    static JumpTiles3D* create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    JumpTiles3D* clone() const override;
    void update(float time) override;

protected:
    JumpTiles3D() = default;

    unsigned int _jumps = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace lyra
