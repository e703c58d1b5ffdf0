// The batched layer and the culled layer on maps made in the test: positions, vertex Z,
// tile sprites, changes of tiles and their quads, and what bad requests get.
#include "TileMapTestSupport.h"

#include "2d/drawing/RenderTexture.h"
#include "base/AutoreleasePool.h"
#include "2d/sprites/Sprite.h"
#include "renderer/TextureAtlas.h"
#include "tilemap/FastTMXLayer.h"
#include "tilemap/FastTMXTiledMap.h"
#include "tilemap/TMXLayer.h"
#include "tilemap/TMXMapInfo.h"
#include "tilemap/TMXTiledMap.h"

#include <time.h>

#include <cstring>
#include <algorithm>
#include <functional>
#include <random>

namespace lyra::test {
namespace {

// A map of the tool's 16-pixel colour tileset with one layer of the given ids in CSV.
std::string csvMap(const std::string& orientation, int width, int height, int tileW, int tileH,
                   const std::vector<uint32_t>& gids, const std::string& layerProperties = "",
                   const std::string& extraLayers = "")
{
    // Joins the ids with commas and no trailing one, so {1, 0, 2} becomes "1,0,2". The ids run row
    // by row from the top left, and a 0 is an empty cell. The list must hold width * height
    // entries, since nothing here checks it against the size written into the XML.
    std::string csv;
    for (size_t i = 0; i < gids.size(); ++i) {
        csv += (i ? "," : "") + std::to_string(gids[i]);
    }
    // One size text serves both the map and its main layer, so the two can't drift apart. The tile
    // size of the map is separate from that of the tileset, which stays 16 x 16: a test can ask
    // for 32 x 32 cells and still use the same image.
    const std::string size = "width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
    return "<map orientation=\"" + orientation + "\" " + size + " tilewidth=\"" + std::to_string(tileW) +
           "\" tileheight=\"" + std::to_string(tileH) + "\">"
           "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"16\" tileheight=\"16\" margin=\"2\" spacing=\"1\">"
           "<image source=\"colours.png\"/></tileset>"
           "<layer name=\"main\" " + size + "><properties>" + layerProperties +
           "</properties><data encoding=\"csv\">" + csv + "</data></layer>" + extraLayers + "</map>";
}

// The tests pass width * height as the count. An id of 0 gives a layer of empty cells, to which
// single tiles can then be added.
std::vector<uint32_t> filled(int count, uint32_t gid)
{
    return std::vector<uint32_t>(static_cast<size_t>(count), gid);
}

// Removes a tile of the layer when it dies: a tile sprite's user object re-entering the
// layer from inside a removal.
class ReenteringObject : public Ref
{
public:
    // The callback is kept until destruction. Whatever it captures must outlive this object,
    // because it runs at the moment the last reference goes.
    explicit ReenteringObject(std::function<void()> onDeath) : _onDeath(std::move(onDeath)) {}
    // Runs inside the release that drops the last reference, hence in the middle of whatever call
    // caused that release. This is how a test gets code to run halfway through a tile's removal.
    ~ReenteringObject() override { _onDeath(); }

private:
    std::function<void()> _onDeath;
};

// Gives each test the same XML through either implementation: batched() builds the map whose
// layers draw from a texture atlas, fast() the one whose layers rebuild their quads when drawn.
// Both resolve the tileset's image against the sample directory. The maps returned are held by the
// autorelease pool, so a test that drains the pool must first give the map another owner, such as
// the scene.
class TMXLayerTest : public TileMapDrawTest
{
protected:
    TMXTiledMap* batched(const std::string& xml) { return TMXTiledMap::createWithXML(xml, sampleMapsDir()); }
    experimental::TMXTiledMap* fast(const std::string& xml)
    {
        return experimental::TMXTiledMap::createWithXML(xml, sampleMapsDir());
    }
};

TEST_F(TMXLayerTest, PositionsFollowTheOrientation)
{
    // Row 0 is the top row while y grows upwards. Orthogonal, 10 rows of 32: cell (0, 0) is at y =
    // (10 - 1 - 0) * 32 = 288, and cell (9, 9) at x = 9 * 32 = 288, y = 0. Isometric, 4 x 4 cells
    // of 64 x 32: cell (0, 0) is at x = 32 * (4 + 0 - 0 - 1) = 96 and y = 16 * (2 * 4 - 0 - 0 - 2)
    // = 96; cell (3, 3) keeps x = 96 and comes down to y = 16 * (8 - 6 - 2) = 0.
    struct Case
    {
        std::string xml;
        Vec2 cell;
        Vec2 position;
    } cases[] = {
        {csvMap("orthogonal", 10, 10, 32, 32, filled(100, 1)), Vec2(0, 0), Vec2(0, 288)},
        {csvMap("orthogonal", 10, 10, 32, 32, filled(100, 1)), Vec2(9, 9), Vec2(288, 0)},
        {csvMap("isometric", 4, 4, 64, 32, filled(16, 1)), Vec2(0, 0), Vec2(96, 96)},
        {csvMap("isometric", 4, 4, 64, 32, filled(16, 1)), Vec2(3, 3), Vec2(96, 0)},
    };
    // Both implementations are held to the same table, so a change to the position formula of one
    // has to be made in the other as well.
    for (const Case& c : cases) {
        TMXTiledMap* map = batched(c.xml);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->getLayer("main")->getPositionAt(c.cell), c.position);
        experimental::TMXTiledMap* fastMap = fast(c.xml);
        ASSERT_NE(fastMap, nullptr);
        EXPECT_EQ(fastMap->getLayer("main")->getPositionAt(c.cell), c.position);
    }
    TMXTiledMap* map = batched(csvMap("orthogonal", 10, 10, 32, 32, filled(100, 1)));
    // The content size is cells times the map's tile size, 10 * 32 = 320, although the tileset's
    // tiles are 16 pixels. The layer's description prints that tile size of the map too, not the
    // number of cells.
    EXPECT_EQ(map->getContentSize(), Size(320, 320));
    EXPECT_EQ(map->getLayer("main")->getDescription(), "<TMXLayer | tag = 0, size = 32,32>");
    EXPECT_EQ(map->getDescription(), "<TMXTiledMap | Tag = -1, Layers = 1");
}

TEST_F(TMXLayerTest, AutomaticVertexZPerRow)
{
    const std::string xml = csvMap("orthogonal", 10, 10, 16, 16, filled(100, 1),
                                   "<property name=\"ly_vertexz\" value=\"automatic\"/>"
                                   "<property name=\"ly_alpha_func\" value=\"0.5\"/>");
    TMXTiledMap* map = batched(xml);
    ASSERT_NE(map, nullptr);
    Sprite* tile = map->getLayer("main")->getTileAt(Vec2(3, 4));
    ASSERT_NE(tile, nullptr);
    // Automatic depth follows the row: with 10 rows, row 4 gets -(10 - 4) = -6, so rows further
    // down the map lie nearer to the viewer.
    EXPECT_EQ(tile->getPositionZ(), -6);

    TMXTiledMap* fixed = batched(csvMap("orthogonal", 2, 2, 16, 16, filled(4, 1), "<property name=\"ly_vertexz\" value=\"7\"/>"));
    // A number in the property is used as it stands, whatever the row: the tile in the second row
    // gets 7.
    EXPECT_EQ(fixed->getLayer("main")->getTileAt(Vec2(1, 1))->getPositionZ(), 7);

    // The culled layer: one group and one draw per visible row.
    experimental::TMXTiledMap* fastMap = fast(csvMap("orthogonal", 4, 3, 16, 16, filled(12, 1),
                                                     "<property name=\"ly_vertexz\" value=\"automatic\"/>"));
    ASSERT_NE(fastMap, nullptr);
    // The culled layer groups its quads while it is visited for drawing, so the map has to be in
    // the scene and a frame drawn before the counts are read.
    scene->addChild(fastMap);
    drawFrame();
    experimental::TMXLayer* layer = fastMap->getLayer("main");
    // Three rows have three different depths, so there are three groups of 4 quads, the 4 columns
    // of a row. Each group needs a draw of its own, which gives the 3 batches.
    EXPECT_EQ(layer->getVisibleQuadCounts().size(), 3u);
    for (const auto& group : layer->getVisibleQuadCounts()) {
        EXPECT_EQ(group.second, 4) << "group " << group.first;
    }
    EXPECT_EQ(batches, 3);
}

// A visit before the render (a snapshot) and the frame's own visit both draw, also when the
// later one meets more depth groups than the earlier.
TEST_F(TMXLayerTest, EveryVisitBeforeOneRenderDraws)
{
    // Only the first of the three rows gets tiles. The first frame therefore meets one depth group
    // and makes one draw; the other two groups come into being later, between two visits.
    std::vector<uint32_t> cells = filled(12, 0);
    std::fill(cells.begin(), cells.begin() + 4, 1u);
    experimental::TMXTiledMap* fastMap =
        fast(csvMap("orthogonal", 4, 3, 16, 16, cells, "<property name=\"ly_vertexz\" value=\"automatic\"/>"));
    ASSERT_NE(fastMap, nullptr);
    scene->addChild(fastMap);
    drawFrame();
    experimental::TMXLayer* layer = fastMap->getLayer("main");
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->getVisibleQuadCounts().size(), 1u);
    EXPECT_EQ(batches, 1);

