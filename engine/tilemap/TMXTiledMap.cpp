#include "tilemap/TMXTiledMap.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "tilemap/TMXLayer.h"
#include "tilemap/TMXMapInfo.h"
#include <algorithm>
#include <cstdio>

namespace lyra {

TMXTiledMap* TMXTiledMap::create(const std::string& tmxFile)
{
    auto* map = new (std::nothrow) TMXTiledMap();
    if (map && map->initWithTMXFile(tmxFile)) {
        map->autorelease();
        return map;
    }
    delete map;
    return nullptr;
}

TMXTiledMap* TMXTiledMap::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* map = new (std::nothrow) TMXTiledMap();
    if (map && map->initWithXML(tmxString, resourcePath)) {
        map->autorelease();
        return map;
    }
    delete map;
    return nullptr;
}

TMXTiledMap::TMXTiledMap() : _mapSize(Size::ZERO), _tileSize(Size::ZERO), _mapOrientation(0) {}

TMXTiledMap::~TMXTiledMap() = default;

bool TMXTiledMap::initWithTMXFile(const std::string& tmxFile)
{
    LYASSERT(!tmxFile.empty(), "TMXTiledMap: tmx file should not be empty");
    if (tmxFile.empty()) {
        return false;
    }
    setContentSize(Size::ZERO);
    auto* mapInfo = new (std::nothrow) TMXMapInfo();
    if (!mapInfo) {
        return false;
    }
    mapInfo->autorelease();
    // What the layers leave out once the pictures are known joins the line the map says.
    mapInfo->holdReadInPartLine();
    if (!mapInfo->initWithTMXFile(tmxFile) || !mapInfo->drawable()) {
        return false;
    }
    buildWithMapInfo(mapInfo);
    mapInfo->sayReadInPart();
    return true;
}

bool TMXTiledMap::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    setContentSize(Size::ZERO);
    auto* mapInfo = new (std::nothrow) TMXMapInfo();
    if (!mapInfo) {
        return false;
    }
    mapInfo->autorelease();
    mapInfo->holdReadInPartLine();
    if (!mapInfo->initWithXML(tmxString, resourcePath) || !mapInfo->drawable()) {
        return false;
    }
    buildWithMapInfo(mapInfo);
    mapInfo->sayReadInPart();
    return true;
}

TMXTilesetInfo* TMXTiledMap::tilesetForLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    const size_t cells = layerInfo->cellCount();
    if (!layerInfo->_tiles || cells == 0) {
        return nullptr;
    }
    // The last tileset (in file order) whose first id some cell reaches: one pass over the
    // cells for their highest id, then one over the tilesets, however many a map has.
    bool anyTile = false;
    uint32_t highest = 0;
    for (size_t i = 0; i < cells; ++i) {
        const uint32_t gid = layerInfo->_tiles[i];
        if (gid != 0) {
            anyTile = true;
            highest = std::max(highest, gid & kTMXFlippedMask);
        }
    }
    const Vector<TMXTilesetInfo*>& tilesets = mapInfo->getTilesets();
    if (!anyTile) {
        // A layer left empty in the file is one a game fills as it plays (setTileGID): it draws
        // from the map's first tileset, whose first id is the lowest any tile can name.
        return tilesets.empty() ? nullptr : tilesets.front();
    }
    for (auto it = tilesets.rbegin(); it != tilesets.rend(); ++it) {
        TMXTilesetInfo* tileset = *it;
        if (tileset && highest >= tileset->_firstGid) {
            return tileset;
        }
    }
    return nullptr;
}

TMXLayer* TMXTiledMap::parseLayer(TMXLayerInfo* layerInfo, TMXMapInfo* mapInfo)
{
    // A layer whose cells the reader could not read has no tiles (the map info said why).
    TMXTilesetInfo* tileset = tilesetForLayer(layerInfo, mapInfo);
    if (!tileset) {
        return nullptr;
    }
    // A cell naming a tile the picture does not hold would be cut from outside it.
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    if (Texture2D* picture = cache ? cache->addImage(tileset->_sourceImage) : nullptr) {
        mapInfo->leaveOutTilesBeyond(layerInfo, tileset, picture->getContentSizeInPixels());
    }
    TMXLayer* layer = TMXLayer::create(tileset, layerInfo, mapInfo);
    if (!layer) {
        return nullptr;
    }
    layer->setupTiles();
    return layer;
}

void TMXTiledMap::buildWithMapInfo(TMXMapInfo* mapInfo)
{
    _mapSize = mapInfo->getMapSize();
    _tileSize = mapInfo->getTileSize();
    _mapOrientation = mapInfo->getOrientation();
    _objectGroups = mapInfo->getObjectGroups();
    _properties = mapInfo->getProperties();
    _tileProperties = mapInfo->getTileProperties();

    int idx = 0;
    for (TMXLayerInfo* layerInfo : mapInfo->getLayers()) {
        if (!layerInfo || !layerInfo->_visible) {
            continue;
        }
        TMXLayer* child = parseLayer(layerInfo, mapInfo);
        if (!child) {
            continue;
        }
        addChild(child, idx, idx);
        const Size& childSize = child->getContentSize();
        const Size& currentSize = getContentSize();
        setContentSize(Size(std::max(currentSize.width, childSize.width), std::max(currentSize.height, childSize.height)));
        ++idx;
    }
}

TMXLayer* TMXTiledMap::getLayer(const std::string& layerName) const
{
    LYASSERT(!layerName.empty(), "Invalid layer name!");
    if (layerName.empty()) {
        return nullptr;
    }
    for (Node* child : _children) {
        auto* layer = dynamic_cast<TMXLayer*>(child);
        if (layer && layer->getLayerName() == layerName) {
            return layer;
        }
    }
    return nullptr;
}

TMXObjectGroup* TMXTiledMap::getObjectGroup(const std::string& groupName) const
{
    LYASSERT(!groupName.empty(), "Invalid group name!");
    if (groupName.empty()) {
        return nullptr;
    }
    for (TMXObjectGroup* group : _objectGroups) {
        if (group && group->getGroupName() == groupName) {
            return group;
        }
    }
    return nullptr;
}

Value TMXTiledMap::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

Value TMXTiledMap::getPropertiesForGID(int GID) const
{
    auto it = _tileProperties.find(GID);
    return it != _tileProperties.end() ? it->second : Value();
}

std::string TMXTiledMap::getDescription() const
{
    char buf[100];
    std::snprintf(buf, sizeof(buf), "<TMXTiledMap | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
    return buf;
}

} // namespace lyra
