#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "TestActions.h"
#include "actions/ActionManager.h"
#include "base/AutoreleasePool.h"
#include "base/FakeScriptEngine.h"
#include "base/RefProbe.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"

namespace lyra {
namespace {

using test::EventLog;
using test::FakeScriptEngine;
using test::FakeScriptLog;
using test::ProbeInstant;
using test::ProbeInterval;
using test::RefProbe;

class ActionManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        manager = new ActionManager();
    }
    void TearDown() override
    {
        if (manager) {
            manager->release();
        }
        for (Node* node : nodes) {
            node->release();
        }
        endFrame();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    // Drops the autorelease references, as the director does after every frame, so that the
    // manager's references are the ones that keep actions alive.
    static void endFrame() { PoolManager::getInstance()->getCurrentPool()->clear(); }

    // A node the test holds one reference to until TearDown.
    Node* makeNode()
    {
        Node* node = Node::create();
        node->retain();
        nodes.push_back(node);
        return node;
    }

    ProbeInterval* add(Node* node, float duration, const std::string& name, bool paused = false)
    {
        ProbeInterval* action = ProbeInterval::create(duration, &log, name);
        manager->addAction(action, node, paused);
        return action;
    }

    bool died(const std::string& name) const
    {
        return std::find(log.begin(), log.end(), name + ".died") != log.end();
    }

    FakeScriptLog scriptLog;
    ActionManager* manager = nullptr;
    std::vector<Node*> nodes;
    EventLog log;
};

TEST_F(ActionManagerTest, ActionRunsToTheEndAndTheNodeLosesItsEntryInThatFrame)
{
    Node* node = makeNode();
    endFrame();
    const unsigned int refs = node->getReferenceCount();

    ProbeInterval* action = add(node, 0.0f, "a");
    endFrame();
    EXPECT_EQ(node->getReferenceCount(), refs + 1);
    EXPECT_EQ(action->getTarget(), node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);

    manager->update(1.0f / 60.0f);
    EXPECT_EQ(action->updates, std::vector<float>{0.0f});
    EXPECT_EQ(action->stops, 0);

    manager->update(1.0f / 60.0f);
    // Stopped once, then released by the manager (its only holder).
    EXPECT_EQ(log, (EventLog{"a.step", "a.step", "a.stop", "a.died"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), refs);
}

TEST_F(ActionManagerTest, TargetsAreVisitedInTheOrderTheyGotActions)
{
    Node* first = makeNode();
    Node* second = makeNode();
    add(second, 1.0f, "s1");
    add(first, 1.0f, "f1");
    add(second, 1.0f, "s2");
    manager->update(0.1f);
    EXPECT_EQ(log, (EventLog{"s1.step", "s2.step", "f1.step"}));
}

TEST_F(ActionManagerTest, ActionRemovingItselfSurvivesItsStepAndIsNeitherAskedNorStopped)
{
    Node* node = makeNode();
    ProbeInterval* self = add(node, 0.0f, "self");
    add(node, 1.0f, "after");
    endFrame();
    const unsigned int refs = node->getReferenceCount();

    self->onStep = [&](ProbeInterval* action) {
        manager->removeAction(action);
        log.push_back("removed");
        // Still alive here: reading it must be safe.
        log.push_back("updates=" + std::to_string(action->updates.size()));
    };
    manager->update(0.1f);

    EXPECT_EQ(log, (EventLog{"self.step", "removed", "updates=1", "self.died", "after.step"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    EXPECT_EQ(node->getReferenceCount(), refs);
}

TEST_F(ActionManagerTest, RemovingAllActionsOfTheNodeFromInsideAStep)
{
    Node* node = makeNode();
    endFrame();
    const unsigned int refs = node->getReferenceCount();
    add(node, 1.0f, "a");
    ProbeInterval* b = add(node, 1.0f, "b");
    add(node, 1.0f, "c");
    endFrame();

    b->onStep = [&](ProbeInterval*) {
        manager->removeAllActionsFromTarget(node);
        log.push_back("removed all");
    };
    manager->update(0.1f);

    // a and c go at once, b when its step returns; c is never stepped; nothing is stopped.
    EXPECT_EQ(log, (EventLog{"a.step", "b.step", "c.died", "a.died", "removed all", "b.died"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(node->getReferenceCount(), refs);
}

TEST_F(ActionManagerTest, EntryEmptiedDuringItsStepSurvivesWhenGivenNewActions)
{
    Node* node = makeNode();
    ProbeInterval* a = add(node, 1.0f, "a");
    add(node, 1.0f, "b");
    endFrame();

    ProbeInterval* added = nullptr;
    a->onStep = [&](ProbeInterval*) {
        manager->removeAllActionsFromTarget(node);
        added = add(node, 1.0f, "new");
    };
    manager->update(0.1f);

    // Removing all actions leaves the walk's position where it was, so an action appended
    // behind it waits for the next frame; the entry is kept and still holds the node.
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(died("b"));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->update(0.1f);
    manager->update(0.5f);
    EXPECT_EQ(added->updates, (std::vector<float>{0.0f, 0.5f}));
}

TEST_F(ActionManagerTest, RemovingThePreviousActionDoesNotSkipTheNextOne)
{
    Node* node = makeNode();
    ProbeInterval* a = add(node, 1.0f, "a");
    ProbeInterval* b = add(node, 1.0f, "b");
    add(node, 1.0f, "c");
    endFrame();

    b->onStep = [&](ProbeInterval*) { manager->removeAction(a); };
    manager->update(0.1f);
    EXPECT_EQ(log, (EventLog{"a.step", "b.step", "a.died", "c.step"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 2);
}

// A node with many actions keeps them in the order they were added through removals from
// outside in any order, removals from inside steps and many ends in one frame; each action
// dies once, and lookups, counts and tags see only the actions still there.
TEST_F(ActionManagerTest, ManyActionsOfOneNodeKeepTheirOrderThroughRemovalsAndEnds)
{
    Node* node = makeNode();
    const int count = 60;
    std::vector<ProbeInterval*> actions;
    for (int i = 0; i < count; ++i) {
        // Every third ends in the second frame, the rest run on.
        actions.push_back(add(node, i % 3 == 0 ? 0.05f : 10.0f, "a" + std::to_string(i)));
        actions.back()->setTag(i % 5 + 1);
    }
    endFrame();
    manager->update(0.0f);

    // Removed from outside, out of order: 6, 13, 20, ...
    std::vector<int> outside;
    for (int i = 6; i < count; i += 7) {
        outside.push_back(i);
    }
    std::rotate(outside.begin(), outside.begin() + outside.size() / 2, outside.end());
    for (int i : outside) {
        manager->removeAction(actions[static_cast<size_t>(i)]);
    }
    // a10 removes one action before it and one after it from inside its step.
    actions[10]->onStep = [&](ProbeInterval*) {
        actions[10]->onStep = nullptr;
        manager->removeAction(actions[4]);
        manager->removeAction(actions[40]);
    };
    log.clear();
    manager->update(0.1f);

    auto removed = [&](int i) {
        return std::find(outside.begin(), outside.end(), i) != outside.end() || i == 4 || i == 40;
    };
    EventLog expected;
    std::vector<int> left;
    for (int i = 0; i < count; ++i) {
        if (i == 40 || std::find(outside.begin(), outside.end(), i) != outside.end()) {
            continue;
        }
        const std::string name = "a" + std::to_string(i);
        expected.push_back(name + ".step");
        if (i == 10) {
            expected.insert(expected.end(), {"a4.died", "a40.died"});
        }
        if (i % 3 == 0) {
            expected.insert(expected.end(), {name + ".stop", name + ".died"});
        } else if (i != 4) {
            left.push_back(i);
        }
    }
    EXPECT_EQ(log, expected);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), static_cast<ssize_t>(left.size()));
    for (int tag = 1; tag <= 5; ++tag) {
        auto first = std::find_if(left.begin(), left.end(), [tag](int i) { return i % 5 + 1 == tag; });
        ASSERT_NE(first, left.end());
        EXPECT_EQ(manager->getActionByTag(tag, node), actions[static_cast<size_t>(*first)]) << tag;
    }

    log.clear();
    manager->update(0.1f);
    EventLog stepped;
    for (int i : left) {
        stepped.push_back("a" + std::to_string(i) + ".step");
    }
    EXPECT_EQ(log, stepped);
    log.clear();
    manager->removeAllActionsFromTarget(node);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    // Exactly the actions left die now, once each.
    EventLog deaths;
    for (int i : left) {
        EXPECT_FALSE(removed(i) || i % 3 == 0) << i;
        deaths.push_back("a" + std::to_string(i) + ".died");
    }
    std::sort(deaths.begin(), deaths.end());
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, deaths);
}

TEST_F(ActionManagerTest, ActionAddedDuringAStepRunsInTheSameFrame)
{
    Node* node = makeNode();
    ProbeInterval* a = add(node, 1.0f, "a");
    ProbeInterval* added = nullptr;
    a->onStep = [&](ProbeInterval*) {
        if (!added) {
            // Five more actions: the array grows past its first capacity mid-walk.
            for (int i = 0; i < 5; ++i) {
                added = add(node, 1.0f, "n" + std::to_string(i));
            }
        }
    };
    manager->update(0.25f);
    EXPECT_EQ(added->updates, std::vector<float>{0.0f});
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 6);
    EXPECT_EQ(log.back(), "n4.step");
}

TEST_F(ActionManagerTest, ActionRemovingItselfFromStopIsReleasedOnce)
{
    Node* node = makeNode();
    ProbeInterval* a = add(node, 0.0f, "a");
    ProbeInterval* b = add(node, 1.0f, "b");
    endFrame();

    // stop() clears the node's actions, this finishing one included.
    a->onStop = [&](ProbeInterval*) { manager->removeAllActionsFromTarget(node); };
    manager->update(0.1f);
    EXPECT_EQ(b->isDoneCalls, 1);
    log.clear();
    manager->update(0.1f);
    // b goes at once without another step; a dies when the manager drops the reference that
    // kept it through stop().
    EXPECT_EQ(log, (EventLog{"a.step", "a.stop", "b.died", "a.died"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
}

TEST_F(ActionManagerTest, PausedFlagAppliesOnlyToANewEntry)
{
    Node* running = makeNode();
    Node* paused = makeNode();
    ProbeInterval* r1 = add(running, 1.0f, "r1");
    ProbeInterval* r2 = add(running, 1.0f, "r2", true); // entry exists: not paused
    ProbeInterval* p = add(paused, 1.0f, "p", true);

    manager->update(0.1f);
    EXPECT_EQ(r1->updates.size(), 1u);
    EXPECT_EQ(r2->updates.size(), 1u);
    EXPECT_TRUE(p->updates.empty());
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(paused), 1);

    manager->resumeTarget(paused);
    manager->pauseTarget(running);
    manager->update(0.1f);
    EXPECT_EQ(r1->updates.size(), 1u);
    EXPECT_EQ(p->updates.size(), 1u);
}

TEST_F(ActionManagerTest, PauseAllRunningActionsRoundTrips)
{
    Node* n1 = makeNode();
    Node* n2 = makeNode();
    Node* n3 = makeNode();
    ProbeInterval* a1 = add(n1, 1.0f, "a1");
    ProbeInterval* a2 = add(n2, 1.0f, "a2", true);
    ProbeInterval* a3 = add(n3, 1.0f, "a3");

    Vector<Node*> paused = manager->pauseAllRunningActions();
    ASSERT_EQ(paused.size(), 2);
    EXPECT_EQ(paused.at(0), n1);
    EXPECT_EQ(paused.at(1), n3);
    manager->update(0.1f);
    EXPECT_TRUE(log.empty());

    manager->resumeTargets(paused);
    manager->update(0.1f);
    EXPECT_EQ(a1->updates.size(), 1u);
    EXPECT_TRUE(a2->updates.empty());
    EXPECT_EQ(a3->updates.size(), 1u);
}

TEST_F(ActionManagerTest, TagsFindAndRemoveTheFirstMatchOnly)
{
    Node* node = makeNode();
    ProbeInterval* first = add(node, 1.0f, "first");
    ProbeInterval* other = add(node, 1.0f, "other");
    ProbeInterval* second = add(node, 1.0f, "second");
    first->setTag(3);
    other->setTag(5);
    second->setTag(3);
    endFrame();

    EXPECT_EQ(manager->getActionByTag(3, node), first);
    manager->removeActionByTag(3, node);
    EXPECT_TRUE(died("first"));
    EXPECT_FALSE(died("second"));
    EXPECT_EQ(manager->getActionByTag(3, node), second);
    EXPECT_EQ(manager->getActionByTag(9, node), nullptr);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 2);
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());
}

TEST_F(ActionManagerTest, RemovalByTagAlsoMatchesTheOriginalTargetButLookupDoesNot)
{
    Node* node = makeNode();
    Node* elsewhere = makeNode();
    ProbeInterval* moved = add(node, 1.0f, "moved");
    moved->setTag(3);
    endFrame();
    // Started again on another node, the action stays in this node's entry.
    moved->startWithTarget(elsewhere);

    manager->removeActionByTag(3, node);
    EXPECT_FALSE(died("moved"));
    EXPECT_EQ(manager->getActionByTag(3, node), moved);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);

    moved->startWithTarget(node);
    manager->removeActionByTag(3, node);
    EXPECT_TRUE(died("moved"));
}

TEST_F(ActionManagerTest, StoppedActionIsFoundThroughItsOriginalTarget)
{
    Node* node = makeNode();
    ProbeInterval* action = add(node, 1.0f, "a");
    endFrame();
    action->stop();
    ASSERT_EQ(action->getTarget(), nullptr);
    manager->removeAction(action);
    EXPECT_TRUE(died("a"));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
}

TEST_F(ActionManagerTest, MisuseIsReportedWithWhatWasRefusedAndNeverCrashes)
{
    Node* node = makeNode();
    Node* stranger = makeNode();
    ProbeInterval* untagged = add(node, 1.0f, "untagged");
    endFrame();

    testing::internal::CaptureStdout();
    manager->addAction(nullptr, node, false);
    manager->addAction(ProbeInterval::create(1.0f), nullptr, false);
    EXPECT_EQ(manager->getActionByTag(-1, node), nullptr); // refused: nil, as it says, not the untagged one
    manager->removeActionByTag(7, nullptr);                 // reported, finds nothing
    const std::vector<std::string> refused = {
        "ActionManager::addAction: refused a null action or target",
        "ActionManager::addAction: refused a null action or target",
        "ActionManager::getActionByTag: refused the invalid tag; answered nil",
        "ActionManager::removeActionByTag: refused a null target"};
    std::string logged;
    for (const std::string& message : refused) {
        logged += "lyra: Assert failed: " + message + "\n";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), logged);
    EXPECT_EQ(scriptLog.offeredAsserts, refused);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);

    // Unknown nodes and actions are not errors.
    scriptLog.offeredAsserts.clear();
    manager->removeAction(nullptr);
    manager->removeAction(ProbeInterval::create(1.0f));
    manager->removeAllActionsFromTarget(nullptr);
    manager->removeAllActionsFromTarget(stranger);
    manager->removeActionByTag(3, stranger);
    manager->pauseTarget(stranger);
    manager->resumeTarget(nullptr);
    EXPECT_EQ(manager->getActionByTag(3, stranger), nullptr);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(stranger), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(nullptr), 0);
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());

    // An action added twice is reported and held once.
    manager->addAction(untagged, node, false);
    EXPECT_EQ(scriptLog.offeredAsserts,
              std::vector<std::string>{
                  "The action is already running on this node: an action runs on one node at a time, once"});
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 1);
    manager->removeAllActionsFromTarget(node);
    EXPECT_TRUE(died("untagged"));
}

