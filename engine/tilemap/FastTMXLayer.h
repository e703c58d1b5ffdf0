// The culled tile layer: every non-empty cell's quad is built once into a GL vertex buffer,
// and each frame only the indices of the cells inside the window (plus a margin for tiles
// larger than the grid) are written, one draw per vertex-Z group. Cells turned into sprites
// (getTileAt) become ordinary children and leave the quad data; the layer keeps a reference
// to each such sprite until it is removed.
//
// Bad coordinates, a released tile array and bad ids are reported and change nothing.
#pragma once

#include "2d/Node.h"
#include "base/Types.h"
#include "base/Value.h"
#include "math/Mat4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLExtensions.h"
#include "tilemap/TMXTilesetInfo.h"
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace lyra {

class Sprite;
class Texture2D;
class TMXLayerInfo;
class TMXMapInfo;

namespace experimental {

class TMXLayer : public Node
{
public:
    // Null when the layer cannot be made (no tileset, a picture that does not load).
    static TMXLayer* create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);

    TMXLayer();
    ~TMXLayer() override;

    bool initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo);
    void setupTiles();

    uint32_t getTileGIDAt(const Vec2& tileCoordinate, TMXTileFlags* flags = nullptr);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate);
    void setTileGID(uint32_t gid, const Vec2& tileCoordinate, TMXTileFlags flags);
    void removeTileAt(const Vec2& tileCoordinate);
    Sprite* getTileAt(const Vec2& tileCoordinate);
    Vec2 getPositionAt(const Vec2& tileCoordinate);
    void setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid);
    Value getProperty(const std::string& propertyName) const;

    const std::string& getLayerName() const { return _layerName; }
    void setLayerName(const std::string& layerName) { _layerName = layerName; }
    const Size& getLayerSize() const { return _layerSize; }
    void setLayerSize(const Size& size) { _layerSize = size; }
    const Size& getMapTileSize() const { return _mapTileSize; }
    void setMapTileSize(const Size& size) { _mapTileSize = size; }
    uint32_t* getTiles() const { return _tiles; }
    TMXTilesetInfo* getTileSet() const { return _tileSet; }
    void setTileSet(TMXTilesetInfo* info);
    int getLayerOrientation() const { return _layerOrientation; }
    void setLayerOrientation(int orientation) { _layerOrientation = orientation; }
    const ValueMap& getProperties() const { return _properties; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    size_t cellCount() const;
    // Cells both the layer size and the tile array cover: a size changed after the array
    // was taken never reaches past the array.
    size_t usableCells() const { return _tiles ? std::min(cellCount(), _tileCount) : 0; }

    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

    // What the last culling pass chose: visible quads per vertex-Z group, and their indices.
    const std::unordered_map<int, int>& getVisibleQuadCounts() const { return _indicesVertexZNumber; }
    int getVisibleQuadTotal() const;
    size_t getTotalQuadCount() const { return _totalQuads.size(); }
    const std::vector<V3F_C4B_T2F_Quad>& getTotalQuads() const { return _totalQuads; }

protected:
    int getVertexZForPos(const Vec2& pos);
    void parseInternalProperties();
    void updateTotalQuads();
    void updateTiles(const Rect& culledRect);
    void updateVertexBuffer();
    void updateIndexBuffer();
    void onDraw(int offset, int count);
    Vec2 calculateLayerOffset(const Vec2& offset);
    void computeTileToNodeTransform();
    int checkedCellIndex(const Vec2& tileCoordinate);
    void setFlaggedTile(int index, uint32_t value);
    void releaseSprites();

    struct SpriteEntry
    {
        Sprite* sprite;
        uint32_t gid;
    };

    std::string _layerName;
    Size _layerSize;
    Size _mapTileSize;
    uint32_t* _tiles;
    size_t _tileCount;
    TMXTilesetInfo* _tileSet;
    Texture2D* _texture;
    int _layerOrientation;
    ValueMap _properties;
    std::map<int, SpriteEntry> _spriteContainer;
    Mat4 _tileToNodeTransform;
    bool _quadsDirty;
    bool _dirty;
    std::vector<V3F_C4B_T2F_Quad> _totalQuads;
    std::vector<uint32_t> _indices;
    std::vector<int> _tileToQuadIndex;
    std::map<int, int> _indicesVertexZOffsets;
    std::unordered_map<int, int> _indicesVertexZNumber;
    // One per vertex z, kept in place: a visit before the render (a snapshot) may still have
    // them queued when a later visit meets more depths.
    std::map<int, CustomCommand> _renderCommands;
    unsigned int _vertexBuffer;
    unsigned int _indexBuffer;
    // The context both buffers were made in.
    glext::NamesContext _buffersContext;
    int _vertexZvalue;
    bool _useAutomaticVertexZ;
    unsigned char _opacity;
    float _contentScaleFactor;
};

} // namespace experimental
} // namespace lyra
