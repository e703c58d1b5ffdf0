// The TMX reader: encodings, tilesets (inline and external), layers, object groups,
// properties at every level, and what hostile documents get.
#include "TileMapTestSupport.h"

#include "base/base64.h"
#include "tilemap/TMXMapInfo.h"

#include <cstring>

namespace lyra::test {
namespace {

// Leaves the map element open, so the caller appends the children and the closing "</map>". One
// number serves as both tile width and tile height, and the defaults give four cells of 32 x 32.
std::string mapHead(const std::string& orientation = "orthogonal", int width = 2, int height = 2, int tile = 32)
{
    return "<?xml version=\"1.0\"?>\n<map orientation=\"" + orientation + "\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) + "\" tilewidth=\"" + std::to_string(tile) + "\" tileheight=\"" +
           std::to_string(tile) + "\">\n";
}

// A closed element whose ids start at 1, ready to go between mapHead() and a layer.
const char* const kTileset =
    "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"32\"><image source=\"t.png\"/></tileset>\n";

// Copies the ids out so that a whole layer compares in one expectation. A null layer or one
// without tiles gives an empty vector, so a failed parse shows up as a mismatch and not as a read
// through null. It relies on _tiles holding cellCount() entries.
std::vector<uint32_t> tilesOf(TMXLayerInfo* layer)
{
    if (!layer || !layer->_tiles) {
        return {};
    }
    return std::vector<uint32_t>(layer->_tiles, layer->_tiles + layer->cellCount());
}

class TMXMapInfoTest : public TileMapAssertTest
{
};

// The five files describe one map and differ in how the layer data is stored, so a single set of
// expected values serves for all of them.
TEST_F(TMXMapInfoTest, EveryEncodingOfTheToolsMapGivesTheSameIds)
{
    // Row by row for a map 4 cells wide: index 5 is column 1 of row 1, and index 11 is column 3 of
    // row 2.
    const std::vector<uint32_t> ground = {1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5};
    // The top three bits of an id carry the flips and the rest the tile: 0x80000000 is horizontal,
    // 0x40000000 vertical, 0x20000000 diagonal. The reader must keep them in the stored id, since
    // drawing takes the flip from there.
    const std::vector<uint32_t> deco = {0, 0, 0, 0, 0, 2 | 0x80000000u, 0, 0, 0, 0, 3 | 0x40000000u, 4 | 0x20000000u};
    for (const char* encoding : {"xml", "csv", "base64", "zlib", "gzip"}) {
        SCOPED_TRACE(encoding);
        TMXMapInfo* info = TMXMapInfo::create(sampleMapsDir() + "/ortho_" + encoding + ".tmx");
        ASSERT_NE(info, nullptr);
        // Fatal on a wrong count, because the lines below index layers 0 to 2.
        ASSERT_EQ(info->getLayers().size(), 3);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), ground);
        EXPECT_EQ(tilesOf(info->getLayers().at(1)), deco);
        EXPECT_EQ(info->getOrientation(), TMXOrientationOrtho);
        EXPECT_EQ(info->getMapSize().width, 4);
        EXPECT_EQ(info->getTileSize().height, 16);
        // The image path comes back joined to the directory of the map file, not as written in the
        // document.
        EXPECT_EQ(info->getTilesets().at(0)->_sourceImage, sampleMapsDir() + "/colours.png");
        EXPECT_EQ(info->getProperties().at("title").asString(), "sample");
        EXPECT_EQ(info->getLayers().at(0)->getProperties().at("solid").asString(), "true");
        EXPECT_EQ(info->getLayers().at(2)->_visible, false);
        // Tile id 3 of a tileset starting at 1.
        EXPECT_EQ(info->getTileProperties().at(4).asValueMap().at("kind").asString(), "water");
    }
    // Checked once after the loop: none of the five encodings may raise an engine assertion on a
    // valid map.
    EXPECT_TRUE(asserts().empty());
}

