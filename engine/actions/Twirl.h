// Twists the picture about a centre: each point turns about the centre by an angle that
// grows with its distance from the grid's middle, in grid units.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Twirl : public Grid3DAction
{
public:
    // The centre is in the grid's vertex coordinates (points of the captured picture).
    static Twirl* create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                         float amplitude);
    bool initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                          float amplitude);

    const Vec2& getPosition() const { return _position; }
    void setPosition(const Vec2& position) { _position = position; }
    float getAmplitude() const { return _amplitude; }
    void setAmplitude(float amplitude) { _amplitude = amplitude; }
    float getAmplitudeRate() const { return _amplitudeRate; }
    void setAmplitudeRate(float amplitudeRate) { _amplitudeRate = amplitudeRate; }

    Twirl* clone() const override;
    void update(float time) override;

protected:
    Twirl() = default;

    Vec2 _position;
    unsigned int _twirls = 0;
    float _amplitude = 0.0f;
    float _amplitudeRate = 1.0f;
};

} // namespace lyra
