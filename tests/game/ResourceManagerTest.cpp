// The resource manager on real textures and sprite sheets: the once-a-second sweep by keep
// time on a clock the test sets, textures still in use, the two kinds of sheets, preloads one
// per frame and none on a sweeping frame, purges, the armature loader's event, pausing; and
// the sprite manager's frames loaded on demand.
#include "ServicesGLSupport.h"

#include "base/FakeScriptEngine.h"
#include "game/CResourceManager.h"
#include "game/CSpriteManager.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/EventDispatcher.h"
#include "base/LyArray.h"
#include "base/LyString.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <cstring>
#include <functional>

using namespace game::test;

namespace {

// Puts a real texture cache, frame cache and scene under one manager whose notion of time is the
// `clock` member. The tests load pictures directly or through the preload queue, announce them by
// name, move the clock, tick, then look in the engine's caches to see what survived. Records and
// cached objects are checked separately, because either can exist without the other.
class ResourceManagerTest : public ServicesGLTest
{
protected:
    void SetUp() override
    {
        ServicesGLTest::SetUp();
        // The clock is a static hook, and the lambda reads the member through `this` at each call,
        // so assigning `clock` takes effect at once. It also means the hook must not outlive the
        // fixture, hence the reset in TearDown.
        CResourceManager::setClock([this] { return clock; });
        manager = new CResourceManager();
    }
    void TearDown() override
    {
        // Drops the one reference that `new` gave the fixture, while the clock hook is still in
        // place.
        manager->release();
        CResourceManager::setClock(nullptr);
        // The default pixel format is process-wide, and the preload test leaves it at RGB565;
        // without this reset, pictures loaded by later tests would inherit that.
        lyra::Texture2D::setDefaultAlphaPixelFormat(lyra::Texture2D::PixelFormat::RGBA8888);
        ServicesGLTest::TearDown();
    }

    // One frame boundary, then a second's worth of frames at clock t: the first tick gathers
    // the second, the next one sweeps.
    void sweepAt(int t)
    {
        // Autoreleased sprites live until the pool is drained, and a sprite keeps its texture.
        // Without this, a sprite just taken off the scene would still count as a user of its
        // texture during the sweep.
        drainPool();
        clock = t;
        manager->tick(1.0f);
        manager->tick(0.0f);
    }
    static lyra::Texture2D* cached(const std::string& name)
    {
        // The texture cache is keyed by full path while the manager is given short names, so the
        // name is resolved first. This only looks the texture up and never loads it, so null means
        // it is not in the cache.
        return lyra::TextureCache::getInstance()->getTextureForKey(
            lyra::FileUtils::getInstance()->fullPathForFilename(name));
    }
    // Looks in the frame cache without loading a sheet, so null means the frame is out.
    static lyra::SpriteFrame* frame(const std::string& name)
    {
        return lyra::SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    }

