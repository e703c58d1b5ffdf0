/*
 * Reads a TMX map, from a file or a string, into lists of layers, tilesets, object groups and
 * properties. The XML parser calls startElement, textHandler and endElement in document order, and
 * the members carry the state between those calls: the element a property belongs to, the text
 * gathered for a data or chunk element, and the record last added. Tile ids arrive as elements,
 * CSV or base64, in one piece or in chunks. What cannot be read is mostly gathered as notes for
 * one report after the parse, so a map with a broken layer still loads. internalInit must run
 * before a parse.
 */
#include "tilemap/TMXMapInfo.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/Log.h"
#include "base/ZipUtils.h"
#include "base/base64.h"
#include "platform/FileUtils.h"
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace lyra {

namespace tmx_map_info_detail {

// A missing attribute gives the shared null value, which lets callers tell it from an empty one
// with isNull. The reference otherwise points into the given map and must not outlive it.
const Value& attribute(const ValueMap& attributes, const char* name)
{
    auto it = attributes.find(name);
    return it != attributes.end() ? it->second : Value::Null;
}

// Ids with flag bits exceed the signed range; read them as the unsigned 32-bit words they are.
uint32_t readGid(const Value& value)
{
    // Text that does not start with a number gives 0, the empty cell. The cast keeps the low 32
    // bits: "2147483649" becomes 0x80000001, with its top bit intact.
    const std::string text = value.asString();
    return static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10));
}

float contentScaleFactor()
{
    // Callers divide by the result, so a missing director or a factor that is not above zero
    // counts as 1.
    Director* director = Director::peekInstance();
    const float factor = director ? director->getContentScaleFactor() : 1.0f;
    return factor > 0 ? factor : 1.0f;
}

// Splits a list such as "10,20 30,40" at its spaces into maps of whole x and y, each moved by the
// offset: with (5, 0) that gives 15, 20 and 35, 40. A coordinate that is not written is left
// unset, so "7" makes a point with x alone.
ValueVector readPoints(const std::string& text, const Vec2& offset)
{
    ValueVector points;
    points.reserve(10);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string point = text.substr(start, end - start);
        start = end + 1;
        // Two spaces in a row, or one at the front, make an empty piece, which is no point.
        if (point.empty()) {
            continue;
        }
        ValueMap map;
        const size_t comma = point.find(',');
        // Without a comma the search result is npos, and substr then takes the whole piece as x.
        const std::string x = point.substr(0, comma);
        if (!x.empty()) {
            map["x"] = Value(static_cast<int>(std::atoi(x.c_str()) + offset.x));
        }
        if (comma != std::string::npos) {
            const std::string y = point.substr(comma + 1);
            if (!y.empty()) {
                map["y"] = Value(static_cast<int>(std::atoi(y.c_str()) + offset.y));
            }
        }
        points.push_back(Value(map));
    }
    return points;
}

// The first characters of a cell that is not a number, for the line that says so.
std::string cellText(const char* p)
{
    size_t n = 0;
    // The end of the text is tested first, so the scan stops there; 16 characters are enough to
    // recognise the cell and keep the report short.
    while (p[n] != '\0' && p[n] != ',' && p[n] != '\n' && p[n] != '\r' && n < 16) {
        ++n;
    }
    return std::string(p, n);
}

// Reads "1,2,3" (line breaks and spaces anywhere) into exactly `count` ids. Empty when it did;
// otherwise what was wrong: a cell that is not a number, or another number of ids than cells.
std::string readCsv(const std::string& text, uint32_t* tiles, size_t count)
{
    size_t n = 0;
    const char* p = text.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') {
            ++p;
        }
        if (*p == '\0') {
            break;
        }
        // The first character is tested before strtoull sees it, because strtoull would accept a
        // sign and turn "-1" into a huge id. An empty cell is refused here as well: in "1,,3" the
        // second cell starts with a comma.
        if (*p < '0' || *p > '9') {
            return "its CSV cell " + std::to_string(n + 1) + " is \"" + cellText(p) + "\", not a tile id";
        }
        char* end = nullptr;
        const unsigned long long value = std::strtoull(p, &end, 10);
        // Ids past the count are counted but not stored, so the array is not overrun and the
        // message at the end can still give the number found.
        if (n < count) {
            tiles[n] = static_cast<uint32_t>(value);
        }
        ++n;
        p = end;
        while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') {
            ++p;
        }
        // After a number only a comma or the end may follow, so "1 2" is refused. A comma at the
        // very end is accepted: the next round meets the end of the text and stops.
        if (*p == ',') {
            ++p;
        } else if (*p != '\0') {
            return "its CSV cell " + std::to_string(n) + " is \"" + cellText(p) + "\", not a tile id";
        }
    }
    if (n != count) {
        return "its CSV text holds " + std::to_string(n) + " tile ids for its " + std::to_string(count) + " cells";
    }
    return std::string();
}

} // namespace tmx_map_info_detail

TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile)
{
    // The nothrow form of new gives null when memory runs out, and deleting null does nothing, so
    // both ways to fail share the last two lines. On success the map is autoreleased, and a caller
    // that keeps it has to retain it.
    auto* info = new (std::nothrow) TMXMapInfo();
    if (info && info->initWithTMXFile(tmxFile)) {
        info->autorelease();
        return info;
    }
    delete info;
    return nullptr;
}

// Works as create does, for a map held as text. With no file name to start from, pathBeside joins
// the sources of images and external tilesets to resourcePath.
TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* info = new (std::nothrow) TMXMapInfo();
    if (info && info->initWithXML(tmxString, resourcePath)) {
        info->autorelease();
        return info;
    }
    delete info;
    return nullptr;
}

