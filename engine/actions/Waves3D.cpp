/*
 * Pushes grid points in and out of the picture's plane with a travelling sine wave that adds the
 * same offset wherever x + y is the same.
 */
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
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    moveEachPoint([&](const Vec2& /*point*/, Vec3& v) {
        // Points whose x + y differ by 314 are about half a cycle apart, so one rises while the
        // other sinks. The offset is added to the z the point already has.
        v.z += std::sin(phase + (v.x + v.y) * 0.01f) * _amplitude * _amplitudeRate;
    });
}

} // namespace lyra
