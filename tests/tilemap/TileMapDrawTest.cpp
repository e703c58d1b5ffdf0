// Tile maps drawn headless and read back: the tool's orthogonal, isometric and hexagonal
// maps put each tile where its layer's getPositionAt says, flipped tiles show their mark
// mirrored, the batched and the culled layer of one map show the same picture, and the
// culled layer scrolled over a large map writes only the cells in view.
#include "TileMapTestSupport.h"

#include "tilemap/FastTMXLayer.h"
#include "tilemap/FastTMXTiledMap.h"
#include "tilemap/TMXLayer.h"
#include "tilemap/TMXTiledMap.h"

#include <cmath>

namespace lyra::test {
namespace {

class TileMapPixelsTest : public TileMapDrawTest
{
protected:
    // The pixel a tile at `position` (its layer's getPositionAt) shows of itself, clear of
    // its mark and of the neighbours drawn after it in every orientation of the samples.
    Pixel tilePixel(const Vec2& position, int orientation) const
    {
        const int dx = orientation == 2 ? 12 : (orientation == 1 ? 6 : 8);
        const int dy = orientation == 2 ? 9 : 8;
        return at(static_cast<int>(std::floor(position.x)) + dx, static_cast<int>(std::floor(position.y)) + dy);
    }

    template <class Map, class Layer>
    void expectTilesWherePositionsSay(Map* map, const char* name)
    {
        ASSERT_NE(map, nullptr) << name;
        scene->addChild(map);
        drawFrame();
        Layer* layer = map->getLayer("ground");
        ASSERT_NE(layer, nullptr);
        const int width = static_cast<int>(layer->getLayerSize().width);
        const int height = static_cast<int>(layer->getLayerSize().height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Vec2 cell(static_cast<float>(x), static_cast<float>(y));
                const uint32_t gid = layer->getTileGIDAt(cell);
                const Vec2 position = layer->getPositionAt(cell);
                const bool inView = position.x >= 0 && position.y >= 0 && position.x + 16 <= kWidth &&
                                    position.y + 16 <= kHeight;
                if (!inView || (map->getLayer("deco") && map->getLayer("deco")->getTileGIDAt(cell))) {
                    continue;
                }
                const Pixel want = toolTileColour(static_cast<int>(gid) - 1);
                const Pixel got = tilePixel(layer->getPositionAt(cell), map->getMapOrientation());
                EXPECT_TRUE(near(got, want)) << name << " cell " << x << "," << y << ": " << int(got[0]) << ","
                                             << int(got[1]) << "," << int(got[2]);
            }
        }
        map->removeFromParent();
    }
};

TEST_F(TileMapPixelsTest, EveryOrientationPutsTilesWherePositionsSay)
{
    for (const char* file : {"ortho_zlib.tmx", "iso.tmx", "hex.tmx"}) {
        const std::string path = sampleMapsDir() + "/" + file;
        expectTilesWherePositionsSay<TMXTiledMap, TMXLayer>(TMXTiledMap::create(path), file);
        expectTilesWherePositionsSay<experimental::TMXTiledMap, experimental::TMXLayer>(
            experimental::TMXTiledMap::create(path), file);
    }
}

TEST_F(TileMapPixelsTest, FlippedTilesShowTheirMarkMirrored)
{
    struct Case
    {
        Vec2 cell;
        int markX;
        int markY;
    } cases[] = {
        {Vec2(1, 1), 14, 14}, // horizontal: top right
        {Vec2(2, 2), 1, 1},   // vertical: bottom left
        {Vec2(3, 2), 1, 14},  // diagonal only: the transposed tile keeps the mark top left
    };
    auto check = [&](auto* map, const char* kind) {
        ASSERT_NE(map, nullptr);
        scene->addChild(map);
        drawFrame();
        auto* deco = map->getLayer("deco");
        ASSERT_NE(deco, nullptr);
        for (const Case& c : cases) {
            const Vec2 p = deco->getPositionAt(c.cell);
            const int x = static_cast<int>(p.x);
            const int y = static_cast<int>(p.y);
            EXPECT_TRUE(near(at(x + c.markX, y + c.markY), kToolMark)) << kind << " cell " << c.cell.x << "," << c.cell.y;
            const Pixel body = at(x + 8, y + 8);
            EXPECT_FALSE(near(body, kToolMark)) << kind;
            // The corner opposite the mark is the tile's colour.
            EXPECT_FALSE(near(at(x + 15 - c.markX, y + 15 - c.markY), kToolMark)) << kind;
        }
        map->removeFromParent();
    };
    check(TMXTiledMap::create(sampleMapsDir() + "/ortho_gzip.tmx"), "batched");
    check(experimental::TMXTiledMap::create(sampleMapsDir() + "/ortho_gzip.tmx"), "culled");
}

TEST_F(TileMapPixelsTest, BatchedAndCulledLayersShowTheSamePicture)
{
    for (const char* file : {"ortho_csv.tmx", "iso.tmx"}) {
        const std::string path = sampleMapsDir() + "/" + file;
        TMXTiledMap* batchedMap = TMXTiledMap::create(path);
        ASSERT_NE(batchedMap, nullptr);
        scene->addChild(batchedMap);
        drawFrame();
        const std::vector<uint8_t> batchedPixels = pixels;
        const int batchedDraws = batches;
        batchedMap->removeFromParent();

        experimental::TMXTiledMap* culledMap = experimental::TMXTiledMap::create(path);
        ASSERT_NE(culledMap, nullptr);
        scene->addChild(culledMap);
        drawFrame();
        culledMap->removeFromParent();
        EXPECT_EQ(batches, batchedDraws) << file << ": one draw per layer either way";

        int differing = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(pixels[i + c]) - int(batchedPixels[i + c])) > 2) {
                    ++differing;
                    break;
                }
            }
        }
        EXPECT_EQ(differing, 0) << file;
    }
}

