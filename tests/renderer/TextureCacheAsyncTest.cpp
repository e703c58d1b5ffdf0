// The texture cache's loader thread: decoding off the main thread, one texture made per
// frame by the per-frame callback, callbacks on the main thread, duplicate requests decoded
// once, failures called back with null, unbinding, and quitting. Every test here starts the
// loader thread.
#include "BatchTestSupport.h"
#include "common/ImageFixtures.h"

#include "base/Scheduler.h"
#include "platform/Image.h"
#include "renderer/TextureCache.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace lyra::test {
namespace {

// A cache whose decoding the test watches and can hold back.
class WatchedTextureCache : public TextureCache
{
public:
    std::atomic<int> decodes{0};
    std::atomic<bool> decodedOnMainThread{false};
    std::thread::id mainThread = std::this_thread::get_id();

    // While closed, the loader waits before decoding.
    void close()
    {
        std::lock_guard<std::mutex> lock(_gateMutex);
        _open = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(_gateMutex);
            _open = true;
        }
        _gate.notify_all();
    }

    size_t waitingResults()
    {
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        return _imageInfoQueue ? _imageInfoQueue->size() : 0;
    }
    int pending() const { return _asyncRefCount; }
    bool loaderStarted() const { return _loadingThread != nullptr; }

    // A result that only a scheduled per-frame callback would take.
    void injectResult(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(_imageInfoMutex);
        _imageInfoQueue->push_back(new _ImageInfo{new AsyncStruct(path, nullptr), nullptr});
    }

protected:
    Image* decodeImageFile(const std::string& fullPath) override
    {
        {
            std::unique_lock<std::mutex> lock(_gateMutex);
            _gate.wait(lock, [this] { return _open; });
        }
        if (std::this_thread::get_id() == mainThread) {
            decodedOnMainThread = true;
        }
        ++decodes;
        return TextureCache::decodeImageFile(fullPath);
    }

private:
    std::mutex _gateMutex;
    std::condition_variable _gate;
    bool _open = true;
};

class TextureCacheAsyncTest : public RendererGLTest
{
protected:
    void SetUp() override
    {
        RendererGLTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        scheduler = Director::getInstance()->getScheduler();
        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/cache-async";
        mkdir(dir.c_str(), 0755);
        cache = new WatchedTextureCache();
    }
    void TearDown() override
    {
        cache->open();
        cache->waitForQuit();
        cache->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
        purgeDirectorIfAny();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        RendererGLTest::TearDown();
    }

    std::string picture(const std::string& name, int width = 2)
    {
        const std::string path = dir + "/" + name;
        Bytes rgba;
        for (int i = 0; i < width * 2; ++i) {
            rgba.insert(rgba.end(), {0, 0, 255, 255});
        }
        EXPECT_TRUE(writeFileBytes(path, makeRGBAPNG(width, 2, rgba)));
        return path;
    }

    // Waits (without running frames) until the condition holds; false after five seconds.
    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void frame() { scheduler->update(1.0f / 60); }
    // The frame in which the per-frame callback was scheduled: a new timer only starts
    // counting there, so results are taken from the next frame on.
    void schedulingFrame() { frame(); }

    // A callback recording what it got and on which thread.
    struct Calls
    {
        std::vector<Texture2D*> textures;
        bool offMainThread = false;
    };
    std::function<void(Texture2D*)> recorder(Calls* calls)
    {
        const std::thread::id main = std::this_thread::get_id();
        return [calls, main](Texture2D* texture) {
            calls->textures.push_back(texture);
            if (std::this_thread::get_id() != main) {
                calls->offMainThread = true;
            }
        };
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    Scheduler* scheduler = nullptr;
    std::string dir;
    WatchedTextureCache* cache = nullptr;

private:
    FakeScriptLog _scriptLog;
};

TEST_F(TextureCacheAsyncTest, TwoRequestsForOneFileDecodeOnceAndCallBackOnSuccessiveFrames)
{
    const std::string path = picture("twice.png");
    Calls first;
    Calls second;
    cache->close();
    cache->addImageAsync(path, recorder(&first));
    cache->addImageAsync(path, recorder(&second));
    EXPECT_EQ(cache->pending(), 2);
    schedulingFrame();
    cache->open();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 2; }));
    EXPECT_EQ(cache->decodes, 1);
    EXPECT_FALSE(cache->decodedOnMainThread);

    frame();
    ASSERT_EQ(first.textures.size(), 1u);
    ASSERT_NE(first.textures[0], nullptr);
    EXPECT_TRUE(second.textures.empty());
    EXPECT_EQ(cache->getTextureForKey(path), first.textures[0]);
    frame();
    ASSERT_EQ(second.textures.size(), 1u);
    EXPECT_EQ(second.textures[0], first.textures[0]);
    EXPECT_FALSE(first.offMainThread || second.offMainThread);
    EXPECT_EQ(cache->pending(), 0);
    EXPECT_EQ(first.textures[0]->getPixelsWide(), 2);

    // Unscheduled: a result that arrives now is not taken.
    cache->injectResult(path);
    frame();
    EXPECT_EQ(cache->waitingResults(), 1u);
}

