/*
 * Keeps a tile layer as the quads of one sprite batch: setupTiles walks the cell array and turns
 * the non-empty cells into atlas quads by way of a single reused sprite. _tiles holds a gid with
 * its flip bits per cell, and _atlasIndexArray lists the quads' cells in quad order, sorted by
 * cell, so a binary search leads from a cell to its quad. Removing a tile complements its entry
 * and leaves a gap in the quads, and code that needs final quad numbers calls closeQuadGaps first.
 * getTileAt lays a real child sprite over an existing quad, tags it with the cell index and
 * remembers it in _tileSprites. Initialisation comes first, then setupTiles, then the calls on
 * single cells, which are refused after releaseMap.
 */
#include "tilemap/TMXLayer.h"
#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"
#include "tilemap/TMXLayerInfo.h"
#include "tilemap/TMXMapInfo.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lyra {

// The caller gets an autoreleased layer and must retain it, or add it to a parent, to keep it. The
// quads are not built yet: that is left to setupTiles.
TMXLayer* TMXLayer::create(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    auto* layer = new (std::nothrow) TMXLayer();
    if (layer && layer->initWithTilesetInfo(tilesetInfo, layerInfo, mapInfo)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

TMXLayer::TMXLayer()
    : _layerSize(Size::ZERO)
    , _mapTileSize(Size::ZERO)
    , _tiles(nullptr)
    , _tileCount(0)
    , _tileSet(nullptr)
    , _layerOrientation(TMXOrientationOrtho)
    , _released(false)
    , _reusedTile(nullptr)
    , _opacity(255)
    , _vertexZvalue(0)
    , _useAutomaticVertexZ(false)
    , _contentScaleFactor(1.0f)
{
    // A tile removed leaves a gap in the quads and a mark in the index of cells, both
    // closed in one pass before anything reads them; most quads have no listed sprite.
    _leavesQuadGaps = true;
    _listsSomeQuads = true;
}

TMXLayer::~TMXLayer()
{
    // Here, while the index of cells closes with the quads: an atlas held elsewhere lives on.
    closeQuadGaps();
    LY_SAFE_RELEASE(_tileSet);
    LY_SAFE_RELEASE(_reusedTile);
    std::free(_tiles);
}

size_t TMXLayer::cellCount() const
{
    // The comparisons are negated so that a NaN size fails them too, and the upper bounds come
    // before the casts to int below, which would be undefined for a value out of range.
    if (!(_layerSize.width >= 1) || !(_layerSize.height >= 1) || _layerSize.width > TMXLayerInfo::kMaxCells ||
        _layerSize.height > TMXLayerInfo::kMaxCells) {
        return 0;
    }
    // Fractions are cut before multiplying, so 10.7 by 5 gives 50 cells. The product is taken in
    // double because two sides that each pass the bound could still overflow an int.
    const double cells = static_cast<double>(static_cast<int>(_layerSize.width)) * static_cast<int>(_layerSize.height);
    return cells > static_cast<double>(TMXLayerInfo::kMaxCells) ? 0 : static_cast<size_t>(cells);
}

bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!tilesetInfo || !layerInfo || !mapInfo) {
        return false;
    }
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    Texture2D* texture = cache ? cache->addImage(tilesetInfo->_sourceImage) : nullptr;
    const Size size = layerInfo->_layerSize;
    // Room for every tile the layer holds (and one more), so that a full layer of the largest
    // size a map may have is made in one allocation rather than grown into.
    size_t used = 0;
    if (layerInfo->_tiles) {
        const size_t cells = layerInfo->cellCount();
        for (size_t i = 0; i < cells; ++i) {
            used += layerInfo->_tiles[i] != 0 ? 1 : 0;
        }
    }
    // A layer with 300 used cells asks for 301 quads, and an empty one still asks for 1. The atlas
    // limit caps the request.
    const auto capacity = static_cast<ssize_t>(std::min<size_t>(used + 1, TextureAtlas::kMaxCapacity));
    if (!SpriteBatchNode::initWithTexture(texture, capacity)) {
        lyra::log("TMX layer \"%s\": no atlas could be made for its %zu tiles", layerInfo->_name.c_str(), used);
        return false;
    }

    _layerName = layerInfo->_name;
    _layerSize = size;
    // The layer keeps a copy of its own: the record (reachable from scripts) may build
    // further layers or die first.
    std::free(_tiles);
    // A second initialisation drops the earlier copy first. Pointer and count are reset together,
    // so usableCells gives 0 if the allocation below fails or the record has no tiles.
    _tiles = nullptr;
    _tileCount = 0;
    // Counted from _layerSize, which therefore has to be assigned above. The result sizes both the
    // allocation and the copy.
    const size_t cells = cellCount();
    if (layerInfo->_tiles && cells) {
        _tiles = static_cast<uint32_t*>(std::malloc(cells * sizeof(uint32_t)));
        if (_tiles) {
            std::memcpy(_tiles, layerInfo->_tiles, cells * sizeof(uint32_t));
            _tileCount = cells;
        }
    }
    _opacity = layerInfo->_opacity;
    setProperties(layerInfo->getProperties());
    _contentScaleFactor = director ? director->getContentScaleFactor() : 1.0f;
    // The factor divides positions, sizes and texture rectangles throughout the class, so zero, a
    // negative value or NaN is replaced by 1.
    if (!(_contentScaleFactor > 0)) {
        _contentScaleFactor = 1.0f;
    }
    setTileSet(tilesetInfo);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();

    // calculateLayerOffset reads _mapTileSize and _layerOrientation, so both must be set before
    // this call. Its result is in pixels and is scaled to points for setPosition.
    const Vec2 offset = calculateLayerOffset(layerInfo->_offset);
    setPosition(Vec2(offset.x / _contentScaleFactor, offset.y / _contentScaleFactor));

    _atlasIndexArray.clear();
    // The reservation stops at 4096 entries, so a huge but sparse layer does not pay for all its
    // cells; the vector grows past that as tiles are appended.
    _atlasIndexArray.reserve(std::min<size_t>(cells, 4096));
    _released = false;
    // With 20 by 15 cells of 32 pixels and a scale factor of 2, the content size is 320 by 240
    // points.
    setContentSize(Size(_layerSize.width * _mapTileSize.width / _contentScaleFactor,
                        _layerSize.height * _mapTileSize.height / _contentScaleFactor));
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

void TMXLayer::setTileSet(TMXTilesetInfo* info)
{
    if (info == _tileSet) {
        return;
    }
    // The new set is retained before the old one is released, so that letting go of the old one
    // cannot take the new one with it.
    LY_SAFE_RETAIN(info);
    TMXTilesetInfo* old = _tileSet;
    _tileSet = info;
    LY_SAFE_RELEASE(old);
}

// Takes ownership: the array is later given to std::free, so it must come from malloc. It must
// also hold at least cellCount() entries for the current layer size, as that is the count
// recorded. Quads and _atlasIndexArray are not rebuilt here.
void TMXLayer::setTiles(uint32_t* tiles)
{
    // Passing back the array the layer already holds must stop here, or it would be freed and then
    // kept.
    if (tiles == _tiles) {
        return;
    }
    std::free(_tiles);
    _tiles = tiles;
    _tileCount = tiles ? cellCount() : 0;
}

// Gives up the cell data while the quads stay in the atlas. Gaps are closed first because the
// marks that tell which entries go are in the array cleared below. Afterwards checkedCellIndex
// refuses every cell, so tiles can no longer be read or changed by coordinate.
void TMXLayer::releaseMap()
{
    closeQuadGaps();
    std::free(_tiles);
    _tiles = nullptr;
    _tileCount = 0;
    _atlasIndexArray.clear();
    _atlasIndexArray.shrink_to_fit();
    _released = true;
}

void TMXLayer::setupTiles()
{
    if (!_textureAtlas || !_tileSet) {
        return;
    }
    // Tiles are appended after the last quad and the last cell of the closed index.
    closeQuadGaps();
    Texture2D* texture = _textureAtlas->getTexture();
    if (texture) {
        _tileSet->_imageSize = texture->getContentSizeInPixels();
        texture->setAliasTexParameters();
    }
    // Has to run before the loop: appended tiles take their Z from _useAutomaticVertexZ and
    // _vertexZvalue, which this call sets.
    parseInternalProperties();
    if (!_tiles || usableCells() == 0) {
        return;
    }
    const int width = static_cast<int>(_layerSize.width);
    const int height = static_cast<int>(_layerSize.height);
    // Row by row, left to right, the cell index only rises, so plain appending keeps
    // _atlasIndexArray sorted for the binary searches. The index is expected to be empty at the
    // start; a second run would append low cells after high ones.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t index = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width);
            // Cells past the end of the array count as empty, which covers a layer size enlarged
            // after the array was taken.
            const uint32_t gid = index < usableCells() ? _tiles[index] : 0;
            if (gid != 0) {
                appendTileForGID(gid, Vec2(static_cast<float>(x), static_cast<float>(y)));
            }
        }
    }
}