// _recordFirstGID starts true, so a tileset written inside the map takes its own firstgid until a
// reference to an external one turns the flag off. Several other parse flags, such as
// _inTilesetTile, get their first value in internalInit.
TMXMapInfo::TMXMapInfo()
    : _orientation(TMXOrientationOrtho)
    , _mapSize(Size::ZERO)
    , _tileSize(Size::ZERO)
    , _parentElement(0)
    , _parentGID(0)
    , _layerAttribs(0)
    , _storingCharacters(false)
    , _xmlTileIndex(0)
    , _currentFirstGID(-1)
    , _recordFirstGID(true)
    , _unknownCompression(false)
    , _externalDepth(0)
    , _sawMap(false)
{
}

TMXMapInfo::~TMXMapInfo() = default;

// Sets the parse state back, so that a skip depth or text left by one document cannot swallow the
// start of the next. The lists of layers, tilesets and groups are not emptied: a second init on
// the same object would add to them.
void TMXMapInfo::internalInit(const std::string& tmxFileName, const std::string& resourcePath)
{
    if (!tmxFileName.empty()) {
        FileUtils* utils = FileUtils::getInstance();
        _TMXFileName = utils ? utils->fullPathForFilename(tmxFileName) : tmxFileName;
    }
    if (!resourcePath.empty()) {
        _resources = resourcePath;
    }
    _objectGroups.reserve(4);
    _currentString.clear();
    _storingCharacters = false;
    _layerAttribs = TMXLayerAttribNone;
    _parentElement = TMXPropertyNone;
    _currentFirstGID = -1;
    _sawMap = false;
    _inTilesetTile = false;
    _skippedTileDepth = 0;
    _tileUnread.clear();
    _unread.clear();
    _parseError.clear();
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile)
{
    internalInit(tmxFile, "");
    // Reports name the map as the caller wrote it, not by its resolved path.
    _givenName = tmxFile;
    // A true result means only that the parser ran. Whether the document was well formed and held
    // a map is for acceptRead to decide.
    if (parseXMLFile(_TMXFileName)) {
        return acceptRead();
    }
    // A map that is not there answers nil as a broken one does: say which it was.
    if (FileUtils* utils = FileUtils::getInstance()) {
        if (!utils->noteIfMissing(tmxFile)) {
            FileUtils::noteFileNotRead(tmxFile, "it cannot be read");
        }
    }
    return false;
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    internalInit("", resourcePath);
    _givenName = "(a map given as text, resources in \"" + resourcePath + "\")";
    if (tmxString.empty()) {
        FileUtils::noteFileNotRead(_givenName, "the text is empty");
        return false;
    }
    // The order matters: acceptRead judges by the error text and the _sawMap flag that the parse
    // leaves behind.
    return parseXMLString(tmxString) && acceptRead();
}

// Names the layer last added, which is the one whose data is being read when a note is written.
// With no layer the quotes stay empty.
std::string TMXMapInfo::layerNamed() const
{
    return "layer \"" + (_layers.empty() ? std::string() : _layers.back()->_name) + "\"";
}

void TMXMapInfo::noteUnread(const std::string& what)
{
    _unread += (_unread.empty() ? "" : "; ") + what;
}

// Counts the tiles of each kind and keeps the gid of the first, so that three animated tiles from
// gid 5 on make one phrase, "the animation of 3 tiles, the first gid 5", and not three notes.
// _parentGID must already be that of the tile being read.
void TMXMapInfo::noteTileUnread(const std::string& kind)
{
    TileUnread& unread = _tileUnread[kind];
    if (unread.tiles++ == 0) {
        unread.firstGid = _parentGID;
    }
}

bool TMXMapInfo::acceptRead() const
{
    // A document that does not parse leaves _sawMap false as well. Testing the error first makes
    // the report give the cause and not "no map element".
    if (!_parseError.empty()) {
        // The XML parser keeps nothing of a document it cannot parse whole.
        FileUtils::noteFileNotRead(_givenName, _parseError);
        return false;
    }
    if (!_sawMap) {
        FileUtils::noteFileNotRead(_givenName, "it holds no map element");
        return false;
    }
    // When the flag is set the line is not written here. Notes added after the parse, as by
    // leaveOutTilesBeyond, can then join it before sayReadInPart is called.
    if (!_holdReadInPartLine) {
        sayReadInPart();
    }
    return true;
}

void TMXMapInfo::sayReadInPart() const
{
    // Works on a copy, so the gathered notes stay as they are and a second call does not add the
    // tile kinds twice.
    std::string unread = _unread;
    if (!_tileUnread.empty()) {
        // The tiles themselves are read; a game that counts on the rest would find it missing
        // with no word.
        std::string kinds;
        for (const auto& [kind, tiles] : _tileUnread) {
            kinds += (kinds.empty() ? "" : "; ") + kind + " of " + std::to_string(tiles.tiles) +
                     (tiles.tiles == 1 ? " tile, gid " : " tiles, the first gid ") + std::to_string(tiles.firstGid);
        }
        unread += (unread.empty() ? "" : "; ") + std::string("what its tilesets' tiles hold that the reader does not read: ") + kinds;
    }
    // A map made without part of what it holds reads as empty in places: say what is missing.
    if (!unread.empty()) {
        FileUtils::noteFileReadInPart(_givenName, unread);
    }
}

