/*
 * Checks how failed assertions, node events and scheduler timers reach an installed script engine,
 * and who owns what along the way. A fake engine writes what it is offered into a log held by the
 * fixture; the tests act through the manager or through reference-counted entries, then read that
 * log or the captured standard output. The manager is a process-wide singleton, so the fixture
 * destroys it before and after its tests. Scheduler entries wait in the autorelease pool, and
 * clearing it drops their handlers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FakeScriptEngine.h"
#include "common/InvariantExpectation.h"
#include "base/AutoreleasePool.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"

namespace lyra {
namespace {

using test::FakeScriptEngine;
using test::FakeScriptLog;

class ScriptSupportTest : public ::testing::Test
{
protected:
    void SetUp() override { ScriptEngineManager::destroyInstance(); }
    void TearDown() override
    {
        // The pool goes first: entries still waiting in it report their handlers as they die, and
        // the engine that records this goes with the manager.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::destroyInstance();
    }

    FakeScriptEngine* install()
    {
        // Ownership passes to the manager, which deletes the engine on replacement or on its own
        // destruction, so the returned pointer is borrowed. The engine still writes to the log
        // while being destroyed; the log outlives it because TearDown runs before fixture members
        // are destroyed.
        auto* engine = new FakeScriptEngine(&log);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        return engine;
    }

    static std::string assertOutput(const char* message)
    {
        testing::internal::CaptureStdout();
        LYASSERT(false, message);
        return testing::internal::GetCapturedStdout();
    }

    FakeScriptLog log;
};

TEST_F(ScriptSupportTest, AssertionLogsOnlyWhatTheScriptsDecline)
{
    const char* msg = "reference count should greater than 0";
    const std::string logged = "lyra: Assert failed: reference count should greater than 0\n";

    // No engine installed: the manager is made on the way and the message logged.
    EXPECT_EQ(assertOutput(msg), logged);
    EXPECT_NE(ScriptEngineManager::getInstanceIfExists(), nullptr);

    FakeScriptEngine* engine = install();
    EXPECT_EQ(assertOutput(msg), logged);
    engine->takesAsserts = true;
    EXPECT_EQ(assertOutput(msg), "");
    // The first of the three failures had no engine to go to, so two offers are recorded: one
    // declined and one taken.
    EXPECT_EQ(log.offeredAsserts, (std::vector<std::string>{msg, msg}));
}

// A literal message cannot be empty (the build refuses it); one made at run time that comes out
// empty is the engine's defect, told as a broken invariant, and the refusal still says something.
TEST_F(ScriptSupportTest, AnEmptyMessageMadeAtRunTimeIsABrokenInvariantAndTheRefusalStillSaysSomething)
{
    lyra_test::ExpectedInvariants invariants;
    install();
    const char* made = "";
    EXPECT_EQ(assertOutput(made), "lyra: Engine invariant broken: a call was refused with an empty message\n"
                                  "lyra: Assert failed: a call was refused (its message came out empty)\n");
    EXPECT_EQ(invariants.messages(), std::vector<std::string>{"a call was refused with an empty message"});
    // The engine is offered the substitute text, not the empty one, and since it declines, the
    // same text is also printed.
    EXPECT_EQ(log.offeredAsserts, std::vector<std::string>{"a call was refused (its message came out empty)"});
}

TEST_F(ScriptSupportTest, TrueConditionOffersNothing)
{
    install();
    testing::internal::CaptureStdout();
    LYASSERT(true, "never");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(ScriptSupportTest, AssertionWithoutScriptsBypassesTheEngine)
{
    install()->takesAsserts = true;
    testing::internal::CaptureStdout();
    LYASSERT_NO_SCRIPT(false, "from a destructor");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: Assert failed: from a destructor\n");
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(ScriptSupportTest, AssertionOnAWorkerThreadIsLoggedWithoutReachingTheScripts)
{
    install()->takesAsserts = true;
    testing::internal::CaptureStdout();
    std::thread worker([] { LYASSERT(false, "from a worker"); });
    // Joining before the capture ends makes sure the worker's line has been written by the time it
    // is read.
    worker.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: Assert failed: from a worker\n");
    EXPECT_TRUE(log.offeredAsserts.empty());
}

TEST_F(ScriptSupportTest, InstallingTheSameEngineKeepsItAndAnotherReplacesIt)
{
    ScriptEngineManager* manager = ScriptEngineManager::getInstance();
    EXPECT_EQ(manager->getScriptEngine(), nullptr);
    FakeScriptEngine* first = install();
    // Setting the same pointer again must not delete it, or the manager would be left holding a
    // destroyed engine.
    manager->setScriptEngine(first);
    EXPECT_EQ(log.destroyed, 0);
    EXPECT_EQ(manager->getScriptEngine(), first);

    FakeScriptEngine* second = install();
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(manager->getScriptEngine(), second);

    ScriptEngineManager::destroyInstance();
    EXPECT_EQ(log.destroyed, 2);
    EXPECT_EQ(ScriptEngineManager::getInstanceIfExists(), nullptr);
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
}

TEST_F(ScriptSupportTest, NodeEventCarriesTheNodeAndTheActionCode)
{
    // An invented address, usable because the test only compares it; sending must pass the pointer
    // on without reading through it.
    auto* node = reinterpret_cast<Node*>(0x1234);
    EXPECT_EQ(ScriptEngineManager::sendNodeEventToLua(node, kNodeOnEnter), 0);

    FakeScriptEngine* engine = install();
    engine->eventResult = 7;
    EXPECT_EQ(ScriptEngineManager::sendNodeEventToLua(node, kNodeOnCleanup), 7);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].type, NODE_EVENT);
    EXPECT_EQ(log.events[0].nativeObject, node);
    EXPECT_EQ(log.events[0].nodeAction, 4);

    // The Lua path sends even while a script call is under way.
    engine->calledFromScript = true;
    ScriptEngineManager::sendNodeEventToLua(node, kNodeOnExit);
    EXPECT_EQ(log.events.size(), 2u);
}

TEST_F(ScriptSupportTest, JsNodeEventsSkipCallsThatCameFromScript)
{
    auto* node = reinterpret_cast<Node*>(0x1234);
    FakeScriptEngine* engine = install();

    engine->calledFromScript = true;
    // The order matters: the extended call leaves the flag set, while the plain call clears it.
    // Swapped, the extended call would find the flag down and send an event.
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJSExtended(node, kNodeOnEnter));
    EXPECT_TRUE(engine->calledFromScript);
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJS(node, kNodeOnEnter));
    EXPECT_FALSE(engine->calledFromScript);
    EXPECT_TRUE(log.events.empty());

    // With the flag now down, both senders turn a result of 0 into false and 1 into true, but the
    // event goes out either way, which makes four.
    engine->eventResult = 0;
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJS(node, kNodeOnExit));
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventToJSExtended(node, kNodeOnExit));
    engine->eventResult = 1;
    EXPECT_TRUE(ScriptEngineManager::sendNodeEventToJS(node, kNodeOnExit));
    EXPECT_TRUE(ScriptEngineManager::sendNodeEventToJSExtended(node, kNodeOnExit));
    EXPECT_EQ(log.events.size(), 4u);
}

TEST_F(ScriptSupportTest, CommonRecordTextsAreCutToTheirBuffersAndTerminated)
{
    const std::string longName(100, 'n');
    CommonScriptRecord full(3, longName.c_str(), nullptr, longName.c_str());
    EXPECT_EQ(full.handlerId, 3);
    // Of the 100 letters 63 survive, followed by the terminator.
    EXPECT_EQ(std::string(full.eventName), longName.substr(0, 63));
    EXPECT_EQ(std::string(full.eventSourceClassName), longName.substr(0, 63));

    CommonScriptRecord bare(4, "open");
    EXPECT_STREQ(bare.eventName, "open");
    EXPECT_EQ(bare.eventSource, nullptr);
    for (char c : bare.eventSourceClassName) {
        EXPECT_EQ(c, '\0');
    }
    CommonScriptRecord nullName(5, nullptr);
    EXPECT_STREQ(nullName.eventName, "");
}

TEST(ScriptEntryIdDeathTest, FirstEntryOfTheProcessHasIdOne)
{
    // The threadsafe style runs the test binary anew for the child, so the id counter starts
    // fresh. A plain fork would inherit a counter already moved on by earlier tests in the
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* a = SchedulerScriptHandlerEntry::create(0, 1.0f, false);
            auto* b = SchedulerScriptHandlerEntry::create(0, 1.0f, false);
            std::exit(a->getEntryId() == 1 && b->getEntryId() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ScriptSupportTest, SchedulerEntryOwnsItsTimerAndDropsItsHandler)
{
    install();
    auto* entry = SchedulerScriptHandlerEntry::create(42, 0.5f, true);
    auto* next = SchedulerScriptHandlerEntry::create(43, 0.5f, false);
    EXPECT_EQ(next->getEntryId(), entry->getEntryId() + 1);
    EXPECT_EQ(entry->getHandler(), 42);
    EXPECT_TRUE(entry->isPaused());
    EXPECT_FALSE(next->isPaused());
    EXPECT_FALSE(entry->isMarkedForDeletion());
    entry->markedForDeletion();
    EXPECT_TRUE(entry->isMarkedForDeletion());

    TimerScriptHandler* timer = entry->getTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getReferenceCount(), 1u);
    EXPECT_EQ(timer->getScriptHandler(), 42);
    EXPECT_FLOAT_EQ(timer->getInterval(), 0.5f);

    // The extra reference takes the timer to 2 and leaves the entry at 1. Clearing the pool then
    // destroys the entry, which gives up its own reference, so the timer lives on with 1 until the
    // release at the end.
    timer->retain();
    EXPECT_EQ(entry->getReferenceCount(), 1u);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(log.removedHandlers, (std::vector<int>{42, 43}));
    EXPECT_EQ(timer->getReferenceCount(), 1u);
    timer->release();
}

TEST_F(ScriptSupportTest, EntryWithoutHandlerDropsNothing)
{
    install();
    SchedulerScriptHandlerEntry::create(0, 1.0f, false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(log.removedHandlers.empty());
}

TEST_F(ScriptSupportTest, ScriptTimerSendsScheduleEventsEveryIntervalUntilItsEntryGoes)
{
    install();
    auto* entry = SchedulerScriptHandlerEntry::create(9, 0.25f, false);
    // The timer pointer is borrowed from the entry, so the entry is held while the timer runs; the
    // pool's own reference goes in TearDown.
    entry->retain();
    TimerScriptHandler* timer = entry->getTimer();

    timer->update(1.0f); // only starts the clock
    EXPECT_TRUE(log.events.empty());
    timer->update(0.1f);
    EXPECT_TRUE(log.events.empty());
    // 0.1 stayed below the interval of 0.25; adding 0.2 makes 0.3, which passes it. The event
    // carries the full time gathered, not the nominal interval.
    timer->update(0.2f);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].type, SCHEDULE_EVENT);
    EXPECT_EQ(log.events[0].handler, 9);
    EXPECT_FLOAT_EQ(log.events[0].elapse, 0.3f);
    EXPECT_EQ(log.events[0].nativeObject, nullptr);

    // Repeat 0 would stop an ordinary timer here; a script timer goes on.
    timer->update(0.25f);
    timer->update(0.25f);
    EXPECT_EQ(log.events.size(), 3u);
    entry->release();
}

} // namespace
} // namespace lyra