TEST_F(TMXMapInfoTest, OrientationsAndFlagsRead)
{
    struct Case
    {
        const char* file;
        int orientation;
    } cases[] = {{"iso.tmx", TMXOrientationIso}, {"hex.tmx", TMXOrientationHex}, {"ortho_zlib.tmx", TMXOrientationOrtho}};
    for (const Case& c : cases) {
        TMXMapInfo* info = TMXMapInfo::create(sampleMapsDir() + "/" + c.file);
        ASSERT_NE(info, nullptr) << c.file;
        EXPECT_EQ(info->getOrientation(), c.orientation) << c.file;
    }
    // An orientation the reader has no constant for still gives a map, which falls back to
    // orthogonal.
    TMXMapInfo* other = TMXMapInfo::createWithXML(mapHead("staggered") + "</map>", "");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getOrientation(), TMXOrientationOrtho);

    // 2147483653 is 0x80000005, tile 5 flipped horizontally. It is beyond a signed 32-bit integer,
    // so a signed parse would lose the flag or the id. The layer names one tile for its four cells
    // and still gets its array, unlike encoded data that is short.
    TMXMapInfo* flags = TMXMapInfo::createWithXML(
        mapHead() + kTileset + "<layer name=\"l\" width=\"2\" height=\"2\"><data><tile gid=\"2147483653\"/></data></layer></map>", "");
    ASSERT_NE(flags, nullptr);
    const uint32_t gid = flags->getLayers().at(0)->_tiles[0];
    // The mask strips the flags and leaves the tile id; kTMXFlipedAll on the next line keeps the
    // flags alone.
    EXPECT_EQ(gid & kTMXFlippedMask, 5u);
    EXPECT_EQ(gid & kTMXFlipedAll, 0x80000000u);
}

TEST_F(TMXMapInfoTest, ExternalTilesetTakesTheFirstGidOfItsReference)
{
    const std::string dir = sampleMapsDir();
    TMXMapInfo* info = TMXMapInfo::create(dir + "/external.tmx");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getTilesets().size(), 2);
    EXPECT_EQ(info->getTilesets().at(0)->_firstGid, 1u);
    // The 5 belongs to the reference in the map. The place of a tileset in the id range is the
    // map's choice, so one tileset file can serve several maps with different first ids.
    EXPECT_EQ(info->getTilesets().at(1)->_firstGid, 5u);
    EXPECT_EQ(info->getTilesets().at(1)->_name, "outside");
    EXPECT_EQ(info->getTilesets().at(1)->_sourceImage, dir + "/outside.png");

    // An inline tileset after an external one reads its own first gid again.
    writeText(dir + "/plain.tsx", "<tileset name=\"p\" tilewidth=\"8\" tileheight=\"8\"><image source=\"p.png\"/></tileset>");
    // The order matters: the external reference comes first, so a first gid remembered from it and
    // not cleared would give the inline tileset 5 instead of 9. The tileset file carries no first
    // gid of its own and has to exist before the map is read.
    writeText(dir + "/twice.tmx", mapHead() + "<tileset firstgid=\"5\" source=\"plain.tsx\"/>" +
                                      "<tileset firstgid=\"9\" name=\"i\" tilewidth=\"8\" tileheight=\"8\"/></map>");
    TMXMapInfo* twice = TMXMapInfo::create(dir + "/twice.tmx");
    ASSERT_NE(twice, nullptr);
    ASSERT_EQ(twice->getTilesets().size(), 2);
    EXPECT_EQ(twice->getTilesets().at(0)->_firstGid, 5u);
    EXPECT_EQ(twice->getTilesets().at(1)->_firstGid, 9u);
}

TEST_F(TMXMapInfoTest, TilesetNamingItselfIsNotFollowedAgain)
{
    const std::string dir = sampleMapsDir();
    // The tileset refers to its own file from inside itself. Following that reference would read
    // the same file without end, so the inner one must neither recurse nor add a second tileset.
    writeText(dir + "/self.tsx", "<tileset name=\"s\" tilewidth=\"8\" tileheight=\"8\"><tileset source=\"self.tsx\"/></tileset>");
    writeText(dir + "/self.tmx", mapHead() + "<tileset firstgid=\"1\" source=\"self.tsx\"/></map>");
    TMXMapInfo* info = TMXMapInfo::create(dir + "/self.tmx");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getTilesets().size(), 1);
}