TEST_F(ActionManagerTest, RemoveAllActionsAndDestructionReleaseNodesAndActions)
{
    Node* n1 = makeNode();
    Node* n2 = makeNode();
    endFrame();
    const unsigned int refs = n1->getReferenceCount();
    add(n1, 1.0f, "a");
    add(n2, 1.0f, "b");
    endFrame();
    manager->removeAllActions();
    EXPECT_TRUE(died("a"));
    EXPECT_TRUE(died("b"));
    EXPECT_EQ(n1->getReferenceCount(), refs);

    add(n1, 1.0f, "c");
    endFrame();
    manager->release();
    manager = nullptr;
    EXPECT_TRUE(died("c"));
    EXPECT_EQ(n1->getReferenceCount(), refs);
}

TEST_F(ActionManagerTest, EntryDeletedByADestructorDuringTheWalkIsSkippedSafely)
{
    // n1's only holder is its entry; when n1's last action finishes the entry goes, n1 dies
    // and its user object's destructor removes the actions of n2, the entry the walk would
    // visit next.
    Node* n1 = Node::create();
    Node* n2 = makeNode();
    Node* n3 = makeNode();
    auto* probe = new RefProbe();
    probe->onDestroy = [&](RefProbe*) {
        log.push_back("n1 user object died");
        manager->removeAllActionsFromTarget(n2);
    };
    n1->setUserObject(probe);
    probe->release();
    add(n1, 0.0f, "a1");
    add(n2, 1.0f, "a2");
    add(n3, 1.0f, "a3");
    endFrame();

    manager->update(0.1f);
    log.clear();
    manager->update(0.1f);
    // n1's entry goes at the end of its turn, before n2's turn comes: a2 is never stepped.
    EXPECT_EQ(log, (EventLog{"a1.step", "a1.stop", "a1.died", "n1 user object died", "a2.died", "a3.step"}));
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(n2), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(n3), 1);
}

TEST_F(ActionManagerTest, SchedulerStepsActionsBeforeEveryOtherUpdate)
{
    auto* scheduler = new Scheduler();
    int other;
    scheduler->schedulePerFrame([&](float) { log.push_back("other"); }, &other, INT32_MIN + 1, false);
    scheduler->scheduleUpdate(manager, Scheduler::PRIORITY_SYSTEM, false);
    Node* node = makeNode();
    add(node, 1.0f, "a");

    scheduler->update(0.1f);
    EXPECT_EQ(log, (EventLog{"a.step", "other"}));
    scheduler->release();
}

} // namespace
} // namespace lyra
