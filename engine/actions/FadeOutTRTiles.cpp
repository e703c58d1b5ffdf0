/*
 * Rebuilds every tile from its original quad on each update, so a result depends on the time alone
 * and not on earlier updates. testFunc turns a tile's place and the time into a distance, and
 * update uses it to switch the tile off, shrink it or show it whole. Subclasses replace testFunc
 * or transformTile and keep this walk.
 */
#include "actions/FadeOutTRTiles.h"

#include <cmath>

namespace lyra {

FadeOutTRTiles* FadeOutTRTiles::create(float duration, const Size& gridSize)
{
    auto* action = new FadeOutTRTiles();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize));
}

FadeOutTRTiles* FadeOutTRTiles::clone() const
{
    return FadeOutTRTiles::create(_duration, _gridSize);
}

float FadeOutTRTiles::testFunc(const Size& pos, float time)
{
    const Vec2 n = Vec2(_gridSize.width, _gridSize.height) * time;
    if ((n.x + n.y) == 0.0f) {
        return 1.0f;
    }
    // On a 4 × 4 grid at time 0.5 the divisor is 4: tile (1, 1) gets about 0.016 and tile (2, 2)
    // gets 1. The sixth power keeps the band of half-shrunk tiles narrow.
    return std::pow((pos.width + pos.height) / (n.x + n.y), 6.0f);
}

void FadeOutTRTiles::turnOnTile(const Vec2& pos)
{
    setTile(pos, getOriginalTile(pos));
}

void FadeOutTRTiles::turnOffTile(const Vec2& pos)
{
    setTile(pos, Quad3{});
}

void FadeOutTRTiles::transformTile(const Vec2& pos, float distance)
{
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = installedStep();
    // At distance 0.5 with a step of 20, each side moves in by 5, leaving the tile 10 wide.
    const float dx = (1.0f - distance) * step.x * 0.5f;
    const float dy = (1.0f - distance) * step.y * 0.5f;
    coords.bl.x += dx;
    coords.bl.y += dy;
    coords.br.x -= dx;
    coords.br.y += dy;
    coords.tl.x += dx;
    coords.tl.y -= dy;
    coords.tr.x -= dx;
    coords.tr.y -= dy;
    setTile(pos, coords);
}

void FadeOutTRTiles::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const int width = static_cast<int>(_gridSize.width);
    const int height = static_cast<int>(_gridSize.height);
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            const Vec2 tile(static_cast<float>(i), static_cast<float>(j));
            const float distance = testFunc(Size(static_cast<float>(i), static_cast<float>(j)), time);
            if (distance == 0.0f) {
                turnOffTile(tile);
            } else if (distance < 1.0f) {
                transformTile(tile, distance);
            } else {
                turnOnTile(tile);
            }
        }
    }
}

} // namespace lyra
