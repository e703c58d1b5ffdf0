/*
 * Turns a global tile id into the pixel rectangle that holds the tile in its picture.
 */
#include "tilemap/TMXTilesetInfo.h"

namespace lyra {

TMXTilesetInfo::TMXTilesetInfo() : _firstGid(0), _tileSize(Size::ZERO), _spacing(0), _margin(0), _imageSize(Size::ZERO) {}

TMXTilesetInfo::~TMXTilesetInfo() = default;

Rect TMXTilesetInfo::getRectForGID(uint32_t gid)
{
    Rect rect;
    rect.size = _tileSize;
    const uint32_t id = (gid & kTMXFlippedMask) - _firstGid;
    const float step = _tileSize.width + static_cast<float>(_spacing);
    int perRow = 0;
    if (step > 0) {
        // The last column has no spacing after it, so one spacing is added back: 32-pixel tiles
        // with margin 1 and spacing 2 in a 68-pixel picture give (68 - 2 + 2) / 34 = 2.
        perRow = static_cast<int>((_imageSize.width - static_cast<float>(_margin * 2) + static_cast<float>(_spacing)) / step);
    }
    if (perRow <= 0) {
        perRow = 1;
    }
    const uint32_t columns = static_cast<uint32_t>(perRow);
    rect.origin.x = static_cast<float>(id % columns) * step + static_cast<float>(_margin);
    rect.origin.y = static_cast<float>(id / columns) * (_tileSize.height + static_cast<float>(_spacing)) +
                    static_cast<float>(_margin);
    return rect;
}

} // namespace lyra