    // Owned through the single reference taken in SetUp.
    CResourceManager* manager = nullptr;
    // Whole seconds. Starting at 100, an asset announced with keep 5 before the clock moves is 4
    // seconds old at 104 and due at 105.
    int clock = 100;
};

TEST_F(ResourceManagerTest, AnIdleTextureLeavesAtTheFirstSweepPastItsKeepTimeOneInUseStays)
{
    auto* textures = lyra::TextureCache::getInstance();
    ASSERT_NE(nullptr, textures->addImage(writePicture("idle.png", 4, 4)));
    lyra::Texture2D* shown = textures->addImage(writePicture("shown.png", 4, 4));
    ASSERT_NE(nullptr, shown);
    // The sprite on the scene is what holds this texture beyond the cache; `idle.png` has no such
    // holder.
    scene->addChild(lyra::Sprite::createWithTexture(shown));

    manager->addAsset("idle.png", CResourceManager::kTypeTexture, 5);
    manager->addAsset("shown.png", CResourceManager::kTypeTexture, 5);
    // A null name adds no record, which is why the count below is 2 and not 3.
    manager->addAsset(nullptr, 0, 5);
    EXPECT_EQ(2u, manager->getAssetCount());

    sweepAt(104);
    EXPECT_NE(nullptr, cached("idle.png")) << "four seconds idle";
    // 105 - 100 = 5 reaches the keep time exactly, and that is already enough to free the texture:
    // the limit is inclusive.
    sweepAt(105);
    EXPECT_EQ(nullptr, cached("idle.png"));
    EXPECT_EQ(nullptr, manager->getAsset("idle.png"));
    EXPECT_EQ(shown, cached("shown.png")) << "a sprite shows it";
    ASSERT_NE(nullptr, manager->getAsset("shown.png"));
    EXPECT_EQ(100, manager->getAsset("shown.png")->lastUse) << "tried again at every sweep";

    // Announcing again refreshes the last use only; a record comes back after its release.
    manager->addAsset("shown.png", CResourceManager::kTypeSheet, 50);
    // The clock still stands at 105 from the last sweep. The new type and the keep of 50 are
    // ignored for a name already on record, so the next due time is 105 + 5 = 110.
    EXPECT_EQ(105, manager->getAsset("shown.png")->lastUse);
    EXPECT_EQ(CResourceManager::kTypeTexture, manager->getAsset("shown.png")->type);
    EXPECT_EQ(5, manager->getAsset("shown.png")->keep);
    // With the sprite gone, only the cache holds the texture, and the sweep at 110 can free it.
    scene->removeAllChildren();
    sweepAt(110);
    EXPECT_EQ(nullptr, cached("shown.png"));
    EXPECT_EQ(0u, manager->getAssetCount());
}

TEST_F(ResourceManagerTest, ClocksSetBackUnknownTypesAndKeepZeroFreeNothing)
{
    auto* textures = lyra::TextureCache::getInstance();
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        ASSERT_NE(nullptr, textures->addImage(writePicture(name, 2, 2)));
    }
    clock = 1000;
    manager->addAsset("a.png", CResourceManager::kTypeTexture, 5);
    manager->addAsset("b.png", 9, 5);
    manager->addAsset("c.png", CResourceManager::kTypeTexture, 0);
    // The last use is 1000, so the age here is 10 - 1000 = -990. The record is kept and its last
    // use is not pulled back: at 1004 the age is 4, still under the keep of 5.
    sweepAt(10);
    EXPECT_NE(nullptr, cached("a.png")) << "a clock behind the last use is no age";
    sweepAt(1004);
    EXPECT_NE(nullptr, cached("a.png"));
    // Far beyond any keep time in this test, so what remains now remains for its type or its keep
    // of 0, not for its age.
    sweepAt(100000);
    EXPECT_EQ(nullptr, cached("a.png"));
    EXPECT_NE(nullptr, cached("b.png"));
    EXPECT_NE(nullptr, manager->getAsset("b.png")) << "unknown types stay recorded";
    EXPECT_NE(nullptr, cached("c.png"));

    // Forgetting a record frees nothing.
    manager->removeAsset("c.png");
    // Names that were never recorded, and null, are accepted and change nothing.
    manager->removeAsset("never.png");
    manager->removeAsset(nullptr);
    EXPECT_EQ(nullptr, manager->getAsset("c.png"));
    EXPECT_NE(nullptr, cached("c.png"));
}

