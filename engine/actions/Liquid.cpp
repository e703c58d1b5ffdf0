/*
 * Sways the inner points of a grid in x and y with a sine whose phase advances with time and
 * differs from place to place. Every update computes positions afresh from the original vertices
 * and writes them with setVertex, so nothing builds up between updates.
 */
#include "actions/Liquid.h"

#include <cmath>

namespace lyra {

Liquid* Liquid::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* action = new Liquid();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, waves, amplitude));
}

bool Liquid::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Liquid* Liquid::clone() const
{
    return Liquid::create(_duration, _gridSize, _waves, _amplitude);
}

void Liquid::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const int width = static_cast<int>(_gridSize.width);
    const int height = static_cast<int>(_gridSize.height);
    // One wave is a full turn of 2π, so a whole number of waves brings the sway at time 1 back to
    // that at time 0.
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    // A grid 4 tiles wide has points 0 to 4 across, of which 1 to 3 move. A grid one tile wide or
    // high has no interior point and stays still.
    for (int i = 1; i < width; ++i) {
        for (int j = 1; j < height; ++j) {
            const Vec2 point(static_cast<float>(i), static_cast<float>(j));
            const Vec3 original = getOriginalVertex(point);
            Vec3 v = original;
            // The place term means that points are displaced even at time 0: an original x of 157
            // adds about π/2, which gives nearly the full amplitude.
            v.x = original.x + std::sin(phase + original.x * 0.01f) * _amplitude * _amplitudeRate;
            v.y = original.y + std::sin(phase + original.y * 0.01f) * _amplitude * _amplitudeRate;
            setVertex(point, v);
        }
    }
}

} // namespace lyra