void TMXLayer::parseInternalProperties()
{
    const Value vertexz = getProperty("ly_vertexz");
    if (vertexz.isNull()) {
        return;
    }
    // "automatic" derives Z from each cell's row or diagonal and switches to the alpha test
    // program; any other value is read as one integer Z shared by the whole layer.
    if (vertexz.asString() == "automatic") {
        _useAutomaticVertexZ = true;
        const Value alphaFuncVal = getProperty("ly_alpha_func");
        const float alphaFuncValue = alphaFuncVal.isNull() ? 0.0f : alphaFuncVal.asFloat();
        GLProgramState* state =
            GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST);
        if (state) {
            setGLProgramState(state);
            // The batch draws with the program itself, so the threshold goes to the program.
            if (GLProgram* program = state->getGLProgram()) {
                // Setting a GL uniform affects the program in use, so the program is made current
                // first.
                program->use();
                program->setUniformLocationWith1f(program->getUniformLocation(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE),
                                                  alphaFuncValue);
            }
        }
    } else {
        _vertexZvalue = vertexz.asInt();
    }
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

// Turns an offset in cells into pixels, with y pointing up. With 32 by 32 tiles, an orthogonal
// offset of (2, 3) gives (64, -96). With 64 by 32 isometric tiles, (2, 1) gives (32, -48).
Vec2 TMXLayer::calculateLayerOffset(const Vec2& pos)
{
    Vec2 ret;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        ret = Vec2(pos.x * _mapTileSize.width, -pos.y * _mapTileSize.height);
        break;
    case TMXOrientationIso:
        ret = Vec2((_mapTileSize.width / 2) * (pos.x - pos.y), (_mapTileSize.height / 2) * (-pos.x - pos.y));
        break;
    case TMXOrientationHex:
        LYASSERT(pos.equals(Vec2::ZERO), "offset for hexagonal map not implemented yet");
        break;
    default:
        break;
    }
    return ret;
}