TEST_F(ResourceManagerTest, SheetsLoseTheirFramesAndTheirTextureOnlyWhenNothingHoldsIt)
{
    auto* frames = lyra::SpriteFrameCache::getInstance();
    writePicture("one.png", 16, 8);
    writePicture("two.png", 16, 8);
    writePicture("bare.png", 8, 8);
    frames->addSpriteFramesWithFile(writeSheet("one.plist", {"one-a", "one-b"}, "one.png"));
    frames->addSpriteFramesWithFile(writeSheet("two.plist", {"two-a", "two-b"}, "two.png"));
    frames->addSpriteFramesWithFile(writeSheet("bare.plist", {"bare-a"}, ""));
    lyra::test::writeFile(dirs.bundle + "/junk.plist", "not a property list");
    // Sprites by frame name need the sheets loaded already. Each one holds a frame of its sheet
    // and thereby the sheet's texture, so both sheets count as in use at the first sweep.
    lyra::Sprite* oneShown = lyra::Sprite::createWithSpriteFrameName("one-a");
    lyra::Sprite* twoShown = lyra::Sprite::createWithSpriteFrameName("two-a");
    scene->addChild(oneShown);
    scene->addChild(twoShown);

    manager->addAsset("one.plist", CResourceManager::kTypeSheet, 5);
    manager->addAsset("two.plist", CResourceManager::kTypeArmatureSheet, 5);
    manager->addAsset("bare.plist", CResourceManager::kTypeSheet, 5);
    manager->addAsset("junk.plist", CResourceManager::kTypeArmatureSheet, 5);
    sweepAt(105);
    // In use: the type-1 sheet's frames stay out while its texture stays; the type-2 sheet's
    // frames come back.
    EXPECT_EQ(nullptr, frame("one-a"));
    EXPECT_EQ(nullptr, frame("one-b"));
    EXPECT_NE(nullptr, cached("one.png"));
    EXPECT_NE(nullptr, frame("two-a"));
    EXPECT_NE(nullptr, frame("two-b"));
    EXPECT_NE(nullptr, cached("two.png"));
    // Unlike a plain texture, whose last use stays put when it cannot be freed, a sheet that is
    // still in use gets the sweep's time as its last use. It therefore waits a whole keep time
    // before the next try.
    EXPECT_EQ(105, manager->getAsset("one.plist")->lastUse);
    EXPECT_EQ(105, manager->getAsset("two.plist")->lastUse);
    // Without metadata the texture is the sheet's name with ".png".
    EXPECT_EQ(nullptr, frame("bare-a"));
    EXPECT_EQ(nullptr, cached("bare.png"));
    EXPECT_EQ(nullptr, manager->getAsset("bare.plist"));
    // An unreadable sheet has no texture in the cache: tried again later.
    ASSERT_NE(nullptr, manager->getAsset("junk.plist"));
    EXPECT_EQ(105, manager->getAsset("junk.plist")->lastUse);

    scene->removeAllChildren();
    // 109 - 105 = 4, so nothing is due although the sprites are gone; one second later the age is
    // 5 and both sheets go.
    sweepAt(109);
    EXPECT_NE(nullptr, cached("one.png"));
    sweepAt(110);
    EXPECT_EQ(nullptr, cached("one.png"));
    EXPECT_EQ(nullptr, cached("two.png"));
    EXPECT_EQ(nullptr, frame("two-a"));
    EXPECT_EQ(nullptr, manager->getAsset("one.plist"));
    EXPECT_EQ(nullptr, manager->getAsset("two.plist"));
}

