#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "renderer/TextureCache.h"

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

} // namespace
} // namespace lyra