Vec2 TMXLayer::getPositionAt(const Vec2& pos)
{
    Vec2 ret;
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        ret = getPositionForOrthoAt(pos);
        break;
    case TMXOrientationIso:
        ret = getPositionForIsoAt(pos);
        break;
    case TMXOrientationHex:
        ret = getPositionForHexAt(pos);
        break;
    default:
        break;
    }
    // The helpers work in pixels; the division here yields points. An unknown orientation leaves
    // the position at zero.
    return Vec2(ret.x / _contentScaleFactor, ret.y / _contentScaleFactor);
}

Vec2 TMXLayer::getPositionForOrthoAt(const Vec2& pos)
{
    // Cell rows count from the top while node y grows upwards, hence the reversal: with 10 rows of
    // 32 pixels, row 0 lies at y 288 and row 9 at y 0.
    return Vec2(_mapTileSize.width * pos.x, _mapTileSize.height * (_layerSize.height - pos.y - 1));
}

Vec2 TMXLayer::getPositionForIsoAt(const Vec2& pos)
{
    // On a 10 by 10 map with 64 by 32 tiles, cell (0, 0) lands at (288, 288) and cell (9, 9) at
    // (288, 0): a step along either axis goes half a tile down and half a tile sideways.
    return Vec2(_mapTileSize.width / 2 * (_layerSize.width + pos.x - pos.y - 1),
                _mapTileSize.height / 2 * ((_layerSize.height * 2 - pos.x - pos.y) - 2));
}

