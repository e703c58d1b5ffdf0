/*
 * Draws a random tile order at the start and then derives each tile's state from the time alone.
 * An update writes both the hidden and the shown tiles, so the time may also run backwards. The
 * order array is owned here and replaced at each start.
 */
#include "actions/TurnOffTiles.h"

#include <cstdlib>

#include "actions/ShuffleTiles.h"
#include "base/NumericCasts.h"

namespace lyra {

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize)
{
    return create(duration, gridSize, 0);
}

TurnOffTiles* TurnOffTiles::create(float duration, const Size& gridSize, unsigned int seed)
{
    auto* action = new TurnOffTiles();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize, seed));
}

bool TurnOffTiles::initWithDuration(float duration, const Size& gridSize, unsigned int seed)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _seed = seed;
    // The old order may not fit the new grid size; without one, update does nothing until the next
    // start.
    delete[] _tilesOrder;
    _tilesOrder = nullptr;
    _tilesCount = 0;
    return true;
}

TurnOffTiles::~TurnOffTiles()
{
    delete[] _tilesOrder;
}

TurnOffTiles* TurnOffTiles::clone() const
{
    return TurnOffTiles::create(_duration, _gridSize, _seed);
}

void TurnOffTiles::shuffle(unsigned int* array, unsigned int count)
{
    if (array != nullptr) {
        grid_effect::shuffleOrder(array, count);
    }
}

void TurnOffTiles::turnOnTile(const Vec2& pos)
{
    setTile(pos, getOriginalTile(pos));
}

void TurnOffTiles::turnOffTile(const Vec2& pos)
{
    // With all corners at one point the tile covers no area.
    setTile(pos, Quad3{});
}

void TurnOffTiles::startWithTarget(Node* target)
{
    TiledGrid3DAction::startWithTarget(target);
    if (_seed != static_cast<unsigned int>(-1)) {
        // Reseeding makes a given seed and grid size repeat the same order at each start.
        std::srand(_seed);
    }
    const unsigned int count = grid_effect::tileCount(_gridSize);
    delete[] _tilesOrder;
    // Cleared before the allocation, so that if new throws, the destructor does not free the old
    // array twice.
    _tilesOrder = nullptr;
    _tilesCount = count;
    _tilesOrder = new unsigned int[count + 1];
    for (unsigned int k = 0; k < count; ++k) {
        _tilesOrder[k] = k;
    }
    shuffle(_tilesOrder, count);
}

void TurnOffTiles::update(float time)
{
    if (!gridReady()) {
        return;
    }
    if (_tilesOrder == nullptr || _tilesCount == 0) {
        return;
    }
    // The time may be any number a script gives to update.
    const auto l = truncateSaturating<unsigned int>(static_cast<float>(_tilesCount) * time);
    const auto rows = static_cast<unsigned int>(_gridSize.height);
    for (unsigned int i = 0; i < _tilesCount; ++i) {
        const unsigned int t = _tilesOrder[i];
        // The tile number is split into column and row: with 3 rows, tile 7 is column 2, row 1.
        const Vec2 tilePos(static_cast<float>(static_cast<unsigned int>(static_cast<float>(t) / _gridSize.height)),
                           static_cast<float>(t % rows));
        // With 12 tiles at time 0.5, l is 6, so order positions 0 to 5 are off.
        if (i < l) {
            turnOffTile(tilePos);
        } else {
            turnOnTile(tilePos);
        }
    }
}

} // namespace lyra
