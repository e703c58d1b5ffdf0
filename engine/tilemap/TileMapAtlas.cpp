/*
 * Builds an atlas node from a layout picture in which each pixel with a non-zero red byte becomes
 * one quad. Setup has a fixed order: load the picture, count its filled cells, set up the atlas
 * with that count, then write the quads and record which quad belongs to which cell. A later edit
 * changes the pixel and uses that record to rewrite its quad. Both paths end in updateAtlasValueAt
 * and both read the decoded picture, so neither does anything once releaseMap has run.
 */
#include "tilemap/TileMapAtlas.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "platform/FileUtils.h"
#include "renderer/TGALoader.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include <string>

namespace lyra {

namespace tile_map_atlas_detail {

// The comma keeps cells apart: without it, (1, 23) and (12, 3) would share the key 123.
std::string cellKey(int x, int y)
{
    return std::to_string(x) + "," + std::to_string(y);
}

// A null picture gives 0, so loadTGAfile can call this before it has tested the pointer.
int bytesPerPixel(const sImageTGA* info)
{
    return info ? info->pixelDepth / 8 : 0;
}

} // namespace tile_map_atlas_detail

TileMapAtlas* TileMapAtlas::create(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    auto* node = new (std::nothrow) TileMapAtlas();
    if (node && node->initWithTileFile(tile, mapFile, tileWidth, tileHeight)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

TileMapAtlas::TileMapAtlas() : _itemsToRender(0), _TGAInfo(nullptr) {}

TileMapAtlas::~TileMapAtlas()
{
    releaseMap();
}

void TileMapAtlas::releaseMap()
{
    if (_TGAInfo) {
        tgaDestroy(_TGAInfo);
        _TGAInfo = nullptr;
    }
}

void TileMapAtlas::loadTGAfile(const std::string& file)
{
    FileUtils* utils = FileUtils::getInstance();
    const std::string fullPath = utils ? utils->fullPathForFilename(file) : file;
    _TGAInfo = tgaLoad(fullPath.c_str());
    const int bpp = tile_map_atlas_detail::bytesPerPixel(_TGAInfo);
    // A non-null result is not enough, as the status may still report an error. On failure
    // releaseMap leaves _TGAInfo null, which is how initWithTileFile learns of it.
    if (!_TGAInfo || _TGAInfo->status != TGA_OK || !_TGAInfo->imageData || _TGAInfo->width <= 0 ||
        _TGAInfo->height <= 0 || (bpp != 3 && bpp != 4)) {
        LYASSERT(false, "TileMapAtlasLoadTGA : TileMapAtlas cannot load TGA file");
        releaseMap();
    }
}

bool TileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int tileWidth, int tileHeight)
{
    // Frees the picture of an earlier init, since loadTGAfile overwrites the pointer.
    releaseMap();
    loadTGAfile(mapFile);
    if (!_TGAInfo) {
        return false;
    }
    // The count must be known before the base init, which takes it as an argument.
    calculateItemsToRender();
    if (!AtlasNode::initWithTileFile(tile, tileWidth, tileHeight, _itemsToRender)) {
        releaseMap();
        return false;
    }
    updateAtlasValues();
    setContentSize(Size(static_cast<float>(_TGAInfo->width * _itemWidth),
                        static_cast<float>(_TGAInfo->height * _itemHeight)));
    return true;
}

void TileMapAtlas::calculateItemsToRender()
{
    LYASSERT(_TGAInfo != nullptr, "tgaInfo must be non-nil");
    _itemsToRender = 0;
    if (!_TGAInfo) {
        return;
    }
    const int bpp = tile_map_atlas_detail::bytesPerPixel(_TGAInfo);
    for (int x = 0; x < _TGAInfo->width; ++x) {
        for (int y = 0; y < _TGAInfo->height; ++y) {
            // Pixels lie row by row: at width 10 and 3 bytes a pixel, cell (2, 1) starts at byte
            // (2 + 1 * 10) * 3 = 36.
            if (_TGAInfo->imageData[(x + y * _TGAInfo->width) * bpp] != 0) {
                ++_itemsToRender;
            }
        }
    }
}

unsigned char* TileMapAtlas::pixelAt(const Vec2& position) const
{
    LYASSERT(_TGAInfo != nullptr, "tgaInfo must not be nil");
    if (!_TGAInfo) {
        return nullptr;
    }
    // The negated range check also rejects NaN, for which every comparison is false. It comes
    // before the cast, which would turn -0.5 into a valid-looking 0.
    if (!(position.x >= 0 && position.x < _TGAInfo->width)) {
        LYASSERT(false, "Invalid position.x");
        return nullptr;
    }
    if (!(position.y >= 0 && position.y < _TGAInfo->height)) {
        LYASSERT(false, "Invalid position.y");
        return nullptr;
    }
    const int x = static_cast<int>(position.x);
    const int y = static_cast<int>(position.y);
    return _TGAInfo->imageData + (x + y * _TGAInfo->width) * tile_map_atlas_detail::bytesPerPixel(_TGAInfo);
}

Color3B TileMapAtlas::getTileAt(const Vec2& position) const
{
    const unsigned char* pixel = pixelAt(position);
    return pixel ? Color3B(pixel[0], pixel[1], pixel[2]) : Color3B(0, 0, 0);
}

void TileMapAtlas::setTile(const Color3B& tile, const Vec2& position)
{
    unsigned char* pixel = pixelAt(position);
    if (!pixel) {
        return;
    }
    // Red 0 means an empty cell, so storing it would leave a quad drawn for a cell that reads as
    // empty.
    if (tile.r == 0) {
        LYASSERT(false, "R component must be non 0");
        return;
    }
    // Quads are handed out only to cells filled at load, so an empty cell has none to rewrite.
    if (pixel[0] == 0) {
        return;
    }
    pixel[0] = tile.r;
    pixel[1] = tile.g;
    pixel[2] = tile.b;
    const std::string key = tile_map_atlas_detail::cellKey(static_cast<int>(position.x), static_cast<int>(position.y));
    auto it = _posToAtlasIndex.find(key);
    const int index = it != _posToAtlasIndex.end() ? it->second.asInt() : 0;
    updateAtlasValueAt(position, tile, index);
}

void TileMapAtlas::updateAtlasValueAt(const Vec2& pos, const Color3B& value, int index)
{
    if (!_textureAtlas || index < 0 || index >= _textureAtlas->getCapacity()) {
        LYASSERT(false, "updateAtlasValueAt: Invalid index");
        return;
    }
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    if (!quads) {
        return;
    }
    V3F_C4B_T2F_Quad* quad = &quads[index];

    const int x = static_cast<int>(pos.x);
    const int y = static_cast<int>(pos.y);
    const int itemsPerRow = _itemsPerRow > 0 ? _itemsPerRow : 1;
    // Here row is the place across the sheet and col the place down it: with 8 tiles per row,
    // value 10 gives row 2 and col 1.
    const int row = value.r % itemsPerRow;
    const int col = value.r / itemsPerRow;

    Texture2D* texture = _textureAtlas->getTexture();
    const float textureWide = texture ? static_cast<float>(texture->getPixelsWide()) : 1.0f;
    const float textureHigh = texture ? static_cast<float>(texture->getPixelsHigh()) : 1.0f;
    const float factor = _ignoreContentScaleFactor ? 1.0f : Director::getInstance()->getContentScaleFactor();
    // The texture is measured in pixels, so the tile size is converted first: a 32-unit tile at
    // factor 2 covers 64 pixels, a quarter of a 256-pixel texture.
    const float itemWidthInPixels = static_cast<float>(_itemWidth) * factor;
    const float itemHeightInPixels = static_cast<float>(_itemHeight) * factor;

    const float left = (row * itemWidthInPixels) / textureWide;
    const float right = left + itemWidthInPixels / textureWide;
    const float top = (col * itemHeightInPixels) / textureHigh;
    const float bottom = top + itemHeightInPixels / textureHigh;

    quad->tl.texCoords = Tex2F(left, top);
    quad->tr.texCoords = Tex2F(right, top);
    quad->bl.texCoords = Tex2F(left, bottom);
    quad->br.texCoords = Tex2F(right, bottom);

    const float iw = static_cast<float>(_itemWidth);
    const float ih = static_cast<float>(_itemHeight);
    quad->bl.vertices = Vec3(x * iw, y * ih, 0);
    quad->br.vertices = Vec3(x * iw + iw, y * ih, 0);
    quad->tl.vertices = Vec3(x * iw, y * ih + ih, 0);
    quad->tr.vertices = Vec3(x * iw + iw, y * ih + ih, 0);

    const Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    quad->tr.colors = color;
    quad->tl.colors = color;
    quad->br.colors = color;
    quad->bl.colors = color;

    _textureAtlas->setDirty(true);
    const ssize_t totalQuads = _textureAtlas->getTotalQuads();
    // The total grows just far enough to include the index: index 4 with 3 quads adds 2, while
    // rewriting an existing quad adds none.
    if (index + 1 > totalQuads) {
        _textureAtlas->increaseTotalQuadsWith(index + 1 - totalQuads);
    }
}

void TileMapAtlas::updateAtlasValues()
{
    LYASSERT(_TGAInfo != nullptr, "tgaInfo must be non-nil");
    if (!_TGAInfo) {
        return;
    }
    const int bpp = tile_map_atlas_detail::bytesPerPixel(_TGAInfo);
    int total = 0;
    // Quads are numbered along y within each column, then column by column. The test against
    // _itemsToRender keeps the index within the count given to the atlas.
    for (int x = 0; x < _TGAInfo->width; ++x) {
        for (int y = 0; y < _TGAInfo->height; ++y) {
            if (total >= _itemsToRender) {
                return;
            }
            const unsigned char* pixel = _TGAInfo->imageData + (x + y * _TGAInfo->width) * bpp;
            if (pixel[0] != 0) {
                updateAtlasValueAt(Vec2(static_cast<float>(x), static_cast<float>(y)),
                                   Color3B(pixel[0], pixel[1], pixel[2]), total);
                _posToAtlasIndex[tile_map_atlas_detail::cellKey(x, y)] = Value(total);
                ++total;
            }
        }
    }
}

} // namespace lyra
