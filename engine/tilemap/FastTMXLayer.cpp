/*
 * Draws one tile layer of a TMX map from a single vertex buffer, culling by rewriting an index
 * buffer instead of keeping a node per tile. Initialisation copies the cell GIDs and derives a
 * matrix from cell to node coordinates; setupTiles, which has to run after it, supplies the
 * texture size and the depth properties. On draw, changed cells are first turned into quads, then
 * the visible ones are indexed in groups by vertex Z, and one render command is queued per group
 * that has visible tiles. A cell asked for as a Sprite moves out of the batch: its GID goes to the
 * sprite container and its array entry becomes 0. The two dirty flags link edits to the next draw,
 * and rebuilding the quads also requires rebuilding the indices.
 */
#include "tilemap/FastTMXLayer.h"
#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "tilemap/TMXLayerInfo.h"
#include "tilemap/TMXMapInfo.h"
#include <GLES2/gl2.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lyra {
namespace experimental {

namespace fast_tmx_layer_detail {

// The bounding box of a rectangle taken through a matrix.
Rect transformRect(const Rect& rect, const Mat4& matrix)
{
    const float xs[2] = {rect.origin.x, rect.origin.x + rect.size.width};
    const float ys[2] = {rect.origin.y, rect.origin.y + rect.size.height};
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (float x : xs) {
        for (float y : ys) {
            Vec3 point(x, y, 0);
            matrix.transformPoint(&point);
            // The first corner seeds both ends, since starting from 0 would wrongly stretch the
            // box to include the origin.
            if (first) {
                minX = maxX = point.x;
                minY = maxY = point.y;
                first = false;
            } else {
                minX = std::min(minX, point.x);
                maxX = std::max(maxX, point.x);
                minY = std::min(minY, point.y);
                maxY = std::max(maxY, point.y);
            }
        }
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

// Culling bounds as cell counts, kept inside what an int loop can walk.
int clampCells(double value)
{
    // The negated comparisons decide what happens to NaN: it fails value > -1e7 and comes back as
    // -10000000, so the cast below never sees a value an int cannot hold.
    if (!(value > -1e7)) {
        return -10000000;
    }
    if (!(value < 1e7)) {
        return 10000000;
    }
    return static_cast<int>(value);
}

} // namespace fast_tmx_layer_detail

// Returns an autoreleased layer, so a caller that wants to keep it must retain it or add it to a
// parent. A failed initialisation deletes the half-built object and gives null.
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

// Both dirty flags start out true so that the first draw builds the quads and the indices. Buffer
// name 0 means not generated yet.
TMXLayer::TMXLayer()
    : _layerSize(Size::ZERO)
    , _mapTileSize(Size::ZERO)
    , _tiles(nullptr)
    , _tileCount(0)
    , _tileSet(nullptr)
    , _texture(nullptr)
    , _layerOrientation(TMXOrientationOrtho)
    , _quadsDirty(true)
    , _dirty(true)
    , _vertexBuffer(0)
    , _indexBuffer(0)
    , _vertexZvalue(0)
    , _useAutomaticVertexZ(false)
    , _opacity(255)
    , _contentScaleFactor(1.0f)
{
}

TMXLayer::~TMXLayer()
{
    releaseSprites();
    LY_SAFE_RELEASE(_tileSet);
    LY_SAFE_RELEASE(_texture);
    std::free(_tiles);
    // In another context the same numbers name other buffers (or none).
    if (!_buffersContext.isCurrent()) {
        return;
    }
    if (_vertexBuffer) {
        glDeleteBuffers(1, &_vertexBuffer);
    }
    if (_indexBuffer) {
        glDeleteBuffers(1, &_indexBuffer);
    }
}

// Gives up the reference getTileAt took for each sprite. It does not detach the sprites from the
// node tree; a parent's own reference is separate.
void TMXLayer::releaseSprites()
{
    // Taken out first: releasing a sprite may reach back into this layer.
    std::map<int, SpriteEntry> entries;
    entries.swap(_spriteContainer);
    for (auto& entry : entries) {
        entry.second.sprite->release();
    }
}

// Returns 0 for sizes that are below one, NaN, or too large on either side or as a product, so
// callers can treat 0 as no usable grid. Fractions are dropped per side: 10.5 by 4 gives 40 cells.
size_t TMXLayer::cellCount() const
{
    if (!(_layerSize.width >= 1) || !(_layerSize.height >= 1) || _layerSize.width > TMXLayerInfo::kMaxCells ||
        _layerSize.height > TMXLayerInfo::kMaxCells) {
        return 0;
    }
    // The product is formed in double because two sides that each pass the limit can still
    // overflow an int when multiplied.
    const double cells = static_cast<double>(static_cast<int>(_layerSize.width)) * static_cast<int>(_layerSize.height);
    return cells > static_cast<double>(TMXLayerInfo::kMaxCells) ? 0 : static_cast<size_t>(cells);
}

// Fails before touching any member if an argument or the texture is missing. The order of the
// later steps matters: the offset needs the tile size and orientation, and the matrix also needs
// the layer size and the content scale.
bool TMXLayer::initWithTilesetInfo(TMXTilesetInfo* tilesetInfo, TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    if (!tilesetInfo || !layerInfo || !mapInfo) {
        return false;
    }
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    Texture2D* texture = cache ? cache->addImage(tilesetInfo->_sourceImage) : nullptr;
    if (!texture) {
        return false;
    }
    // Retained before the old one is released, so initialising again with the same texture cannot
    // drop its last reference in between.
    LY_SAFE_RETAIN(texture);
    LY_SAFE_RELEASE(_texture);
    _texture = texture;

    _layerName = layerInfo->_name;
    _layerSize = layerInfo->_layerSize;
    std::free(_tiles);
    _tiles = nullptr;
    _tileCount = 0;
    const size_t cells = cellCount();
    // The layer edits its own copy, leaving the map info's array as it was. That source array must
    // hold at least as many entries as the layer size implies. If the allocation fails, the layer
    // stays valid but has no tiles.
    if (layerInfo->_tiles && cells) {
        _tiles = static_cast<uint32_t*>(std::malloc(cells * sizeof(uint32_t)));
        if (_tiles) {
            std::memcpy(_tiles, layerInfo->_tiles, cells * sizeof(uint32_t));
            _tileCount = cells;
        }
    }
    setProperties(layerInfo->getProperties());
    setTileSet(tilesetInfo);
    _mapTileSize = mapInfo->getTileSize();
    _layerOrientation = mapInfo->getOrientation();
    _quadsDirty = true;
    _dirty = true;
    _opacity = layerInfo->_opacity;
    setOpacity(layerInfo->_opacity);
    _contentScaleFactor = director ? director->getContentScaleFactor() : 1.0f;
    // Guards the many divisions by this factor; zero, negative and NaN all fall back to 1.
    if (!(_contentScaleFactor > 0)) {
        _contentScaleFactor = 1.0f;
    }
    const Vec2 offset = calculateLayerOffset(layerInfo->_offset);
    // Tile sizes are in pixels while node positions are in points, hence the division: an offset
    // of 64 pixels at a scale of 2 becomes 32.
    setPosition(Vec2(offset.x / _contentScaleFactor, offset.y / _contentScaleFactor));
    setContentSize(Size(_layerSize.width * _mapTileSize.width / _contentScaleFactor,
                        _layerSize.height * _mapTileSize.height / _contentScaleFactor));
    computeTileToNodeTransform();
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    // Resets the depth settings to their defaults, which is why setupTiles, the method that reads
    // them from the properties, has to come after this call.
    _useAutomaticVertexZ = false;
    _vertexZvalue = 0;
    return true;
}

// Retains the new tileset before releasing the old one. It does not mark the quads dirty, so by
// itself it does not cause texture coordinates to be recomputed.
void TMXLayer::setTileSet(TMXTilesetInfo* info)
{
    if (info == _tileSet) {
        return;
    }
    LY_SAFE_RETAIN(info);
    TMXTilesetInfo* old = _tileSet;
    _tileSet = info;
    LY_SAFE_RELEASE(old);
}

// Turns an offset counted in cells into pixels, with y negated because map rows grow downward and
// node y grows upward. With 32 by 32 tiles, an orthogonal offset of (2, 3) gives (64, -96); with
// 64 by 32 isometric tiles, (2, 1) gives (32, -48).
Vec2 TMXLayer::calculateLayerOffset(const Vec2& pos)
{
    switch (_layerOrientation) {
    case TMXOrientationOrtho:
        return Vec2(pos.x * _mapTileSize.width, -pos.y * _mapTileSize.height);
    case TMXOrientationIso:
        return Vec2((_mapTileSize.width / 2) * (pos.x - pos.y), (_mapTileSize.height / 2) * (-pos.x - pos.y));
    default:
        LYASSERT(pos.equals(Vec2::ZERO), "offset for this map not implemented yet");
        return Vec2::ZERO;
    }
}

// Builds the matrix that getPositionAt applies to a cell and that updateTiles inverts for culling,
// so both always agree on where a cell lies. It must be rebuilt whenever layer size, tile size,
// orientation or content scale changes.
void TMXLayer::computeTileToNodeTransform()
{
    const float w = _mapTileSize.width / _contentScaleFactor;
    const float h = _mapTileSize.height / _contentScaleFactor;
    const float offY = (_layerSize.height - 1) * h;
    // Column-major: x' = m[0]x + m[4]y + m[12], y' = m[1]x + m[5]y + m[13].
    Mat4 m = Mat4::IDENTITY;
    switch (_layerOrientation) {
    // Row 0 lands at the top. With 10 rows of height 32, offY is 288, so row 0 sits at y 288 and
    // row 9 at y 0.
    case TMXOrientationOrtho:
        m.m[0] = w;
        m.m[4] = 0;
        m.m[12] = 0;
        m.m[1] = 0;
        m.m[5] = -h;
        m.m[13] = offY;
        break;
    // A step in x goes right and down by half a tile, a step in y goes left and down. For a 10 by
    // 10 map of 64 by 32 tiles, cell (0, 0) is at (288, 288), (1, 0) at (320, 272) and (0, 1) at
    // (256, 272).
    case TMXOrientationIso: {
        const float offX = (_layerSize.width - 1) * w / 2;
        m.m[0] = w / 2;
        m.m[4] = -w / 2;
        m.m[12] = offX;
        m.m[1] = -h / 2;
        m.m[5] = -h / 2;
        m.m[13] = offY;
        break;
    }
    case TMXOrientationHex:
        // The column step is the tile height times half the square root of three, and each column
        // also sinks by half a tile.
        m.m[0] = h * 0.8660254f;
        m.m[4] = 0;
        m.m[12] = 0;
        m.m[1] = -h / 2;
        m.m[5] = -h;
        m.m[13] = offY;
        break;
    default:
        break;
    }
    _tileToNodeTransform = m;
}

// Gives the corner of the cell with the smallest node coordinates in the orthogonal case; quads
// and sprites are both placed from this point, so a tile does not jump when it changes from one to
// the other.
Vec2 TMXLayer::getPositionAt(const Vec2& pos)
{
    Vec3 point(pos.x, pos.y, 0);
    _tileToNodeTransform.transformPoint(&point);
    return Vec2(point.x, point.y);
}

// The value doubles as the key of the index groups, so updateTotalQuads and updateTiles must get
// the same answer for the same cell. Changing the depth settings later therefore calls for a quad
// rebuild.
int TMXLayer::getVertexZForPos(const Vec2& pos)
{
    if (!_useAutomaticVertexZ) {
        return _vertexZvalue;
    }
    switch (_layerOrientation) {
    case TMXOrientationIso: {
        // Depth rises with x + y, so cells lower on the screen come out nearer: on a 10 by 10 map,
        // cell (0, 0) gets -20 and cell (9, 9) gets -2.
        const float maxVal = _layerSize.width + _layerSize.height;
        return tmxClampToInt(-(static_cast<float>(tmxClampToInt(maxVal)) - (pos.x + pos.y)));
    }
    case TMXOrientationOrtho:
        // One depth per row: with 10 rows, row 0 gets -10 and row 9 gets -1.
        return tmxClampToInt(-(_layerSize.height - pos.y));
    case TMXOrientationHex:
        LYASSERT(false, "TMX Hexa vertexZ not supported");
        return 0;
    default:
        LYASSERT(false, "TMX invalid value");
        return 0;
    }
}

Value TMXLayer::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

// Reads the depth mode from the layer's properties. The word automatic gives depth by cell
// position and switches to the alpha test program; other values are read as one fixed integer for
// the whole layer. Without the property the defaults from initialisation stand.
void TMXLayer::parseInternalProperties()
{
    const Value vertexz = getProperty("ly_vertexz");
    if (vertexz.isNull()) {
        return;
    }
    if (vertexz.asString() == "automatic") {
        _useAutomaticVertexZ = true;
        const Value alphaFuncVal = getProperty("ly_alpha_func");
        // Alpha testing lets see-through texels be discarded, so that they need not write depth
        // over tiles behind them. A missing threshold counts as 0.
        const float alphaFuncValue = alphaFuncVal.isNull() ? 0.0f : alphaFuncVal.asFloat();
        GLProgramCache* programs = GLProgramCache::getInstance();
        GLProgram* program = programs ? programs->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST) : nullptr;
        if (program) {
            setGLProgram(program);
            if (GLProgramState* state = getGLProgramState()) {
                state->setUniformFloat(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE, alphaFuncValue);
            }
        }
    } else {
        _vertexZvalue = vertexz.asInt();
    }
}

// Stores the texture's pixel size in the tileset, the divisor updateTotalQuads uses for texture
// coordinates. It should run before the first draw, because it does not itself mark the quads
// dirty.
void TMXLayer::setupTiles()
{
    if (!_tileSet || !_texture) {
        return;
    }
    _tileSet->_imageSize = _texture->getContentSizeInPixels();
    parseInternalProperties();
}

// Rebuilds the CPU quads and the vertex buffer for the whole layer, regardless of what is visible.
// It leaves the index array zeroed and the visible counts empty, so updateTiles must follow; that
// holds because the code here that sets _quadsDirty sets _dirty as well.
void TMXLayer::updateTotalQuads()
{
    if (!_quadsDirty) {
        return;
    }
    const size_t cells = usableCells();
    const int width = cells ? static_cast<int>(_layerSize.width) : 0;
    const int height = cells ? static_cast<int>(_layerSize.height) : 0;
    // Quads and indices only for the tiles present: a large, sparse layer has few.
    size_t tiles = 0;
    if (_tiles && _tileSet) {
        for (size_t i = 0; i < cells; ++i) {
            tiles += _tiles[i] != 0 ? 1 : 0;
        }
    }
    // Clearing a vector keeps its memory, so after a large drop in tile count the storage is
    // swapped away. The factor of two avoids reallocating on small changes.
    if (_totalQuads.capacity() > 2 * tiles) {
        std::vector<V3F_C4B_T2F_Quad>().swap(_totalQuads);
    }
    _totalQuads.clear();
    _totalQuads.reserve(tiles);
    if (_indices.capacity() > 2 * tiles * 6) {
        std::vector<uint32_t>().swap(_indices);
    }
    _indices.assign(tiles * 6, 0);
    // Maps a cell to its quad number, with -1 for an empty cell. Since empty cells are skipped,
    // the quad number generally differs from the cell index.
    _tileToQuadIndex.assign(cells, -1);
    _indicesVertexZOffsets.clear();
    _indicesVertexZNumber.clear();

    if (_tiles && _tileSet) {
        const Size tileSize(_tileSet->_tileSize.width / _contentScaleFactor,
                            _tileSet->_tileSize.height / _contentScaleFactor);
        const Size texSize = _tileSet->_imageSize;
        const float texW = texSize.width > 0 ? texSize.width : 1.0f;
        const float texH = texSize.height > 0 ? texSize.height : 1.0f;
        // Counts the quads per depth over the full layer, so each group gets enough index space
        // even when all its tiles are visible.
        std::map<int, int> groupCounts;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int index = x + y * width;
                if (static_cast<size_t>(index) >= cells) {
                    continue;
                }
                const uint32_t tileGID = _tiles[index];
                if (tileGID == 0) {
                    continue;
                }
                _tileToQuadIndex[index] = static_cast<int>(_totalQuads.size());
                const Vec2 pos(static_cast<float>(x), static_cast<float>(y));
                const Vec2 nodePos = getPositionAt(pos);
                const float z = static_cast<float>(getVertexZForPos(pos));
                groupCounts[static_cast<int>(z)] += 1;

                // Node y grows upward, so top holds the smaller y and bottom the larger one.
                // Pairing bottom with vA further down puts the first texture row of the tile at
                // the larger y, which keeps the image upright.
                float left = nodePos.x;
                float top = nodePos.y;
                float right;
                float bottom;
                if (tileGID & kTMXTileDiagonalFlag) {
                    // A diagonal flip exchanges the axes, so a tile 32 wide and 48 high covers 48
                    // by 32.
                    right = nodePos.x + tileSize.height;
                    bottom = nodePos.y + tileSize.width;
                } else {
                    right = nodePos.x + tileSize.width;
                    bottom = nodePos.y + tileSize.height;
                }
                if (tileGID & kTMXTileVerticalFlag) {
                    std::swap(top, bottom);
                }
                if (tileGID & kTMXTileHorizontalFlag) {
                    std::swap(left, right);
                }

                V3F_C4B_T2F_Quad quad;
                if (tileGID & kTMXTileDiagonalFlag) {
                    // Here the texture's u direction runs along node y and its v direction along
                    // node x, which is the transposition. The mirror flags were already applied by
                    // swapping the edges above, so they act on the transposed image.
                    quad.bl.vertices = Vec3(left, bottom, z);
                    quad.br.vertices = Vec3(left, top, z);
                    quad.tl.vertices = Vec3(right, bottom, z);
                    quad.tr.vertices = Vec3(right, top, z);
                } else {
                    quad.bl.vertices = Vec3(left, bottom, z);
                    quad.br.vertices = Vec3(right, bottom, z);
                    quad.tl.vertices = Vec3(left, top, z);
                    quad.tr.vertices = Vec3(right, top, z);
                }
                const Color4B white(255, 255, 255, 255);
                quad.bl.colors = white;
                quad.br.colors = white;
                quad.tl.colors = white;
                quad.tr.colors = white;

                const Rect rect = _tileSet->getRectForGID(tileGID);
                // Pixels divided by texture size: a rect starting at 64 and 32 wide in a texture
                // of 256 runs from 0.25 to 0.375.
                const float uA = rect.origin.x / texW;
                const float uB = uA + rect.size.width / texW;
                const float vA = rect.origin.y / texH;
                const float vB = vA + rect.size.height / texH;
                quad.bl.texCoords = Tex2F(uA, vA);
                quad.br.texCoords = Tex2F(uB, vA);
                quad.tl.texCoords = Tex2F(uA, vB);
                quad.tr.texCoords = Tex2F(uB, vB);
                _totalQuads.push_back(quad);
            }
        }
        // A running sum in key order gives each group its first quad slot. Groups -3 with 4 tiles
        // and -2 with 2 tiles start at slots 0 and 4.
        int offset = 0;
        for (const auto& group : groupCounts) {
            _indicesVertexZOffsets[group.first] = offset;
            offset += group.second;
        }
    }
    updateVertexBuffer();
    _quadsDirty = false;
}

