// One layer of a TMX map drawn as a sprite batch: every non-empty cell is one quad of the
// batch's atlas, kept in cell order, and a cell becomes a real Sprite child only when asked
// for (getTileAt) so that it can be moved or tinted. The layer owns its copy of the cells'
// global ids and retains its tileset; tile coordinates count x from the left and y from the
// top row.
//
// A tile removed empties its quad and marks its cell's entry in place, so that removing tiles
// one by one costs the same per tile in a layer of any size; the quads, the index of cells and
// the tile sprites' quad indexes close in one pass before anything reads or relies on them
// (the index, a sprite's index, an addition, a draw, any use of the atlas).
//
// Out-of-range coordinates, a released tile array and bad ids are reported and then change
// nothing: the operations return 0, null or leave the layer as it was.
#pragma once

#include "2d/sprites/SpriteBatchNode.h"
#include "base/Value.h"
#include "math/Geometry.h"
#include "tilemap/TMXTilesetInfo.h"
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class TMXMapInfo;
class TMXLayerInfo;
class Sprite;

class TMXLayer : public SpriteBatchNode
{
public:
    // Null when the layer cannot be made (no tileset, a picture that does not load).
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    TMXLayer();
    ~TMXLayer() override;

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    void setupTiles();

    void releaseMap();
    // The sprite showing the cell, made on first request; null for an empty cell.
    Sprite* getTileAt(const Vec2& tileCoordinate);
    // The cell's id without flags (0 for an empty cell or a bad request); the flags through
    // `flags` when given.
    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    void removeTileAt(const Vec2& tileCoordinate);
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    Value getProperty(const std::string& propertyName) const;

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& layerName) { _layerName = layerName; }
    const Size& getLayerSize() const { return _layerSize; }
    void setLayerSize(const Size& size) { _layerSize = size; }
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size) { _mapTileSize = size; }
    uint32_t* getTiles() const { return _tiles; }
    // Takes over a malloc'ed array of layer width x height ids, freeing the one it held.
    void setTiles(uint32_t* tiles);
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    int getLayerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
    const ValueMap& getProperties() const { return _properties; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    // Cells the layer size covers (0 for a negative or absurd size).
    size_t cellCount() const;
    // Cells both the layer size and the tile array cover: a size changed after the array
    // was taken never reaches past the array.
    size_t usableCells() const { return _tiles ? std::min(cellCount(), _tileCount) : 0; }

    using SpriteBatchNode::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    std::string getDescription() const override;

    ssize_t atlasIndexForExistantZ(int z);
    // The atlas slot of each quad's cell, ascending; empty after releaseMap.
    const std::vector<int>& getAtlasIndexArray() const
    {
        closeQuadGaps();
        return _atlasIndexArray;
    }
    void removeAllChildrenWithCleanup(bool cleanup) override;

protected:
    Vec2 getPositionForIsoAt(const Vec2& pos);
    Vec2 getPositionForOrthoAt(const Vec2& pos);
    Vec2 getPositionForHexAt(const Vec2& pos);
    Vec2 calculateLayerOffset(const Vec2& offset);
    int getVertexZForPos(const Vec2& pos);
    void parseInternalProperties();
    void setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid);
    Sprite* reusedTileWithRect(const Rect& rect);
    Sprite* appendTileForGID(uint32_t gid, const Vec2& pos);
    Sprite* insertTileForGID(uint32_t gid, const Vec2& pos);
    Sprite* updateTileForGID(uint32_t gid, const Vec2& pos);
    Rect tileRectForGID(uint32_t gid);
    // The cell index of a valid coordinate, or -1 after reporting a bad one.
    int checkedCellIndex(const Vec2& tileCoordinate);
    // The cell's slot in the index (its quad's), removals not yet closed counting.
    ssize_t slotWithGapsOpen(int z) const;
    void quadGapsClosed(const std::vector<ssize_t>& gaps) override;
    void shiftChildAtlasIndices(ssize_t from, ssize_t delta);
    // The sprite getTileAt made for the cell and still a child, or null.
    Sprite* tileSprite(int z) const;
    void forgetTileSprite(Node* child);

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles;
    size_t _tileCount;
    TMXTilesetInfo* _tileSet;
    int _layerOrientation;
    ValueMap _properties;
    // In cell order; a removed cell's entry is complemented (negative) until the gaps close.
    std::vector<int> _atlasIndexArray;
    // The sprites getTileAt made, by cell, not held: each entry goes when its sprite leaves
    // the layer, so that a request finds its sprite without a walk over the others.
    std::unordered_map<int, Sprite*> _tileSprites;
    bool _released;
    Sprite* _reusedTile;
    unsigned char _opacity;
    int _vertexZvalue;
    bool _useAutomaticVertexZ;
    float _contentScaleFactor;
};

} // namespace lyra