// Tests what drawing needs beyond a document that parses: a tileset, and tile sizes above zero. It
// stops at the first condition that is not met and reports that one alone.
bool TMXMapInfo::drawable() const
{
    auto size = [](const Size& s) {
        return std::to_string(static_cast<long long>(s.width)) + " x " + std::to_string(static_cast<long long>(s.height));
    };
    if (_tilesets.empty()) {
        FileUtils::noteFileNotRead(_givenName, "it holds no tileset: its layers have no tiles to draw");
        return false;
    }
    if (!(_tileSize.width > 0) || !(_tileSize.height > 0)) {
        FileUtils::noteFileNotRead(_givenName, "its tile size is " + size(_tileSize) + ": no tile has a place");
        return false;
    }
    // One tileset without a usable tile size refuses the whole map, even when no cell names its
    // tiles.
    for (const TMXTilesetInfo* tileset : _tilesets) {
        if (!(tileset->_tileSize.width > 0) || !(tileset->_tileSize.height > 0)) {
            FileUtils::noteFileNotRead(_givenName, "tileset \"" + tileset->_name + "\" has tiles of " +
                                                       size(tileset->_tileSize) + " pixels: none can be cut");
            return false;
        }
    }
    return true;
}

// Empties the layer's cells whose id lies past the last tile the tileset's picture can hold, and
// adds one note for all of them. The caller picks the tileset that belongs to the layer; ids below
// its first gid are not looked at.
void TMXMapInfo::leaveOutTilesBeyond(TMXLayerInfo* layer, const TMXTilesetInfo* tileset, const Size& imageSize)
{
    if (!layer || !layer->_tiles || !tileset) {
        return;
    }
    // As many tiles as fit whole, margin from the edges and spacing apart (as they are cut).
    auto fit = [&](float image, float tile) -> uint64_t {
        // N tiles have only N - 1 spacings between them, so one spacing is added to the room
        // before it is divided by a tile and its spacing. An image 100 wide with margin 1, spacing
        // 2 and tiles of 32 has room 100 - 2 + 2 = 100 and step 34, which gives 2 tiles.
        const double room = static_cast<double>(image) - 2.0 * tileset->_margin + tileset->_spacing;
        const double step = static_cast<double>(tile) + tileset->_spacing;
        // A tile size and spacing that add up to zero or less would divide by zero or go
        // backwards, so they fit no tiles.
        return step > 0 && room >= step ? static_cast<uint64_t>(room / step) : 0;
    };
    const uint64_t tiles = fit(imageSize.width, tileset->_tileSize.width) * fit(imageSize.height, tileset->_tileSize.height);
    // This is one past the last valid gid: with first gid 1 and 4 tiles it is 5, so gid 4 stays
    // and gid 5 is emptied. The sum is made in 64 bits and does not wrap at the 32-bit end.
    const uint64_t last = static_cast<uint64_t>(tileset->_firstGid) + tiles;
    const size_t cells = layer->cellCount();
    size_t beyond = 0;
    uint32_t first = 0;
    for (size_t i = 0; i < cells; ++i) {
        // The flip bits are masked off before the comparison, or a flipped tile would look like a
        // huge gid and be emptied.
        const uint32_t gid = layer->_tiles[i] & kTMXFlippedMask;
        if (gid != 0 && gid >= last) {
            first = beyond == 0 ? gid : first;
            ++beyond;
            layer->_tiles[i] = 0;
        }
    }
    if (beyond > 0) {
        noteUnread("layer \"" + layer->_name + "\": " + std::to_string(beyond) + (beyond == 1 ? " cell names" : " cells name") +
                   " a tile beyond the " + std::to_string(tiles) + " of tileset \"" + tileset->_name + "\" (the first gid " +
                   std::to_string(first) + "); " + (beyond == 1 ? "it is" : "they are") + " left empty");
    }
}

// Runs for the map and, nested inside that parse, for each external tileset. Both use this object
// as the delegate, so a tileset file's elements arrive in the same startElement and share its
// state. _externalDepth tells the two apart: a parse error in the map itself refuses the map,
// while one in a tileset file becomes a note.
bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename)
{
    SAXParser parser;
    if (!parser.init("UTF-8")) {
        return false;
    }
    parser.setDelegator(this);
    FileUtils* utils = FileUtils::getInstance();
    const bool read = parser.parse(utils ? utils->fullPathForFilename(xmlFilename) : xmlFilename);
    if (read && !parser.getErrorText().empty()) {
        if (_externalDepth == 0) {
            _parseError = parser.getErrorText();
        } else {
            noteUnread("the tileset file " + xmlFilename + " is left out: " + parser.getErrorText());
        }
    }
    return read;
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString)
{
    if (xmlString.empty()) {
        return false;
    }
    SAXParser parser;
    if (!parser.init("UTF-8")) {
        return false;
    }
    parser.setDelegator(this);
    const bool read = parser.parse(xmlString.data(), xmlString.size());
    // The error text is kept whatever the parse returns, since acceptRead refuses the map by it.
    _parseError = parser.getErrorText();
    return read;
}

// Resolves a name against the directory of the map file: "t.png" in "maps/a.tmx" becomes
// "maps/t.png". When the map's name has no directory the resource path takes its place, so with
// "res" the same name gives "res/t.png".
std::string TMXMapInfo::pathBeside(const std::string& name, bool alwaysSlash) const
{
    const size_t slash = _TMXFileName.find_last_of('/');
    if (slash != std::string::npos) {
        return _TMXFileName.substr(0, slash + 1) + name;
    }
    if (alwaysSlash || !_resources.empty()) {
        return _resources + "/" + name;
    }
    return name;
}

