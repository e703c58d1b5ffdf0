/*
 * Moves whole tiles in z with a travelling sine wave, setting four corners at a time, so
 * neighbouring tiles can part.
 */
#include "actions/WavesTiles3D.h"

#include <cmath>

namespace lyra {

WavesTiles3D* WavesTiles3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* action = new WavesTiles3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, waves, amplitude));
}

bool WavesTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

WavesTiles3D* WavesTiles3D::clone() const
{
    return WavesTiles3D::create(_duration, _gridSize, _waves, _amplitude);
}

void WavesTiles3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    moveEachTile([&](const Vec2& /*tile*/, Quad3& coords) {
        // One sample at the bottom-left corner serves all four; sampling each corner by itself
        // would tilt the tile. The z is assigned, not added, so it replaces what the corners had.
        // At time 0 a tile at (100, 57) gets sin(1.57), nearly the full amplitude at rate 1.
        const float z = std::sin(phase + (coords.bl.x + coords.bl.y) * 0.01f) * _amplitude * _amplitudeRate;
        coords.bl.z = z;
        coords.br.z = z;
        coords.tl.z = z;
        coords.tr.z = z;
    });
}

} // namespace lyra