    RenderTexture* snapshot = RenderTexture::create(kWidth, kHeight, Texture2D::PixelFormat::RGBA8888);
    ASSERT_NE(snapshot, nullptr);
    // The visit between begin() and end() queues the snapshot's drawing, and the queue is carried
    // out by the next drawFrame(). The two tiles set afterwards change the layer while that
    // earlier drawing is still waiting, so what it needs must survive the second visit.
    snapshot->begin();
    fastMap->visit();
    snapshot->end();
    // One tile in row 1 and one in row 2 are enough to open two more depth groups. The frame's own
    // visit then draws 3 groups, and with the snapshot's single group the total is 4.
    layer->setTileGID(1, Vec2(0, 1));
    layer->setTileGID(1, Vec2(0, 2));
    drawFrame();
    EXPECT_EQ(layer->getVisibleQuadCounts().size(), 3u);
    EXPECT_EQ(batches, 4) << "three groups on the screen and the snapshot's one";
}

TEST_F(TMXLayerTest, FlagsComposeTileSprites)
{
    // Without the diagonal flag, the horizontal and vertical flags mirror the sprite directly.
    // With it, the sprite is turned: 90 degrees when the horizontal flag is set, 270 when it is
    // not. A mirror on x is added when the other two flags are both set or both clear, as in the
    // first and fourth cases.
    struct Case
    {
        uint32_t flags;
        float rotation;
        bool flippedX;
        bool flippedY;
    } cases[] = {
        {kTMXTileDiagonalFlag, 270, true, false},
        {kTMXTileDiagonalFlag | kTMXTileHorizontalFlag, 90, false, false},
        {kTMXTileDiagonalFlag | kTMXTileVerticalFlag, 270, false, false},
        {kTMXFlipedAll, 90, true, false},
        {kTMXTileHorizontalFlag, 0, true, false},
        {kTMXTileVerticalFlag, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        TMXTiledMap* map = batched(csvMap("orthogonal", 2, 2, 16, 16, filled(4, 1)));
        TMXLayer* layer = map->getLayer("main");
        // The sprite is fetched before the flags change, so the checks below see whether
        // setTileGID updates a sprite already handed out. Fetching it afterwards would test only
        // how a new sprite is set up.
        Sprite* sprite = layer->getTileAt(Vec2(1, 0));
        ASSERT_NE(sprite, nullptr);
        EXPECT_FALSE(sprite->isFlippedX());
        layer->setTileGID(2, Vec2(1, 0), static_cast<TMXTileFlags>(c.flags));
        EXPECT_EQ(sprite->getRotation(), c.rotation);
        EXPECT_EQ(sprite->isFlippedX(), c.flippedX);
        EXPECT_EQ(sprite->isFlippedY(), c.flippedY);
        TMXTileFlags flags;
        // The id comes back without its flag bits, and those are delivered through the second
        // argument. Comparing both shows that a set followed by a read loses nothing.
        EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0), &flags), 2u);
        EXPECT_EQ(static_cast<uint32_t>(flags), c.flags);

        experimental::TMXTiledMap* fastMap = fast(csvMap("orthogonal", 2, 2, 16, 16, filled(4, 1)));
        experimental::TMXLayer* fastLayer = fastMap->getLayer("main");
        Sprite* fastSprite = fastLayer->getTileAt(Vec2(1, 0));
        ASSERT_NE(fastSprite, nullptr);
        fastLayer->setTileGID(2, Vec2(1, 0), static_cast<TMXTileFlags>(c.flags));
        EXPECT_EQ(fastSprite->getRotation(), c.rotation);
        EXPECT_EQ(fastSprite->isFlippedX(), c.flippedX);
        EXPECT_EQ(fastLayer->getTileGIDAt(Vec2(1, 0), &flags), 2u);
        EXPECT_EQ(static_cast<uint32_t>(flags), c.flags);
    }
}

