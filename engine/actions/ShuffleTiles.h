// Shuffles the tiles: at every start a random permutation of the tiles is drawn (reseeding
// the process-wide rand() with the seed, unless the seed is −1), and each tile then slides
// from its place to its destination's place over the action's time.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

// One tile of a shuffle: its present offset in tiles, its own grid coordinates, and the
// offset in tiles to its destination.
struct Tile
{
    Vec2 position;
    Vec2 startPosition;
    Size delta;
};

namespace grid_effect {
// Shuffles array[0..count) in place, drawing exactly count numbers from rand().
void shuffleOrder(unsigned int* array, unsigned int count);
// The number of tiles of a grid size a TiledGrid3D took (GridAction::initWithDuration
// checked it): W·H.
unsigned int tileCount(const Size& gridSize);
} // namespace grid_effect

class ShuffleTiles : public TiledGrid3DAction
{
public:
    static ShuffleTiles* create(float duration, const Size& gridSize, unsigned int seed);
    bool initWithDuration(float duration, const Size& gridSize, unsigned int seed);
    ~ShuffleTiles() override;

    void shuffle(unsigned int* array, unsigned int count);
    // The offset in tiles from tile pos (width = column, height = row) to its destination;
    // zero before the first start or outside the grid.
    Size getDelta(const Size& pos) const;
    // Moves the tile at pos by the tile's present offset, in whole points of the grid's step.
    void placeTile(const Vec2& pos, Tile* tile);

    void startWithTarget(Node* target) override;
    ShuffleTiles* clone() const override;
    void update(float time) override;

    unsigned int getTilesCount() const { return _tilesCount; }
    // The permutation of the last start (tile numbers column·H + row), or null.
    const unsigned int* getTilesOrder() const { return _tilesOrder; }

protected:
    ShuffleTiles() = default;
    void freeArrays();

    unsigned int _seed = 0;
    unsigned int _tilesCount = 0;
    unsigned int* _tilesOrder = nullptr;
    Tile* _tiles = nullptr;
};

} // namespace lyra
