/*
 * Jitters each grid point with fresh random offsets at every update, whatever the time, so the
 * shaking neither grows nor fades over the duration. Neighbouring tiles share their points here,
 * so the picture stretches but does not tear.
 */
#include "actions/Shaky3D.h"

#include <cstdlib>

namespace lyra {

Shaky3D* Shaky3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    auto* action = new Shaky3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, range, shakeZ));
}

bool Shaky3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

Shaky3D* Shaky3D::clone() const
{
    return Shaky3D::create(_duration, _gridSize, _randrange, _shakeZ);
}

void Shaky3D::update(float /*time*/)
{
    if (!gridReady()) {
        return;
    }
    moveEachPoint([&](const Vec2& /*point*/, Vec3& v) {
        // Each coordinate has its own draw. A range of 4 gives whole offsets from -4 to 3, so the
        // mean is slightly below zero.
        v.x += grid_effect::shakeOffset(_randrange);
        v.y += grid_effect::shakeOffset(_randrange);
        if (_shakeZ) {
            v.z += grid_effect::shakeOffset(_randrange);
        }
    });
}

} // namespace lyra