TEST_F(TMXLayerTest, BatchedTileSpritesAndQuads)
{
    // Empty cells take no quad: ids 1, 0, 2 give two quads for three cells. The sprite of cell 2
    // therefore has quad index 1, and a cell's number must not be taken for its quad's index.
    TMXTiledMap* map = batched(csvMap("orthogonal", 3, 1, 16, 16, {1, 0, 2}));
    ASSERT_NE(map, nullptr);
    TMXLayer* layer = map->getLayer("main");
    TextureAtlas* atlas = layer->getTextureAtlas();
    ASSERT_EQ(atlas->getTotalQuads(), 2);

    Sprite* last = layer->getTileAt(Vec2(2, 0));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(layer->getTileAt(Vec2(2, 0)), last) << "the same sprite on the second request";
    EXPECT_EQ(last->getAtlasIndex(), 1);
    EXPECT_EQ(layer->getTileAt(Vec2(1, 0)), nullptr) << "an empty cell has no sprite";

    // A tile between two others takes the quad between theirs; later sprites move up.
    layer->setTileGID(3, Vec2(1, 0));
    EXPECT_EQ(atlas->getTotalQuads(), 3);
    // The array holds, for each quad in order, the cell it belongs to, in ascending order. It was
    // {0, 2}; setting cell 1 inserts in the middle and makes it {0, 1, 2}, and the sprite of cell
    // 2 has to move from quad 1 to quad 2 with it.
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(last->getAtlasIndex(), 2);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0)), 3u);

    // The same id and flags again change nothing.
    std::vector<V3F_C4B_T2F_Quad> before(atlas->getQuads(), atlas->getQuads() + atlas->getTotalQuads());
    layer->setTileGID(3, Vec2(1, 0));
    EXPECT_EQ(std::memcmp(before.data(), atlas->getQuads(), before.size() * sizeof(V3F_C4B_T2F_Quad)), 0);

    // Another id rewrites the quad in place.
    layer->setTileGID(4, Vec2(1, 0));
    EXPECT_EQ(atlas->getTotalQuads(), 3);
    EXPECT_NE(std::memcmp(&before[1], &atlas->getQuads()[1], sizeof(V3F_C4B_T2F_Quad)), 0);

    layer->removeTileAt(Vec2(2, 0));
    // The removed cell was the only one with a sprite, so its child goes along with its quad and
    // the layer has no children left.
    EXPECT_EQ(layer->getChildrenCount(), 0);
    EXPECT_EQ(atlas->getTotalQuads(), 2);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(2, 0)), 0u);
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(atlas->getTotalQuads(), 1);
    // Of the cells only number 1 is left. It now owns quad 0, while the array still gives its cell
    // number.
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<int>{1}));
}