Vec2 TMXLayer::getPositionForHexAt(const Vec2& pos)
{
    // Odd columns sit half a tile lower, and columns are three quarters of a tile apart. With 40
    // by 40 tiles, column 1 starts at x 30 and is lowered by 20.
    const float diffY = (std::fmod(std::floor(pos.x), 2.0f) == 1.0f) ? -_mapTileSize.height / 2 : 0;
    return Vec2(pos.x * _mapTileSize.width * 3 / 4, (_layerSize.height - pos.y - 1) * _mapTileSize.height + diffY);
}

// Automatic Z is negative and rises towards the bottom of the map. With 10 orthogonal rows, row 0
// gets -10 and row 9 gets -1; on a 10 by 10 isometric map, cell (0, 0) gets -20 and cell (9, 9)
// gets -2.
int TMXLayer::getVertexZForPos(const Vec2& pos)
{
    if (!_useAutomaticVertexZ) {
        return _vertexZvalue;
    }
    switch (_layerOrientation) {
    case TMXOrientationIso: {
        const float maxVal = _layerSize.width + _layerSize.height;
        return tmxClampToInt(-(static_cast<float>(tmxClampToInt(maxVal)) - (pos.x + pos.y)));
    }
    case TMXOrientationOrtho:
        return tmxClampToInt(-(_layerSize.height - pos.y));
    case TMXOrientationHex:
        LYASSERT(false, "TMX Hexa zOrder not supported");
        return 0;
    default:
        LYASSERT(false, "TMX invalid value");
        return 0;
    }
}

void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    // Everything is set afresh, including the defaults, because the sprite is often the reused one
    // and still carries the flips, rotation and anchor of the previous tile.
    sprite->setPosition(getPositionAt(pos));
    sprite->setPositionZ(static_cast<float>(getVertexZForPos(pos)));
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setOpacity(_opacity);
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);

    // A diagonal flip is made from a quarter turn, with a mirror in two of the four cases. The
    // sprite turns about its centre, so it is moved by half its size with the sides swapped: a 32
    // by 16 tile shifts by (8, 16), which keeps the turned tile's lower left corner on the cell's
    // position.
    if (gid & kTMXTileDiagonalFlag) {
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Size& size = sprite->getContentSize();
        sprite->setPosition(Vec2(getPositionAt(pos).x + size.height / 2, getPositionAt(pos).y + size.width / 2));
        const uint32_t flag = gid & (kTMXTileHorizontalFlag | kTMXTileVerticalFlag);
        if (flag == kTMXTileHorizontalFlag) {
            sprite->setRotation(90.0f);
        } else if (flag == kTMXTileVerticalFlag) {
            sprite->setRotation(270.0f);
        } else if (flag == (kTMXTileVerticalFlag | kTMXTileHorizontalFlag)) {
            sprite->setRotation(90.0f);
            sprite->setFlippedX(true);
        } else {
            sprite->setRotation(270.0f);
            sprite->setFlippedX(true);
        }
    } else {
        if (gid & kTMXTileHorizontalFlag) {
            sprite->setFlippedX(true);
        }
        if (gid & kTMXTileVerticalFlag) {
            sprite->setFlippedY(true);
        }
    }
}

// One sprite serves as the pen for all quads written without a child. The returned pointer
// describes the last tile prepared, and the next call overwrites it, so callers must not keep it
// as that cell's sprite.
Sprite* TMXLayer::reusedTileWithRect(const Rect& rect)
{
    if (!_reusedTile) {
        _reusedTile = Sprite::createWithTexture(_textureAtlas->getTexture(), rect);
        if (!_reusedTile) {
            return nullptr;
        }
        _reusedTile->setBatchNode(this);
        // createWithTexture's result is held beyond this call, so the layer takes its own
        // reference, released in the destructor.
        _reusedTile->retain();
    } else {
        // Detached while the rectangle changes, so that only the final quad is written.
        _reusedTile->setBatchNode(nullptr);
        _reusedTile->setTextureRect(rect, false, rect.size);
        _reusedTile->setBatchNode(this);
    }
    return _reusedTile;
}

