#include "actions/Waves3D.h"

#include <cmath>

namespace lyra {

Waves3D* Waves3D::create(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    auto* action = new Waves3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, waves, amplitude));
}

bool Waves3D::initWithDuration(float duration, const Size& gridSize, unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Waves3D* Waves3D::clone() const
{
    return Waves3D::create(_duration, _gridSize, _waves, _amplitude);
}

void Waves3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const int width = static_cast<int>(_gridSize.width);
    const int height = static_cast<int>(_gridSize.height);
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    for (int i = 0; i < width + 1; ++i) {
        for (int j = 0; j < height + 1; ++j) {
            const Vec2 position(static_cast<float>(i), static_cast<float>(j));
            Vec3 v = getOriginalVertex(position);
            v.z += std::sin(phase + (v.x + v.y) * 0.01f) * _amplitude * _amplitudeRate;
            setVertex(position, v);
        }
    }
}

} // namespace lyra