// Tiles removed in any order, some shown through sprites, with reads and a re-set cell
// between: the layer ends exactly as one made with the remaining tiles and asked for the
// same sprites (its quads, its index of cells, each sprite's quad index).
TEST_F(TMXLayerTest, TilesRemovedInAnyOrderLeaveTheLayerAsMadeWithTheRest)
{
    const int width = 4;
    const std::vector<uint32_t> gids = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> withSprites = {1, 4, 6};
    // Each case is one history of a layer of 4 x 2 cells. For "scattered, read between", cells 5
    // and 0 go first, then the whole layer is read: cells {1, 2, 3, 4, 6, 7} must remain, before
    // 6, 2 and 7 are removed too.
    struct Case {
        const char* name;
        std::vector<int> removed;  // cells, in removal order
        int readAfter;             // a read of the whole layer after this many removals (-1: none)
        int setAgain;              // a removed cell set again at the end (-1: none)
    };
    const Case cases[] = {
        {"first added first", {0, 1, 2, 3, 4}, -1, -1},
        {"last added first, a sprite's cell set again", {7, 6, 5, 3, 2}, -1, 6},
        {"scattered, read between", {5, 0, 6, 2, 7}, 2, -1},
        {"scattered, a cell set again", {3, 0, 4, 7}, 1, 0},
        {"only quads", {0, 2, 3, 5, 7}, 3, 5},
    };
    // Turns a cell number into column and row: with a width of 4, cell 6 is at (6 % 4, 6 / 4) =
    // (2, 1).
    const auto at = [width](int cell) { return Vec2(static_cast<float>(cell % width), static_cast<float>(cell / width)); };
    // Copies the quads out as bytes, so that two atlases can be compared exactly with one equality
    // check. The length comes from the atlas's own count, so a wrong count shows as a difference
    // as well.
    const auto quadsOf = [](TMXLayer* layer) {
        TextureAtlas* atlas = layer->getTextureAtlas();
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(atlas->getQuads()),
                                          reinterpret_cast<const unsigned char*>(atlas->getQuads() + atlas->getTotalQuads()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMXTiledMap* map = batched(csvMap("orthogonal", width, 2, 16, 16, gids));
        ASSERT_NE(map, nullptr);
        TMXLayer* layer = map->getLayer("main");
        // The sprites must exist before the first removal. Removing a cell then has two forms,
        // with a sprite to take out and without, and the quad indices of the remaining sprites
        // have to follow.
        for (int cell : withSprites) {
            ASSERT_NE(layer->getTileAt(at(cell)), nullptr);
        }
        // A plain model of the layer: it starts as the same ids and gets a 0 for each removed
        // cell. Mid-way reads are checked against it, and the layer for comparison is built from
        // it at the end.
        std::vector<uint32_t> rest = gids;
        for (size_t i = 0; i < c.removed.size(); ++i) {
            layer->removeTileAt(at(c.removed[i]));
            rest[static_cast<size_t>(c.removed[i])] = 0;
            if (static_cast<int>(i) + 1 == c.readAfter) {
                std::vector<int> cells;
                for (int cell = 0; cell < static_cast<int>(rest.size()); ++cell) {
                    EXPECT_EQ(layer->getTileGIDAt(at(cell)), rest[static_cast<size_t>(cell)]) << "cell " << cell;
                    if (rest[static_cast<size_t>(cell)]) {
                        cells.push_back(cell);
                    }
                }
                EXPECT_EQ(layer->getAtlasIndexArray(), cells);
            }
        }
        // Sets a removed cell back to its first id. In the second case cells 7, 6, 5, 3 and 2 go
        // and 6 returns, so cells {0, 1, 4, 6} remain and cell 6 must end at quad 3. Its old
        // sprite went with the removal, so the later request makes a new one.
        if (c.setAgain >= 0) {
            layer->setTileGID(gids[static_cast<size_t>(c.setAgain)], at(c.setAgain));
            rest[static_cast<size_t>(c.setAgain)] = gids[static_cast<size_t>(c.setAgain)];
        }

        TMXTiledMap* expectedMap = batched(csvMap("orthogonal", width, 2, 16, 16, rest));
        ASSERT_NE(expectedMap, nullptr);
        TMXLayer* expected = expectedMap->getLayer("main");
        for (int cell : withSprites) {
            if (rest[static_cast<size_t>(cell)] == 0) {
                EXPECT_EQ(layer->getTileAt(at(cell)), nullptr) << "cell " << cell;
                continue;
            }
            // Both layers are asked for the sprite before the bytes are compared, since making a
            // sprite may touch the cell's quad. Skipping the request on one side would compare
            // layers with different histories.
            Sprite* sprite = layer->getTileAt(at(cell));
            Sprite* reference = expected->getTileAt(at(cell));
            ASSERT_NE(sprite, nullptr);
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(sprite->getParent(), layer) << "cell " << cell;
            EXPECT_EQ(layer->getTileAt(at(cell)), sprite) << "the same sprite again, cell " << cell;
            EXPECT_EQ(sprite->getAtlasIndex(), reference->getAtlasIndex()) << "cell " << cell;
        }
        EXPECT_EQ(layer->getAtlasIndexArray(), expected->getAtlasIndexArray());
        EXPECT_EQ(quadsOf(layer), quadsOf(expected));
        for (int cell = 0; cell < static_cast<int>(rest.size()); ++cell) {
            EXPECT_EQ(layer->getTileGIDAt(at(cell)), rest[static_cast<size_t>(cell)]) << "cell " << cell;
        }
    }
}

// Tile sprites taken out through themselves (removeFromParent, or the layer's removeChild)
// in various orders, enough of them for the layer's list of children to close its holes in
// the middle of the removals, with reads between and tiles removed by cell among them: the
// layer ends as one made with the remaining tiles and asked for the same sprites.
TEST_F(TMXLayerTest, TileSpritesRemovedThroughThemselvesLeaveTheLayerAsMadeWithTheRest)
{
    const int width = 12;
    const int count = width * 10;
    std::vector<uint32_t> gids;
    for (int cell = 0; cell < count; ++cell) {
        // Ids cycle through 1 to 7 over rows of 12, so neighbours differ both ways: cell 0 has id
        // 1, cell 1 has id 2, and cell 12 below has 1 + 12 % 7 = 6. A quad left in its neighbour's
        // place therefore changes the compared bytes.
        gids.push_back(static_cast<uint32_t>(1 + cell % 7));
    }
    // The ways in which a sprite leaves: by its own removeFromParent, by the layer's removeChild,
    // or by the two in turn, even steps the first and odd steps the second.
    enum class How { FromParent, LayerRemoveChild, Alternating };
    struct Case {
        const char* name;
        How how;
        int readEvery;  // a read of every cell and sprite after this many removals (0: none)
        bool byCellToo; // every fifth removal by cell instead
        uint32_t seed;  // order of removal; 0: last cell first
    };
    const Case cases[] = {
        {"removeFromParent, shuffled", How::FromParent, 0, false, 7},
        {"layer:removeChild, last first", How::LayerRemoveChild, 0, false, 0},
        {"alternating, shuffled, reads between", How::Alternating, 13, false, 11},
        {"alternating, shuffled, some by cell, reads between", How::Alternating, 29, true, 5},
    };
    const auto at = [width](int cell) { return Vec2(static_cast<float>(cell % width), static_cast<float>(cell / width)); };
    const auto quadsOf = [](TMXLayer* layer) {
        TextureAtlas* atlas = layer->getTextureAtlas();
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(atlas->getQuads()),
                                          reinterpret_cast<const unsigned char*>(atlas->getQuads() + atlas->getTotalQuads()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMXTiledMap* map = batched(csvMap("orthogonal", width, count / width, 16, 16, gids));
        ASSERT_NE(map, nullptr);
        TMXLayer* layer = map->getLayer("main");
        // Plain pointers indexed by cell, with the layer as owner. An entry is set to null as soon
        // as its sprite is removed, both to avoid using a dead pointer and because null is what
        // getTileAt must then return for that cell.
        std::vector<Sprite*> sprites;
        for (int cell = 0; cell < count; ++cell) {
            sprites.push_back(layer->getTileAt(at(cell)));
            ASSERT_NE(sprites.back(), nullptr);
        }
        std::vector<int> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Seed 0 gives 119, 118 and so on down, which removes from the end. Otherwise the list
            // starts in cell order and is shuffled below.
            order[static_cast<size_t>(i)] = c.seed == 0 ? count - 1 - i : i;
        }
        if (c.seed != 0) {
            // A fixed seed makes the order repeatable with one standard library. The result of
            // std::shuffle is not laid down by the standard, so another library may remove in a
            // different order; the checks don't depend on which.
            std::mt19937 random(c.seed);
            std::shuffle(order.begin(), order.end(), random);
        }
        // Three quarters go; the rest stay to be compared.
        order.resize(static_cast<size_t>(count * 3 / 4));
        std::vector<uint32_t> rest = gids;
        for (size_t i = 0; i < order.size(); ++i) {
            const int cell = order[i];
            Sprite* sprite = sprites[static_cast<size_t>(cell)];
            // This test comes before the other two, so every fifth step (i = 4, 9, 14 and so on,
            // 18 of the 90) goes by cell whatever the chosen way is.
            if (c.byCellToo && i % 5 == 4) {
                layer->removeTileAt(at(cell));
            } else if (c.how == How::FromParent || (c.how == How::Alternating && i % 2 == 0)) {
                sprite->removeFromParent();
            } else {
                layer->removeChild(sprite, true);
            }
            rest[static_cast<size_t>(cell)] = 0;
            sprites[static_cast<size_t>(cell)] = nullptr;
            // With 13 the whole layer is read after 13, 26 and so on up to 78 removals, with 29
            // after 29, 58 and 87. The reads create no sprites: a remaining cell already has one,
            // and a removed cell gives null. They can therefore be placed anywhere without
            // changing the children compared at the end.
            if (c.readEvery > 0 && (i + 1) % static_cast<size_t>(c.readEvery) == 0) {
                for (int each = 0; each < count; ++each) {
                    ASSERT_EQ(layer->getTileGIDAt(at(each)), rest[static_cast<size_t>(each)]) << "cell " << each;
                    ASSERT_EQ(layer->getTileAt(at(each)), sprites[static_cast<size_t>(each)]) << "cell " << each;
                }
            }
        }
        const ssize_t left = count - static_cast<ssize_t>(order.size());
        EXPECT_EQ(layer->getChildrenCount(), left);

        TMXTiledMap* expectedMap = batched(csvMap("orthogonal", width, count / width, 16, 16, rest));
        ASSERT_NE(expectedMap, nullptr);
        TMXLayer* expected = expectedMap->getLayer("main");
        for (int cell = 0; cell < count; ++cell) {
            Sprite* sprite = sprites[static_cast<size_t>(cell)];
            EXPECT_EQ(layer->getTileGIDAt(at(cell)), rest[static_cast<size_t>(cell)]) << "cell " << cell;
            if (!sprite) {
                continue;
            }
            // The comparison layer gets sprites for just the cells that still have one in the
            // tested layer, in cell order, so both layers have been asked for the same things when
            // their quads are compared.
            Sprite* reference = expected->getTileAt(at(cell));
            ASSERT_NE(reference, nullptr);
            EXPECT_EQ(sprite->getParent(), layer) << "cell " << cell;
            EXPECT_EQ(layer->getTileAt(at(cell)), sprite) << "cell " << cell;
            EXPECT_EQ(sprite->getAtlasIndex(), reference->getAtlasIndex()) << "cell " << cell;
        }
        EXPECT_EQ(layer->getAtlasIndexArray(), expected->getAtlasIndexArray());
        EXPECT_EQ(quadsOf(layer), quadsOf(expected));
        // The children keep the order in which they were asked for.
        std::vector<Node*> children(layer->getChildren().begin(), layer->getChildren().end());
        // The sprites were requested in cell order, so walking the cells and skipping the removed
        // ones gives the expected order of children. Closing gaps in the child list by moving the
        // last child into a hole would break this.
        std::vector<Node*> asked;
        for (Sprite* sprite : sprites) {
            if (sprite) {
                asked.push_back(sprite);
            }
        }
        EXPECT_EQ(children, asked);
    }
}

// Whoever took the layer's atlas before tiles went reads it, whatever way, as the atlas of a
// layer made with the rest: its count, its quads, its text, a draw, a quad written at an index.
TEST_F(TMXLayerTest, AnAtlasHeldAcrossTileRemovalsReadsAsTheLayerMadeWithTheRest)
{
    // After the removals the ids are {1, 0, 0, 4, 5, 0, 0, 8}: cells 0, 3, 4 and 7 remain, with 4
    // quads, and the sprite of cell 4 belongs to quad 2.
    const int width = 4;
    const std::vector<uint32_t> gids = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> removed = {5, 1, 2, 6};  // 1 shown through a sprite
    std::vector<uint32_t> rest = gids;
    for (int cell : removed) {
        rest[static_cast<size_t>(cell)] = 0;
    }
    const auto at = [width](int cell) { return Vec2(static_cast<float>(cell % width), static_cast<float>(cell / width)); };
    const auto bytes = [](const V3F_C4B_T2F_Quad* quads, ssize_t count) {
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(quads),
                                          reinterpret_cast<const unsigned char*>(quads + count));
    };
    // Each way of reading gets a fresh map, because it has to be the first thing asked of the
    // atlas after the removals. An earlier call could already have brought the atlas up to date
    // and hidden a reader that does not do so itself.
    struct Case {
        const char* name;
        std::function<void(TextureAtlas* atlas, TextureAtlas* expected)> read;
    };
    const Case cases[] = {
        {"the count", [](TextureAtlas* atlas, TextureAtlas* expected) {
             EXPECT_EQ(atlas->getTotalQuads(), expected->getTotalQuads());
         }},
        {"the quads", [&bytes](TextureAtlas* atlas, TextureAtlas* expected) {
             const V3F_C4B_T2F_Quad* quads = atlas->getQuads();
             // The length is taken from the expected atlas for both sides. Asking the tested atlas
             // for its count here would make that call, and not getQuads() alone, part of what is
             // tested.
             EXPECT_EQ(bytes(quads, expected->getTotalQuads()), bytes(expected->getQuads(), expected->getTotalQuads()));
         }},
        {"the description", [](TextureAtlas* atlas, TextureAtlas* expected) {
             EXPECT_EQ(atlas->getDescription(), expected->getDescription());
         }},
        {"a draw", [this](TextureAtlas* atlas, TextureAtlas* expected) {
             // The renderer's counter runs on, so the difference is taken around the call. Two
             // triangles a quad make 6 vertices: 4 quads add 24, where the 8 from before the
             // removals would add 48.
             const int drawn = director->getRenderer()->getDrawnVertices();
             atlas->drawQuads();
             EXPECT_EQ(director->getRenderer()->getDrawnVertices() - drawn, expected->getTotalQuads() * 6);
         }},
        {"a quad written at an index", [&bytes](TextureAtlas* atlas, TextureAtlas* expected) {
             // Index 1 must mean the second remaining quad, that of cell 3. If the write landed
             // while the removed cells still held their places, it would hit the quad of cell 1
             // and be lost. The quad is copied first because the expected atlas is itself written
             // to.
             V3F_C4B_T2F_Quad first = expected->getQuads()[0];
             atlas->updateQuad(&first, 1);
             expected->updateQuad(&first, 1);
             EXPECT_EQ(bytes(atlas->getQuads(), atlas->getTotalQuads()),
                       bytes(expected->getQuads(), expected->getTotalQuads()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMXTiledMap* map = batched(csvMap("orthogonal", width, 2, 16, 16, gids));
        ASSERT_NE(map, nullptr);
        TMXLayer* layer = map->getLayer("main");
        ASSERT_NE(layer->getTileAt(at(1)), nullptr);
        ASSERT_NE(layer->getTileAt(at(4)), nullptr);
        // The pointer is taken before the first removal and not fetched again, so the layer gets
        // no chance to prepare the atlas when it is read.
        TextureAtlas* atlas = layer->getTextureAtlas();
        for (int cell : removed) {
            layer->removeTileAt(at(cell));
        }
        TMXTiledMap* expectedMap = batched(csvMap("orthogonal", width, 2, 16, 16, rest));
        ASSERT_NE(expectedMap, nullptr);
        TMXLayer* expected = expectedMap->getLayer("main");
        ASSERT_NE(expected->getTileAt(at(4)), nullptr);
        c.read(atlas, expected->getTextureAtlas());
        // After the read through the atlas the layer must agree with it: its cells are {0, 3, 4,
        // 7} and the sprite of cell 4 reports quad 2.
        EXPECT_EQ(layer->getAtlasIndexArray(), expected->getAtlasIndexArray());
        EXPECT_EQ(layer->getTileAt(at(4))->getAtlasIndex(), expected->getTileAt(at(4))->getAtlasIndex());
    }

    // An atlas kept after its layer died, removals pending, answers alone.
    TMXTiledMap* map = batched(csvMap("orthogonal", width, 2, 16, 16, gids));
    ASSERT_NE(map, nullptr);
    TextureAtlas* atlas = map->getLayer("main")->getTextureAtlas();
    // The map is not in the scene, so clearing the pool destroys it and its layer. This retain
    // keeps the atlas alive past them, and the release at the end balances it. The count must then
    // come out as 8 - 4 = 4 without any help from the layer.
    atlas->retain();
    for (int cell : removed) {
        map->getLayer("main")->removeTileAt(at(cell));
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(atlas->getTotalQuads(), static_cast<ssize_t>(gids.size() - removed.size()));
    atlas->release();
}

TEST_F(TMXLayerTest, RemovingATileWhoseSpriteReentersTheLayer)
{
    // The maps live in the scene and a frame drains the pool, so that the removal itself
    // destroys the sprites.
    TMXTiledMap* map = batched(csvMap("orthogonal", 3, 1, 16, 16, {1, 2, 3}));
    scene->addChild(map);
    TMXLayer* layer = map->getLayer("main");
    Sprite* sprite = layer->getTileAt(Vec2(0, 0));
    bool died = false;
    // The callback takes cell 2 away while the removal of cell 0 is still running. The layer's
    // arrays and child list change under the outer call, which must not go on with an index or
    // pointer it took before the sprite was released.
    auto* object = new ReenteringObject([layer, &died] {
        died = true;
        layer->removeTileAt(Vec2(2, 0));
    });
    sprite->setUserObject(object);
    // Gives up the test's own reference, so the sprite holds the last one and the callback runs
    // when the sprite dies. Without this the object would outlive the sprite and the callback
    // would not run.
    object->release();
    experimental::TMXTiledMap* fastMap = fast(csvMap("orthogonal", 3, 1, 16, 16, {1, 2, 3}));
    scene->addChild(fastMap);
    experimental::TMXLayer* fastLayer = fastMap->getLayer("main");
    Sprite* fastSprite = fastLayer->getTileAt(Vec2(0, 0));
    // Cell 2 has a sprite here, unlike in the batched map. The nested call therefore removes a
    // second child from the list while the first is still being removed.
    Sprite* other = fastLayer->getTileAt(Vec2(2, 0));
    ASSERT_NE(other, nullptr);
    bool fastDied = false;
    auto* fastObject = new ReenteringObject([fastLayer, &fastDied] {
        fastDied = true;
        fastLayer->removeTileAt(Vec2(2, 0));
    });
    fastSprite->setUserObject(fastObject);
    fastObject->release();
    drawFrame();

    layer->removeTileAt(Vec2(0, 0));
    EXPECT_TRUE(died);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(2, 0)), 0u);
    EXPECT_EQ(layer->getTextureAtlas()->getTotalQuads(), 1);
    // The outer call dropped cell 0 and the nested one cell 2, so cell 1 alone remains, with the
    // single quad.
    EXPECT_EQ(layer->getAtlasIndexArray(), (std::vector<int>{1}));

    fastLayer->removeTileAt(Vec2(0, 0));
    EXPECT_TRUE(fastDied);
    EXPECT_EQ(fastLayer->getTileGIDAt(Vec2(2, 0)), 0u);
    EXPECT_EQ(fastLayer->getChildrenCount(), 0);
}

TEST_F(TMXLayerTest, CulledLayerSpritesLeaveTheQuads)
{
    // The flag is or-ed onto id 2 and travels inside the number in the CSV. Cells 1 and 2 then
    // show the same tile, mirrored and plain, so their texture coordinates can be compared
    // directly.
    experimental::TMXTiledMap* map = fast(csvMap("orthogonal", 3, 1, 16, 16, {1, 2 | kTMXTileHorizontalFlag, 2}));
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    experimental::TMXLayer* layer = map->getLayer("main");
    drawFrame();
    ASSERT_EQ(layer->getTotalQuadCount(), 3u);
    // A flipped tile exchanges its quad's left and right x; texture coordinates stay.
    const V3F_C4B_T2F_Quad flipped = layer->getTotalQuads()[1];
    const V3F_C4B_T2F_Quad plain = layer->getTotalQuads()[2];
    EXPECT_EQ(flipped.bl.vertices.x, 32);
    EXPECT_EQ(flipped.br.vertices.x, 16);
    EXPECT_EQ(plain.bl.vertices.x, 32);
    EXPECT_EQ(plain.br.vertices.x, 48);
    EXPECT_EQ(flipped.bl.texCoords.u, plain.bl.texCoords.u);
    EXPECT_EQ(flipped.br.texCoords.u, plain.br.texCoords.u);

    TMXTileFlags flags;
    EXPECT_EQ(layer->getTileGIDAt(Vec2(1, 0), &flags), 2u);
    EXPECT_EQ(flags, kTMXTileHorizontalFlag);

    // Asking for the sprite moves the tile out of the quads, or it would be drawn twice. The quads
    // change with the next frame, which is why one is drawn before the count is checked.
    Sprite* sprite = layer->getTileAt(Vec2(0, 0));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(layer->getTileAt(Vec2(0, 0)), sprite);
    drawFrame();
    EXPECT_EQ(layer->getTotalQuadCount(), 2u) << "the sprite shows the tile now";
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 1u) << "read through the sprite";
    layer->removeTileAt(Vec2(0, 0));
    EXPECT_EQ(layer->getChildrenCount(), 0);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 0u);
    // The sprite was removed with its tile, so the new id goes back into the cells and is shown as
    // a quad again: 3 in total.
    layer->setTileGID(3, Vec2(0, 0));
    drawFrame();
    EXPECT_EQ(layer->getTotalQuadCount(), 3u);
    EXPECT_EQ(layer->getDescription(), "<FastTMXLayer | tag = 0, size = 16,16>");
}

TEST_F(TMXLayerTest, HiddenLayersAndLayersWithoutDataAreNotMadeEmptyOnesAre)
{
    // Four more layers after main: one hidden, one with only zeros, one with no data element and
    // one ordinary. Main, empty and top are made, hence 3 children.
    const std::string extra =
        "<layer name=\"hidden\" width=\"2\" height=\"1\" visible=\"0\"><data encoding=\"csv\">1,1</data></layer>"
        "<layer name=\"empty\" width=\"2\" height=\"1\"><data encoding=\"csv\">0,0</data></layer>"
        "<layer name=\"none\" width=\"2\" height=\"1\"/>"
        "<layer name=\"top\" width=\"2\" height=\"1\"><data encoding=\"csv\">2,2</data></layer>";
    TMXTiledMap* map = batched(csvMap("orthogonal", 2, 1, 16, 16, {1, 1}, "", extra));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getChildrenCount(), 3);
    EXPECT_EQ(map->getLayer("hidden"), nullptr);
    EXPECT_EQ(map->getLayer("none"), nullptr);
    // A layer left empty is made, to be filled as the game plays.
    TMXLayer* empty = map->getLayer("empty");
    ASSERT_NE(empty, nullptr);
    // Tags and z orders count the layers that are made, so the skipped hidden and none leave no
    // gaps: main is 0, empty 1 and top 2. Code that finds layers by tag must not count in the
    // file's order.
    EXPECT_EQ(empty->getTag(), 1);
    // An empty layer has no id from which to choose a tileset, yet it needs one before a tile can
    // be set in it. It gets the same one as top, the single tileset of this map.
    EXPECT_EQ(empty->getTileSet(), map->getLayer("top")->getTileSet());
    empty->setTileGID(1, Vec2(1, 0));
    EXPECT_EQ(empty->getTileGIDAt(Vec2(1, 0)), 1u);
    ASSERT_NE(map->getLayer("top"), nullptr);
    EXPECT_EQ(map->getLayer("top")->getTag(), 2);
    EXPECT_EQ(map->getLayer("top")->getLocalZOrder(), 2);

    experimental::TMXTiledMap* fastMap = fast(csvMap("orthogonal", 2, 1, 16, 16, {1, 1}, "", extra));
    ASSERT_NE(fastMap, nullptr);
    EXPECT_EQ(fastMap->getChildrenCount(), 3);
    ASSERT_NE(fastMap->getLayer("empty"), nullptr);
    fastMap->getLayer("empty")->setTileGID(1, Vec2(0, 0));
    EXPECT_EQ(fastMap->getLayer("empty")->getTileGIDAt(Vec2(0, 0)), 1u);
    EXPECT_EQ(fastMap->getLayer("top")->getTag(), 2);
    EXPECT_EQ(fastMap->getDescription(), "<FastTMXTiledMap | Tag = -1, Layers = 3");

    EXPECT_EQ(TMXTiledMap::create(sampleMapsDir() + "/missing.tmx"), nullptr);
    EXPECT_EQ(experimental::TMXTiledMap::create(sampleMapsDir() + "/missing.tmx"), nullptr);
    EXPECT_EQ(TMXTiledMap::create(""), nullptr);
    EXPECT_TRUE(asserted("TMXTiledMap: tmx file should not be empty"));
}