Rect TMXLayer::tileRectForGID(uint32_t gid)
{
    Rect rect = _tileSet->getRectForGID(gid);
    return Rect(rect.origin.x / _contentScaleFactor, rect.origin.y / _contentScaleFactor,
                rect.size.width / _contentScaleFactor, rect.size.height / _contentScaleFactor);
}

// Adds a quad at the end of the atlas and its cell at the end of _atlasIndexArray. The caller must
// supply cells in rising order. _tiles is not written, as setupTiles reads the gid from there.
Sprite* TMXLayer::appendTileForGID(uint32_t gid, const Vec2& pos)
{
    // The flip bits are masked off and the subtraction is done in signed 64 bits, so a gid below
    // the set's range gives a negative number rather than wrapping: 5 with a first gid of 100
    // gives -95.
    if (gid == 0 || !_tileSet ||
        static_cast<int64_t>(gid & kTMXFlippedMask) - static_cast<int64_t>(_tileSet->_firstGid) < 0) {
        return nullptr;
    }
    closeQuadGaps();
    // The cell index, which also serves as sort key and child tag: cell (3, 2) in a layer 10 wide
    // is 23.
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    Sprite* tile = reusedTileWithRect(tileRectForGID(gid));
    if (!tile) {
        return nullptr;
    }
    setupTileSprite(tile, pos, gid);
    const ssize_t indexForZ = static_cast<ssize_t>(_atlasIndexArray.size());
    // An unchanged quad count shows that the insertion failed. The cell is then not listed, as an
    // entry without a quad would put every later entry one place off.
    const ssize_t before = _textureAtlas->getTotalQuads();
    insertQuadFromSprite(tile, indexForZ);
    if (_textureAtlas->getTotalQuads() == before) {
        return nullptr;
    }
    _atlasIndexArray.push_back(z);
    return tile;
}

// Keeps child sprites pointing at their own quads after one quad is inserted (delta 1) or taken
// out (delta -1) at from. Without it they would write over a neighbour's quad.
void TMXLayer::shiftChildAtlasIndices(ssize_t from, ssize_t delta)
{
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            if (sprite->getAtlasIndex() >= from) {
                sprite->setAtlasIndex(sprite->getAtlasIndex() + delta);
            }
        }
    }
}

Sprite* TMXLayer::insertTileForGID(uint32_t gid, const Vec2& pos)
{
    if (gid == 0 || !_tileSet ||
        static_cast<int64_t>(gid & kTMXFlippedMask) - static_cast<int64_t>(_tileSet->_firstGid) < 0) {
        return nullptr;
    }
    // A place found in the closed index, for a quad inserted among closed quads.
    closeQuadGaps();
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    Sprite* tile = reusedTileWithRect(tileRectForGID(gid));
    if (!tile) {
        return nullptr;
    }
    setupTileSprite(tile, pos, gid);
    // The place that keeps the order: for cells 2, 5, 9 a new cell 6 goes to place 2, giving 2, 5,
    // 6, 9, and the quad of cell 9 moves from 2 to 3.
    const ssize_t indexForZ =
        std::upper_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), z) - _atlasIndexArray.begin();
    const ssize_t before = _textureAtlas->getTotalQuads();
    insertQuadFromSprite(tile, indexForZ);
    if (_textureAtlas->getTotalQuads() == before) {
        return nullptr;
    }
    _atlasIndexArray.insert(_atlasIndexArray.begin() + indexForZ, z);
    shiftChildAtlasIndices(indexForZ, 1);
    // Written last, so a failure above leaves the cell empty in agreement with the quads.
    _tiles[z] = gid;
    return tile;
}

