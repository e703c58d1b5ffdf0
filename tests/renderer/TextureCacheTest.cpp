#include <gtest/gtest.h>

#include "RendererTestSupport.h"

#include "base/AutoreleasePool.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <string>
#include <vector>

namespace lyra {
namespace {

TEST(TextureCacheTest, AnEmptyCacheDescribesAndReportsItself)
{
    auto* cache = new TextureCache();
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 0>");
    EXPECT_EQ(cache->getCachedTextureInfo(), "TextureCache dumpDebugInfo: 0 textures, for 0 KB (0.00 MB)\n");
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureCount(), 0u);
    // Quitting a loader that never started, twice, then releasing as the director does.
    cache->waitForQuit();
    cache->waitForQuit();
    cache->release();
}

// Stores textures the way a load does (the cache's reference is the one from creation).
class FilledTextureCache : public TextureCache
{
public:
    void store(const std::string& key, Texture2D* texture) { _textures[key] = texture; }
};

class TextureCacheGLTest : public test::RendererGLTest
{
protected:
    static Texture2D* upload(Texture2D::PixelFormat format, int width, int height, int bytesPerPixel)
    {
        auto* texture = new Texture2D();
        const std::vector<uint8_t> pixels(static_cast<size_t>(width * height * bytesPerPixel), 0x80);
        EXPECT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), format, width,
                                          height, Size(width, height)));
        return texture;
    }
};

TEST_F(TextureCacheGLTest, ReportsEachTextureAndDropsOnlyThoseNobodyElseHolds)
{
    auto* cache = new FilledTextureCache();
    // 64 x 32 at 32 bits: 8,192 bytes, 8 KB. 16 x 16 at 16 bits: 512 bytes, 0 KB.
    Texture2D* held = upload(Texture2D::PixelFormat::RGBA8888, 64, 32, 4);
    Texture2D* unused = upload(Texture2D::PixelFormat::RGB565, 16, 16, 2);
    cache->store("held.png", held);
    cache->store("unused.png", unused);
    held->retain();

    const std::string heldLine =
        "\"held.png\" rc=2 id=" + std::to_string(held->getName()) + " 64 x 32 @ 32 bpp => 8 KB\n";
    const std::string unusedLine =
        "\"unused.png\" rc=1 id=" + std::to_string(unused->getName()) + " 16 x 16 @ 16 bpp => 0 KB\n";
    const std::string totals = "TextureCache dumpDebugInfo: 2 textures, for 8 KB (0.01 MB)\n";
    const std::string info = cache->getCachedTextureInfo();
    // The entries come in map order, then the totals.
    EXPECT_TRUE(info == heldLine + unusedLine + totals || info == unusedLine + heldLine + totals) << info;

    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getCachedTextureInfo(),
              heldLine + "TextureCache dumpDebugInfo: 1 textures, for 8 KB (0.01 MB)\n");

    // The cache lets go of what it still holds when it goes.
    cache->release();
    EXPECT_EQ(held->getReferenceCount(), 1u);
    held->release();
}

} // namespace
} // namespace lyra