TEST_F(TMXLayerTest, BadRequestsChangeNothing)
{
    TMXTiledMap* map = batched(csvMap("orthogonal", 2, 2, 16, 16, {1, 2, 3, 4}));
    TMXLayer* layer = map->getLayer("main");
    experimental::TMXTiledMap* fastMap = fast(csvMap("orthogonal", 2, 2, 16, 16, {1, 2, 3, 4}));
    experimental::TMXLayer* fastLayer = fastMap->getLayer("main");
    // Each value fails in its own way: just below zero, just past the width or the height, a
    // fraction that would become row 0 if cut to an integer before the check, and numbers so large
    // that 1e9 + 1e9 * 2 = 3e9 no longer fits a 32-bit signed index. The range must therefore be
    // checked before any index is worked out.
    for (const Vec2& outside : {Vec2(-1, 0), Vec2(2, 0), Vec2(0, 2), Vec2(0, -0.5f), Vec2(1e9f, 1e9f)}) {
        EXPECT_EQ(layer->getTileGIDAt(outside), 0u);
        EXPECT_EQ(layer->getTileAt(outside), nullptr);
        layer->setTileGID(1, outside);
        layer->removeTileAt(outside);
        EXPECT_EQ(fastLayer->getTileGIDAt(outside), 0u);
        EXPECT_EQ(fastLayer->getTileAt(outside), nullptr);
        fastLayer->setTileGID(1, outside);
        fastLayer->removeTileAt(outside);
    }
    EXPECT_TRUE(asserted("TMXLayer: invalid position"));
    EXPECT_EQ(layer->getTextureAtlas()->getTotalQuads(), 4);

    // Ids below the tileset's first.
    TMXTiledMap* high = TMXTiledMap::createWithXML(
        "<map width=\"1\" height=\"1\" tilewidth=\"16\" tileheight=\"16\"><tileset firstgid=\"5\" name=\"c\" "
        "tilewidth=\"16\" tileheight=\"16\"><image source=\"colours.png\"/></tileset>"
        "<layer name=\"l\" width=\"1\" height=\"1\"><data encoding=\"csv\">6</data></layer></map>",
        sampleMapsDir());
    ASSERT_NE(high, nullptr);
    // The tileset starts at id 5, so 3 would give a tile number below zero. The request is refused
    // and the cell keeps its 6.
    high->getLayer("l")->setTileGID(3, Vec2(0, 0));
    EXPECT_TRUE(asserted("TMXLayer: invalid gid"));
    EXPECT_EQ(high->getLayer("l")->getTileGIDAt(Vec2(0, 0)), 6u);

    layer->addChild(Sprite::create());
    EXPECT_TRUE(asserted("addChild: is not supported on TMXLayer. Instead use setTileGID:at:/tileAt:"));
    EXPECT_EQ(layer->getChildrenCount(), 0);
    layer->removeChild(Sprite::create(), true);
    EXPECT_TRUE(asserted("Tile does not belong to TMXLayer"));

    // After releaseMap the layer has no cells. Reads must answer 0 or null and changes must do
    // nothing, instead of reaching into the array that is gone.
    layer->releaseMap();
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 0)), 0u);
    EXPECT_EQ(layer->getTileAt(Vec2(0, 0)), nullptr);
    layer->setTileGID(2, Vec2(0, 0));
    layer->removeTileAt(Vec2(1, 1));
    EXPECT_TRUE(asserted("TMXLayer: the tiles map has been released"));

    // A layer size grown by a script never reaches past the tile array.
    TMXLayer* grown = batched(csvMap("orthogonal", 2, 2, 16, 16, {1, 2, 3, 4}))->getLayer("main");
    // The array still holds 4 cells while the size now claims 100. Cell (9, 9) would be index 99
    // and cell (5, 5) index 55, so a check against the layer's size is not enough; the real length
    // of the array has to be checked too.
    grown->setLayerSize(Size(10, 10));
    EXPECT_EQ(grown->getTileGIDAt(Vec2(9, 9)), 0u);
    grown->setTileGID(1, Vec2(5, 5));
    EXPECT_EQ(grown->getTileAt(Vec2(9, 9)), nullptr);
    experimental::TMXLayer* grownFast = fast(csvMap("orthogonal", 2, 2, 16, 16, {1, 2, 3, 4}))->getLayer("main");
    grownFast->setLayerSize(Size(10, 10));
    EXPECT_EQ(grownFast->getTileGIDAt(Vec2(9, 9)), 0u);
    // The map is the layer's parent and has to be in the scene for the layer to be drawn. The
    // frame walks the cells by the enlarged size and must still produce just the 4 quads that
    // exist.
    scene->addChild(grownFast->getParent());
    drawFrame();
    EXPECT_EQ(grownFast->getTotalQuadCount(), 4u);

    // A replaced tile array is read from then on.
    auto* tiles = static_cast<uint32_t*>(std::malloc(4 * sizeof(uint32_t)));
    const uint32_t values[4] = {9, 8, 7, 6};
    std::memcpy(tiles, values, sizeof(values));
    TMXLayer* other = batched(csvMap("orthogonal", 2, 2, 16, 16, {1, 2, 3, 4}))->getLayer("main");
    other->setTiles(tiles);
    // Cell (1, 1) in a layer 2 wide is index 1 + 1 * 2 = 3, the last value of the new array.
    EXPECT_EQ(other->getTileGIDAt(Vec2(1, 1)), 6u);
}