TEST_F(ResourceManagerTest, QueuedAssetsLoadOnePerFrameAndNoneOnASweepingFrame)
{
    writePicture("early.png", 4, 4, {10, 20, 30, 255});
    writePicture("sheet.png", 16, 8);
    writeSheet("sheet.plist", {"q-a", "q-b"}, "sheet.png");
    writePicture("late1.png", 2, 2);
    writePicture("late2.png", 2, 2);
    // Requests are served in the order they are queued. The last argument picks the pixel format
    // for that one load, and the null name further down is not queued, leaving three.
    manager->addAssetToPreload("early.png", CResourceManager::kTypeTexture, 5, CResourceManager::kFormatAlpha4444);
    manager->addAssetToPreload("sheet.plist", CResourceManager::kTypeSheet, 0, CResourceManager::kFormatOpaque888);
    manager->addAssetToPreload("odd.bin", 7, 5, CResourceManager::kFormatAlpha4444);
    manager->addAssetToPreload(nullptr, 0, 5, 0);
    EXPECT_EQ(3u, manager->getPreloadCount());

    manager->tick(0.1f);
    lyra::Texture2D* early = cached("early.png");
    ASSERT_NE(nullptr, early);
    // The requested format applied to this load only: the texture is RGBA4444, yet the default is
    // back at RGBA8888 afterwards.
    EXPECT_EQ(lyra::Texture2D::PixelFormat::RGBA4444, early->getPixelFormat());
    EXPECT_EQ(lyra::Texture2D::PixelFormat::RGBA8888, lyra::Texture2D::getDefaultAlphaPixelFormat());
    ASSERT_NE(nullptr, manager->getAsset("early.png"));
    EXPECT_EQ(100, manager->getAsset("early.png")->lastUse);
    EXPECT_EQ(nullptr, frame("q-a"));

    manager->tick(0.1f);
    EXPECT_NE(nullptr, frame("q-a"));
    EXPECT_EQ(nullptr, manager->getAsset("sheet.plist")) << "keep 0: loaded, not recorded";

    // A value that differs from the usual default, so that a stray write of RGBA8888 while
    // handling the unknown type would show up. The request itself is still taken off the queue,
    // without leaving a record.
    lyra::Texture2D::setDefaultAlphaPixelFormat(lyra::Texture2D::PixelFormat::RGB565);
    manager->tick(0.1f);
    EXPECT_EQ(0u, manager->getPreloadCount());
    EXPECT_EQ(nullptr, manager->getAsset("odd.bin"));
    EXPECT_EQ(lyra::Texture2D::PixelFormat::RGB565, lyra::Texture2D::getDefaultAlphaPixelFormat())
        << "an unknown type leaves the defaults alone";

    manager->addAssetToPreload("late1.png", CResourceManager::kTypeTexture, 0, 0);
    manager->addAssetToPreload("late2.png", CResourceManager::kTypeTexture, 0, 0);
    // The three ticks before add up to 0.3 seconds, so this one passes the full second. It only
    // makes the sweep due; the sweep runs on the next tick, which then leaves `late2.png` in the
    // queue for the tick after.
    manager->tick(1.0f);
    EXPECT_NE(nullptr, cached("late1.png")) << "the frame that completes the second still loads";
    manager->tick(0.1f);
    EXPECT_EQ(nullptr, cached("late2.png")) << "the sweeping frame loads nothing";
    EXPECT_EQ(1u, manager->getPreloadCount());
    manager->tick(0.1f);
    EXPECT_NE(nullptr, cached("late2.png"));
}

TEST_F(ResourceManagerTest, PurgesFreeUpToCountOfTheRecordsWithThatKeep)
{
    auto* textures = lyra::TextureCache::getInstance();
    for (const char* name : {"p0.png", "p1.png", "p2.png", "p3.png"}) {
        ASSERT_NE(nullptr, textures->addImage(writePicture(name, 2, 2)));
    }
    manager->addAsset("p0.png", CResourceManager::kTypeTexture, 9);
    manager->addAsset("p1.png", CResourceManager::kTypeTexture, 7);
    manager->addAsset("p2.png", CResourceManager::kTypeTexture, 7);
    manager->addAsset("p3.png", CResourceManager::kTypeTexture, 7);

    // `p0.png` comes first and its keep is 9, not 7, so this call frees nothing.
    manager->purgeCommonAssets(7, 0);
    EXPECT_EQ(4u, manager->getAssetCount()) << "a count of 0 looks at the first record only";
    // Purging ignores age: the clock has not moved, so every record is 0 seconds old. `p0.png` is
    // passed over without using up the count, and `p1.png` and `p2.png` are the two freed.
    manager->purgeCommonAssets(7, 2);
    EXPECT_EQ(nullptr, cached("p1.png"));
    EXPECT_EQ(nullptr, cached("p2.png"));
    EXPECT_NE(nullptr, cached("p3.png"));
    EXPECT_NE(nullptr, cached("p0.png"));
    EXPECT_EQ(2u, manager->getAssetCount());
    // A count larger than the number of matches simply ends with the records: only `p3.png` is
    // left with keep 7.
    manager->purgeCommonAssets(7, 5);
    EXPECT_EQ(nullptr, cached("p3.png"));
    EXPECT_EQ(1u, manager->getAssetCount());

    CResourceManager empty;
    empty.purgeCommonAssets(7, 1);
    EXPECT_EQ(0u, empty.getAssetCount());
}

