/*
 * Supplies the inherited tile fade with a distance whose front moves back towards the origin as
 * time passes.
 */
#include "actions/FadeOutBLTiles.h"

#include <cmath>

namespace lyra {

FadeOutBLTiles* FadeOutBLTiles::create(float duration, const Size& gridSize)
{
    auto* action = new FadeOutBLTiles();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize));
}

FadeOutBLTiles* FadeOutBLTiles::clone() const
{
    return FadeOutBLTiles::create(_duration, _gridSize);
}

float FadeOutBLTiles::testFunc(const Size& pos, float time)
{
    // On a 4 × 4 grid at time 0.5, n is (2, 2): tile (2, 2) gets 1, tile (3, 3) about 0.09.
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * (1.0f - time);
    if ((pos.width + pos.height) == 0.0f) {
        return 1.0f;
    }
    return std::pow((n.x + n.y) / (pos.width + pos.height), 6.0f);
}

} // namespace lyra