// Rewrites an existing quad in place, so neither the order of the cells nor the children's indices
// change. The reused sprite is pointed at the quad first, then marked dirty so that
// updateTransform writes it out.
Sprite* TMXLayer::updateTileForGID(uint32_t gid, const Vec2& pos)
{
    closeQuadGaps();
    const int z = static_cast<int>(pos.x + pos.y * _layerSize.width);
    const ssize_t atlasIndex = atlasIndexForExistantZ(z);
    if (atlasIndex < 0) {
        return nullptr;
    }
    Sprite* tile = reusedTileWithRect(tileRectForGID(gid));
    if (!tile) {
        return nullptr;
    }
    setupTileSprite(tile, pos, gid);
    tile->setAtlasIndex(atlasIndex);
    tile->setDirty(true);
    tile->updateTransform();
    _tiles[z] = gid;
    return tile;
}

// Returns a quad number valid once the gaps are closed. slotWithGapsOpen skips that step and gives
// a place in the array as it stands, which goes stale at the next closing.
ssize_t TMXLayer::atlasIndexForExistantZ(int z)
{
    closeQuadGaps();
    return slotWithGapsOpen(z);
}

ssize_t TMXLayer::slotWithGapsOpen(int z) const
{
    // A removed cell's entry keeps its place in the order, complemented.
    const auto cellOf = [](int entry) { return entry < 0 ? ~entry : entry; };
    // The complement is used because it marks cell 0 too (~0 is -1), where a minus sign could not.
    // Comparing decoded cells keeps the search valid over marked entries, while the test below
    // compares the raw entry, so a removed cell counts as not found.
    auto it = std::lower_bound(_atlasIndexArray.begin(), _atlasIndexArray.end(), z,
                               [&cellOf](int entry, int cell) { return cellOf(entry) < cell; });
    if (it == _atlasIndexArray.end() || *it != z) {
        LYINVARIANT(false, "TMX atlas index not found. Shall not happen");
        return -1;
    }
    return it - _atlasIndexArray.begin();
}

// Drops the marked entries and keeps the others in order, matching the quads as they close up: 2,
// ~5, 9 becomes 2, 9. The marks already say which entries go, so the list of gaps is not needed.
void TMXLayer::quadGapsClosed(const std::vector<ssize_t>& /*gaps*/)
{
    _atlasIndexArray.erase(std::remove_if(_atlasIndexArray.begin(), _atlasIndexArray.end(),
                                          [](int entry) { return entry < 0; }),
                           _atlasIndexArray.end());
}

// The gate for the calls that take a coordinate: returns an index that is valid in _tiles, or -1.
// Fractions are cut, so (3.9, 1.2) in a layer 10 wide is cell 13.
int TMXLayer::checkedCellIndex(const Vec2& pos)
{
    // Written as a negated range test so that NaN coordinates are refused as well.
    if (!(pos.x >= 0 && pos.x < _layerSize.width && pos.y >= 0 && pos.y < _layerSize.height)) {
        LYASSERT(false, "TMXLayer: invalid position");
        return -1;
    }
    if (!_tiles || _released) {
        LYASSERT(false, "TMXLayer: the tiles map has been released");
        return -1;
    }
    if (usableCells() == 0) {
        LYASSERT(false, "TMXLayer: invalid position");
        return -1;
    }
    const size_t index =
        static_cast<size_t>(static_cast<int>(pos.x)) + static_cast<size_t>(static_cast<int>(pos.y)) * static_cast<size_t>(static_cast<int>(_layerSize.width));
    // The size may have been changed since the array was taken, so a coordinate inside the layer
    // can still lie past the array's end.
    if (index >= usableCells()) {
        LYASSERT(false, "TMXLayer: invalid position");
        return -1;
    }
    return static_cast<int>(index);
}

// Splits the stored value into gid and flip bits. Zero means an empty cell or a refused
// coordinate, and flags is written only when the coordinate is accepted.
uint32_t TMXLayer::getTileGIDAt(const Vec2& pos, TMXTileFlags* flags)
{
    const int idx = checkedCellIndex(pos);
    if (idx < 0) {
        return 0;
    }
    const uint32_t tile = _tiles[idx];
    if (flags) {
        *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
    }
    return tile & kTMXFlippedMask;
}