// Picks a branch by the element's name and appends a record to the matching list. Later elements
// therefore find their parent as the last entry of _layers, _tilesets or _objectGroups, and
// _parentElement tells a property which kind of record it belongs to.
void TMXMapInfo::startElement(void* /*ctx*/, const char* name, const char** atts)
{
    using namespace tmx_map_info_detail;
    if (!name) {
        return;
    }
    ValueMap attributes;
    if (atts) {
        // The array alternates names and values and ends with a null; both of a pair are tested
        // before they are used.
        for (int i = 0; atts[i] && atts[i + 1]; i += 2) {
            attributes.emplace(atts[i], Value(std::string(atts[i + 1])));
        }
    }
    const std::string element = name;

    // What a tileset's tile holds that the reader does not read is skipped whole: the objects
    // of its collision shapes are not the map's, nor is its own image the tileset's.
    if (_skippedTileDepth > 0) {
        // Each opening tag inside the skipped element adds one and endElement takes it off again,
        // so the skip ends exactly where that element closes.
        ++_skippedTileDepth;
        return;
    }
    if (_inTilesetTile && (element == "animation" || element == "image" || element == "objectgroup")) {
        noteTileUnread(element == "animation" ? "the animation"
                       : element == "image"   ? "the own image"
                                              : "the collision shapes");
        // Counts the element itself: an animation with one frame goes 1, 2, 1, 0.
        _skippedTileDepth = 1;
        return;
    }

    if (element == "map") {
        const std::string orientation = attribute(attributes, "orientation").asString();
        if (orientation == "orthogonal") {
            _orientation = TMXOrientationOrtho;
        } else if (orientation == "isometric") {
            _orientation = TMXOrientationIso;
        } else if (orientation == "hexagonal") {
            _orientation = TMXOrientationHex;
        } else if (!orientation.empty()) {
            // Drawn as orthogonal, which places its tiles elsewhere than its editor did; a map
            // that names none is orthogonal.
            _orientation = TMXOrientationOrtho;
            noteUnread("its orientation \"" + orientation +
                       "\" is not one the reader knows; the map is drawn as orthogonal");
        }
        // Groups and objects further down depend on these sizes, to turn offsets from tiles into
        // pixels and to measure y from the bottom of the map.
        _mapSize = Size(attribute(attributes, "width").asFloat(), attribute(attributes, "height").asFloat());
        _tileSize = Size(attribute(attributes, "tilewidth").asFloat(), attribute(attributes, "tileheight").asFloat());
        _parentElement = TMXPropertyMap;
        _sawMap = true;
    } else if (element == "tileset") {
        const std::string source = attribute(attributes, "source").asString();
        if (!source.empty()) {
            // An external tileset holds one tileset; a reference inside one (to itself, say)
            // is not followed.
            if (_externalDepth > 0) {
                return;
            }
            std::string path = pathBeside(source, true);
            FileUtils* utils = FileUtils::getInstance();
            if (utils) {
                path = utils->fullPathForFilename(path);
            }
            const int firstGid = attribute(attributes, "firstgid").asInt();
            // The first gid stands in the reference, not in the tileset file. It waits here until
            // the nested parse reaches that file's own tileset element, which takes it because
            // _recordFirstGID is false.
            _currentFirstGID = firstGid < 0 ? 0 : firstGid;
            _recordFirstGID = false;
            ++_externalDepth;
            // The nested parse has delivered all its elements before this call returns, so the
            // tileset is in the list before the map's next element is read. A file that is not
            // there is reported and the rest of the map is still read.
            if (!parseXMLFile(path) && utils) {
                utils->noteIfMissing(path);
            }
            --_externalDepth;
        } else {
            auto* tileset = new (std::nothrow) TMXTilesetInfo();
            if (!tileset) {
                return;
            }
            tileset->_name = attribute(attributes, "name").asString();
            if (_recordFirstGID) {
                const int firstGid = attribute(attributes, "firstgid").asInt();
                tileset->_firstGid = static_cast<uint32_t>(firstGid < 0 ? 0 : firstGid);
            } else {
                tileset->_firstGid = static_cast<uint32_t>(_currentFirstGID < 0 ? 0 : _currentFirstGID);
                _currentFirstGID = 0;
            }
            tileset->_spacing = attribute(attributes, "spacing").asInt();
            tileset->_margin = attribute(attributes, "margin").asInt();
            tileset->_tileSize = Size(attribute(attributes, "tilewidth").asFloat(),
                                      attribute(attributes, "tileheight").asFloat());
            _tilesets.pushBack(tileset);
            // Gives up the reference from new; the list keeps the record alive from here on.
            tileset->release();
        }
    } else if (element == "tile") {
        // The same tag has two meanings: under a layer it is one cell holding a gid, otherwise it
        // describes a tile of the tileset last added.
        if (_parentElement == TMXPropertyLayer) {
            TMXLayerInfo* layer = _layers.empty() ? nullptr : _layers.back();
            if (!layer || !layer->_tiles) {
                return;
            }
            // In a chunk the index counts the chunk's cells, and placeChunkTile finds the layer's
            // cell from it. Outside one it is the layer's cell itself, and elements past the last
            // cell are dropped.
            if (_inChunk) {
                placeChunkTile(static_cast<size_t>(_xmlTileIndex++), readGid(attribute(attributes, "gid")));
            } else if (static_cast<size_t>(_xmlTileIndex) < layer->cellCount()) {
                layer->_tiles[_xmlTileIndex++] = readGid(attribute(attributes, "gid"));
            }
        } else {
            if (_tilesets.empty()) {
                return;
            }
            // Ids within a tileset count from 0, so first gid 17 and id 3 give gid 20, the key
            // under which the tile's properties are kept.
            _parentGID = static_cast<int>(_tilesets.back()->_firstGid +
                                          static_cast<uint32_t>(attribute(attributes, "id").asInt()));
            ValueMap properties;
            // A tile's kind, as an object's: its type, or the class the editor's files write
            // from 1.9 on.
            const Value& type = attribute(attributes, "type");
            const Value& kind = type.isNull() ? attribute(attributes, "class") : type;
            if (!kind.isNull()) {
                properties["type"] = kind;
            }
            // The entry is made even when the tile has no kind; the property elements that follow
            // add to it.
            _tileProperties[_parentGID] = Value(std::move(properties));
            _parentElement = TMXPropertyTile;
            _inTilesetTile = true;
            // One of the four attributes is enough for a note, and the break keeps the tile from
            // being counted again for the others.
            for (const char* key : {"x", "y", "width", "height"}) {
                if (!attribute(attributes, key).isNull()) {
                    noteTileUnread("the place in the tileset's image (x, y, width, height)");
                    break;
                }
            }
        }
    } else if (element == "layer") {
        auto* layer = new (std::nothrow) TMXLayerInfo();
        if (!layer) {
            return;
        }
        layer->_name = attribute(attributes, "name").asString();
        layer->_layerSize = Size(attribute(attributes, "width").asFloat(), attribute(attributes, "height").asFloat());
        const Value& visible = attribute(attributes, "visible");
        layer->_visible = visible.isNull() ? true : visible.asBool();
        const Value& opacity = attribute(attributes, "opacity");
        if (!opacity.isNull()) {
            // The file gives opacity from 0 to 1, so 0.5 becomes 127.5 and is cut to 127. Values
            // such as 1.2 or -1 are brought to the ends of the byte's range before the cast, which
            // would otherwise not hold them.
            float value = 255 * opacity.asFloat();
            value = value < 0 ? 0 : (value > 255 ? 255 : value);
            layer->_opacity = static_cast<unsigned char>(value);
        }
        layer->_offset = Vec2(attribute(attributes, "x").asFloat(), attribute(attributes, "y").asFloat());
        const double columns = layer->_layerSize.width;
        const double rows = layer->_layerSize.height;
        // The note explains why a layer stays without tiles. For 5000 x 5000, which is 25000000
        // cells against a limit of 16777216, cellCount gives 0 and no array is made, but the
        // record is still added with its name and properties.
        if (columns >= 1 && rows >= 1 && columns * rows > static_cast<double>(TMXLayerInfo::kMaxCells)) {
            // The sizes as written: a width of 1e30 (or an infinite one) fits no integer.
            const auto cells = [](double n) {
                std::ostringstream out;
                out << std::setprecision(15) << n;
                return out.str();
            };
            noteUnread("layer \"" + layer->_name + "\" of " + cells(columns) + " x " + cells(rows) +
                       " cells is larger than the " +
                       std::to_string(TMXLayerInfo::kMaxCells) + " cells a layer may have; the layer is left out");
        }
        _layers.pushBack(layer);
        layer->release();
        _parentElement = TMXPropertyLayer;
    } else if (element == "objectgroup") {
        auto* group = new (std::nothrow) TMXObjectGroup();
        if (!group) {
            return;
        }
        group->setGroupName(attribute(attributes, "name").asString());
        // A group's x and y are counted in tiles: an x of 2 with tiles 32 wide moves its objects
        // by 64 pixels.
        group->setPositionOffset(Vec2(attribute(attributes, "x").asFloat() * _tileSize.width,
                                      attribute(attributes, "y").asFloat() * _tileSize.height));
        _objectGroups.pushBack(group);
        group->release();
        _parentElement = TMXPropertyObjectGroup;
    } else if (element == "image") {
        if (_tilesets.empty()) {
            return;
        }
        _tilesets.back()->_sourceImage = pathBeside(attribute(attributes, "source").asString(), false);
    } else if (element == "data") {
        const std::string encoding = attribute(attributes, "encoding").asString();
        const std::string compression = attribute(attributes, "compression").asString();
        // These describe one data element. They are set before its chunks or text arrive, because
        // startChunk and the decoding steps read them.
        _unknownCompression = false;
        _unreadEncoding = false;
        _sawChunks = false;
        _tilesOutside = 0;
        _currentString.clear();
        // Each layer's cells are read by its own element's encoding and compression, never by
        // those of a layer before it.
        _dataAttribs = 0;
        if (!encoding.empty() && encoding != "base64" && encoding != "csv") {
            noteUnread(layerNamed() + " holds its tiles in the encoding \"" + encoding +
                       "\", which the reader does not read; the layer is left out");
            _unreadEncoding = true;
        }
        if (encoding.empty()) {
            _dataAttribs = TMXLayerAttribNone;
            TMXLayerInfo* layer = _layers.empty() ? nullptr : _layers.back();
            if (layer) {
                // A second data element in the same layer replaces the first one's array, which is
                // freed here if the layer owns it.
                if (layer->_ownTiles && layer->_tiles) {
                    std::free(layer->_tiles);
                }
                const size_t cells = layer->cellCount();
                // The tile elements that follow write straight into this array. It starts zeroed,
                // so cells the file does not reach stay empty; with no cells there is no array,
                // and those elements are ignored.
                layer->_tiles = cells ? static_cast<uint32_t*>(std::calloc(cells, sizeof(uint32_t))) : nullptr;
                layer->_ownTiles = true;
            }
        } else if (encoding == "base64") {
            _dataAttribs = TMXLayerAttribBase64;
            // textHandler keeps text only while this is set; finishData clears it again.
            _storingCharacters = true;
            if (compression == "gzip") {
                _dataAttribs |= TMXLayerAttribGzip;
            } else if (compression == "zlib") {
                _dataAttribs |= TMXLayerAttribZlib;
            } else if (!compression.empty()) {
                // A broken file, not a broken engine: the line says it, the rest is made.
                _unknownCompression = true;
                noteUnread(layerNamed() + " holds its tiles compressed as \"" + compression +
                           "\", which the reader does not read; the layer is left out");
            }
        } else if (encoding == "csv") {
            _dataAttribs = TMXLayerAttribCSV;
            _storingCharacters = true;
        }
        // _layerAttribs collects the bits of the data elements read so far, whereas decoding goes
        // by _dataAttribs alone.
        _layerAttribs |= _dataAttribs;
    } else if (element == "chunk") {
        if (_parentElement == TMXPropertyLayer) {
            startChunk(attributes);
        }
    } else if (element == "object") {
        if (_objectGroups.empty()) {
            return;
        }
        TMXObjectGroup* group = _objectGroups.back();
        const float factor = contentScaleFactor();
        ValueMap object;
        // Each key is set even when its attribute is missing, then as a null value. The width and
        // height are replaced below by scaled numbers.
        for (const char* key : {"name", "type", "width", "height", "gid"}) {
            object[key] = attribute(attributes, key);
        }
        // The editor's files from 1.9 on write an object's kind as its class.
        if (object["type"].isNull()) {
            object["type"] = attribute(attributes, "class");
        }
        const int x = attribute(attributes, "x").asInt();
        const int y = attribute(attributes, "y").asInt();
        const int width = attribute(attributes, "width").asInt();
        const int height = attribute(attributes, "height").asInt();
        const Vec2& offset = group->getPositionOffset();
        object["x"] = Value((x + offset.x) / factor);
        // TMX measures y down from the top and the engine up from the bottom, so the object's own
        // height is taken off too, which gives its lower edge. With 10 rows of 32 pixels, y 64,
        // height 32, no offset and a factor of 2 this is (320 - 64 - 32) / 2 = 112.
        object["y"] = Value((_mapSize.height * _tileSize.height - y - offset.y - height) / factor);
        object["width"] = Value(width / factor);
        object["height"] = Value(height / factor);
        group->getObjects().push_back(Value(object));
        _parentElement = TMXPropertyObject;
    } else if (element == "property") {
        const std::string key = attribute(attributes, "name").asString();
        const Value& value = attribute(attributes, "value");
        // For the map, a layer and a group, emplace keeps the first value of a name given twice.
        // Objects and tiles assign instead, so there the last one wins, and a property can replace
        // a key set earlier, such as the type.
        switch (_parentElement) {
        case TMXPropertyMap:
            _properties.emplace(key, value);
            break;
        case TMXPropertyLayer:
            if (!_layers.empty()) {
                _layers.back()->getProperties().emplace(key, value);
            }
            break;
        case TMXPropertyObjectGroup:
            if (!_objectGroups.empty()) {
                _objectGroups.back()->getProperties().emplace(key, value);
            }
            break;
        case TMXPropertyObject:
            if (!_objectGroups.empty() && !_objectGroups.back()->getObjects().empty()) {
                Value& object = _objectGroups.back()->getObjects().back();
                if (object.getType() == Value::Type::MAP) {
                    object.asValueMap()[key] = value;
                }
            }
            break;
        case TMXPropertyTile: {
            Value& tile = _tileProperties[_parentGID];
            if (tile.getType() != Value::Type::MAP) {
                tile = Value(ValueMap());
            }
            tile.asValueMap()[key] = value;
            break;
        }
        default:
            break;
        }
    } else if (element == "polygon" || element == "polyline") {
        // The points go to the object last added, under a different key for a closed shape and an
        // open line. Unlike the object's x and y they are only moved by the group's offset,
        // neither divided by the scale factor nor measured from the bottom.
        const std::string points = attribute(attributes, "points").asString();
        if (points.empty() || _objectGroups.empty() || _objectGroups.back()->getObjects().empty()) {
            return;
        }
        TMXObjectGroup* group = _objectGroups.back();
        Value& object = group->getObjects().back();
        if (object.getType() != Value::Type::MAP) {
            return;
        }
        object.asValueMap()[element == "polygon" ? "points" : "polylinePoints"] =
            Value(readPoints(points, group->getPositionOffset()));
    }
}

