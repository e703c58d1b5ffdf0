/*
 * Jitters the corners of every tile independently, which opens gaps and overlaps between
 * neighbours because tiles do not share corners. The work is done by shakeQuad, a free function
 * that ShatteredTiles3D also calls, so a change to it alters both effects.
 */
#include "actions/ShakyTiles3D.h"

namespace lyra {

void grid_effect::shakeQuad(Quad3* coords, int range, bool withZ)
{
    // Every corner coordinate takes its own draw, 8 per tile or 12 with z. The order of these
    // lines fixes which draw goes where, so reordering them changes the picture a given srand seed
    // produces.
    coords->bl.x += shakeOffset(range);
    coords->br.x += shakeOffset(range);
    coords->tl.x += shakeOffset(range);
    coords->tr.x += shakeOffset(range);
    coords->bl.y += shakeOffset(range);
    coords->br.y += shakeOffset(range);
    coords->tl.y += shakeOffset(range);
    coords->tr.y += shakeOffset(range);
    if (withZ) {
        coords->bl.z += shakeOffset(range);
        coords->br.z += shakeOffset(range);
        coords->tl.z += shakeOffset(range);
        coords->tr.z += shakeOffset(range);
    }
}

ShakyTiles3D* ShakyTiles3D::create(float duration, const Size& gridSize, int range, bool shakeZ)
{
    auto* action = new ShakyTiles3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, range, shakeZ));
}

bool ShakyTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

ShakyTiles3D* ShakyTiles3D::clone() const
{
    return ShakyTiles3D::create(_duration, _gridSize, _randrange, _shakeZ);
}

void ShakyTiles3D::update(float /*time*/)
{
    if (!gridReady()) {
        return;
    }
    moveEachTile([&](const Vec2& /*tile*/, Quad3& coords) {
        // The time is not used: the shaking is as strong at the end as at the start, and its pace
        // follows the update rate.
        grid_effect::shakeQuad(&coords, _randrange, _shakeZ);
    });
}

} // namespace lyra
