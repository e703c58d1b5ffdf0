/*
 * Frees a layer record's tile array while the record still owns it, and turns the float layer size
 * into the cell count the map reader sizes its arrays by.
 */
#include "tilemap/TMXLayerInfo.h"
#include <cstdlib>

namespace lyra {

TMXLayerInfo::TMXLayerInfo()
    : _layerSize(Size::ZERO), _tiles(nullptr), _visible(true), _opacity(255), _ownTiles(true), _offset(Vec2::ZERO)
{
}

TMXLayerInfo::~TMXLayerInfo()
{
    if (_ownTiles && _tiles) {
        std::free(_tiles);
        _tiles = nullptr;
    }
}

size_t TMXLayerInfo::cellCount() const
{
    // The negated comparisons catch NaN too; bounding each side keeps the casts below in range.
    if (!(_layerSize.width >= 1) || !(_layerSize.height >= 1) || _layerSize.width > kMaxCells ||
        _layerSize.height > kMaxCells) {
        return 0;
    }
    const double w = static_cast<int>(_layerSize.width);
    const double h = static_cast<int>(_layerSize.height);
    if (w * h > static_cast<double>(kMaxCells)) {
        return 0;
    }
    return static_cast<size_t>(w) * static_cast<size_t>(h);
}

} // namespace lyra