TEST_F(TMXLayerTest, NullArgumentsFailTheLayer)
{
    EXPECT_EQ(TMXLayer::create(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(experimental::TMXLayer::create(nullptr, nullptr, nullptr), nullptr);
    TMXMapInfo* info = TMXMapInfo::createWithXML(csvMap("orthogonal", 2, 1, 16, 16, {1, 1}), sampleMapsDir());
    ASSERT_NE(info, nullptr);
    TMXTilesetInfo* tileset = info->getTilesets().at(0);
    TMXLayerInfo* layerInfo = info->getLayers().at(0);
    // Two layers of one record each keep their own cells.
    TMXLayer* first = TMXLayer::create(tileset, layerInfo, info);
    TMXLayer* second = TMXLayer::create(tileset, layerInfo, info);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // If both layers used the array of the record, a tile set in one would change the other, and
    // both would be owners of the same memory.
    EXPECT_NE(first->getTiles(), second->getTiles());
    // Made with new, so it is not in the autorelease pool and needs the release below. Its image
    // doesn't exist, and a layer without a texture must fail to be created in both
    // implementations.
    auto* missing = new TMXTilesetInfo();
    missing->_sourceImage = sampleMapsDir() + "/nothing.png";
    EXPECT_EQ(TMXLayer::create(missing, layerInfo, info), nullptr);
    EXPECT_EQ(experimental::TMXLayer::create(missing, layerInfo, info), nullptr);
    missing->release();
}

// Every cell of a square layer set, with the tool's colours in a pattern that tells
// neighbours apart.
uint32_t patternGid(int x, int y)
{
    // Gives ids 1 to 8. One step right adds 7 and one step down adds 3, neither a multiple of 8,
    // so side by side cells always differ. For a layer 150 wide the last cell (149, 149) has 1 +
    // 1490 % 8 = 3, its left neighbour 4 and the one above it 8.
    return 1 + static_cast<uint32_t>(x * 7 + y * 3) % 8;
}

// Layers of more cells than 16-bit quad indices reach: every tile is made and drawn in its
// place. Counted in quads submitted to GL; the last cells (past quad 16,384 in the atlas)
// are read back in pixels.
TEST_F(TMXLayerTest, LayersOfManyTilesDrawEveryTile)
{
    // 150 * 150 = 22,500 cells already exceed the 16,384 quads (65,536 vertices of 4 a quad) that
    // 16-bit indices can address; 217 gives 47,089 and 256 gives 65,536, one more than a 16-bit
    // number can hold.
    for (int side : {150, 217, 256}) {
        std::vector<uint32_t> gids;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                gids.push_back(patternGid(x, y));
            }
        }
        TMXTiledMap* map = batched(csvMap("orthogonal", side, side, 16, 16, gids));
        ASSERT_NE(map, nullptr) << side;
        TMXLayer* layer = map->getLayer("main");
        ASSERT_NE(layer, nullptr) << side << " x " << side << ": the layer was not made";
        const int cells = side * side;
        EXPECT_EQ(layer->getTextureAtlas()->getTotalQuads(), cells) << side;

        // The bottom right cell at (8, 8) of the view, its neighbours left and above it.
        map->setPosition(Vec2(-16.0f * (side - 1) + 8, 8));
        scene->addChild(map);
        drawFrame();
        // The batched layer submits all its tiles, also those outside the view: 22,500 cells make
        // 135,000 vertices. A split into several draws doesn't change this sum.
        EXPECT_EQ(director->getRenderer()->getDrawnVertices(), 6 * cells) << side << ": tiles drawn";
        const struct
        {
            int x, y;
            int cellX, cellY;
        } probes[] = {{16, 16, side - 1, side - 1}, {2, 16, side - 2, side - 1}, {16, 32, side - 1, side - 2}};
        for (const auto& p : probes) {
            // The colour function counts tiles from 0 while ids start at 1, hence the subtraction.
            const Pixel want = toolTileColour(static_cast<int>(patternGid(p.cellX, p.cellY)) - 1);
            EXPECT_TRUE(near(at(p.x, p.y), want)) << side << ": cell " << p.cellX << "," << p.cellY;
        }
        // Taken out again so that the next, larger map is alone in the scene and the vertex count
        // is its own.
        map->removeFromParent();
    }
    EXPECT_FALSE(asserted("Not enough memory to resize the atlas"));
}