TEST_F(TMXMapInfoTest, ObjectsAndPolygonsInMapCoordinates)
{
    // The map is 10 tiles of 32 high, that is 320 points, which the flipped y values below depend
    // on. The second group's offset is written in tiles, and its polyline has a point with one
    // number only.
    const std::string xml = mapHead("orthogonal", 10, 10, 32) +
                            "<objectgroup name=\"g\"><object name=\"a\" x=\"32\" y=\"64\" width=\"8\" height=\"16\">"
                            "<property name=\"p\" value=\"1\"/><property name=\"p\" value=\"2\"/></object></objectgroup>"
                            "<objectgroup name=\"o\" x=\"1\" y=\"0.5\"><object x=\"0\" y=\"0\"><polygon points=\"0,0 10,5\"/>"
                            "<polyline points=\"3\"/></object></objectgroup></map>";
    TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getObjectGroups().size(), 2);
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    ValueMap object = group->getObject("a");
    EXPECT_FLOAT_EQ(object.at("x").asFloat(), 32);
    // The file measures y down from the top to the object's upper edge, while the map measures up
    // from the bottom to its lower edge: 320 - 64 - 16 = 240.
    EXPECT_FLOAT_EQ(object.at("y").asFloat(), 240);
    EXPECT_FLOAT_EQ(object.at("height").asFloat(), 16);
    EXPECT_EQ(object.at("p").asString(), "2") << "object properties: the last one wins";
    // An unknown name gives an empty map, so callers test for emptiness and not for null.
    EXPECT_TRUE(group->getObject("missing").empty());

    TMXObjectGroup* offset = info->getObjectGroups().at(1);
    // Tiles times tile size: 1 * 32 = 32 and 0.5 * 32 = 16. The fraction has to survive parsing,
    // or y would be 0.
    EXPECT_EQ(offset->getPositionOffset(), Vec2(32, 16));
    const ValueVector& points = offset->getObjects().at(0).asValueMap().at("points").asValueVector();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].asValueMap().at("x").asInt(), 32);
    EXPECT_EQ(points[0].asValueMap().at("y").asInt(), 16);
    // Points come with the group's offset added: 10 + 32 = 42 and 5 + 16 = 21. Their y still grows
    // as in the file and is not turned over like the object's own.
    EXPECT_EQ(points[1].asValueMap().at("x").asInt(), 42);
    EXPECT_EQ(points[1].asValueMap().at("y").asInt(), 21);
    const ValueVector& line = offset->getObjects().at(0).asValueMap().at("polylinePoints").asValueVector();
    // The lone number still makes a point, holding x without y, so readers of the points must
    // check for the key before using it.
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].asValueMap().count("y"), 0u) << "a missing part leaves its key out";
}

TEST_F(TMXMapInfoTest, LayerSettingsAndFirstPropertyWins)
{
    // One property sits directly in the map element and two share a name inside a properties
    // element. The layers have no data at all, so their settings are read without depending on
    // tiles.
    const std::string xml = mapHead() + "<property name=\"lost\" value=\"x\"/>" +
                            "<properties><property name=\"k\" value=\"first\"/><property name=\"k\" value=\"second\"/></properties>"
                            "<layer name=\"a\" width=\"2\" height=\"2\"/>"
                            "<layer name=\"b\" width=\"2\" height=\"2\" visible=\"0\" opacity=\"0.5\"/>"
                            "<layer name=\"c\" width=\"2\" height=\"2\" visible=\"false\"/></map>";
    TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
    ASSERT_NE(info, nullptr);
    // Map properties keep the first of two equal names, the opposite of object properties, where
    // the later value replaces the earlier.
    EXPECT_EQ(info->getProperties().at("k").asString(), "first");
    EXPECT_EQ(info->getProperties().count("lost"), 1u) << "inside the map element, the map holds it";
    ASSERT_EQ(info->getLayers().size(), 3);
    // Layer "a" names neither setting and gets the defaults: visible and fully opaque.
    EXPECT_TRUE(info->getLayers().at(0)->_visible);
    EXPECT_EQ(info->getLayers().at(0)->_opacity, 255);
    EXPECT_FALSE(info->getLayers().at(1)->_visible);
    // 0.5 * 255 is 127.5, cut down to 127 and not rounded up.
    EXPECT_EQ(info->getLayers().at(1)->_opacity, 127);
    // Both "0" and "false" hide a layer, so reading the attribute as a number alone or as a word
    // alone would not be enough.
    EXPECT_FALSE(info->getLayers().at(2)->_visible);
}