TEST_F(TextureCacheAsyncTest, ACachedFileCallsBackInsideTheCall)
{
    const std::string path = picture("cached.png");
    Texture2D* texture = cache->addImage(path);
    ASSERT_NE(texture, nullptr);
    Calls calls;
    cache->addImageAsync(path, recorder(&calls));
    ASSERT_EQ(calls.textures.size(), 1u);
    EXPECT_EQ(calls.textures[0], texture);
    EXPECT_EQ(cache->pending(), 0);
    EXPECT_FALSE(cache->loaderStarted());
    // An empty callback is allowed.
    cache->addImageAsync(path, nullptr);
}

TEST_F(TextureCacheAsyncTest, FilesThatDoNotDecodeCallBackWithNull)
{
    Bytes cut = makeRGBAPNG(2, 2, Bytes(16, 1));
    cut.resize(cut.size() - 20);
    const std::string truncated = dir + "/cut.png";
    writeFileBytes(truncated, cut);
    const std::string garbage = dir + "/garbage.bin";
    writeFileBytes(garbage, Bytes(64, 'g'));
    const std::string missing = dir + "/missing.png";

    Calls calls;
    for (const std::string& path : {truncated, garbage, missing}) {
        cache->addImageAsync(path, recorder(&calls));
    }
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 3; }));
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_EQ(calls.textures, std::vector<Texture2D*>(3, nullptr));
    EXPECT_EQ(cache->pending(), 0);
    EXPECT_EQ(cache->getTextureCount(), 0u);
    // The loader's decoding never offered its assertion to the main thread's script engine.
    EXPECT_TRUE(asserts().empty());
    cache->injectResult(missing);
    frame();
    EXPECT_EQ(cache->waitingResults(), 1u);
}

TEST_F(TextureCacheAsyncTest, OneTextureIsMadePerFrame)
{
    std::vector<std::string> paths = {picture("one.png", 1), picture("two.png", 2), picture("three.png", 3)};
    Calls calls;
    for (const std::string& path : paths) {
        cache->addImageAsync(path, recorder(&calls));
    }
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 3; }));
    EXPECT_EQ(cache->decodes, 3);
    for (size_t n = 1; n <= 3; ++n) {
        frame();
        ASSERT_EQ(calls.textures.size(), n);
        EXPECT_EQ(cache->getTextureCount(), n);
        // Requests complete in the order they were made.
        EXPECT_EQ(calls.textures.back()->getPixelsWide(), static_cast<int>(n));
    }
    EXPECT_EQ(cache->pending(), 0);
}

TEST_F(TextureCacheAsyncTest, UnbindingDropsCallbacksButNotTextures)
{
    const std::string a = picture("unbind-a.png");
    const std::string b = picture("unbind-b.png");
    const std::string c = picture("unbind-c.png");
    Calls calls;
    cache->addImageAsync(a, recorder(&calls));
    cache->addImageAsync(b, recorder(&calls));
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 2; }));
    cache->unbindImageAsync(a);
    frame();
    frame();
    ASSERT_EQ(calls.textures.size(), 1u);
    EXPECT_EQ(calls.textures[0], cache->getTextureForKey(b));
    EXPECT_NE(cache->getTextureForKey(a), nullptr);

    // Requests not decoded yet keep their callbacks; decoded ones lose theirs.
    cache->close();
    cache->addImageAsync(c, recorder(&calls));
    schedulingFrame();
    cache->unbindAllImageAsync();
    cache->open();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    frame();
    EXPECT_EQ(calls.textures.size(), 2u);
    cache->removeAllTextures();
    cache->addImageAsync(a, recorder(&calls));
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    cache->unbindAllImageAsync();
    frame();
    EXPECT_EQ(calls.textures.size(), 2u);
    EXPECT_NE(cache->getTextureForKey(a), nullptr);
    EXPECT_EQ(cache->pending(), 0);
}

