#include "actions/FlipX3D.h"

#include <cmath>

#include "base/Macros.h"

namespace lyra {

FlipX3D* FlipX3D::create(float duration)
{
    auto* action = new FlipX3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithSize(Size(1, 1), duration));
}

bool FlipX3D::initWithSize(const Size& gridSize, float duration)
{
    if (gridSize.width != 1 || gridSize.height != 1) {
        LYASSERT(false, "Grid size must be (1,1)");
        return false;
    }
    return GridAction::initWithDuration(duration, gridSize);
}

FlipX3D* FlipX3D::clone() const
{
    auto* action = new FlipX3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithSize(_gridSize, _duration));
}

void FlipX3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const float angle = grid_effect::kPi * time;
    const float mz = std::sin(angle);
    const float mx = std::cos(angle / 2.0f);

    const Vec3 top = getOriginalVertex(Vec2(1, 1));
    const Vec3 bottom = getOriginalVertex(Vec2(0, 0));
    Vec2 a, b, c, d;
    float x = 0.0f;
    if (top.x > bottom.x) {
        a = Vec2(0, 0);
        b = Vec2(0, 1);
        c = Vec2(1, 0);
        d = Vec2(1, 1);
        x = top.x;
    } else {
        c = Vec2(0, 0);
        d = Vec2(0, 1);
        a = Vec2(1, 0);
        b = Vec2(1, 1);
        x = bottom.x;
    }
    const float diffX = x - x * mx;
    const float diffZ = std::fabs(std::floor(x * mz / 4.0f));

    for (const Vec2& p : {a, b}) {
        Vec3 v = getOriginalVertex(p);
        v.x = diffX;
        v.z += diffZ;
        setVertex(p, v);
    }
    for (const Vec2& p : {c, d}) {
        Vec3 v = getOriginalVertex(p);
        v.x -= diffX;
        v.z -= diffZ;
        setVertex(p, v);
    }
}

} // namespace lyra