// Turns the text of a whole data element into the last layer's tiles. For base64 and CSV the new
// array replaces the old one only after its length or cell count has been checked, so a failure
// leaves the layer as it was. Data split into chunks does not come through here.
void TMXMapInfo::finishData()
{
    using namespace tmx_map_info_detail;
    TMXLayerInfo* layer = _layers.empty() ? nullptr : _layers.back();
    const size_t cells = layer ? layer->cellCount() : 0;
    const size_t bytesWanted = cells * sizeof(uint32_t);
    // An element in an encoding the reader does not read holds nothing of theirs.
    if (_unreadEncoding) {
        _storingCharacters = false;
        _currentString.clear();
        return;
    }

    if (_dataAttribs & TMXLayerAttribBase64) {
        _storingCharacters = false;
        // Moved out and cleared at once, so that none of the returns below leaves text behind for
        // the next element.
        const std::string text = std::move(_currentString);
        _currentString.clear();
        if (!layer) {
            return;
        }
        unsigned char* decoded = nullptr;
        const int decodedLength = base64Decode(reinterpret_cast<const unsigned char*>(text.data()),
                                               static_cast<unsigned int>(text.size()), &decoded);
        if (!decoded) {
            // A layer without cells gets no note here; if it was too large, its own element has
            // already said so.
            if (cells > 0) {
                noteUnread(layerNamed() + ": its base64 text does not decode; the layer is left out");
            }
            return;
        }
        // From here on bytes is the one buffer to free: the decoded one, or after inflating the
        // inflated one, whose source is freed right after use.
        unsigned char* bytes = decoded;
        ssize_t length = decodedLength;
        const bool compressed = (_dataAttribs & (TMXLayerAttribGzip | TMXLayerAttribZlib)) != 0;
        if (compressed && !_unknownCompression) {
            unsigned char* inflated = nullptr;
            length = ZipUtils::inflateMemoryWithHint(decoded, decodedLength, &inflated,
                                                     static_cast<ssize_t>(bytesWanted));
            std::free(decoded);
            bytes = inflated;
            if (!bytes) {
                noteUnread(layerNamed() + ": its compressed tile data does not inflate; the layer is left out");
                return;
            }
        }
        // Only exactly one id per cell makes tiles; anything else would be read past its end
        // or leave cells undefined.
        if (_unknownCompression || cells == 0 || static_cast<size_t>(length) != bytesWanted) {
            // An unknown compression was noted when the element opened, so it is dropped here
            // without a second note. For the rest the message gives both lengths: a layer of 10 x
            // 10 cells needs 400 bytes.
            if (!_unknownCompression && cells > 0) {
                noteUnread(layerNamed() + ": its tile data holds " + std::to_string(length) + " bytes where its " +
                           std::to_string(cells) + " cells need " + std::to_string(bytesWanted) +
                           "; the layer is left out");
            }
            std::free(bytes);
            return;
        }
        auto* tiles = reinterpret_cast<uint32_t*>(bytes);
        // The ids are built in place, each from its own four bytes, which are read before the id
        // is written over them. They are stored lowest byte first, so 01 00 00 80 becomes
        // 0x80000001 whatever the byte order of the device.
        for (size_t i = 0; i < cells; ++i) {
            const unsigned char* b = bytes + i * 4;
            tiles[i] = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                       (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        }
        if (layer->_ownTiles && layer->_tiles) {
            std::free(layer->_tiles);
        }
        // The layer owns the buffer from here on and hands it to std::free in the end, so an array
        // put here has to come from the malloc family.
        layer->_tiles = tiles;
        layer->_ownTiles = true;
    } else if (_dataAttribs & TMXLayerAttribCSV) {
        _storingCharacters = false;
        const std::string text = std::move(_currentString);
        _currentString.clear();
        if (!layer || cells == 0) {
            return;
        }
        auto* tiles = static_cast<uint32_t*>(std::malloc(bytesWanted));
        if (!tiles) {
            return;
        }
        const std::string wrong = readCsv(text, tiles, cells);
        if (!wrong.empty()) {
            noteUnread(layerNamed() + ": " + wrong + "; the layer is left out");
            std::free(tiles);
            return;
        }
        if (layer->_ownTiles && layer->_tiles) {
            std::free(layer->_tiles);
        }
        layer->_tiles = tiles;
        layer->_ownTiles = true;
    } else if (_dataAttribs & TMXLayerAttribNone) {
        // The tile elements have already filled the array. The index goes back to 0 so that the
        // next layer's elements start at its first cell.
        _xmlTileIndex = 0;
    }
}

// Decodes one chunk's text into exactly count ids, by the same steps and flags as finishData, but
// leaves the layer and the notes to its caller. The ids are copied out, so the byte buffer is
// freed before it returns. After false the contents of ids are not to be used.
bool TMXMapInfo::decodeIds(const std::string& text, size_t count, std::vector<uint32_t>& ids) const
{
    using namespace tmx_map_info_detail;
    ids.assign(count, 0);
    if (_dataAttribs & TMXLayerAttribCSV) {
        // A chunk without cells, which startChunk makes of a side it refuses, counts as read
        // without a look at its text.
        return count == 0 || readCsv(text, ids.data(), count).empty();
    }
    unsigned char* decoded = nullptr;
    const int decodedLength =
        base64Decode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size()), &decoded);
    if (!decoded) {
        return false;
    }
    unsigned char* bytes = decoded;
    ssize_t length = decodedLength;
    if (_dataAttribs & (TMXLayerAttribGzip | TMXLayerAttribZlib)) {
        unsigned char* inflated = nullptr;
        length = ZipUtils::inflateMemoryWithHint(decoded, decodedLength, &inflated, static_cast<ssize_t>(count * 4));
        std::free(decoded);
        bytes = inflated;
        if (!bytes) {
            return false;
        }
    }
    // The length must match exactly, as for a whole layer: a chunk of 16 x 16 cells needs 1024
    // bytes. A shorter buffer would be read past its end.
    const bool whole = !_unknownCompression && static_cast<size_t>(length) == count * 4;
    for (size_t i = 0; whole && i < count; ++i) {
        const unsigned char* b = bytes + i * 4;
        ids[i] = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
                 (static_cast<uint32_t>(b[3]) << 24);
    }
    std::free(bytes);
    return whole;
}