TEST_F(TextureCacheAsyncTest, CallbacksMayComeBackToTheCache)
{
    const std::string first = picture("reenter-1.png");
    const std::string second = picture("reenter-2.png");
    Calls calls;
    auto record = recorder(&calls);
    cache->addImageAsync(first, [&](Texture2D* texture) {
        record(texture);
        // A new request and a purge from inside the per-frame callback.
        cache->addImageAsync(second, record);
        cache->removeAllTextures();
    });
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    frame();
    ASSERT_EQ(calls.textures.size(), 1u);
    EXPECT_EQ(cache->pending(), 1);
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    frame();
    ASSERT_EQ(calls.textures.size(), 2u);
    EXPECT_NE(calls.textures[1], nullptr);
    EXPECT_EQ(cache->pending(), 0);
}

// The per-frame callback finishes its own bookkeeping before it calls the requester out, and
// keeps the cache alive across the call: a requester may stop the loader or drop the cache.
TEST_F(TextureCacheAsyncTest, ACallbackMayStopTheLoader)
{
    const std::string first = picture("stop-1.png");
    const std::string second = picture("stop-2.png");

    // Nothing stays pending, and the next request is scheduled and called back as usual.
    Calls calls;
    auto record = recorder(&calls);
    cache->addImageAsync(first, [&](Texture2D* texture) {
        record(texture);
        cache->waitForQuit();
    });
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    frame();
    ASSERT_EQ(calls.textures.size(), 1u);
    EXPECT_EQ(cache->pending(), 0);
    cache->addImageAsync(second, record);
    EXPECT_EQ(cache->pending(), 1);
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    frame();
    ASSERT_EQ(calls.textures.size(), 2u);
    EXPECT_NE(calls.textures[1], nullptr);
    EXPECT_EQ(cache->pending(), 0);
}

TEST_F(TextureCacheAsyncTest, ACallbackMayReleaseItsOwnCache)
{
    const std::string first = picture("own-1.png");
    const std::string second = picture("own-2.png");

    // The last reference on a cache of one's own, released from its callback with another
    // request still pending: its destructor runs after the call, from inside the frame.
    auto* own = new WatchedTextureCache();
    Calls ownCalls;
    own->close();
    own->addImageAsync(first, [&, own](Texture2D* texture) {
        ownCalls.textures.push_back(texture);
        EXPECT_EQ(own->pending(), 1);
        own->release();
    });
    own->addImageAsync(second, recorder(&ownCalls));
    schedulingFrame();
    own->open();
    ASSERT_TRUE(waitFor([&] { return own->waitingResults() == 2; }));
    frame();
    ASSERT_EQ(ownCalls.textures.size(), 1u);
    EXPECT_NE(ownCalls.textures[0], nullptr);
    // The released cache is gone from the scheduler: later frames call nothing.
    frame();
    EXPECT_EQ(ownCalls.textures.size(), 1u);
}

TEST_F(TextureCacheAsyncTest, QuittingFinishesQueuedDecodingAndAllowsANewLoader)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(picture("quit-" + std::to_string(i) + ".png"));
    }
    Calls calls;
    cache->close();
    for (const std::string& path : paths) {
        cache->addImageAsync(path, recorder(&calls));
    }
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cache->open();
    });
    cache->waitForQuit();
    opener.join();
    EXPECT_EQ(cache->decodes, 4);
    EXPECT_FALSE(cache->loaderStarted());
    // What was decoded but not handed over is dropped, and the callback is unscheduled.
    EXPECT_EQ(cache->pending(), 0);
    frame();
    EXPECT_TRUE(calls.textures.empty());

    // A later request starts a new loader.
    cache->addImageAsync(paths[0], recorder(&calls));
    EXPECT_TRUE(cache->loaderStarted());
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    frame();
    ASSERT_EQ(calls.textures.size(), 1u);
    EXPECT_NE(calls.textures[0], nullptr);
}

TEST_F(TextureCacheAsyncTest, ASynchronousLoadThatGetsThereFirstKeepsItsTexture)
{
    const std::string path = picture("race.png");
    Calls calls;
    cache->addImageAsync(path, recorder(&calls));
    schedulingFrame();
    ASSERT_TRUE(waitFor([&] { return cache->waitingResults() == 1; }));
    Texture2D* synchronous = cache->addImage(path);
    ASSERT_NE(synchronous, nullptr);
    frame();
    ASSERT_EQ(calls.textures.size(), 1u);
    // The callback gets its own texture; the map keeps the synchronous one.
    EXPECT_NE(calls.textures[0], nullptr);
    EXPECT_EQ(cache->getTextureForKey(path), synchronous);
    EXPECT_EQ(cache->getTextureCount(), 1u);
}

} // namespace
} // namespace lyra::test
