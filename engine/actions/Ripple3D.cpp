/*
 * Moves points near a centre in and out of the plane with a sine that fades towards the rim. The
 * phase comes from the time, the strength from each point's distance to the centre. Only z
 * changes, so the x and y that the distance is measured from are not disturbed by the effect
 * itself.
 */
#include "actions/Ripple3D.h"

#include <cmath>

namespace lyra {

Ripple3D* Ripple3D::create(float duration, const Size& gridSize, const Vec2& position, float radius,
                           unsigned int waves, float amplitude)
{
    auto* action = new Ripple3D();
    return grid_effect::autoreleasedOrNull(
        action, action->initWithDuration(duration, gridSize, position, radius, waves, amplitude));
}

bool Ripple3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius,
                                unsigned int waves, float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _position = position;
    _radius = radius;
    _waves = waves;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Ripple3D* Ripple3D::clone() const
{
    // The clone takes the present centre and amplitude, but its rate starts again at 1.
    return Ripple3D::create(_duration, _gridSize, _position, _radius, _waves, _amplitude);
}

void Ripple3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const float phase = (time * grid_effect::kPi) * static_cast<float>(_waves) * 2.0f;
    moveEachPoint([&](const Vec2& /*point*/, Vec3& v) {
        const float r = (_position - Vec2(v.x, v.y)).length();
        // With a radius of 0 or less no point passes, which also keeps the division by _radius
        // away from zero.
        if (r < _radius) {
            const float d = _radius - r;
            // Squaring makes the ripple die out smoothly at the rim, with no visible edge. With
            // radius 100 and r 50, d is 50 and rate is 0.25; at the centre rate is 1.
            const float rate = std::pow(d / _radius, 2.0f);
            v.z += std::sin(phase + d * 0.1f) * _amplitude * _amplitudeRate * rate;
        }
    });
}

} // namespace lyra