// Notes where the chunk lies in the layer and sets the index and the text back, so that what
// follows is counted from the chunk's first cell.
void TMXMapInfo::startChunk(const ValueMap& attributes)
{
    using namespace tmx_map_info_detail;
    TMXLayerInfo* layer = _layers.empty() ? nullptr : _layers.back();
    if (!layer) {
        return;
    }
    // Chunks fill the layer's cells they cover; the layer starts empty.
    const size_t cells = layer->cellCount();
    // The array is made only when there is none yet: later chunks of the layer must find the cells
    // that earlier ones filled.
    if (!layer->_tiles && cells > 0) {
        layer->_tiles = static_cast<uint32_t*>(std::calloc(cells, sizeof(uint32_t)));
        layer->_ownTiles = layer->_tiles != nullptr;
    }
    // The editor writes chunks of 16 x 16 cells; a side past this bound is no chunk it wrote.
    constexpr int kLargestChunkSide = 4096;
    const int width = attribute(attributes, "width").asInt();
    const int height = attribute(attributes, "height").asInt();
    _chunkX = attribute(attributes, "x").asInt();
    _chunkY = attribute(attributes, "y").asInt();
    // A refused side becomes 0, which makes placeChunkTile drop the chunk's tiles. The bound also
    // keeps width times height, and so the memory for the ids, within 4096 x 4096 cells.
    _chunkWidth = width > 0 && width <= kLargestChunkSide ? width : 0;
    _chunkHeight = height > 0 && height <= kLargestChunkSide ? height : 0;
    _inChunk = true;
    _sawChunks = true;
    _xmlTileIndex = 0;
    _currentString.clear();
    // Tile elements place their ids as they come. For them no text is gathered, and finishChunk
    // sees from this flag that it has nothing to decode.
    _storingCharacters = (_dataAttribs & (TMXLayerAttribBase64 | TMXLayerAttribCSV)) != 0;
}