TEST_F(TMXMapInfoTest, TilesetRectangleWithMarginAndSpacing)
{
    TMXTilesetInfo tileset;
    tileset._firstGid = 1;
    tileset._tileSize = Size(32, 32);
    // The margin is the border around the sheet and the spacing the gap between tiles, so a tile
    // starts at 2 + 33 * column or row. Id 5 is index 4, which is row 2, column 0, giving y = 2 +
    // 2 * 33 = 68.
    tileset._margin = 2;
    tileset._spacing = 1;
    tileset._imageSize = Size(100, 100);
    // Two tiles per row: (100 - 4 + 1) / 33.
    EXPECT_EQ(tileset.getRectForGID(5).origin, Vec2(2, 68));
    // The flip flag is removed before the id becomes an index: id 2 is index 1, column 1, so x = 2
    // + 33 = 35. Left in, it would point far outside the sheet.
    EXPECT_EQ(tileset.getRectForGID(2 | 0x80000000u).origin, Vec2(35, 2));
    EXPECT_EQ(tileset.getRectForGID(5).size, Size(32, 32));

    // Tile and image size stay at zero here, which would otherwise make the tiles-per-row step
    // divide by zero.
    TMXTilesetInfo empty;
    empty._firstGid = 1;
    EXPECT_EQ(empty.getRectForGID(3).origin, Vec2(0, 0)) << "a zero tile size never divides";
}

// Hostile documents: the layer keeps tiles only when exactly one id per cell arrives.
TEST_F(TMXMapInfoTest, BadLayerDataLeavesNoTiles)
{
    // One id too few, the exact number and one too many for the 2 x 2 layer used below.
    const std::vector<unsigned char> three = littleEndian({1, 2, 3});
    const std::vector<unsigned char> four = littleEndian({1, 2, 3, 4});
    const std::vector<unsigned char> five = littleEndian({1, 2, 3, 4, 5});
    const std::vector<unsigned char> packed = zlibOf(four);
    // Six bytes are the two of the zlib header and four more, so the stream breaks off before its
    // end and cannot be unpacked in full.
    const std::vector<unsigned char> truncated(packed.begin(), packed.begin() + 6);
    struct Case
    {
        std::string name;
        std::string data;
        bool tiles;
        const char* message;
    } cases[] = {
        {"raw exact", "<data encoding=\"base64\">" + base64Of(four) + "</data>", true, nullptr},
        {"raw short", "<data encoding=\"base64\">" + base64Of(three) + "</data>", false, nullptr},
        {"raw long", "<data encoding=\"base64\">" + base64Of(five) + "</data>", false, nullptr},
        {"zlib exact", "<data encoding=\"base64\" compression=\"zlib\">" + base64Of(zlibOf(four)) + "</data>", true, nullptr},
        {"zlib short", "<data encoding=\"base64\" compression=\"zlib\">" + base64Of(zlibOf(three)) + "</data>", false, nullptr},
        {"zlib truncated", "<data encoding=\"base64\" compression=\"zlib\">" + base64Of(truncated) + "</data>", false, nullptr},
        // Said in the line naming the map (a broken file raises no engine assertion).
        {"bzip2", "<data encoding=\"base64\" compression=\"bzip2\">" + base64Of(four) + "</data>", false, nullptr},
        {"csv exact", "<data encoding=\"csv\">1,2,\n3,4</data>", true, nullptr},
        {"csv short", "<data encoding=\"csv\">1,2,3</data>", false, nullptr},
        {"csv junk", "<data encoding=\"csv\">1,2,x,4</data>", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMXMapInfo* info =
            TMXMapInfo::createWithXML(mapHead() + kTileset + "<layer name=\"l\" width=\"2\" height=\"2\">" + c.data + "</layer></map>", "");
        // Bad data costs the layer its tiles but not the map, so the layer is still there to look
        // at.
        ASSERT_NE(info, nullptr);
        TMXLayerInfo* layer = info->getLayers().at(0);
        if (c.tiles) {
            EXPECT_EQ(tilesOf(layer), (std::vector<uint32_t>{1, 2, 3, 4}));
        } else {
            // Null, not an array partly filled or full of zeros, so code that uses a layer must
            // test the pointer before reading cells.
            EXPECT_EQ(layer->_tiles, nullptr);
        }
        if (c.message) {
            EXPECT_TRUE(asserted(c.message));
        }
    }
    // An encoding the reader does not know: the map is made, that layer without tiles.
    TMXMapInfo* unknown = TMXMapInfo::createWithXML(
        mapHead() + kTileset + "<layer name=\"l\" width=\"2\" height=\"2\"><data encoding=\"rle\">1234</data></layer></map>", "");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->getLayers().at(0)->_tiles, nullptr);
}