// Uploads the whole quad array, creating the buffer on first use or after draw has zeroed its
// name. A context must be current. The data changes only when cells do, hence the static hint.
void TMXLayer::updateVertexBuffer()
{
    if (!_vertexBuffer) {
        glGenBuffers(1, &_vertexBuffer);
    }
    _buffersContext.take();
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * _totalQuads.size()),
                 _totalQuads.empty() ? nullptr : _totalQuads.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Uploads the full index array, including slots of tiles that are not visible; onDraw limits
// itself to the filled front part of each group. It is called after each culling pass, hence the
// dynamic hint.
void TMXLayer::updateIndexBuffer()
{
    if (!_indexBuffer) {
        glGenBuffers(1, &_indexBuffer);
    }
    _buffersContext.take();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint32_t) * _indices.size()),
                 _indices.empty() ? nullptr : _indices.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Takes the visible area in node coordinates and writes the indices of the cells it touches,
// packed at the start of each depth group. It relies on the offsets and the cell to quad map that
// updateTotalQuads left.
void TMXLayer::updateTiles(const Rect& culledRect)
{
    using fast_tmx_layer_detail::clampCells;
    Rect visibleTiles = fast_tmx_layer_detail::transformRect(culledRect, _tileToNodeTransform.getInversed());
    // A row extends upward from its node position, which is toward smaller row numbers after the
    // inverse. With 10 rows of height 32, y 300 maps to -0.375; adding 1 gives 0.625, whose floor
    // is row 0, the row covering 288 to 320.
    visibleTiles.origin.y += 1;
    const double originX = std::floor(visibleTiles.origin.x);
    const double originY = std::floor(visibleTiles.origin.y);
    // The end is exclusive and rounded outward. An origin of 1.25 with width 3 gives floor 1 and
    // ceiling 5, so columns 1 to 4 are visited.
    const double endX = std::ceil(static_cast<double>(visibleTiles.origin.x) + visibleTiles.size.width);
    const double endY = std::ceil(static_cast<double>(visibleTiles.origin.y) + visibleTiles.size.height);
    const int ox = clampCells(originX);
    const int oy = clampCells(originY);
    const int tilesWide = clampCells(endX - originX);
    const int tilesHigh = clampCells(endY - originY);

    int tilesOverX = 0;
    int tilesOverY = 0;
    if (_tileSet) {
        // Tiles may be larger than the grid step and reach into view from cells outside it. Using
        // the longer side covers diagonally flipped tiles too. With tiles of 64 on a step of 32,
        // the range grows by ceil(2) - 1 = 1 cell on each side.
        const float maxTile = std::max(_tileSet->_tileSize.width, _tileSet->_tileSize.height) / _contentScaleFactor;
        const float mapTileW = _mapTileSize.width / _contentScaleFactor;
        const float mapTileH = _mapTileSize.height / _contentScaleFactor;
        if (_layerOrientation == TMXOrientationOrtho) {
            // A zero grid step never divides: such a map has no cells to overlap.
            tilesOverX = mapTileW > 0 ? clampCells(std::ceil(maxTile / mapTileW) - 1) : 0;
            tilesOverY = mapTileH > 0 ? clampCells(std::ceil(maxTile / mapTileH) - 1) : 0;
            tilesOverX = std::max(tilesOverX, 0);
            tilesOverY = std::max(tilesOverY, 0);
        } else if (_layerOrientation == TMXOrientationIso) {
            // The part of the tile beyond its cell is taken through the inverse matrix, since
            // along the isometric axes a surplus in one screen direction spreads over both x and
            // y.
            const Rect overTileRect(0, 0, std::max(maxTile - mapTileW, 0.0f), std::max(maxTile - mapTileH, 0.0f));
            const Rect overInTiles = fast_tmx_layer_detail::transformRect(overTileRect, _tileToNodeTransform.getInversed());
            tilesOverX = clampCells(std::ceil(static_cast<double>(overInTiles.origin.x) + overInTiles.size.width) -
                                    std::floor(overInTiles.origin.x));
            tilesOverY = clampCells(std::ceil(static_cast<double>(overInTiles.origin.y) + overInTiles.size.height) -
                                    std::floor(overInTiles.origin.y));
        }
    }

    // During the loop this map holds write positions, not counts: each group starts at its offset
    // and moves on by one per visible tile.
    _indicesVertexZNumber.clear();
    for (const auto& group : _indicesVertexZOffsets) {
        _indicesVertexZNumber[group.first] = group.second;
    }
    if (_tiles && usableCells()) {
        const int width = static_cast<int>(_layerSize.width);
        const int height = static_cast<int>(_layerSize.height);
        const int yBegin = std::max(0, oy - tilesOverY);
        const int yEnd = static_cast<int>(std::min<int64_t>(height, int64_t(oy) + tilesHigh + tilesOverY));
        const int xBegin = std::max(0, ox - tilesOverX);
        const int xEnd = static_cast<int>(std::min<int64_t>(width, int64_t(ox) + tilesWide + tilesOverX));
        for (int y = yBegin; y < yEnd; ++y) {
            for (int x = xBegin; x < xEnd; ++x) {
                const int tileIndex = x + y * width;
                if (static_cast<size_t>(tileIndex) >= _tileToQuadIndex.size() || _tiles[tileIndex] == 0) {
                    continue;
                }
                const int quadIndex = _tileToQuadIndex[static_cast<size_t>(tileIndex)];
                if (quadIndex < 0) {
                    continue;
                }
                const int vertexZ = getVertexZForPos(Vec2(static_cast<float>(x), static_cast<float>(y)));
                auto it = _indicesVertexZNumber.find(vertexZ);
                if (it == _indicesVertexZNumber.end()) {
                    continue;
                }
                const size_t slot = static_cast<size_t>(it->second) * 6;
                it->second += 1;
                if (slot + 6 > _indices.size()) {
                    continue;
                }
                // Four vertices per quad and six indices per tile; the two triangles share the
                // edge between vertices 1 and 2.
                const uint32_t q = static_cast<uint32_t>(quadIndex) * 4;
                _indices[slot + 0] = q + 0;
                _indices[slot + 1] = q + 1;
                _indices[slot + 2] = q + 2;
                _indices[slot + 3] = q + 3;
                _indices[slot + 4] = q + 2;
                _indices[slot + 5] = q + 1;
            }
        }
    }
    // Turns write positions back into counts. A group with offset 4 and two visible tiles ends at
    // 6, leaving 2. Empty groups are erased so that draw queues no command for them.
    for (auto it = _indicesVertexZNumber.begin(); it != _indicesVertexZNumber.end();) {
        it->second -= _indicesVertexZOffsets[it->first];
        if (it->second == 0) {
            it = _indicesVertexZNumber.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts visible tiles as of the last culling pass; cells edited since then show up only after the
// next draw.
int TMXLayer::getVisibleQuadTotal() const
{
    int total = 0;
    for (const auto& group : _indicesVertexZNumber) {
        total += group.second;
    }
    return total;
}

// Brings the data up to date, then queues the drawing; the GL draw calls themselves happen later
// in onDraw. Quads must be refreshed before culling, as culling reads their numbering.
void TMXLayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!renderer) {
        return;
    }
    if (!_buffersContext.isCurrent()) {
        // Drawn in another context than its buffers were made in: both made again here.
        _vertexBuffer = 0;
        _indexBuffer = 0;
        _quadsDirty = true;
        _dirty = true;
    }
    updateTotalQuads();
    // Culling is repeated when the flags passed in are non-zero or cells have changed; otherwise
    // the previous indices and counts are reused.
    if (flags != 0 || _dirty) {
        Director* director = Director::getInstance();
        const Size winSize = director ? director->getWinSize() : Size::ZERO;
        const Rect screen(0, 0, winSize.width, winSize.height);
        // The inverse transform brings the window rectangle into the layer's own space, the space
        // updateTiles expects.
        updateTiles(fast_tmx_layer_detail::transformRect(screen, transform.getInversed()));
        updateIndexBuffer();
        _dirty = false;
    }
    for (const auto& group : _indicesVertexZNumber) {
        const int z = group.first;
        CustomCommand& command = _renderCommands[z];
        // The depth group also serves as the command's global order, so groups with larger Z are
        // drawn later.
        command.init(static_cast<float>(z));
        // The range as the index buffer holds it when drawn: a later visit before the render
        // may have rebuilt both.
        command.func = [this, z]() {
            const auto number = _indicesVertexZNumber.find(z);
            const auto offset = _indicesVertexZOffsets.find(z);
            if (number != _indicesVertexZNumber.end() && offset != _indicesVertexZOffsets.end()) {
                onDraw(offset->second, number->second);
            }
        };
        renderer->addCommand(&command);
    }
}

// Both arguments count quads, not indices. They must describe the index buffer's present contents,
// which is why the command looks them up at execution time.
void TMXLayer::onDraw(int offset, int count)
{
    if (!_texture || !_vertexBuffer || !_indexBuffer) {
        return;
    }
    GL::bindTexture2D(_texture->getName());
    if (GLProgramState* state = getGLProgramState()) {
        state->apply(_modelViewTransform);
    }
    // The element buffer binding belongs to the bound vertex array object, so this has to precede
    // the buffer bindings below; otherwise they would alter another object's state.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(V3F_C4B_T2F, texCoords)));
    // The last argument is a byte offset into the bound index buffer: quad offset 4 becomes 4 * 6
    // * 4 = 96 bytes.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(offset) * 6 * sizeof(uint32_t)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(count * 4);
    }
}

