/*
 * Slides every tile from its own place to a place picked by a random permutation. startWithTarget
 * builds the permutation and, from it, each tile's travel in whole tiles; update scales that
 * travel by the time, and placeTile turns it into vertex offsets. Both arrays belong to the
 * action, are rebuilt at each start and are indexed column by column, so the loops in
 * startWithTarget and update must keep the same order as getDelta.
 */
#include "actions/ShuffleTiles.h"

#include <cstdlib>
#include <utility>

#include "2d/drawing/Grid.h"
#include "base/NumericCasts.h"

namespace lyra {

void grid_effect::shuffleOrder(unsigned int* array, unsigned int count)
{
    // Walks from the last entry down, swapping each with one at or below it, so every entry can
    // land anywhere. For a count of 3 the remainders are taken by 3, 2 and 1. The test before the
    // decrement lets a count of 0 end at once without wrapping.
    for (unsigned int i = count; i-- > 0;) {
        const unsigned int j = static_cast<unsigned int>(std::rand()) % (i + 1);
        std::swap(array[i], array[j]);
    }
}

unsigned int grid_effect::tileCount(const Size& gridSize)
{
    return static_cast<unsigned int>(gridSize.width) * static_cast<unsigned int>(gridSize.height);
}

ShuffleTiles* ShuffleTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    auto* action = new ShuffleTiles();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, seed));
}

bool ShuffleTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _seed = seed;
    // Arrays from an earlier start were sized for the old grid; without them update does nothing
    // until the next start.
    freeArrays();
    return true;
}

ShuffleTiles::~ShuffleTiles()
{
    freeArrays();
}

// Leaves null pointers and a zero count, so it can be called repeatedly and update and getDelta
// see that there is nothing to use.
void ShuffleTiles::freeArrays()
{
    delete[] _tilesOrder;
    delete[] _tiles;
    _tilesOrder = nullptr;
    _tiles = nullptr;
    _tilesCount = 0;
}

ShuffleTiles* ShuffleTiles::clone() const
{
    return ShuffleTiles::create(_duration, _gridSize, _seed);
}

void ShuffleTiles::shuffle(unsigned int* array, unsigned int count)
{
    if (array != nullptr) {
        grid_effect::shuffleOrder(array, count);
    }
}

Size ShuffleTiles::getDelta(const Size& pos) const
{
    // The position comes from scripts too: only a tile of the grid has an order entry, and
    // only then are the differences below small enough for an int.
    const auto height = static_cast<unsigned int>(_gridSize.height);
    // The negated comparisons also turn away NaN, for which every ordinary comparison is false.
    if (_tilesOrder == nullptr || height == 0 || !(pos.width >= 0.0f) || !(pos.width < _gridSize.width) ||
        !(pos.height >= 0.0f) || !(pos.height < _gridSize.height)) {
        return Size(0, 0);
    }
    const float slot = pos.width * _gridSize.height + pos.height;
    if (!(slot < static_cast<float>(_tilesCount))) {
        return Size(0, 0);
    }
    const auto idx = static_cast<unsigned int>(slot);
    const unsigned int value = _tilesOrder[idx];
    // Undoes the column-by-column numbering. On a 4 by 3 grid, position (2, 1) is slot 7; if that
    // entry holds 3, the target is column 1, row 0, and the delta is (-1, -1).
    const unsigned int column = value / height;
    const unsigned int row = value % height;
    return Size(static_cast<float>(static_cast<int>(static_cast<float>(column) - pos.width)),
                static_cast<float>(static_cast<int>(static_cast<float>(row) - pos.height)));
}

void ShuffleTiles::placeTile(const Vec2& pos, Tile* tile)
{
    if (tile == nullptr) {
        return;
    }
    // Starting from the original tile keeps offsets from adding up over updates. Half a tile left
    // with a step of 80.5 is -40.25, cut to -40.
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = installedStep();
    // The time (update) and the step (setStep) may be any number a script gives.
    const auto ox = static_cast<float>(truncateSaturating<int>(tile->position.x * step.x));
    const auto oy = static_cast<float>(truncateSaturating<int>(tile->position.y * step.y));
    coords.bl.x += ox;
    coords.br.x += ox;
    coords.tl.x += ox;
    coords.tr.x += ox;
    coords.bl.y += oy;
    coords.br.y += oy;
    coords.tl.y += oy;
    coords.tr.y += oy;
    setTile(pos, coords);
}

void ShuffleTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    // The largest unsigned value means no seeding, so the order follows from the current state of
    // rand(). Any other seed restarts the process-wide sequence, which affects other users of
    // rand() too.
    if (_seed != static_cast<unsigned int>(-1)) {
        std::srand(_seed);
    }
    // A restarted action still holds the arrays of its last run, which would leak if they were
    // simply overwritten.
    freeArrays();
    const unsigned int count = grid_effect::tileCount(_gridSize);
    _tilesCount = count;
    _tilesOrder = new unsigned int[count + 1];
    for (unsigned int k = 0; k < count; ++k) {
        _tilesOrder[k] = k;
    }
    shuffle(_tilesOrder, count);

    _tiles = new Tile[count + 1];
    const auto width = static_cast<unsigned int>(_gridSize.width);
    const auto height = static_cast<unsigned int>(_gridSize.height);
    Tile* tile = _tiles;
    for (unsigned int i = 0; i < width; ++i) {
        for (unsigned int j = 0; j < height; ++j) {
            tile->position = Vec2(static_cast<float>(i), static_cast<float>(j));
            tile->startPosition = Vec2(static_cast<float>(i), static_cast<float>(j));
            // Needs the shuffled order and _tilesCount already in place; otherwise every delta
            // would be zero or unshuffled.
            tile->delta = getDelta(Size(static_cast<float>(i), static_cast<float>(j)));
            ++tile;
        }
    }
}

void ShuffleTiles::update(float time)
{
    if (!gridReady()) {
        return;
    }
    if (_tiles == nullptr || _tilesCount == 0) {
        return;
    }
    const auto width = static_cast<unsigned int>(_gridSize.width);
    const auto height = static_cast<unsigned int>(_gridSize.height);
    Tile* tile = _tiles;
    for (unsigned int i = 0; i < width; ++i) {
        for (unsigned int j = 0; j < height; ++j) {
            // From here on position holds the offset in tiles, not the grid place stored at the
            // start: zero at time 0, the full delta at time 1.
            tile->position = Vec2(tile->delta.width, tile->delta.height) * time;
            placeTile(Vec2(static_cast<float>(i), static_cast<float>(j)), tile);
            ++tile;
        }
    }
}

} // namespace lyra