void TMXMapInfo::finishChunk()
{
    // A chunk tag that startChunk did not take up, such as one outside a layer, ends here.
    if (!_inChunk) {
        return;
    }
    _inChunk = false;
    const std::string text = std::move(_currentString);
    _currentString.clear();
    if (!_storingCharacters) {
        return;
    }
    std::vector<uint32_t> ids;
    // A chunk that does not decode leaves its cells empty.
    if (decodeIds(text, static_cast<size_t>(_chunkWidth) * static_cast<size_t>(_chunkHeight), ids)) {
        for (size_t i = 0; i < ids.size(); ++i) {
            placeChunkTile(i, ids[i]);
        }
    } else {
        noteUnread(layerNamed() + ": its chunk at " + std::to_string(_chunkX) + ", " + std::to_string(_chunkY) +
                   " does not decode into its " + std::to_string(_chunkWidth) + " x " + std::to_string(_chunkHeight) +
                   " cells, which are left empty");
    }
}

// The index runs row by row within the chunk. In a chunk 16 wide at 16, 0 the index 18 is column 2
// of row 1, so the cell is 18, 1; in a layer 32 cells wide that is entry 1 * 32 + 18 = 50.
void TMXMapInfo::placeChunkTile(size_t index, uint32_t gid)
{
    TMXLayerInfo* layer = _layers.empty() ? nullptr : _layers.back();
    if (!layer || !layer->_tiles || _chunkWidth <= 0 || index >= static_cast<size_t>(_chunkWidth) * _chunkHeight) {
        return;
    }
    // A chunk's position comes straight from the file and may lie near the end of the int range,
    // where adding the column in 32 bits would overflow.
    const int64_t x = static_cast<int64_t>(_chunkX) + static_cast<int64_t>(index % static_cast<size_t>(_chunkWidth));
    const int64_t y = static_cast<int64_t>(_chunkY) + static_cast<int64_t>(index / static_cast<size_t>(_chunkWidth));
    const auto columns = static_cast<int64_t>(layer->_layerSize.width);
    const auto rows = static_cast<int64_t>(layer->_layerSize.height);
    // Chunks may start at negative coordinates or reach past the layer, so each cell is tested by
    // itself, and a chunk lying partly inside still fills the part it covers.
    if (x >= 0 && y >= 0 && x < columns && y < rows &&
        static_cast<size_t>(y * columns + x) < layer->cellCount()) {
        layer->_tiles[y * columns + x] = gid;
    } else if (gid != 0) {
        // An empty cell outside the layer loses nothing, so only real tiles are counted for the
        // note that endElement writes.
        ++_tilesOutside;
    }
}

