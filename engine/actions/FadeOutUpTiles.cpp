/*
 * Turns the tile fade into a row fade: the distance ignores the column, and the shrinking leaves x
 * alone.
 */
#include "actions/FadeOutUpTiles.h"

#include <cmath>

namespace lyra {

FadeOutUpTiles* FadeOutUpTiles::create(float duration, const Size& gridSize)
{
    auto* action = new FadeOutUpTiles();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize));
}

FadeOutUpTiles* FadeOutUpTiles::clone() const
{
    return FadeOutUpTiles::create(_duration, _gridSize);
}

float FadeOutUpTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * time;
    if (n.y == 0.0f) {
        return 1.0f;
    }
    // With 4 rows at time 0.5, n.y is 2: row 1 gets about 0.016, row 2 gets 1.
    return std::pow(pos.height / n.y, 6.0f);
}

void FadeOutUpTiles::transformTile(const Vec2& pos, float distance)
{
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = installedStep();
    // Only y changes, so neighbouring tiles of a fading row still meet at their sides.
    const float dy = (1.0f - distance) * step.y * 0.5f;
    coords.bl.y += dy;
    coords.br.y += dy;
    coords.tl.y -= dy;
    coords.tr.y -= dy;
    setTile(pos, coords);
}

} // namespace lyra