TEST_F(TMXMapInfoTest, ElementsOutsideTheirRecordAreIgnored)
{
    // The first six elements stand directly in the map, before a tileset, object group or layer is
    // open to receive them. Each would have to be written to a record that does not exist, so the
    // reader must check for one first.
    const std::string xml = mapHead() + "<tile id=\"1\"/><image source=\"x.png\"/><object x=\"1\"/>"
                                        "<polygon points=\"1,1\"/><polyline points=\"1,1\"/><data encoding=\"base64\">AAAA</data>"
                                        "<layer name=\"l\" width=\"2\" height=\"2\"><data><tile gid=\"1\"/><tile gid=\"2\"/>"
                                        "<tile gid=\"3\"/><tile gid=\"4\"/><tile gid=\"5\"/></data>"
                                        "<property name=\"p\" value=\"v\"/></layer>"
                                        "<layer name=\"huge\" width=\"100000\" height=\"100000\"><data/></layer></map>";
    TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->getTilesets().empty());
    EXPECT_TRUE(info->getObjectGroups().empty());
    // The array has four entries, so storing the fifth id would write past its end.
    EXPECT_EQ(tilesOf(info->getLayers().at(0)), (std::vector<uint32_t>{1, 2, 3, 4})) << "a fifth tile is ignored";
    // The property follows the data element but is still inside the layer, so it goes to the layer
    // and not to the map.
    EXPECT_EQ(info->getLayers().at(0)->getProperties().at("p").asString(), "v");
    // 100000 * 100000 is ten thousand million cells, or 40 GB at four bytes each. The product also
    // overflows 32 bits, so the size has to be checked before it is used for an allocation.
    EXPECT_EQ(info->getLayers().at(1)->_tiles, nullptr) << "a layer no device could hold gets no tiles";
}

// Four ways to fail: no such file, empty text, a tag cut off, and well-formed XML whose root is
// not a map.
TEST_F(TMXMapInfoTest, UnreadableDocumentsGiveNoMapInfo)
{
    EXPECT_EQ(TMXMapInfo::create(sampleMapsDir() + "/missing.tmx"), nullptr);
    EXPECT_EQ(TMXMapInfo::createWithXML("", ""), nullptr);
    EXPECT_EQ(TMXMapInfo::createWithXML("<map", ""), nullptr);
    EXPECT_EQ(TMXMapInfo::createWithXML("<tileset/>", ""), nullptr);

    // Calling the parser directly shows that it reports failure by returning false and leaves the
    // object to its owner, which is why the test releases it itself.
    auto* info = new TMXMapInfo();
    EXPECT_FALSE(info->parseXMLString(""));
    info->release();
}

TEST_F(TMXMapInfoTest, ImagePathBesideTheResourcesPath)
{
    const std::string tileset = "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"8\" tileheight=\"8\"><image source=\"t.png\"/></tileset>";
    TMXMapInfo* withPath = TMXMapInfo::createWithXML(mapHead() + tileset + "</map>", "res");
    ASSERT_NE(withPath, nullptr);
    EXPECT_EQ(withPath->getTilesets().at(0)->_sourceImage, "res/t.png");
    // With an empty path the name stays as written. Adding the separator regardless would give
    // "/t.png", an absolute path.
    TMXMapInfo* without = TMXMapInfo::createWithXML(mapHead() + tileset + "</map>", "");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(without->getTilesets().at(0)->_sourceImage, "t.png");
}

} // namespace
} // namespace lyra::test
