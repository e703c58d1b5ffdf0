// Waves along the picture's axes: with vertical set the points sway in x by the wave of
// their y; then, with horizontal set, in y by the wave of their (already swayed) x.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Waves : public Grid3DAction
{
public:
    // Note the order: horizontal, then vertical.
    static Waves* create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                         bool vertical);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                          bool vertical);

    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    Waves* clone() const override;
    void update(float time) override;

protected:
    Waves() = default;

    unsigned int _waves = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
    bool _vertical = false;
    bool _horizontal = false;
};

} // namespace lyra
