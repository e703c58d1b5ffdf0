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
    const int width = static_cast<int>(_gridSize.width);
    const int height = static_cast<int>(_gridSize.height);
    for (int i = 0; i < width + 1; ++i) {
        for (int j = 0; j < height + 1; ++j) {
            const Vec2 point(static_cast<float>(i), static_cast<float>(j));
            Vec3 v = getOriginalVertex(point);
            v.x += grid_effect::shakeOffset(_randrange);
            v.y += grid_effect::shakeOffset(_randrange);
            if (_shakeZ) {
                v.z += grid_effect::shakeOffset(_randrange);
            }
            setVertex(point, v);
        }
    }
}

} // namespace lyra
