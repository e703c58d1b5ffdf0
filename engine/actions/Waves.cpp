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
    const int width = static_cast<int>(_gridSize.width);
    const int height = static_cast<int>(_gridSize.height);
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    for (int i = 0; i < width + 1; ++i) {
        for (int j = 0; j < height + 1; ++j) {
            const Vec2 point(static_cast<float>(i), static_cast<float>(j));
            Vec3 v = getOriginalVertex(point);
            if (_vertical) {
                v.x = v.x + std::sin(phase + v.y * 0.01f) * _amplitude * _amplitudeRate;
            }
            if (_horizontal) {
                v.y = v.y + std::sin(phase + v.x * 0.01f) * _amplitude * _amplitudeRate;
            }
            setVertex(point, v);
        }
    }
}

} // namespace lyra
