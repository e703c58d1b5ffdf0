/*
 * Checks the timing and target rules of single actions by stepping probe actions by hand, with no
 * action manager, and reading back the progress values they recorded. Progress is elapsed time
 * over duration; a start rewinds the elapsed time and the first interval step after it delivers 0,
 * so a test spends one step before time counts. Objects from create() stay in the autorelease pool
 * until TearDown, unless a test retains them and clears the pool itself. Refused calls are read
 * from the fake script engine's log.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "TestActions.h"
#include "actions/Action.h"
#include "base/AutoreleasePool.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"

namespace lyra {
namespace {

using test::FakeScriptEngine;
using test::FakeScriptLog;
using test::ProbeInstant;
using test::ProbeInterval;

class ActionBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
    }
    void TearDown() override
    {
        // Clearing the pool first lets the test's autoreleased nodes and actions go while the
        // script engine is still installed.
        PoolManager::getInstance()->getCurrentPool()->clear();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    // Steps like the action manager: step, then ask isDone.
    static bool frame(Action* action, float dt)
    {
        // Unlike the manager, this never calls stop(), so a finished action can be read, stepped
        // or started again by the test.
        action->step(dt);
        return action->isDone();
    }

    // The installed engine keeps a pointer to this log, so TearDown must unset the engine before
    // the fixture's members are destroyed.
    FakeScriptLog scriptLog;
};

TEST_F(ActionBaseTest, FirstStepAfterAStartAlwaysDeliversZero)
{
    ProbeInterval* action = ProbeInterval::create(0.5f);
    action->startWithTarget(nullptr);

    // The first step ignores its time step, however large; the action of duration 0.5 then
    // needs later steps summing to 0.5.
    EXPECT_FALSE(frame(action, 10.0f));
    EXPECT_FALSE(frame(action, 0.25f));
    EXPECT_TRUE(frame(action, 0.25f));
    // The 10 s step adds nothing to the elapsed time; the next two give 0.25 / 0.5 = 0.5 and 0.5 /
    // 0.5 = 1. These values are exact in binary, so comparing floats with == holds.
    EXPECT_EQ(action->updates, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(action->getElapsed(), 0.5f);

    // Starting again rewinds.
    action->startWithTarget(nullptr);
    EXPECT_EQ(action->getElapsed(), 0.0f);
    EXPECT_FALSE(frame(action, 0.3f));
    EXPECT_EQ(action->updates.back(), 0.0f);
}

TEST_F(ActionBaseTest, ZeroDurationIsStoredAsEpsilonAndTakesTwoFrames)
{
    ProbeInterval* action = ProbeInterval::create(0.0f);
    EXPECT_EQ(action->getDuration(), FLT_EPSILON);
    action->startWithTarget(nullptr);

    // Elapsed time is still 0 here, less than the stored epsilon, so the action is not done. The
    // second frame's 1/60 s far exceeds epsilon and its progress is clamped to 1.
    EXPECT_FALSE(frame(action, 1.0f / 60.0f));
    EXPECT_TRUE(frame(action, 1.0f / 60.0f));
    EXPECT_EQ(action->updates, (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(ActionBaseTest, ProgressIsClampedToZeroAndOne)
{
    struct Case
    {
        const char* name;
        float duration; // stored directly, bypassing the epsilon replacement
        float dt;
        float expected;
    };
    const Case cases[] = {
        {"overshoot", 1.0f, 5.0f, 1.0f},
        {"negative step", 1.0f, -0.5f, 0.0f},
        {"not a number", 1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {"stored duration 0 divides by epsilon", 0.0f, 0.25f, 1.0f},
        {"inside", 2.0f, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeInterval* action = ProbeInterval::create(1.0f);
        action->setDuration(c.duration);
        action->startWithTarget(nullptr);
        // Uses up the first step, which delivers 0 whatever its dt, so that c.dt is the step
        // measured in updates[1]. For "inside" that is 0.5 / 2.0 = 0.25.
        action->step(0.0f);
        action->step(c.dt);
        ASSERT_EQ(action->updates.size(), 2u);
        EXPECT_EQ(action->updates[1], c.expected);
    }
}

TEST_F(ActionBaseTest, InstantActionIsDoneAfterOneStepThatDeliversOne)
{
    ProbeInstant* action = ProbeInstant::create();
    EXPECT_EQ(action->getDuration(), 0.0f);
    action->startWithTarget(nullptr);
    // An instant action answers done even before it is stepped; it still gets its one update
    // because callers step first and ask afterwards.
    EXPECT_TRUE(action->isDone());
    action->step(0.016f);
    EXPECT_EQ(action->updates, std::vector<float>{1.0f});
}

TEST_F(ActionBaseTest, StopForgetsBothTargets)
{
    Node* node = Node::create();
    ProbeInterval* action = ProbeInterval::create(1.0f);
    EXPECT_EQ(action->getTarget(), nullptr);
    EXPECT_EQ(action->getOriginalTarget(), nullptr);
    const unsigned int nodeRefs = node->getReferenceCount();

    action->startWithTarget(node);
    EXPECT_EQ(action->getTarget(), node);
    EXPECT_EQ(action->getOriginalTarget(), node);
    action->stop();
    EXPECT_EQ(action->getTarget(), nullptr);
    EXPECT_EQ(action->getOriginalTarget(), nullptr);
    // Actions never hold their node.
    EXPECT_EQ(node->getReferenceCount(), nodeRefs);
}

TEST_F(ActionBaseTest, ANodesEndIsForgottenByEveryActionNamingIt)
{
    Node* node = Node::create();
    node->retain();
    Node* other = Node::create();
    other->retain();
    ProbeInterval* started = ProbeInterval::create(1.0f);
    ProbeInterval* aimed = ProbeInterval::create(1.0f);
    started->retain();
    aimed->retain();
    // Drops the references create() left in the pool, so the retains above are the only ones and
    // node->release() below really destroys the node.
    PoolManager::getInstance()->getCurrentPool()->clear();
    started->startWithTarget(node);
    aimed->startWithTarget(other);
    // Changes the current target only: the original target stays other, and must survive the end
    // of node.
    aimed->setTarget(node);
    node->release();
    EXPECT_EQ(started->getTarget(), nullptr);
    EXPECT_EQ(started->getOriginalTarget(), nullptr);
    EXPECT_EQ(aimed->getTarget(), nullptr);
    EXPECT_EQ(aimed->getOriginalTarget(), other);
    // Stepping with a null target must still work after the node has gone.
    started->step(0.5f);
    aimed->step(0.5f);
    started->release();
    aimed->release();
    other->release();
}

TEST_F(ActionBaseTest, NewActionHasNoTagAndDescribesItself)
{
    ProbeInterval* action = ProbeInterval::create(1.0f);
    EXPECT_EQ(action->getTag(), -1);
    EXPECT_EQ(action->description(), "<Action | Tag = -1");
    action->setTag(42);
    EXPECT_EQ(action->description(), "<Action | Tag = 42");

    ProbeInterval* copy = action->clone();
    EXPECT_NE(copy, action);
    EXPECT_EQ(copy->getDuration(), 1.0f);
    EXPECT_EQ(copy->getElapsed(), 0.0f);
}

TEST_F(ActionBaseTest, AmplitudeRateIsReportedAndIgnoredOnPlainIntervals)
{
    ProbeInterval* action = ProbeInterval::create(1.0f);
    testing::internal::CaptureStdout();
    action->setAmplitudeRate(3.0f);
    // This call also raises the second expected message, so it has to run before the captured
    // output is read.
    EXPECT_EQ(action->getAmplitudeRate(), 0.0f);
    const std::vector<std::string> refused = {
        "setAmplitudeRate: refused on an action without an amplitude (only the amplitude effects take one)",
        "getAmplitudeRate: asked of an action without an amplitude (only the amplitude effects have one); answered 0"};
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lyra: Assert failed: " + refused[0] + "\nlyra: Assert failed: " + refused[1] + "\n");
    EXPECT_EQ(scriptLog.offeredAsserts, refused);
}

} // namespace
} // namespace lyra
