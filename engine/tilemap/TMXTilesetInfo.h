// One tileset of a TMX map: the picture the layers cut their tiles from, where its tiles
// sit in it, and the global ids it covers. Filled by the map reader; the layers read it
// and fill in the picture's size once they have loaded it.
#pragma once

#include "base/Ref.h"
#include "math/Geometry.h"
#include <cstdint>
#include <string>

namespace lyra {

// The flag bits a stored global tile id carries above the id proper.
enum TMXTileFlags_ : uint32_t
{
    kTMXTileHorizontalFlag = 0x80000000u,
    kTMXTileVerticalFlag = 0x40000000u,
    kTMXTileDiagonalFlag = 0x20000000u,
    kTMXFlipedAll = (kTMXTileHorizontalFlag | kTMXTileVerticalFlag | kTMXTileDiagonalFlag),
    kTMXFlippedMask = ~(kTMXFlipedAll),
};
using TMXTileFlags = TMXTileFlags_;

class TMXTilesetInfo : public Ref
{
public:
    TMXTilesetInfo();
    ~TMXTilesetInfo() override;

    // The rectangle of the tile in the picture, in pixels from its top-left. A zero-wide
    // step (tile width plus spacing) or a picture narrower than one tile gives one tile per
    // row rather than a division by zero.
    Rect getRectForGID(uint32_t gid);

    std::string _name;
    uint32_t _firstGid;
    Size _tileSize;
    int _spacing;
    int _margin;
    std::string _sourceImage;
    Size _imageSize;
};

} // namespace lyra