// The CPU time this thread has used, in seconds: other processes on the machine do not
// count in it.
double threadSeconds()
{
    // A single reading means nothing by itself; callers take the difference of two, both on the
    // same thread.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Choosing the tileset of a layer reads the layer's cells once, not once per tileset: a
// 4096 x 4096 layer (the most cells a layer may have) whose only tile is its last cell, in a
// map of 10,000 tilesets it does not use. Read once per tileset, its 16,777,216 cells are
// 168 billion reads, minutes of work; read once, well under the bound.
TEST_F(TMXLayerTest, ASparseCulledLayerKeepsQuadsOnlyForItsTiles)
{
    // Three tiles on a 2048 x 2048 layer: reserved by cells, the first draw took 400 MB for
    // quads and indices.
    constexpr int kSide = 2048;
    std::vector<uint32_t> gids(static_cast<size_t>(kSide) * kSide, 0);
    gids[0] = 1;
    gids[kSide + 5] = 2;
    gids.back() = 3;
    const std::string xml =
        "<map orientation=\"orthogonal\" width=\"2048\" height=\"2048\" tilewidth=\"16\" tileheight=\"16\">"
        "<tileset firstgid=\"1\" name=\"c\" tilewidth=\"16\" tileheight=\"16\" margin=\"2\" spacing=\"1\">"
        "<image source=\"colours.png\"/></tileset><layer name=\"main\" width=\"2048\" height=\"2048\">"
        "<data encoding=\"base64\" compression=\"zlib\">" +
        base64Of(zlibOf(littleEndian(gids))) + "</data></layer></map>";
    experimental::TMXTiledMap* map = fast(xml);
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    experimental::TMXLayer* layer = map->getLayer("main");
    ASSERT_NE(layer, nullptr);
    drawFrame();
    EXPECT_EQ(layer->getTotalQuadCount(), 3u);
    // Room for up to twice the tiles is accepted, as a growing vector may reserve ahead; room for
    // the cells would be over four million quads.
    EXPECT_LE(layer->getTotalQuads().capacity(), 6u) << "reserved by cells, not by tiles";

    // A layer filled afterwards grows to its tiles; emptied again, it lets the room go.
    for (int x = 0; x < 64; ++x) {
        layer->setTileGID(4, Vec2(static_cast<float>(x), 1));
    }
    drawFrame();
    // Cells 0 to 63 of row 1 are set, and cell (5, 1) among them already had a tile. That makes
    // 64, plus the two at opposite corners of the layer: 66.
    EXPECT_EQ(layer->getTotalQuadCount(), 66u) << "the row's own tile replaced";
    for (int x = 0; x < 64; ++x) {
        layer->removeTileAt(Vec2(static_cast<float>(x), 1));
    }
    drawFrame();
    EXPECT_EQ(layer->getTotalQuadCount(), 2u);
    // Removing the row leaves the two corner tiles. The bound is again twice the tiles, so the
    // storage grown for 66 quads has to be given back, not just marked empty.
    EXPECT_LE(layer->getTotalQuads().capacity(), 4u);
}

TEST_F(TMXLayerTest, TilesetChoiceReadsTheLayerOnce)
{
    constexpr int kSide = 4096;
    constexpr int kUnused = 10000;
    std::vector<uint32_t> gids(static_cast<size_t>(kSide) * kSide, 0);
    // With the only tile in the last cell, a search that stops at the first tile it finds still
    // has to pass over all the cells, which is the longest case.
    gids.back() = 1;
    std::string xml = "<map orientation=\"orthogonal\" width=\"4096\" height=\"4096\" tilewidth=\"16\" "
                      "tileheight=\"16\"><tileset firstgid=\"1\" name=\"c\" tilewidth=\"16\" tileheight=\"16\" "
                      "margin=\"2\" spacing=\"1\"><image source=\"colours.png\"/></tileset>";
    for (int i = 0; i < kUnused; ++i) {
        // The unused tilesets start at 100, 110, 120 and so on up to 100,090. Id 1 lies below them
        // all, so just the first tileset can own the layer's tile.
        xml += "<tileset firstgid=\"" + std::to_string(100 + 10 * i) +
               "\" name=\"u\" tilewidth=\"16\" tileheight=\"16\"><image source=\"colours.png\"/></tileset>";
    }
    xml += "<layer name=\"main\" width=\"4096\" height=\"4096\"><data encoding=\"base64\" compression=\"zlib\">" +
           base64Of(zlibOf(littleEndian(gids))) + "</data></layer></map>";
    gids = {};

    // The clock starts after the cells have been compressed and the XML built, so the measured
    // time is that of making the two maps, with their parsing and decoding.
    const double start = threadSeconds();
    TMXTiledMap* map = batched(xml);
    ASSERT_NE(map, nullptr);
    TMXLayer* layer = map->getLayer("main");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTileSet()->_firstGid, 1u);
    EXPECT_EQ(layer->getTextureAtlas()->getTotalQuads(), 1);
    experimental::TMXTiledMap* fastMap = fast(xml);
    ASSERT_NE(fastMap, nullptr);
    ASSERT_NE(fastMap->getLayer("main"), nullptr);
    EXPECT_EQ(fastMap->getLayer("main")->getTileSet()->_firstGid, 1u);
    const double used = threadSeconds() - start;
    // One bound covers both implementations together, so a slow search in either one is enough to
    // exceed it.
    EXPECT_LT(used, 60.0) << "seconds of CPU time for both maps";
}

} // namespace
} // namespace lyra::test