TEST_F(TileMapPixelsTest, ScrollingTheCulledMapBringsCellsIntoView)
{
    experimental::TMXTiledMap* map = experimental::TMXTiledMap::create(sampleMapsDir() + "/big.tmx");
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    experimental::TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    // 128 x 96 points of 16-point tiles: 8 x 6 cells in view, nothing more (the tiles are no
    // larger than the grid).
    for (int step = 0; step < 12; ++step) {
        const Vec2 offset(-7.0f * step, -5.0f * step);
        map->setPosition(offset);
        drawFrame();
        EXPECT_EQ(batches, 1);
        const int visible = layer->getVisibleQuadTotal();
        const bool alignedX = static_cast<int>(offset.x) % 16 == 0;
        const bool alignedY = static_cast<int>(offset.y) % 16 == 0;
        EXPECT_EQ(visible, (alignedX ? 8 : 9) * (alignedY ? 6 : 7)) << "step " << step;
        for (int sy : {3, 50, 93}) {
            for (int sx : {2, 64, 125}) {
                const int x = static_cast<int>(std::floor((sx - offset.x) / 16));
                const int y = 99 - static_cast<int>(std::floor((sy - offset.y) / 16));
                const int local = static_cast<int>(sx - offset.x) % 16;
                const int localY = static_cast<int>(sy - offset.y) % 16;
                if ((local < 4 && localY >= 12) || local == 0 || local == 15 || localY == 0 || localY == 15) {
                    continue; // the mark, and edges the culled layer's smooth sampling blends
                }
                const Pixel want = toolTileColour((x * 7 + y * 3) % 8);
                const Pixel got = at(sx, sy);
                EXPECT_TRUE(near(got, want)) << "step " << step << " at " << sx << "," << sy << " cell " << x << ","
                                             << y << ": " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                                             << " want " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
            }
        }
    }
}

} // namespace
} // namespace lyra::test
