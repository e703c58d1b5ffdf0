// Synchronous loading into the texture cache from real files: one texture per path, keys,
// failures that cache nothing, reloading, removal (with destructors that come back to the
// cache), the memory figure and the report, and the director's memory-warning purge.
#include "BatchTestSupport.h"
#include "common/ImageFixtures.h"

#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "renderer/TextureCache.h"

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace lyra::test {
namespace {

// A cache a test can store its own textures in.
class OpenTextureCache : public TextureCache
{
public:
    using TextureCache::storeTexture;
};

// A texture whose destructor runs a hook (which may call back into the cache).
class HookedTexture : public Texture2D
{
public:
    explicit HookedTexture(std::function<void()> hook) : _hook(std::move(hook)) {}
    ~HookedTexture() override
    {
        if (_hook) {
            _hook();
        }
    }

private:
    std::function<void()> _hook;
};

class TextureCacheLoadTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        Director::getInstance();
        // Absolute, as search paths and full paths are.
        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/cache-load";
        mkdir(dir.c_str(), 0755);
        cache = new OpenTextureCache();
    }
    void TearDown() override
    {
        if (cache) {
            cache->release();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        FileUtils::getInstance()->setSearchPaths({});
        FileUtils::getInstance()->purgeCachedEntries();
        purgeDirectorIfAny();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        RendererGLTest::TearDown();
    }

    std::string writePicture(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    }

    static Bytes redPNG(int width = 2, int height = 2)
    {
        Bytes rgba;
        for (int i = 0; i < width * height; ++i) {
            rgba.insert(rgba.end(), {255, 0, 0, 255});
        }
        return makeRGBAPNG(width, height, rgba);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    std::string dir;
    OpenTextureCache* cache = nullptr;

private:
    FakeScriptLog _scriptLog;
};

TEST_F(TextureCacheLoadTest, OnePathLoadsOnce)
{
    const std::string path = writePicture("red.png", redPNG());
    Texture2D* first = cache->addImage(path);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    EXPECT_EQ(cache->addImage(path), first);
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getTextureForKey(path), first);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    // A relative name finds the entry stored under its full path.
    FileUtils::getInstance()->setSearchPaths({dir});
    EXPECT_EQ(cache->getTextureForKey("red.png"), first);
    EXPECT_EQ(cache->addImage("red.png"), first);
    EXPECT_EQ(cache->getTextureForKey("blue.png"), nullptr);
}

TEST_F(TextureCacheLoadTest, FailuresCacheNothing)
{
    const std::string garbage = writePicture("garbage.png", Bytes(40, 'x'));
    Bytes cut = redPNG();
    cut.resize(cut.size() / 2);
    const std::string truncated = writePicture("cut.png", cut);
    for (const std::string& path : {garbage, truncated, dir + "/missing.png", std::string()}) {
        EXPECT_EQ(cache->addImage(path), nullptr) << path;
    }
    EXPECT_EQ(cache->getTextureCount(), 0u);
    EXPECT_FALSE(cache->reloadTexture(""));

    // An image no texture can be made of: nothing cached under its key either.
    EXPECT_EQ(cache->addImage(nullptr, "null"), nullptr);
    EXPECT_EQ(asserts().back(), "TextureCache: image MUST not be nil");
    auto* empty = new Image();
    EXPECT_EQ(cache->addImage(empty, "empty"), nullptr);
    empty->release();
    EXPECT_EQ(cache->getTextureCount(), 0u);
}

TEST_F(TextureCacheLoadTest, ImagesUnderKeys)
{
    auto* red = new Image();
    const Bytes redBytes = redPNG();
    ASSERT_TRUE(red->initWithImageData(redBytes.data(), static_cast<ssize_t>(redBytes.size())));
    auto* other = new Image();
    const Bytes otherBytes = redPNG(4, 4);
    ASSERT_TRUE(other->initWithImageData(otherBytes.data(), static_cast<ssize_t>(otherBytes.size())));

    Texture2D* texture = cache->addImage(red, "key");
    ASSERT_NE(texture, nullptr);
    // Retained and autoreleased: the cache's reference stays after the pool clears.
    EXPECT_EQ(texture->getReferenceCount(), 2u);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    // The second image is ignored: the key keeps its first texture.
    EXPECT_EQ(cache->addImage(other, "key"), texture);
    EXPECT_EQ(texture->getPixelsWide(), 2);
    red->release();
    other->release();
}

TEST_F(TextureCacheLoadTest, ReloadKeepsTheTextureObject)
{
    const std::string path = writePicture("reload.png", redPNG(2, 2));
    Texture2D* texture = cache->addImage(path);
    ASSERT_NE(texture, nullptr);
    writePicture("reload.png", redPNG(4, 2));
    EXPECT_TRUE(cache->reloadTexture(path));
    EXPECT_EQ(cache->getTextureForKey(path), texture);
    EXPECT_EQ(texture->getPixelsWide(), 4);
    writePicture("reload.png", Bytes(30, 'z'));
    EXPECT_FALSE(cache->reloadTexture(path));
    EXPECT_EQ(cache->getTextureForKey(path), texture);

    // Not cached yet: reloading loads it.
    const std::string fresh = writePicture("fresh.png", redPNG());
    EXPECT_TRUE(cache->reloadTexture(fresh));
    EXPECT_NE(cache->getTextureForKey(fresh), nullptr);
}

TEST_F(TextureCacheLoadTest, RemovalKeepsWhatOthersHold)
{
    Texture2D* held = cache->addImage(writePicture("held.png", redPNG()));
    Texture2D* loose = cache->addImage(writePicture("loose.png", redPNG()));
    Texture2D* byKey = cache->addImage(writePicture("key.png", redPNG()));
    ASSERT_TRUE(held && loose && byKey);
    held->retain(); // as a sprite would
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getTextureForKey(dir + "/held.png"), held);

    cache->removeTexture(nullptr);
    cache->removeTexture(held);
    EXPECT_EQ(cache->getTextureCount(), 0u);
    EXPECT_EQ(held->getReferenceCount(), 1u);
    held->release();

    FileUtils::getInstance()->setSearchPaths({dir});
    Texture2D* again = cache->addImage("key.png");
    ASSERT_NE(again, nullptr);
    cache->removeTextureForKey("key.png");
    EXPECT_EQ(cache->getTextureCount(), 0u);
    cache->addImage("key.png");
    cache->removeAllTextures();
    EXPECT_EQ(cache->getTextureCount(), 0u);
}