// Converts a cell position to an array index, or returns -1 after asserting. Callers must check
// for the negative value, as the result is used directly to index _tiles. On a layer 10 wide,
// (2.7, 1.2) is cut to (2, 1) and gives 12.
int TMXLayer::checkedCellIndex(const Vec2& pos)
{
    // Written as a negated range test so that NaN coordinates are rejected as well.
    if (!(pos.x >= 0 && pos.x < _layerSize.width && pos.y >= 0 && pos.y < _layerSize.height)) {
        LYASSERT(false, "TMXLayer: invalid position");
        return -1;
    }
    if (!_tiles) {
        LYASSERT(false, "TMXLayer: the tiles map has been released");
        return -1;
    }
    if (usableCells() == 0) {
        LYASSERT(false, "TMXLayer: invalid position");
        return -1;
    }
    const size_t index =
        static_cast<size_t>(static_cast<int>(pos.x)) + static_cast<size_t>(static_cast<int>(pos.y)) * static_cast<size_t>(static_cast<int>(_layerSize.width));
    if (index >= usableCells()) {
        LYASSERT(false, "TMXLayer: invalid position");
        return -1;
    }
    return static_cast<int>(index);
}

// Expects an index already checked by checkedCellIndex and a GID with its flip bits included. Both
// flags are raised together, and only on a real change, so writing the same value costs no
// rebuild.
void TMXLayer::setFlaggedTile(int index, uint32_t value)
{
    if (_tiles[index] != value) {
        _tiles[index] = value;
        _quadsDirty = true;
        _dirty = true;
    }
}

