// Emptying the texture cache (the console's "texture flush"): every texture the cache held
// is released once, also when a texture's end reaches the cache again.
#include <gtest/gtest.h>

#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <functional>
#include <string>

namespace lyra::test {
namespace {

class FillableCache : public TextureCache
{
public:
    void put(const std::string& key, Texture2D* texture) { _textures[key] = texture; }
};

// A texture that runs a function when it dies.
class DyingTexture : public Texture2D
{
public:
    explicit DyingTexture(std::function<void()> onDeath) : _onDeath(std::move(onDeath)) {}
    ~DyingTexture() override
    {
        if (_onDeath) {
            _onDeath();
        }
    }

private:
    std::function<void()> _onDeath;
};

TEST(TextureCacheFlush, EveryTextureIsReleasedOnceAndReentryIsSafe)
{
    auto* cache = new FillableCache();
    int deaths = 0;
    Texture2D* kept = new DyingTexture([&] { ++deaths; });
    kept->retain(); // someone else still uses it
    cache->put("kept", kept);
    // Its death empties the cache again and puts a new texture in.
    cache->put("reentrant", new DyingTexture([&] {
                   ++deaths;
                   cache->removeAllTextures();
                   cache->put("late", new DyingTexture([&] { ++deaths; }));
               }));
    cache->put("plain", new DyingTexture([&] { ++deaths; }));
    ASSERT_EQ(cache->getTextureCount(), 3u);

    cache->removeAllTextures();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    // The texture put in during the flush stays cached until the next one.
    EXPECT_EQ(cache->getTextureCount(), 1u);
    cache->removeAllTextures();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(cache->getTextureCount(), 0u);

    kept->release();
    EXPECT_EQ(deaths, 4);
    cache->release();
}

} // namespace
} // namespace lyra::test
