/*
 * Sways grid points along x, y or both with a sine wave that travels as time runs. update does
 * nothing while gridReady is false, and with both direction flags off the points stay put.
 */
#include "actions/Waves.h"

#include <cmath>

namespace lyra {

Waves* Waves::create(float duration, const Size& gridSize, unsigned int waves, float amplitude, bool horizontal,
                     bool vertical)
{
    auto* action = new Waves();
    return grid_effect::autoreleasedOrNull(
        action, action->initWithDuration(duration, gridSize, waves, amplitude, horizontal, vertical));
}

bool Waves::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude,
                             bool horizontal, bool vertical)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    _horizontal = horizontal;
    _vertical = vertical;
    return true;
}

Waves* Waves::clone() const
{
    return Waves::create(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical);
}

void Waves::update(float time)
{
    if (!gridReady()) {
        return;
    }
    // One wave is one full cycle: with 2 waves, time 0.25 gives a phase of π. The start is not
    // flat: at time 0 a point at y 157 already gets sin(1.57), nearly the full amplitude at rate
    // 1.
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    moveEachPoint([&](const Vec2& /*point*/, Vec3& v) {
        if (_vertical) {
            v.x = v.x + std::sin(phase + v.y * 0.01f) * _amplitude * _amplitudeRate;
        }
        if (_horizontal) {
            v.y = v.y + std::sin(phase + v.x * 0.01f) * _amplitude * _amplitudeRate;
        }
    });
}

} // namespace lyra