// Returns the GID without its flip bits, which go to flags when that pointer is given. A result of
// 0 means an empty cell or an invalid position; flags is left unwritten in the latter case.
uint32_t TMXLayer::getTileGIDAt(const Vec2& pos, TMXTileFlags* flags)
{
    const int idx = checkedCellIndex(pos);
    if (idx < 0) {
        return 0;
    }
    uint32_t tile = _tiles[idx];
    // A zero entry may also mean the tile now lives as a sprite, in which case the container holds
    // its GID.
    if (tile == 0) {
        auto it = _spriteContainer.find(idx);
        if (it != _spriteContainer.end()) {
            tile = it->second.gid;
        }
    }
    if (flags) {
        *flags = static_cast<TMXTileFlags>(tile & kTMXFlipedAll);
    }
    return tile & kTMXFlippedMask;
}

// Moves the tile out of the batch into a Sprite child on the first request and returns that same
// sprite afterwards. The layer keeps its own reference, so the caller does not own the result.
Sprite* TMXLayer::getTileAt(const Vec2& pos)
{
    const int index = checkedCellIndex(pos);
    if (index < 0) {
        return nullptr;
    }
    const uint32_t gid = getTileGIDAt(pos);
    if (gid == 0 || !_tileSet || !_texture) {
        return nullptr;
    }
    auto it = _spriteContainer.find(index);
    if (it != _spriteContainer.end()) {
        return it->second.sprite;
    }
    Rect rect = _tileSet->getRectForGID(gid);
    rect = Rect(rect.origin.x / _contentScaleFactor, rect.origin.y / _contentScaleFactor,
                rect.size.width / _contentScaleFactor, rect.size.height / _contentScaleFactor);
    Sprite* tile = Sprite::createWithTexture(_texture, rect);
    if (!tile) {
        return nullptr;
    }
    tile->setAnchorPoint(Vec2::ZERO);
    tile->setPosition(getPositionAt(pos));
    tile->setPositionZ(static_cast<float>(getVertexZForPos(pos)));
    tile->setOpacity(getOpacity());
    // The tag is the container key that removeChild looks up, so it must stay equal to the cell
    // index for as long as the sprite belongs to the layer.
    tile->setTag(index);
    addChild(tile, index, index);
    // This reference is for the container and is separate from the one held as a child;
    // removeChild or releaseSprites gives it back.
    tile->retain();
    _spriteContainer[index] = SpriteEntry{tile, gid};
    // Zeroing the cell removes its quad at the next draw, so the tile is not drawn twice. The GID
    // stays available through the container entry made just before.
    setFlaggedTile(index, 0);
    return tile;
}

