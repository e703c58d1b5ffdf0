#include "actions/FlipY3D.h"

#include <cmath>

namespace lyra {

FlipY3D* FlipY3D::create(float duration)
{
    auto* action = new FlipY3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithSize(Size(1, 1), duration));
}

FlipY3D* FlipY3D::clone() const
{
    auto* action = new FlipY3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithSize(_gridSize, _duration));
}

void FlipY3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const float angle = grid_effect::kPi * time;
    const float mz = std::sin(angle);
    const float my = std::cos(angle / 2.0f);

    const Vec3 top = getOriginalVertex(Vec2(1, 1));
    const Vec3 bottom = getOriginalVertex(Vec2(0, 0));
    Vec2 a, b, c, d;
    float y = 0.0f;
    if (top.y > bottom.y) {
        a = Vec2(0, 0);
        b = Vec2(0, 1);
        c = Vec2(1, 0);
        d = Vec2(1, 1);
        y = top.y;
    } else {
        b = Vec2(0, 0);
        a = Vec2(0, 1);
        d = Vec2(1, 0);
        c = Vec2(1, 1);
        y = bottom.y;
    }
    const float diffY = y - y * my;
    const float diffZ = std::fabs(std::floor(y * mz / 4.0f));

    for (const Vec2& p : {a, c}) {
        Vec3 v = getOriginalVertex(p);
        v.y = diffY;
        v.z += diffZ;
        setVertex(p, v);
    }
    for (const Vec2& p : {b, d}) {
        Vec3 v = getOriginalVertex(p);
        v.y -= diffY;
        v.z -= diffZ;
        setVertex(p, v);
    }
}

} // namespace lyra
