// The TGA-laid tile map: quads in column order, texture coordinates from the red value,
// cells read and changed, and layouts that cannot be read.
#include "TileMapTestSupport.h"

#include "renderer/TextureAtlas.h"
#include "tilemap/TileMapAtlas.h"

namespace lyra::test {
namespace {

// The layout is 2 x 2 cells of which two are filled: red 7 at (0, 1) and red 5 at (1, 0). The
// expectations below rest on those values and on 8 x 8 items in the sheet.
class TileMapAtlasTest : public TileMapDrawTest
{
protected:
    std::string sheet() const { return sampleMapsDir() + "/sheet.png"; }
    std::string layout() const { return sampleMapsDir() + "/layout.tga"; }
};

TEST_F(TileMapAtlasTest, NonEmptyCellsGetQuadsInColumnOrder)
{
    TileMapAtlas* map = TileMapAtlas::create(sheet(), layout(), 8, 8);
    ASSERT_NE(map, nullptr);
    // Two of the four cells are filled; the content size on the next line still covers all of
    // them, 2 * 8 = 16 each way.
    EXPECT_EQ(map->getItemsToRender(), 2);
    EXPECT_EQ(map->getContentSize(), Size(16, 16));
    TextureAtlas* atlas = map->getTextureAtlas();
    ASSERT_EQ(atlas->getTotalQuads(), 2);
    // Cells are walked with x outside and y inside, so (0, 1) comes before (1, 0). Walking by rows
    // would swap the two quads.
    const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
    // Cell (0, 1) first, then cell (1, 0).
    EXPECT_EQ(quads[0].bl.vertices, Vec3(0, 8, 0));
    EXPECT_EQ(quads[0].tr.vertices, Vec3(8, 16, 0));
    EXPECT_EQ(quads[1].bl.vertices, Vec3(8, 0, 0));
    // The "x,y" key leads from a cell to its quad.
    EXPECT_EQ(map->getPositionToAtlasIndex().at("0,1").asInt(), 0);
    EXPECT_EQ(map->getPositionToAtlasIndex().at("1,0").asInt(), 1);
    EXPECT_EQ(map->getTileAt(Vec2(0, 1)).r, 7);
    EXPECT_EQ(map->getTileAt(Vec2(1, 0)).r, 5);
    // Red 0 is what marks a cell as empty.
    EXPECT_EQ(map->getTileAt(Vec2(1, 1)).r, 0);
}

TEST_F(TileMapAtlasTest, RedValueChoosesTheSheetItem)
{
    TileMapAtlas* map = TileMapAtlas::create(sheet(), layout(), 8, 8);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->getItemsPerRow(), 8);
    // Taken by value, so that the old corners are still there to compare once the cell has
    // changed.
    const V3F_C4B_T2F_Quad before = map->getTextureAtlas()->getQuads()[0];
    // Red 10 with 8 items a row: row 1, column 2 of the 64 x 16 sheet.
    map->setTile(Color3B(10, 0, 0), Vec2(0, 1));
    const V3F_C4B_T2F_Quad after = map->getTextureAtlas()->getQuads()[0];
    // Column 2 starts at 2 * 8 = 16 and ends at 24 of 64. Row 1 runs from 8 to 16 of 16, and v
    // grows downwards, so the top corners have the smaller value.
    EXPECT_FLOAT_EQ(after.tl.texCoords.u, 16.0f / 64);
    EXPECT_FLOAT_EQ(after.tr.texCoords.u, 24.0f / 64);
    EXPECT_FLOAT_EQ(after.tl.texCoords.v, 8.0f / 16);
    EXPECT_FLOAT_EQ(after.bl.texCoords.v, 16.0f / 16);
    EXPECT_EQ(after.bl.vertices, before.bl.vertices) << "the cell keeps its quad";
    EXPECT_EQ(map->getTileAt(Vec2(0, 1)).r, 10);
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), 2);

    // An empty cell stays empty.
    map->setTile(Color3B(3, 0, 0), Vec2(0, 0));
    EXPECT_EQ(map->getTileAt(Vec2(0, 0)).r, 0);
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), 2);
}