void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos)
{
    setTileGID(gid, pos, static_cast<TMXTileFlags>(0));
}

// Changes a cell wherever its tile lives: in the array for batched tiles, in the container and on
// the sprite otherwise. GID 0 removes the tile, and a non-zero GID below the tileset's first one
// is rejected.
void TMXLayer::setTileGID(uint32_t gid, const Vec2& pos, TMXTileFlags flags)
{
    const int index = checkedCellIndex(pos);
    if (index < 0) {
        return;
    }
    if (!_tileSet || (gid != 0 && gid < _tileSet->_firstGid)) {
        LYASSERT(false, "TMXLayer: invalid gid");
        return;
    }
    TMXTileFlags currentFlags = static_cast<TMXTileFlags>(0);
    const uint32_t currentGID = getTileGIDAt(pos, &currentFlags);
    // Nothing to do if both GID and flags match, which spares the sprite update and the reorder.
    if (currentGID == gid && currentFlags == flags) {
        return;
    }
    const uint32_t gidAndFlags = gid | static_cast<uint32_t>(flags);
    if (gid == 0) {
        removeTileAt(pos);
        return;
    }
    auto it = _spriteContainer.find(index);
    if (it != _spriteContainer.end()) {
        Sprite* sprite = it->second.sprite;
        Rect rect = _tileSet->getRectForGID(gid);
        rect = Rect(rect.origin.x / _contentScaleFactor, rect.origin.y / _contentScaleFactor,
                    rect.size.width / _contentScaleFactor, rect.size.height / _contentScaleFactor);
        sprite->setTextureRect(rect, false, rect.size);
        if (sprite->getParent() == this) {
            reorderChild(sprite, index);
        }
        if (flags) {
            setupTileSprite(sprite, pos, gidAndFlags);
        }
        // The array entry stays 0 on this path; writing the GID there would make the batch draw
        // the tile beneath its sprite.
        it->second.gid = gidAndFlags;
    } else {
        setFlaggedTile(index, gidAndFlags);
    }
}

