/*
 * Raises or sinks grid points around a centre, and does so only when something has marked the lens
 * dirty. Initialisation and a real change of position set the flag, and update clears it after one
 * pass over the points, so further updates cost nothing.
 */
#include "actions/Lens3D.h"

#include <cmath>

namespace lyra {

Lens3D* Lens3D::create(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    auto* action = new Lens3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, position, radius));
}

bool Lens3D::initWithDuration(float duration, const Size& gridSize, const Vec2& position, float radius)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    // Gives setPosition a known value to compare with. A requested centre of (-1, -1) would
    // compare equal, which is why _dirty is also set outright below.
    _position = Vec2(-1, -1);
    setPosition(position);
    _radius = radius;
    _lensEffect = 0.7f;
    _concave = false;
    _dirty = true;
    return true;
}

void Lens3D::setPosition(const Vec2& position)
{
    if (!position.equals(_position)) {
        _position = position;
        _dirty = true;
    }
}

Lens3D* Lens3D::clone() const
{
    return Lens3D::create(_duration, _gridSize, _position, _radius);
}

void Lens3D::update(float /*time*/)
{
    if (!gridReady()) {
        return;
    }
    if (!_dirty) {
        return;
    }
    moveEachPoint([&](const Vec2& /*point*/, Vec3& v) {
        Vec2 vect = _position - Vec2(v.x, v.y);
        const float r = vect.length();
        // A radius of 0 or less lets no point in, so the division below never meets a zero radius.
        if (r < _radius) {
            float pre = (_radius - r) / _radius;
            if (pre == 0.0f) {
                pre = 0.001f;
            }
            // Together with the exponential this raises pre to the power _lensEffect. With radius
            // 100, r 50 and effect 0.7, newR is about 61.6 and z changes by about 43.1.
            const float l = std::log(pre) * _lensEffect;
            const float newR = std::exp(l) * _radius;
            // A point exactly at the centre gives a zero vector with no direction to normalise, so
            // its z is left alone.
            if (r > 0.0f) {
                vect.normalize();
                const Vec2 newVect = vect * newR;
                v.z += (_concave ? -1.0f : 1.0f) * newVect.length() * _lensEffect;
            }
        }
    });
    // Cleared only after a completed pass; an update that returned early for want of a grid leaves
    // the lens dirty for the next one.
    _dirty = false;
}

} // namespace lyra