TEST_F(ResourceManagerTest, TheArmatureLoadersEventRecordsItsSheetAndFreesTheName)
{
    const char* sheet = "armature/hero.plist";
    // The buffer must come from `new char[]`, because the event's receiver takes ownership and
    // frees it. The test must not touch `name` after the dispatch, so the lookup uses `sheet`
    // instead.
    char* name = new char[1024];
    std::strcpy(name, sheet);
    director->getEventDispatcher()->dispatchCustomEvent("addResourceAsset", name);
    const assetInfo* info = manager->getAsset(sheet);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(CResourceManager::kTypeArmatureSheet, info->type);
    EXPECT_EQ(CResourceManager::kArmatureKeepSeconds, info->keep);
    EXPECT_EQ(100, info->lastUse);
    // An event without a name is ignored, and the count stays at 1.
    director->getEventDispatcher()->dispatchCustomEvent("addResourceAsset", nullptr);
    EXPECT_EQ(1u, manager->getAssetCount());
}

TEST_F(ResourceManagerTest, PausedManagersTickNot)
{
    writePicture("paused.png", 2, 2);
    lyra::Scheduler* scheduler = director->getScheduler();
    scheduler->update(0.1f);
    // The flag reads the other way round from its name: true means the manager ticks, false means
    // it is paused.
    EXPECT_TRUE(manager->getInvalid());
    manager->setInvalid(false);
    EXPECT_FALSE(manager->getInvalid());
    manager->addAssetToPreload("paused.png", CResourceManager::kTypeTexture, 0, 0);
    // The updates go through the scheduler rather than a direct `tick`, since pausing is about
    // whether the scheduler's frames reach the queue. Two frames would have been enough to load
    // the single request.
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(1u, manager->getPreloadCount());
    manager->setInvalid(true);
    scheduler->update(0.1f);
    EXPECT_EQ(0u, manager->getPreloadCount());
    EXPECT_NE(nullptr, cached("paused.png"));
}

// Every Ref's destructor tells the script engine: this one calls back into the manager while
// a sweep frees a texture.
class ReenteringScriptEngine : public lyra::test::FakeScriptEngine
{
public:
    using FakeScriptEngine::FakeScriptEngine;
    void removeScriptHandlersOfObject(lyra::Ref* object) override
    {
        FakeScriptEngine::removeScriptHandlersOfObject(object);
        if (onDestroy) {
            // Calls a copy, so the callback may replace or clear `onDestroy` without destroying
            // the function that is still running.
            const std::function<void(lyra::Ref*)> call = onDestroy;
            call(object);
        }
    }
    // Called for every object whose destruction is reported, so a callback has to pick out the one
    // it wants. Empty means the engine behaves like its base.
    std::function<void(lyra::Ref*)> onDestroy;
};

// Adds the calling-back engine to the manager fixture. The engine is given a pointer to `log`, so
// it has to be out of the engine manager before this fixture's members go.
class ResourceManagerReentryTest : public ResourceManagerTest
{
protected:
    void SetUp() override
    {
        ResourceManagerTest::SetUp();
        engine = new ReenteringScriptEngine(&log);
        lyra::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }
    void TearDown() override
    {
        // Cleared first: the callback captures locals of the test body by reference, and those are
        // gone by now, while the teardown below still destroys objects that would trigger it.
        engine->onDestroy = nullptr;
        lyra::ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        ResourceManagerTest::TearDown();
    }
    lyra::test::FakeScriptLog log;
    ReenteringScriptEngine* engine = nullptr;
};