TEST_F(TileMapAtlasTest, BadRequestsAndLayouts)
{
    TileMapAtlas* map = TileMapAtlas::create(sheet(), layout(), 8, 8);
    ASSERT_NE(map, nullptr);
    // Red 0 would turn a filled cell into an empty one that still owns a quad, so it is refused
    // and the cell keeps its 5.
    map->setTile(Color3B(0, 0, 0), Vec2(1, 0));
    EXPECT_TRUE(asserted("R component must be non 0"));
    EXPECT_EQ(map->getTileAt(Vec2(1, 0)).r, 5);
    // Columns are 0 and 1, so 2 is just outside. The read asserts and still returns a colour with
    // red 0.
    EXPECT_EQ(map->getTileAt(Vec2(2, 0)).r, 0);
    EXPECT_TRUE(asserted("Invalid position.x"));
    map->setTile(Color3B(1, 0, 0), Vec2(0, -1));
    EXPECT_TRUE(asserted("Invalid position.y"));
    // Releasing drops the layout, after which reads give red 0 and changes are refused. It has to
    // come last for this map, since the checks above need the cells.
    map->releaseMap();
    EXPECT_EQ(map->getTileAt(Vec2(0, 0)).r, 0);
    map->setTile(Color3B(1, 0, 0), Vec2(1, 0));
    EXPECT_TRUE(asserted("tgaInfo must not be nil"));

    const std::string dir = sampleMapsDir();
    const std::string full = readText(layout());
    // A layout five bytes short gives no map at all, not one with its last cells left out.
    writeText(dir + "/truncated.tga", full.substr(0, full.size() - 5));
    writeText(dir + "/garbage.tga", "not a picture at all");
    for (const std::string& bad : {dir + "/missing.tga", dir + "/truncated.tga", dir + "/garbage.tga"}) {
        EXPECT_EQ(TileMapAtlas::create(sheet(), bad, 8, 8), nullptr) << bad;
    }
    EXPECT_TRUE(asserted("TileMapAtlasLoadTGA : TileMapAtlas cannot load TGA file"));
    EXPECT_EQ(TileMapAtlas::create(dir + "/missing.png", layout(), 8, 8), nullptr);
}

TEST_F(TileMapAtlasTest, DrawsItsCells)
{
    TileMapAtlas* map = TileMapAtlas::create(sheet(), layout(), 8, 8);
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    drawFrame();
    // Each probe is the middle of an 8 x 8 cell, 4 in from its corner, which keeps it off the
    // neighbours.
    EXPECT_TRUE(near(at(4 + 8, 4), toolTileColour(5))) << "cell (1, 0) shows item 5";
    EXPECT_TRUE(near(at(4, 4 + 8), toolTileColour(7))) << "cell (0, 1) shows item 7";
    EXPECT_TRUE(near(at(4, 4), Pixel{0, 0, 0, 255})) << "an empty cell shows nothing";
}

// More cells than 16-bit quad indices reach: every one gets its quad and is drawn.
TEST_F(TileMapAtlasTest, LayoutsOfManyCellsDrawEveryCell)
{
    // Four corners a cell make 200 * 100 * 4 = 80000 vertices. A 16-bit index reaches 65536,
    // enough for 16384 cells, so smaller numbers here could miss the case.
    constexpr int kColumns = 200;
    constexpr int kRows = 100;
    // An uncompressed 24-bit TGA, every pixel red 1 (blue, green, red in the file).
    std::string tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(kColumns & 255), char(kColumns >> 8),
                       char(kRows & 255), char(kRows >> 8), 24, 0};
    for (int i = 0; i < kColumns * kRows; ++i) {
        tga += {0, 0, 1};
    }
    ASSERT_TRUE(writeText(sampleMapsDir() + "/many.tga", tga));
    TileMapAtlas* map = TileMapAtlas::create(sheet(), sampleMapsDir() + "/many.tga", 8, 8);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getTextureAtlas()->getTotalQuads(), kColumns * kRows);
    scene->addChild(map);
    drawFrame();
    // Two triangles of three vertices per cell, 120000 in all; a lower count means cells were
    // dropped.
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 6 * kColumns * kRows);
}

} // namespace
} // namespace lyra::test
