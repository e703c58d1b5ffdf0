// A tile map laid out by an uncompressed TGA picture: each pixel is one cell, its red value
// the tile of the sheet drawn there (0: empty). Every cell that is non-empty at load has one
// quad of the atlas node; cells can be read and given another tile later, but empty cells
// stay empty. The node owns the decoded picture until releaseMap.
#pragma once

#include "2d/sprites/AtlasNode.h"
#include "base/Types.h"
#include "base/Value.h"
#include <string>

namespace lyra {

struct sImageTGA;

class TileMapAtlas : public AtlasNode
{
public:
    // Null when the sheet or the layout cannot be loaded (the layout must be a 24- or
    // 32-bit uncompressed TGA).
    static TileMapAtlas* create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);

    TileMapAtlas();
    ~TileMapAtlas() override;

    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight);
    // The cell's colour (its red value is the tile); black after a bad request.
    Color3B getTileAt(const Vec2& position) const;
    void setTile(const Color3B& tile, const Vec2& position);
    void releaseMap();

    struct sImageTGA* getTGAInfo() const { return _TGAInfo; }
    void setTGAInfo(struct sImageTGA* TGAInfo) { _TGAInfo = TGAInfo; }
    int getItemsToRender() const { return _itemsToRender; }
    const ValueMap& getPositionToAtlasIndex() const { return _posToAtlasIndex; }

    void updateAtlasValues() override;

protected:
    void loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    void updateAtlasValueAt(const Vec2& pos, const Color3B& value, int index);
    // The bytes of the cell's pixel, or null (after the assertion) for a bad request.
    unsigned char* pixelAt(const Vec2& position) const;

    ValueMap _posToAtlasIndex;
    int _itemsToRender;
    struct sImageTGA* _TGAInfo;
};

} // namespace lyra
