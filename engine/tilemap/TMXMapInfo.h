// Reads a TMX document (the tile-map editor's XML) into layer, tileset and object-group
// records. It is the XML parser's delegate: the parser calls it element by element and the
// reader keeps its place in the document in a few fields. External tilesets are read by the
// same delegate, nested inside the map's parse.
//
// The document is untrusted: elements outside the record they belong to are ignored, a
// layer keeps tiles only when its data gives exactly width x height ids, and an external
// tileset never reads another one.
#pragma once

#include "base/Ref.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "math/Geometry.h"
#include "platform/SAXParser.h"
#include "tilemap/TMXLayerInfo.h"
#include "tilemap/TMXObjectGroup.h"
#include "tilemap/TMXTilesetInfo.h"
#include <map>
#include <string>
#include <vector>

namespace lyra {

enum
{
    TMXLayerAttribNone = 1 << 0,
    TMXLayerAttribBase64 = 1 << 1,
    TMXLayerAttribGzip = 1 << 2,
    TMXLayerAttribZlib = 1 << 3,
    // Comma-separated ids, as the editor also saves them.
    TMXLayerAttribCSV = 1 << 4,
};

enum
{
    TMXPropertyNone,
    TMXPropertyMap,
    TMXPropertyLayer,
    TMXPropertyObjectGroup,
    TMXPropertyObject,
    TMXPropertyTile
};

enum
{
    TMXOrientationOrtho = 0,
    TMXOrientationHex = 1,
    TMXOrientationIso = 2,
};

class TMXMapInfo : public Ref, public SAXDelegator
{
public:
    // Null when the file cannot be read or is no TMX map.
    static TMXMapInfo* create(const std::string& tmxFile);
    static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXMapInfo();
    ~TMXMapInfo() override;

    // False when the document cannot be read or holds no "map" element.
    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    // The parser's result for the file (found through the search paths) or the string.
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);

    ValueMapIntKey& getTileProperties() { return _tileProperties; }
    void setTileProperties(const ValueMapIntKey& tileProperties) { _tileProperties = tileProperties; }