Sprite* TMXLayer::getTileAt(const Vec2& pos)
{
    const int z = checkedCellIndex(pos);
    if (z < 0) {
        return nullptr;
    }
    const uint32_t gid = getTileGIDAt(pos);
    if (gid == 0 || !_tileSet) {
        return nullptr;
    }
    // Repeated calls for a cell give the same sprite, so two children never compete for one quad
    // through this path.
    if (Sprite* existing = tileSprite(z)) {
        return existing;
    }
    // The new sprite's index is one of the closed numbering.
    const ssize_t indexForZ = atlasIndexForExistantZ(z);
    if (indexForZ < 0) {
        return nullptr;
    }
    Sprite* tile = Sprite::createWithTexture(_textureAtlas->getTexture(), tileRectForGID(gid));
    if (!tile) {
        return nullptr;
    }
    tile->setBatchNode(this);
    tile->setPosition(getPositionAt(pos));
    tile->setPositionZ(static_cast<float>(getVertexZForPos(pos)));
    tile->setAnchorPoint(Vec2::ZERO);
    tile->setOpacity(_opacity);
    // The cell's quad already exists, so the sprite is attached to it by index rather than given a
    // new one. The cell index z goes along as the tag that tileSprite and forgetTileSprite search
    // by.
    addSpriteWithoutQuad(tile, static_cast<int>(indexForZ), z);
    // Remembered only if the batch really took the sprite as a child.
    if (tile->getParent() == this) {
        _tileSprites[z] = tile;
    }
    return tile;
}

Sprite* TMXLayer::tileSprite(int z) const
{
    // A child given another tag by a script: the first child with the tag, as it was.
    if (_childRetagged) {
        return dynamic_cast<Sprite*>(getChildByTag(z));
    }
    const auto made = _tileSprites.find(z);
    return made == _tileSprites.end() ? nullptr : made->second;
}

void TMXLayer::forgetTileSprite(Node* child)
{
    // The pointer is compared as well as the tag, since a retagged child may carry the number of
    // another cell and must not erase that cell's record.
    const auto made = _tileSprites.find(child->getTag());
    if (made != _tileSprites.end() && made->second == child) {
        _tileSprites.erase(made);
        return;
    }
    if (!_childRetagged) {
        return;
    }
    // Retagged since it was made: found by a walk, which only such a layer pays.
    for (auto it = _tileSprites.begin(); it != _tileSprites.end(); ++it) {
        if (it->second == child) {
            _tileSprites.erase(it);
            return;
        }
    }
}

void TMXLayer::removeAllChildrenWithCleanup(bool cleanup)
{
    // Emptied before the children go, so that a lookup made during their removal does not find a
    // sprite on its way out.
    _tileSprites.clear();
    SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos)
{
    setTileGID(gid, pos, static_cast<TMXTileFlags>(0));
}

// Picks one of four paths: gid 0 removes the tile, an empty cell gets a new quad, a cell with a
// child sprite changes that sprite, and any other cell has its quad rewritten. The gid is passed
// without flip bits, which are joined to it below.
void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos, TMXTileFlags flags)
{
    const int z = checkedCellIndex(pos);
    if (z < 0) {
        return;
    }
    if (!_tileSet || (gid != 0 && gid < _tileSet->_firstGid)) {
        LYASSERT(false, "TMXLayer: invalid gid");
        return;
    }
    TMXTileFlags currentFlags = static_cast<TMXTileFlags>(0);
    const uint32_t currentGID = getTileGIDAt(pos, &currentFlags);
    if (currentGID == gid && currentFlags == flags) {
        return;
    }
    const uint32_t gidAndFlags = gid | static_cast<uint32_t>(flags);
    if (gid == 0) {
        removeTileAt(pos);
    } else if (currentGID == 0) {
        insertTileForGID(gidAndFlags, pos);
    } else if (auto* sprite = tileSprite(z)) {
        const Rect rect = tileRectForGID(gid);
        sprite->setTextureRect(rect, false, rect.size);
        if (flags) {
            setupTileSprite(sprite, pos, gidAndFlags);
        }
        _tiles[z] = gidAndFlags;
    } else {
        updateTileForGID(gidAndFlags, pos);
    }
}

