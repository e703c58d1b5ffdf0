/*
 * Runs the inherited turn with the axis flag set, so the corners cross in y and x only tells them
 * apart.
 */
#include "actions/FlipY3D.h"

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
    turnOver(time, true);
}

} // namespace lyra