// Clears both places a tile can live. Removing an already empty cell does nothing.
void TMXLayer::removeTileAt(const Vec2& pos)
{
    const int index = checkedCellIndex(pos);
    if (index < 0) {
        return;
    }
    if (getTileGIDAt(pos) == 0) {
        return;
    }
    setFlaggedTile(index, 0);
    auto it = _spriteContainer.find(index);
    if (it != _spriteContainer.end()) {
        Sprite* sprite = it->second.sprite;
        RefGuard hold(sprite);
        // This class's own removeChild also erases the container entry, so the iterator must not
        // be used after this call.
        removeChild(sprite, true);
    }
}

// Places a sprite on its cell and expresses the flip bits of the GID as rotation and mirroring.
// Position, anchor, flips and rotation are reset first so that repeated calls do not build on
// earlier settings.
void TMXLayer::setupTileSprite(Sprite* sprite, const Vec2& pos, uint32_t gid)
{
    if (!sprite) {
        return;
    }
    sprite->setPosition(getPositionAt(pos));
    sprite->setPositionZ(static_cast<float>(getVertexZForPos(pos)));
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setOpacity(getOpacity());
    sprite->setFlippedX(false);
    sprite->setFlippedY(false);
    sprite->setRotation(0.0f);
    if (gid & kTMXTileDiagonalFlag) {
        // Rotation happens about the anchor, so it moves to the centre, and the half sizes are
        // exchanged because a quarter turn swaps the sides. A 32 by 48 sprite is centred at base
        // plus (24, 16).
        sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
        const Size& size = sprite->getContentSize();
        const Vec2 base = getPositionAt(pos);
        sprite->setPosition(Vec2(base.x + size.height / 2, base.y + size.width / 2));
        // A diagonal flip with exactly one mirror is a pure quarter turn; with both mirrors or
        // none it stays a reflection, so an X flip is added to the turn.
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

// Also drops the container entry if the node is one of the tile sprites. The cell's array entry
// was zeroed when the sprite was made and is not restored, so removing the sprite removes the
// tile.
void TMXLayer::removeChild(Node* node, bool cleanup)
{
    if (!node) {
        return;
    }
    Sprite* dropped = nullptr;
    auto it = _spriteContainer.find(node->getTag());
    // The tag alone is not enough, because some other child may carry the same number; the pointer
    // must match too.
    if (it != _spriteContainer.end() && it->second.sprite == node) {
        dropped = it->second.sprite;
        _spriteContainer.erase(it);
    }
    // The entry is erased before the base class runs, so code reached during removal no longer
    // finds the sprite here. The guard keeps the node alive through the call, and the container's
    // reference is released last.
    RefGuard hold(node);
    Node::removeChild(node, cleanup);
    if (dropped) {
        dropped->release();
    }
}

// The base class detaches the children, then the container's references are released. The guard
// keeps the layer itself alive until both steps are done. Cells that had become sprites remain
// empty.
void TMXLayer::removeAllChildrenWithCleanup(bool cleanup)
{
    RefGuard keepSelf(this);
    Node::removeAllChildrenWithCleanup(cleanup);
    releaseSprites();
}

// The size printed is the map's tile size, not the number of cells in the layer.
std::string TMXLayer::getDescription() const
{
    char buf[96];
    std::snprintf(buf, sizeof(buf), "<FastTMXLayer | tag = %d, size = %d,%d>", _tag,
                  static_cast<int>(_mapTileSize.width), static_cast<int>(_mapTileSize.height));
    return buf;
}

} // namespace experimental
} // namespace lyra