// Closes what startElement opened. Text is decoded here and not as it arrives, because it is
// complete only at the closing tag.
void TMXMapInfo::endElement(void* /*ctx*/, const char* name)
{
    if (!name) {
        return;
    }
    const std::string element = name;
    if (_skippedTileDepth > 0) {
        // The closing tags of skipped elements must not reach the branches below: a tile's
        // collision objectgroup would clear _parentElement there, and properties after it would no
        // longer reach the tile.
        --_skippedTileDepth;
        return;
    }
    if (element == "tile") {
        _inTilesetTile = false;
    }
    if (element == "chunk") {
        finishChunk();
    } else if (element == "data" && _sawChunks) {
        // The data was in its chunks; the text between them is only spacing.
        _storingCharacters = false;
        _currentString.clear();
        _sawChunks = false;
        if (_tilesOutside > 0) {
            noteUnread(layerNamed() + " holds " + std::to_string(_tilesOutside) + " tiles outside the map's " +
                       std::to_string(static_cast<long long>(_mapSize.width)) + " x " +
                       std::to_string(static_cast<long long>(_mapSize.height)) +
                       " cells, in chunks of an infinite map, which the reader does not read");
        }
    } else if (element == "data") {
        finishData();
    } else if (element == "map" || element == "layer" || element == "objectgroup" || element == "object") {
        // The parent is cleared, not set back to the outer element. After an object closes, a
        // property goes nowhere until another element that takes properties opens.
        _parentElement = TMXPropertyNone;
    } else if (element == "tileset") {
        // Ends the effect of an external reference, so that the next tileset in the map reads its
        // own first gid. The closing tag of the reference does this even when its file could not
        // be read.
        _recordFirstGID = true;
    }
}

void TMXMapInfo::textHandler(void* /*ctx*/, const char* ch, int len)
{
    // The parser may hand over one text in several pieces, so they are appended, each by its given
    // length. Text outside data and chunks, such as the line breaks between elements, is dropped.
    if (_storingCharacters && ch && len > 0) {
        _currentString.append(ch, static_cast<size_t>(len));
    }
}

} // namespace lyra