TEST_F(ResourceManagerReentryTest, ATextureWhoseDestructorCallsBackDoesNotDisturbTheSweep)
{
    auto* textures = lyra::TextureCache::getInstance();
    for (const char* name : {"r0.png", "r1.png", "r2.png", "r3.png", "r4.png"}) {
        ASSERT_NE(nullptr, textures->addImage(writePicture(name, 2, 2)));
        manager->addAsset(name, CResourceManager::kTypeTexture, 5);
    }
    // Kept only to compare addresses. By the time the callback sees a match, the object is already
    // being destroyed and must not be used as a texture.
    lyra::Texture2D* second = cached("r1.png");
    int calls = 0;
    engine->onDestroy = [&](lyra::Ref* object) {
        if (object != second) {
            return;
        }
        ++calls;
        // Four changes to the records in the middle of the walk: the record being freed, one not
        // yet reached, a new one, and a nested purge whose keep of 5 matches all of them, `r9.png`
        // included.
        manager->removeAsset("r1.png");
        manager->removeAsset("r3.png");
        manager->addAsset("r9.png", CResourceManager::kTypeTexture, 5);
        manager->purgeCommonAssets(5, 1);
    };
    // All five records are 5 seconds old and due. `r9.png` is announced at 105, has age 0 and so
    // outlasts this sweep; no picture of that name is needed for the record to exist.
    sweepAt(105);
    EXPECT_EQ(1, calls);
    for (const char* name : {"r0.png", "r1.png", "r2.png", "r4.png"}) {
        EXPECT_EQ(nullptr, cached(name)) << name;
    }
    EXPECT_NE(nullptr, cached("r3.png")) << "forgotten during the walk, not freed";
    EXPECT_EQ(1u, manager->getAssetCount());
    ASSERT_NE(nullptr, manager->getAsset("r9.png")) << "announced during the walk";
    EXPECT_EQ(105, manager->getAsset("r9.png")->lastUse);
}

TEST_F(ResourceManagerTest, TheSpriteManagerLoadsASheetWhenOneOfItsFramesIsAskedFor)
{
    auto* frames = lyra::SpriteFrameCache::getInstance();
    CSpriteManager* sprites = CSpriteManager::getInstance();
    EXPECT_EQ(sprites, CSpriteManager::getInstance());
    writePicture("first.png", 16, 8);
    writePicture("second.png", 16, 8);
    writePicture("third.png", 8, 8);
    writeSheet("first.plist", {"sm-shared", "sm-first"}, "first.png");
    writeSheet("second.plist", {"sm-shared", "sm-second"}, "second.png");
    writeSheet("third.plist", {"sm-third"}, "third.png");

    // Init only learns which frames the sheet names; the frame cache stays without them until
    // GetSprite asks for one. A null name and a missing file are passed over.
    sprites->Init("first.plist");
    sprites->Init(nullptr);
    sprites->Init("missing.plist");
    EXPECT_EQ(nullptr, frames->getSpriteFrameByName("sm-first"));
    lyra::SpriteFrame* first = sprites->GetSprite("sm-first");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, frames->getSpriteFrameByName("sm-first"));
    // A second request hands back the very same frame, not a reloaded one.
    EXPECT_EQ(first, sprites->GetSprite("sm-first"));

    auto* names = lyra::__Array::create();
    names->addObject(lyra::__String::create("second.plist"));
    // An array in place of a string ends the walk here, so `second.plist` is taken in and
    // `third.plist` is never reached, although its file exists.
    names->addObject(lyra::__Array::create());
    names->addObject(lyra::__String::create("third.plist"));
    sprites->preLoad(names);
    sprites->preLoad(nullptr);
    // Both sheets name `sm-shared`, and the one registered first wins. The answer is the sheet's
    // full path, not the short name given to Init.
    EXPECT_EQ(lyra::FileUtils::getInstance()->fullPathForFilename("first.plist"), sprites->sheetOf("sm-shared"))
        << "the first sheet keeps a shared name";
    EXPECT_NE(nullptr, sprites->GetSprite("sm-second"));
    EXPECT_EQ("", sprites->sheetOf("sm-third")) << "the walk stops at the element that is no text";
    EXPECT_EQ(nullptr, sprites->GetSprite("sm-third"));
    // A frame that no registered sheet names gives null, as does a null name.
    EXPECT_EQ(nullptr, sprites->GetSprite("sm-nowhere"));
    EXPECT_EQ(nullptr, sprites->GetSprite(nullptr));
}

} // namespace