TEST_F(TextureCacheLoadTest, DestructorsMayComeBackToTheCache)
{
    // Each texture's destructor looks up, removes and adds entries while the cache is
    // releasing: every removal path takes its entries out before releasing them.
    int destroyed = 0;
    auto hook = [&] {
        ++destroyed;
        cache->getTextureForKey("a");
        cache->removeTextureForKey("b");
        cache->getCachedTextureInfo();
        auto* late = new HookedTexture(nullptr);
        cache->storeTexture("late-" + std::to_string(destroyed), late);
    };
    for (const char* key : {"a", "b", "c"}) {
        cache->storeTexture(key, new HookedTexture(hook));
    }
    cache->removeUnusedTextures();
    EXPECT_GE(destroyed, 3);
    cache->removeAllTextures();
    for (const char* key : {"a", "b"}) {
        cache->storeTexture(key, new HookedTexture(hook));
    }
    auto* target = new HookedTexture(hook);
    cache->storeTexture("target", target);
    cache->removeTexture(target);
    // The cache's own destructor releases the rest, hooks still running.
    cache->release();
    cache = nullptr;
    EXPECT_GE(destroyed, 6);
}

TEST_F(TextureCacheLoadTest, AKeyTakenAnswersTheStoredTexture)
{
    // The one handed over for a key already taken goes; its caller is answered with the live
    // one the key keeps, never the one just released.
    auto* first = new HookedTexture(nullptr);
    EXPECT_EQ(cache->storeTexture("k", first), first);
    int destroyed = 0;
    auto* second = new HookedTexture([&] { ++destroyed; });
    EXPECT_EQ(cache->storeTexture("k", second), first);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(cache->getTextureForKey("k"), first);
    EXPECT_EQ(cache->getTextureCount(), 1u);
}

TEST_F(TextureCacheLoadTest, MemoryAndReport)
{
    EXPECT_EQ(cache->getTextureMemory(), 0.0);
    auto* big = new Texture2D();
    ASSERT_TRUE(big->initWithData(Bytes(1024 * 1024 * 4, 0).data(), 1024 * 1024 * 4,
                                  Texture2D::PixelFormat::RGBA8888, 1024, 1024, Size()));
    cache->storeTexture("big", big);
    EXPECT_EQ(cache->getTextureMemory(), 4.0);
    cache->removeAllTextures();

    auto* small = new Texture2D();
    ASSERT_TRUE(small->initWithData(Bytes(64 * 32 * 2, 0).data(), 64 * 32 * 2, Texture2D::PixelFormat::RGB565, 64,
                                    32, Size()));
    cache->storeTexture("small", small);
    EXPECT_EQ(cache->getCachedTextureInfo(),
              "\"small\" rc=1 id=" + std::to_string(small->getName()) +
                  " 64 x 32 @ 16 bpp => 4 KB\nTextureCache dumpDebugInfo: 1 textures, for 4 KB (0.00 MB)\n");
}

// The director's memory-warning purge, with a GL view of its own.
class TextureCachePurgeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        purgeDirectorIfAny();
        Configuration::destroyInstance();
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }
};

TEST_F(TextureCachePurgeTest, TheDirectorsPurgeDropsUnusedTextures)
{
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    Director* director = Director::getInstance();
    GLView* view = GLView::createWithRect("purge", Rect(0, 0, 64, 48), 1.0f);
    ASSERT_NE(view, nullptr);
    director->setOpenGLView(view);
    TextureCache* cache = TextureCache::getInstance();
    ASSERT_EQ(cache, director->getTextureCache());

    // The director's statistics overlay keeps its atlas texture in use from the start.
    const size_t inUse = cache->getTextureCount();
    ASSERT_NE(cache->getTextureForKey("/ly_fps_images"), nullptr);
    const std::string dir = testWorkDir();
    Bytes rgba(16, 255);
    writeFileBytes(dir + "/purge-kept.png", makeRGBAPNG(2, 2, rgba));
    writeFileBytes(dir + "/purge-dropped.png", makeRGBAPNG(2, 2, rgba));
    Texture2D* kept = cache->addImage(dir + "/purge-kept.png");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(cache->addImage(dir + "/purge-dropped.png"), nullptr);
    kept->retain();
    const std::string log = captureLog([&] { director->purgeCachedData(); });
    EXPECT_EQ(cache->getTextureCount(), inUse + 1);
    EXPECT_NE(log.find("TextureCache dumpDebugInfo: " + std::to_string(inUse + 1) + " textures"), std::string::npos)
        << log;
    kept->release();
}

} // namespace
} // namespace lyra::test
