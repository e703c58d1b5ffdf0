#include "actions/ShuffleTiles.h"

#include <cstdlib>
#include <utility>

#include "2d/drawing/Grid.h"

namespace lyra {

void grid_effect::shuffleOrder(unsigned int* array, unsigned int count)
{
    for (unsigned int i = count; i-- > 0;) {
        const unsigned int j = static_cast<unsigned int>(std::rand()) % (i + 1);
        std::swap(array[i], array[j]);
    }
}

unsigned int grid_effect::tileCount(const Size& gridSize)
{
    // Beyond the tiles a TiledGrid3D can index no grid exists to move, and nothing is kept.
    const float product = gridSize.width * gridSize.height;
    if (!(gridSize.width >= 1.0f) || !(gridSize.height >= 1.0f) || !(product <= static_cast<float>(TiledGrid3D::kMaxTiles))) {
        return 0;
    }
    return static_cast<unsigned int>(product);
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
    freeArrays();
    return true;
}

ShuffleTiles::~ShuffleTiles()
{
    freeArrays();
}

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
    const auto height = static_cast<unsigned int>(_gridSize.height);
    const float slot = pos.width * _gridSize.height + pos.height;
    if (_tilesOrder == nullptr || height == 0 || !(slot >= 0.0f) || !(slot < static_cast<float>(_tilesCount))) {
        return Size(0, 0);
    }
    const auto idx = static_cast<unsigned int>(slot);
    const unsigned int value = _tilesOrder[idx];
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
    Quad3 coords = getOriginalTile(pos);
    const Vec2 step = installedStep();
    const auto ox = static_cast<float>(static_cast<int>(tile->position.x * step.x));
    const auto oy = static_cast<float>(static_cast<int>(tile->position.y * step.y));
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
    if (_seed != static_cast<unsigned int>(-1)) {
        std::srand(_seed);
    }
    freeArrays();
    const unsigned int count = grid_effect::tileCount(_gridSize);
    _tilesCount = count;
    _tilesOrder = new unsigned int[count + 1];
    for (unsigned int k = 0; k < count; ++k) {
        _tilesOrder[k] = k;
    }
    shuffle(_tilesOrder, count);

    _tiles = new Tile[count + 1];
    const auto width = static_cast<unsigned int>(count ? _gridSize.width : 0);
    const auto height = static_cast<unsigned int>(count ? _gridSize.height : 0);
    Tile* tile = _tiles;
    for (unsigned int i = 0; i < width; ++i) {
        for (unsigned int j = 0; j < height; ++j) {
            tile->position = Vec2(static_cast<float>(i), static_cast<float>(j));
            tile->startPosition = Vec2(static_cast<float>(i), static_cast<float>(j));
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
            tile->position = Vec2(tile->delta.width, tile->delta.height) * time;
            placeTile(Vec2(static_cast<float>(i), static_cast<float>(j)), tile);
            ++tile;
        }
    }
}

} // namespace lyra
