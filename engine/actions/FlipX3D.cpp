/*
 * Turns a one-tile grid over by moving its four corners from their original positions on each
 * update. Two corners swing across the chosen axis and come forward in z while the other two move
 * the opposite way. turnOver handles both axes, so a subclass only has to pass the flag.
 */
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
    // GridAction takes the duration first, the reverse of this method's order.
    return GridAction::initWithDuration(duration, gridSize);
}

FlipX3D* FlipX3D::clone() const
{
    auto* action = new FlipX3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithSize(_gridSize, _duration));
}

void FlipX3D::update(float time)
{
    turnOver(time, false);
}

void FlipX3D::turnOver(float time, bool aboutHorizontal)
{
    if (!gridReady()) {
        return;
    }
    // The one axis the picture turns across; the other coordinate only names a corner.
    const int axis = aboutHorizontal ? 1 : 0;
    const auto along = [axis](const Vec3& v) -> float { return axis == 0 ? v.x : v.y; };
    const auto corner = [axis](float across, float side) { return axis == 0 ? Vec2(across, side) : Vec2(side, across); };

    const float angle = grid_effect::kPi * time;
    const float mz = std::sin(angle);
    const float mAxis = std::cos(angle / 2.0f);

    // Opposite corners of the original picture show which way it runs along the axis.
    const Vec3 top = getOriginalVertex(Vec2(1, 1));
    const Vec3 bottom = getOriginalVertex(Vec2(0, 0));
    // The edge nearer the origin swings over when the picture runs forwards along the axis,
    // the far edge when it has already been mirrored.
    float extent = 0.0f;
    float swinging = 0.0f;
    if (along(top) > along(bottom)) {
        extent = along(top);
        swinging = 0.0f;
    } else {
        extent = along(bottom);
        swinging = 1.0f;
    }
    const float staying = 1.0f - swinging;
    // For an extent of 100, diff grows from 0 at time 0 to about 29 at time 0.5 and 100 at time 1,
    // when the two edges have changed places.
    const float diff = extent - extent * mAxis;
    const float diffZ = std::fabs(std::floor(extent * mz / 4.0f));

    for (const Vec2& p : {corner(swinging, 0), corner(swinging, 1)}) {
        // The swinging edge is placed at diff itself, while the staying edge below has diff taken
        // off its original coordinate: at time 0.5 they stand at about 29 and 71, with z moved by
        // 25 in opposite directions.
        Vec3 v = getOriginalVertex(p);
        (axis == 0 ? v.x : v.y) = diff;
        v.z += diffZ;
        setVertex(p, v);
    }
    for (const Vec2& p : {corner(staying, 0), corner(staying, 1)}) {
        Vec3 v = getOriginalVertex(p);
        (axis == 0 ? v.x : v.y) -= diff;
        v.z -= diffZ;
        setVertex(p, v);
    }
}

} // namespace lyra
