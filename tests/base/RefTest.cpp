#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeScriptEngine.h"
#include "RefProbe.h"
#include "base/AutoreleasePool.h"
#include "base/Ref.h"
#include "base/RefGuard.h"
#include "base/ScriptSupport.h"

namespace lyra {
namespace {

using test::FakeScriptEngine;
using test::FakeScriptLog;
using test::RefProbe;

const std::string kCountReport = "lyra: Assert failed: reference count should greater than 0\n";

class RefTest : public ::testing::Test
{
protected:
    void SetUp() override { pool()->clear(); }
    void TearDown() override
    {
        pool()->clear();
        ScriptEngineManager::destroyInstance();
    }

    static AutoreleasePool* pool() { return PoolManager::getInstance()->getCurrentPool(); }

    FakeScriptEngine* install(ScriptType type = kScriptTypeLUA)
    {
        auto* engine = new FakeScriptEngine(&log, type);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        return engine;
    }

    std::vector<std::string> deaths;
    // Outlives the engine, which the manager deletes in TearDown.
    FakeScriptLog log;
};

// The id counter is process-wide, so the first objects are made in a freshly started child.
TEST(RefIdDeathTest, ObjectIdsStartAtOneAndCountUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ref* a = new Ref();
            const bool firstOk = a->_ID == 1 && a->_luaID == 0;
            a->release();
            Ref* b = new Ref();
            Ref* c = new Ref();
            // Ids are never reused, not even after the first object died.
            bool ok = firstOk && b->_ID == 2 && c->_ID == 3 && c->_luaID == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(RefTest, NewObjectIdsAreConsecutiveAndScriptIdIsZero)
{
    Ref* a = new Ref();
    Ref* b = new Ref();
    EXPECT_EQ(b->_ID, a->_ID + 1);
    EXPECT_EQ(a->_luaID, 0);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    a->release();
    b->release();
}

TEST_F(RefTest, AutoreleasedObjectDiesAtClearUnlessRetained)
{
    auto* dies = new RefProbe(&deaths, "dies");
    auto* kept = new RefProbe(&deaths, "kept");
    EXPECT_EQ(dies->autorelease(), dies);
    kept->autorelease();
    EXPECT_EQ(dies->getReferenceCount(), 1u);

    kept->retain();
    pool()->clear();
    EXPECT_EQ(deaths, std::vector<std::string>{"dies"});
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(deaths, (std::vector<std::string>{"dies", "kept"}));
}

TEST_F(RefTest, ObjectAutoreleasedTwiceIsReleasedTwice)
{
    auto* obj = new RefProbe(&deaths);
    obj->retain();
    obj->retain();
    obj->autorelease();
    obj->autorelease();
    pool()->clear();
    EXPECT_TRUE(deaths.empty());
    EXPECT_EQ(obj->getReferenceCount(), 1u);

    obj->autorelease();
    pool()->clear();
    EXPECT_EQ(deaths.size(), 1u);
}

TEST_F(RefTest, ClearingAnEmptyPoolDoesNothing)
{
    testing::internal::CaptureStdout();
    pool()->clear();
    pool()->clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RefTest, NullAddedToAPoolIsSkippedAtClear)
{
    auto* obj = new RefProbe(&deaths, "obj");
    pool()->addObject(nullptr);
    pool()->addObject(obj);
    pool()->clear();
    EXPECT_EQ(deaths, std::vector<std::string>{"obj"});
}

TEST_F(RefTest, RetainOrReleaseAtZeroIsReportedAndDestroysNothing)
{
    // Only a dying object has a count of 0; its destructor is where such calls can happen.
    int destructions = 0;
    auto* obj = new RefProbe();
    obj->onDestroy = [&](RefProbe* self) {
        ++destructions;
        self->retain();
        EXPECT_EQ(self->getReferenceCount(), 0u);
        self->release();
        self->release();
    };
    testing::internal::CaptureStdout();
    obj->release();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(out, kCountReport + kCountReport + kCountReport);
}

TEST_F(RefTest, AGuardTakenInADestructorKeepsNothingAndReportsNothing)
{
    // A destructor that removes its children (or calls anything that guards the object across
    // call-outs) takes a guard on an object already dying: nothing can keep it, and its count
    // of 0 must stay as it is, without a report of a defect nobody made.
    int destructions = 0;
    auto* obj = new RefProbe();
    obj->onDestroy = [&](RefProbe* self) {
        ++destructions;
        {
            RefGuard outer(self);
            RefGuard inner(self);
            EXPECT_EQ(self->getReferenceCount(), 0u);
        }
        EXPECT_EQ(self->getReferenceCount(), 0u);
    };
    testing::internal::CaptureStdout();
    obj->release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(destructions, 1);

    // A live object is still kept across the scope.
    auto* live = new RefProbe();
    {
        RefGuard guard(live);
        live->release();
        EXPECT_EQ(live->getReferenceCount(), 1u);
        EXPECT_EQ(destructions, 1);
    }
}

TEST_F(RefTest, CountReportIsLoggedWithoutOfferingItToTheScripts)
{
    // It always runs under a destructor, where a script error must not unwind.
    install()->takesAsserts = true;
    auto* obj = new RefProbe();
    obj->onDestroy = [](RefProbe* self) { self->release(); };
    testing::internal::CaptureStdout();
    obj->release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kCountReport);
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(RefTest, DestroyingObjectWithScriptIdTellsTheEngineOnce)
{
    install();

    auto* mirrored = new Ref();
    mirrored->_luaID = static_cast<int32_t>(mirrored->_ID);
    auto* plain = new Ref();
    mirrored->retain();
    mirrored->release();
    EXPECT_TRUE(log.removedObjects.empty());

    mirrored->release();
    plain->release();
    ASSERT_EQ(log.removedObjects.size(), 1u);
    EXPECT_EQ(log.removedObjects[0], mirrored);
    // Handlers bound to an object without a mirror go with it all the same.
    EXPECT_EQ(log.handlerDrops, std::vector<Ref*>{plain});
}

TEST_F(RefTest, JavascriptEngineHearsOfEveryDeath)
{
    install(kScriptTypeJavascript);
    auto* plain = new Ref();
    plain->release();
    ASSERT_EQ(log.removedObjects.size(), 1u);
    EXPECT_EQ(log.removedObjects[0], plain);
}

TEST_F(RefTest, ObjectWithScriptIdOutlivingTheEngineDiesQuietly)
{
    // Shutdown order: the script engine goes before the pools are emptied.
    install();
    auto* obj = new RefProbe(&deaths);
    obj->_luaID = static_cast<int32_t>(obj->_ID);
    obj->autorelease();
    ScriptEngineManager::destroyInstance();
    pool()->clear();
    EXPECT_EQ(deaths.size(), 1u);
    EXPECT_TRUE(log.removedObjects.empty());
    EXPECT_EQ(ScriptEngineManager::getInstanceIfExists(), nullptr);
}

TEST_F(RefTest, DestructorAutoreleasingDuringClearIsReleasedInTheSameClear)
{
    // Enough entries that the append made by the destructor moves the pool's storage.
    std::vector<RefProbe*> filler;
    for (int i = 0; i < 200; ++i) {
        filler.push_back(new RefProbe(&deaths, "filler"));
        filler.back()->autorelease();
    }
    filler.back()->retain();
    auto* first = new RefProbe(&deaths, "first");
    first->onDestroy = [this](RefProbe*) {
        for (int i = 0; i < 300; ++i) {
            (new RefProbe(&deaths, "late"))->autorelease();
        }
    };
    first->autorelease();

    pool()->clear();
    EXPECT_EQ(std::count(deaths.begin(), deaths.end(), "late"), 300);
    EXPECT_EQ(std::count(deaths.begin(), deaths.end(), "filler"), 199);
    EXPECT_EQ(filler.back()->getReferenceCount(), 1u);
    filler.back()->release();
}

TEST_F(RefTest, ClearStartedFromADestructorDuringClearReleasesNothingTwice)
{
    auto* keeper = new RefProbe(&deaths, "keeper");
    keeper->retain();
    auto* trigger = new RefProbe(&deaths, "trigger");
    trigger->onDestroy = [](RefProbe*) { PoolManager::getInstance()->getCurrentPool()->clear(); };
    trigger->autorelease();
    keeper->autorelease();

    pool()->clear();
    EXPECT_EQ(deaths, std::vector<std::string>{"trigger"});
    EXPECT_EQ(keeper->getReferenceCount(), 1u);
    keeper->release();
}

TEST_F(RefTest, NestedPoolTakesAutoreleasesUntilDestroyed)
{
    AutoreleasePool* outer = pool();
    auto* early = new RefProbe(&deaths, "outer");
    early->autorelease();

    auto* inner = new AutoreleasePool("inner");
    EXPECT_EQ(pool(), inner);
    EXPECT_EQ(inner->getName(), "inner");
    (new RefProbe(&deaths, "inner"))->autorelease();
    delete inner;

    EXPECT_EQ(deaths, std::vector<std::string>{"inner"});
    EXPECT_EQ(pool(), outer);
    outer->clear();
    EXPECT_EQ(deaths, (std::vector<std::string>{"inner", "outer"}));
}

TEST_F(RefTest, DestroyingThePoolManagerEmptiesEveryPoolTopFirst)
{
    (new RefProbe(&deaths, "first pool"))->autorelease();
    new AutoreleasePool("second");
    (new RefProbe(&deaths, "second pool"))->autorelease();

    PoolManager::destroyInstance();
    EXPECT_EQ(deaths, (std::vector<std::string>{"second pool", "first pool"}));

    // The next use starts over with a fresh first pool.
    EXPECT_EQ(pool()->getName(), "lyra autorelease pool");
}

} // namespace
} // namespace lyra