void TMXLayer::removeTileAt(const Vec2& pos)
{
    const int z = checkedCellIndex(pos);
    if (z < 0) {
        return;
    }
    if (getTileGIDAt(pos) == 0) {
        return;
    }
    // Found and marked with the gaps open: the quad and the cell's entry close with the rest.
    const ssize_t atlasIndex = slotWithGapsOpen(z);
    if (atlasIndex < 0) {
        return;
    }
    _tiles[z] = 0;
    if (auto* sprite = tileSprite(z)) {
        _atlasIndexArray[static_cast<size_t>(atlasIndex)] = ~z;
        // Held across the removal, whose cleanup may reach back into this layer.
        RefGuard hold(sprite);
        forgetTileSprite(sprite);
        // The base class's version is called because this class's removeChild would repeat the
        // marking and forgetting already done here.
        SpriteBatchNode::removeChild(sprite, true);
    } else if (leaveQuadGap(atlasIndex)) {
        _atlasIndexArray[static_cast<size_t>(atlasIndex)] = ~z;
    } else {
        // No such quad (the atlas was changed from outside): the entry goes at once, as the
        // index of the closed quads.
        closeQuadGaps();
        const ssize_t closedIndex = slotWithGapsOpen(z);
        if (closedIndex >= 0) {
            _atlasIndexArray.erase(_atlasIndexArray.begin() + closedIndex);
            _textureAtlas->removeQuadAtIndex(closedIndex);
            shiftChildAtlasIndices(closedIndex, -1);
        }
    }
}

// Tiles enter through the cell calls, which keep the quads and _atlasIndexArray in step; an
// arbitrary child would have no cell, so nothing is added.
void TMXLayer::addChild(Node* /*child*/, int /*zOrder*/, int /*tag*/)
{
    LYASSERT(false, "addChild: is not supported on TMXLayer. Instead use setTileGID:at:/tileAt:");
}

void TMXLayer::addChild(Node* /*child*/, int /*zOrder*/, const std::string& /*name*/)
{
    LYASSERT(false, "addChild: is not supported on TMXLayer. Instead use setTileGID:at:/tileAt:");
}

// Removing a tile's sprite also empties its cell. The entry is found from the sprite's quad index
// rather than its tag, so a child that was given another tag still clears the right cell.
void TMXLayer::removeChild(Node* node, bool cleanup)
{
    if (!node) {
        return;
    }
    auto* sprite = dynamic_cast<Sprite*>(node);
    if (!sprite || !hasChild(node)) {
        LYASSERT(false, "Tile does not belong to TMXLayer");
        return;
    }
    forgetTileSprite(sprite);
    // Marked with the gaps open, as removeTileAt does: the sprite's quad leaves a gap.
    const ssize_t atlasIndex = atlasIndexWithGapsOpen(sprite);
    if (_tiles && !_released && atlasIndex >= 0 && atlasIndex < static_cast<ssize_t>(_atlasIndexArray.size())) {
        const int zz = _atlasIndexArray[static_cast<size_t>(atlasIndex)];
        // A negative entry is already marked as removed, and complementing it again would bring
        // the cell back to life in the index.
        if (zz >= 0) {
            if (static_cast<size_t>(zz) < usableCells()) {
                _tiles[zz] = 0;
            }
            _atlasIndexArray[static_cast<size_t>(atlasIndex)] = ~zz;
        }
    }
    SpriteBatchNode::removeChild(sprite, cleanup);
}

// The size printed is that of a map tile, not the number of cells in the layer.
std::string TMXLayer::getDescription() const
{
    char buf[96];
    std::snprintf(buf, sizeof(buf), "<TMXLayer | tag = %d, size = %d,%d>", _tag, static_cast<int>(_mapTileSize.width),
                  static_cast<int>(_mapTileSize.height));
    return buf;
}

} // namespace lyra