    int getOrientation() const { return _orientation; }
    void setOrientation(int orientation) { _orientation = orientation; }
    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& mapSize) { _mapSize = mapSize; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& tileSize) { _tileSize = tileSize; }
    const Vector<TMXLayerInfo*>& getLayers() const { return _layers; }
    Vector<TMXLayerInfo*>& getLayers() { return _layers; }
    void setLayers(const Vector<TMXLayerInfo*>& layers) { _layers = layers; }
    const Vector<TMXTilesetInfo*>& getTilesets() const { return _tilesets; }
    Vector<TMXTilesetInfo*>& getTilesets() { return _tilesets; }
    void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { _tilesets = tilesets; }
    const Vector<TMXObjectGroup*>& getObjectGroups() const { return _objectGroups; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    int getParentElement() const { return _parentElement; }
    void setParentElement(int element) { _parentElement = element; }
    int getParentGID() const { return _parentGID; }
    void setParentGID(int gid) { _parentGID = gid; }
    int getLayerAttribs() const { return _layerAttribs; }
    void setLayerAttribs(int attribs) { _layerAttribs = attribs; }
    bool isStoringCharacters() const { return _storingCharacters; }
    void setStoringCharacters(bool storing) { _storingCharacters = storing; }
    const ValueMap& getProperties() const { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    const std::string& getCurrentString() const { return _currentString; }
    void setCurrentString(const std::string& currentString) { _currentString = currentString; }
    const std::string& getTMXFileName() const { return _TMXFileName; }
    void setTMXFileName(const std::string& fileName) { _TMXFileName = fileName; }
    const std::string& getResources() const { return _resources; }

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* ch, int len) override;

protected:
    void internalInit(const std::string& tmxFileName, const std::string& resourcePath);
    // The directory of the map file, or the resources path, before a name the document gives.
    std::string pathBeside(const std::string& name, bool slashAfterEmptyResources) const;
    void finishData();
    // An infinite map's layer data comes in chunks placed on the map: each is read into the
    // layer's cells it covers; a tile it places outside the layer is counted, not read.
    void startChunk(const ValueMap& attributes);
    void finishChunk();
    void placeChunkTile(size_t index, uint32_t gid);
    // The open data element's text, decoded as its encoding says, into exactly count ids.
    bool decodeIds(const std::string& text, size_t count, std::vector<uint32_t>& ids) const;
    // "layer \"<name>\"" of the open layer, for those lines.
    std::string layerNamed() const;
public:
    // The map's name as the caller gave it (or what stands for a map given as text), for the
    // lines that say what of it was not read.
    const std::string& getGivenName() const { return _givenName; }
    // For a map node, which leaves out more once it has the tilesets' pictures: the line that
    // says the map is read in part waits for sayReadInPart rather than being said by the init,
    // so that one line says all of it.
    void holdReadInPartLine() { _holdReadInPartLine = true; }
    void sayReadInPart() const;
    // Adds to what the reader leaves unread, for the line that says the map is read in part.
    void noteUnread(const std::string& what);
    // For a map node: false, after a line naming the file, for a map none of whose tiles can
    // be drawn or placed (no tileset, a tile size that is not positive).
    bool drawable() const;
    // For a map node, once the tileset's picture is known: empties the layer's cells that name
    // a tile past the last one the picture holds, and notes them for the read-in-part line.
    void leaveOutTilesBeyond(TMXLayerInfo* layer, const TMXTilesetInfo* tileset, const Size& imageSize);
protected:
    // False (after a line naming the file and what was wrong) for a document that does not
    // parse or holds no map; otherwise true, after one line saying what the reader left out
    // (a layer it could not read, what tilesets' tiles hold that it does not read), if anything.
    bool acceptRead() const;
    // Counts a tileset tile (the open one) holding something of a kind the reader does not read.
    void noteTileUnread(const std::string& kind);

    int _orientation;
    Size _mapSize;
    Size _tileSize;
    Vector<TMXLayerInfo*> _layers;
    Vector<TMXTilesetInfo*> _tilesets;
    Vector<TMXObjectGroup*> _objectGroups;
    int _parentElement;
    int _parentGID;
    // Every layer's encoding and compression gathered, as the map's flags answer them.
    int _layerAttribs;
    // The open "data" element's own encoding and compression, which its cells are read by: a
    // map's layers may each be written another way.
    int _dataAttribs = 0;
    bool _storingCharacters;
    ValueMap _properties;
    int _xmlTileIndex;
    std::string _TMXFileName;
    std::string _resources;
    std::string _currentString;
    ValueMapIntKey _tileProperties;
    int _currentFirstGID;
    bool _recordFirstGID;
    // Set by the open "data" element when its compression is not one the reader knows:
    // its bytes are not tiles.
    bool _unknownCompression;
    // Set by the open "data" element when its encoding is not one the reader knows.
    bool _unreadEncoding = false;
    // How many external tileset files are being read; one never names another.
    int _externalDepth;
    bool _sawMap;
    // The open chunk's place (cells) and whether one is open, whether the open data element
    // held chunks, and the tiles they placed outside the layer.
    int _chunkX = 0;
    int _chunkY = 0;
    int _chunkWidth = 0;
    int _chunkHeight = 0;
    bool _inChunk = false;
    bool _sawChunks = false;
    size_t _tilesOutside = 0;
    // What the document holds that the reader does not read or could not read.
    std::string _unread;
    // The map's name as the caller gave it, for the lines about it; and what the XML parser
    // found wrong with the document.
    std::string _givenName;
    std::string _parseError;
    // Whether a tileset's tile element is open, and how deep inside the element of it that the
    // reader skips (its animation, own image or collision shapes, whose objects and
    // properties are not the map's) the parser is.
    bool _inTilesetTile = false;
    int _skippedTileDepth = 0;
    // What the tilesets' tiles hold that the reader does not read, by kind: how many tiles, and
    // the first one's gid.
    struct TileUnread
    {
        size_t tiles = 0;
        int firstGid = 0;
    };
    std::map<std::string, TileUnread> _tileUnread;
    bool _holdReadInPartLine = false;
};

} // namespace lyra
