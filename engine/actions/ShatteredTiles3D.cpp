/*
 * Displaces the corners of every tile by random amounts in a single pass and then holds still. The
 * _once flag carries that state from one update to the next, and the offsets come from the
 * shakeQuad function shared with ShakyTiles3D.
 */
#include "actions/ShatteredTiles3D.h"

#include "actions/ShakyTiles3D.h"

namespace lyra {

ShatteredTiles3D* ShatteredTiles3D::create(float duration, const Size& gridSize, int range, bool shatterZ)
{
    auto* action = new ShatteredTiles3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, range, shatterZ));
}

bool ShatteredTiles3D::initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    // Initialising the same object again lets it shatter once more.
    _once = false;
    _randrange = range;
    _shatterZ = shatterZ;
    return true;
}

ShatteredTiles3D* ShatteredTiles3D::clone() const
{
    return ShatteredTiles3D::create(_duration, _gridSize, _randrange, _shatterZ);
}

void ShatteredTiles3D::update(float /*time*/)
{
    if (!gridReady()) {
        return;
    }
    // Tested after gridReady, so an update that finds no grid does not use up the one shatter.
    if (_once) {
        return;
    }
    moveEachTile([&](const Vec2& /*tile*/, Quad3& coords) {
        grid_effect::shakeQuad(&coords, _randrange, _shatterZ);
    });
    _once = true;
}

} // namespace lyra
