/*
 * Supplies the inherited row fade with a distance that falls from the highest row downwards.
 */
#include "actions/FadeOutDownTiles.h"

#include <cmath>

namespace lyra {

FadeOutDownTiles* FadeOutDownTiles::create(float duration, const Size& gridSize)
{
    auto* action = new FadeOutDownTiles();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize));
}

FadeOutDownTiles* FadeOutDownTiles::clone() const
{
    return FadeOutDownTiles::create(_duration, _gridSize);
}

float FadeOutDownTiles::testFunc(const Size& pos, float time)
{
    // With 4 rows at time 0.5, n.y is 2: row 2 gets 1 and row 3 about 0.09. At time 1 rows above 0
    // get 0.
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * (1.0f - time);
    if (pos.height == 0.0f) {
        return 1.0f;
    }
    return std::pow(n.y / pos.height, 6.0f);
}

} // namespace lyra
