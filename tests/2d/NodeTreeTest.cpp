// The node as a tree element: attaching and detaching, lifecycle order and script events,
// tags, names, name patterns, child ordering, scheduling hooks and re-entrancy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "NodeTestSupport.h"
#include "actions/Action.h"
#include "actions/ActionManager.h"
#include "base/Component.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/RefProbe.h"
#include "base/Scheduler.h"
#include "common/InvariantExpectation.h"

namespace lyra::test {
namespace {

using Event = std::pair<const Node*, int>;

// An interval action whose update runs a hook, for actions that touch the tree.
class HookAction : public ActionInterval
{
public:
    // The hook receives the action itself, so a callback can reach the target without capturing
    // it. The action comes back autoreleased and lives on only if something retains it.
    static HookAction* create(float duration, std::function<void(HookAction*, float)> hook)
    {
        auto* action = new HookAction();
        action->initWithDuration(duration);
        action->_hook = std::move(hook);
        action->autorelease();
        return action;
    }
    // The copy shares whatever the hook captured by reference, so those variables must outlive the
    // copies too.
    HookAction* clone() const override { return create(_duration, _hook); }
    // The hook has no direction, so the reverse is simply a new action with the same hook.
    HookAction* reverse() const override { return create(_duration, _hook); }
    void update(float time) override
    {
        // A null hook is allowed and gives an action that merely occupies its time on the target.
        if (_hook) {
            _hook(this, time);
        }
    }

private:
    std::function<void(HookAction*, float)> _hook;
};

class NodeTreeTest : public NodeTest
{
protected:
    // A running root whose transition has finished, as the director leaves a scene.
    JournalNode* makeRunningRoot()
    {
        // The two enter calls are made by hand because no scene is running. Both logs are cleared
        // afterwards, so a test sees only what it causes itself.
        JournalNode* root = JournalNode::create(&journal, "root");
        root->onEnter();
        root->onEnterTransitionDidFinish();
        journal.clear();
        scriptLog.events.clear();
        return root;
    }

    void stopRoot(Node* root)
    {
        // A root that never entered, or already left, must not get exit calls again. Cleanup runs
        // in either case, because schedules and actions can exist on a node that isn't running.
        if (root->isRunning()) {
            root->onExitTransitionDidStart();
            root->onExit();
        }
        root->cleanup();
    }

    std::vector<Event> nodeEvents() const
    {
        // Keeps only the node events, as pairs of node and action number. In the checks below 0 is
        // enter, 1 exit, 2 the end of the enter transition, 3 the start of the exit transition and
        // 4 cleanup.
        std::vector<Event> events;
        for (const SentEvent& event : scriptLog.events) {
            if (event.type == NODE_EVENT) {
                events.emplace_back(static_cast<const Node*>(event.nativeObject), event.nodeAction);
            }
        }
        return events;
    }

    // Advances the director's scheduler alone, without drawing, so a frame has an exact length. A
    // scheduler that a test creates itself has to be updated separately.
    static void stepFrame(float dt = 1.0f / 60) { Director::getInstance()->getScheduler()->update(dt); }

    // Leaves the root the only owner of what hangs below it, runs two frames in which the
    // child's own callbacks are to take it away, checks that it is gone, then stops and frees
    // the root.
    void expectChildGoneAfterTwoFrames(JournalNode* root)
    {
        // Must come before the pool is cleared: the pool holds the only reference to a root that
        // has no parent.
        root->retain();
        // Drops the references from create(), which leaves the root's list as the child's owner.
        // Its removal then destroys the child while its own callback is still on the stack, unless
        // the engine keeps it alive for the length of the call.
        PoolManager::getInstance()->getCurrentPool()->clear();
        stepFrame();
        stepFrame();
        EXPECT_EQ(root->getChildrenCount(), 0);
        stopRoot(root);
        root->release();
    }

    Journal journal;
};

std::vector<std::string> namesOf(const Vector<Node*>& nodes)
{
    std::vector<std::string> names;
    for (Node* node : nodes) {
        names.push_back(node->getName());
    }
    return names;
}

TEST_F(NodeTreeTest, AddingSubtreeToRunningParentEntersChildrenBeforeParentEvents)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* a = JournalNode::create(&journal, "a");
    JournalNode* b = JournalNode::create(&journal, "b");
    JournalNode* c = JournalNode::create(&journal, "c");
    // The subtree is put together while detached, so none of these calls enters a node and all
    // lifecycle calls come from the single addChild to the root.
    a->addChild(b);
    b->addChild(c);
    // Starts out true, so a hook that never runs fails the check as well.
    bool parentRunningWhenChildEntered = true;
    c->onEnterHook = [&](JournalNode* self) {
        parentRunningWhenChildEntered = self->getParent()->isRunning();
    };

    root->addChild(a);

    // The journal is written on the way down, parents first, while the script events are sent on
    // the way back up, children first. The whole subtree enters before any node hears that the
    // transition has finished.
    EXPECT_EQ(journal, (Journal{"a:onEnter", "b:onEnter", "c:onEnter", "a:onEnterTransitionDidFinish",
                                "b:onEnterTransitionDidFinish", "c:onEnterTransitionDidFinish"}));
    EXPECT_EQ(nodeEvents(), (std::vector<Event>{{c, 0}, {b, 0}, {a, 0}, {c, 2}, {b, 2}, {a, 2}}));
    // A node is marked running only after its children have entered, so a child can't rely on
    // isRunning() of its parent inside onEnter.
    EXPECT_FALSE(parentRunningWhenChildEntered);
    EXPECT_TRUE(a->isRunning() && b->isRunning() && c->isRunning());

    journal.clear();
    scriptLog.events.clear();
    bool parentRunningWhenChildExited = true;
    c->onExitHook = [&](JournalNode* self) { parentRunningWhenChildExited = self->getParent()->isRunning(); };
    root->removeChild(a, true);

    // Removal with cleanup makes three full walks, one after the other. No node is cleaned up
    // before the whole subtree has exited.
    EXPECT_EQ(journal, (Journal{"a:onExitTransitionDidStart", "b:onExitTransitionDidStart",
                                "c:onExitTransitionDidStart", "a:onExit", "b:onExit", "c:onExit", "a:cleanup",
                                "b:cleanup", "c:cleanup"}));
    // Exit events follow the children's; cleanup reports before passing down.
    EXPECT_EQ(nodeEvents(),
              (std::vector<Event>{{c, 3}, {b, 3}, {a, 3}, {c, 1}, {b, 1}, {a, 1}, {a, 4}, {b, 4}, {c, 4}}));
    // On the way out the mark is taken off before the children exit, so here too the child sees a
    // parent that isn't running.
    EXPECT_FALSE(parentRunningWhenChildExited);
    EXPECT_FALSE(a->isRunning() || b->isRunning() || c->isRunning());
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(root->getChildrenCount(), 0);
    stopRoot(root);
}

TEST_F(NodeTreeTest, ChildAddedBeforeParentTransitionFinishesOnlyEnters)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    root->onEnter();
    journal.clear();
    root->addChild(JournalNode::create(&journal, "a"));
    // The root is running but its own transition hasn't finished. The child gets the second call
    // later, together with the root; sending it now would make it arrive twice.
    EXPECT_EQ(journal, (Journal{"a:onEnter"}));

    journal.clear();
    root->onEnterTransitionDidFinish();
    EXPECT_EQ(journal, (Journal{"root:onEnterTransitionDidFinish", "a:onEnterTransitionDidFinish"}));
    stopRoot(root);
}

TEST_F(NodeTreeTest, DetachedParentAddsWithoutLifecycleCalls)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    root->addChild(JournalNode::create(&journal, "a"));
    root->removeAllChildren();
    // Neither node was running, so there is nothing to exit. Cleanup runs all the same, since a
    // detached node can hold schedules and actions.
    EXPECT_EQ(journal, (Journal{"a:cleanup"}));
    EXPECT_TRUE(nodeEvents().size() == 1 && nodeEvents()[0].second == 4);
}

TEST_F(NodeTreeTest, LifecycleCallbacksRunFirst)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    Journal calls;
    // The answer "running=0" for the child proves that the callback comes before the children
    // enter.
    root->setOnEnterCallback(
        [&] { calls.push_back(std::string("enter, child running=") + (child->isRunning() ? "1" : "0")); });
    root->setonEnterTransitionDidFinishCallback([&] { calls.push_back("enterFinished"); });
    root->setonExitTransitionDidStartCallback([&] { calls.push_back("exitStarted"); });
    // On exit the node is still marked as running when its callback is called, as the callback
    // goes ahead of the base class's own work.
    root->setOnExitCallback(
        [&] { calls.push_back(std::string("exit, running=") + (root->isRunning() ? "1" : "0")); });

    root->onEnter();
    root->onEnterTransitionDidFinish();
    root->onExitTransitionDidStart();
    root->onExit();
    EXPECT_EQ(calls, (Journal{"enter, child running=0", "enterFinished", "exitStarted", "exit, running=1"}));

    calls.clear();
    // Null removes the enter callback only. The exit callback stays and is heard again in the
    // second round.
    root->setOnEnterCallback(nullptr);
    root->onEnter();
    root->onExit();
    EXPECT_EQ(calls, (Journal{"exit, running=1"}));
}

TEST_F(NodeTreeTest, NodeMadeBeforeLuaEngineNeverReports)
{
    // The node reads its script type when it is created, so the engine has to be absent at that
    // moment. Installing one later doesn't change the type.
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    Node* early = Node::create();
    EXPECT_EQ(early->getScriptType(), kScriptTypeNone);
    ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));

    // Even with a handler set and a frame stepped while the node runs, no event may reach the
    // engine.
    early->scheduleUpdateWithPriorityLua(7, 0);
    early->onEnter();
    stepFrame();
    early->onEnterTransitionDidFinish();
    early->onExitTransitionDidStart();
    early->onExit();
    early->cleanup();
    EXPECT_TRUE(scriptLog.events.empty());

    Node* late = Node::create();
    EXPECT_EQ(late->getScriptType(), kScriptTypeLUA);
}

TEST_F(NodeTreeTest, OnlyLuaNodesSendEnterAndExitButAnyScriptNodeSendsCleanup)
{
    // Replaces the default engine of the fixture before the node is made, so that the node takes
    // the JavaScript type.
    ScriptEngineManager::getInstance()->setScriptEngine(
        new FakeScriptEngine(&scriptLog, kScriptTypeJavascript));
    Node* node = Node::create();
    EXPECT_EQ(node->getScriptType(), kScriptTypeJavascript);
    node->onEnter();
    node->onEnterTransitionDidFinish();
    node->onExitTransitionDidStart();
    node->onExit();
    node->cleanup();
    EXPECT_EQ(nodeEvents(), (std::vector<Event>{{node, 4}}));
}

TEST_F(NodeTreeTest, ReparentingAndNullChildrenAreRefused)
{
    Node* first = Node::create();
    Node* second = Node::create();
    Node* child = Node::create();
    // The Z order 3 and the tag 11 differ from the values passed below, so a refused call that had
    // already stored something would show.
    first->addChild(child, 3, 11);

    struct Case
    {
        const char* what;
        std::function<void()> call;
    };
    // One entry for each form of addChild, since each must check the parent before it writes a
    // tag, a name or a Z order.
    const std::vector<Case> reparenting = {
        {"no z", [&] { second->addChild(child); }},
        {"z", [&] { second->addChild(child, 1); }},
        {"z and tag", [&] { second->addChild(child, 1, 5); }},
        {"z and name", [&] { second->addChild(child, 1, std::string("n")); }},
    };
    for (const Case& c : reparenting) {
        // Cleared for each case, so the comparison also proves that exactly one report was made.
        scriptLog.offeredAsserts.clear();
        c.call();
        EXPECT_EQ(asserts(), (std::vector<std::string>{"child already added. It can't be added again"}))
            << c.what;
        EXPECT_EQ(second->getChildrenCount(), 0) << c.what;
        EXPECT_EQ(child->getParent(), first) << c.what;
        EXPECT_EQ(child->getTag(), 11) << c.what;
        EXPECT_EQ(child->getLocalZOrder(), 3) << c.what;
    }

    const std::vector<Case> nulls = {
        {"no z", [&] { second->addChild(nullptr); }},
        {"z", [&] { second->addChild(nullptr, 1); }},
        {"z and tag", [&] { second->addChild(nullptr, 1, 5); }},
        {"z and name", [&] { second->addChild(nullptr, 1, std::string("n")); }},
    };
    for (const Case& c : nulls) {
        scriptLog.offeredAsserts.clear();
        c.call();
        EXPECT_EQ(asserts(), (std::vector<std::string>{"Argument must be non-nil"})) << c.what;
        EXPECT_EQ(second->getChildrenCount(), 0) << c.what;
    }

    scriptLog.offeredAsserts.clear();
    second->reorderChild(nullptr, 2);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Child must be non-nil"}));

    // Removing what is not a child, or from a node without parent, changes nothing.
    scriptLog.offeredAsserts.clear();
    // Unlike adding, these calls are no error: nothing is reported and the child stays where it
    // is.
    second->removeChild(child, true);
    second->removeChild(nullptr, true);
    Node::create()->removeFromParent();
    EXPECT_EQ(child->getParent(), first);
    EXPECT_TRUE(asserts().empty());
}

// A node added under itself or under one of its descendants would make a cycle: entering it
// would never end, nor would a search, and the node would hold itself forever.
TEST_F(NodeTreeTest, ANodeIsRefusedAsAChildOfItselfOrOfItsDescendants)
{
    struct Case
    {
        const char* what;
        bool running;
        int depth; // where it is added: 0 under itself, 1 under its child, 2 under its grandchild
    };
    const Case cases[] = {
        {"itself, stopped", false, 0},      {"itself, running", true, 0},
        {"its child, stopped", false, 1},   {"its child, running", true, 1},
        {"its grandchild, stopped", false, 2}, {"its grandchild, running", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scriptLog.offeredAsserts.clear();
        Node* top = Node::create();
        // The name is what makes a cycle visible: if the node ended up below itself, the search
        // for "//x" would find it.
        top->setName("x");
        Node* child = Node::create();
        Node* grandchild = Node::create();
        top->addChild(child);
        child->addChild(grandchild);
        if (c.running) {
            // Running matters because adding to a running parent enters the new child at once,
            // which in a cycle would never end.
            top->onEnter();
        }
        Node* under = c.depth == 0 ? top : c.depth == 1 ? child : grandchild;
        const ssize_t before = under->getChildrenCount();
        // Taken before the attempt, so that a reference kept by the refused call would show as a
        // higher count.
        const unsigned int refs = top->getReferenceCount();

        under->addChild(top, 0, std::string("x"));

        EXPECT_EQ(asserts(),
                  std::vector<std::string>{"A node cannot be added to itself or to one of its descendants"});
        EXPECT_EQ(under->getChildrenCount(), before);
        EXPECT_EQ(top->getParent(), nullptr);
        EXPECT_EQ(top->getReferenceCount(), refs);
        int found = 0;
        top->enumerateChildren("//x", [&found](Node*) {
            ++found;
            return false;
        });
        EXPECT_EQ(found, 0);
        if (c.running) {
            // A node destroyed while still marked as running is reported, so it has to leave
            // before the pool lets go of it.
            top->onExit();
        }
    }
}

TEST_F(NodeTreeTest, TagsAndNamesOfTheAddForms)
{
    Node* parent = Node::create();
    Node* tagged = Node::create();
    // The one-argument form keeps the tag and name given before; each of the longer forms below
    // overwrites only the one it is passed.
    tagged->setTag(9);
    tagged->setName("kept");
    parent->addChild(tagged);
    EXPECT_EQ(tagged->getTag(), 9);
    EXPECT_EQ(tagged->getName(), "kept");
    EXPECT_EQ(parent->getChildByName("kept"), tagged);

    Node* second = Node::create();
    second->setName("old");
    parent->addChild(second, 2, 44);
    EXPECT_EQ(second->getTag(), 44);
    EXPECT_EQ(second->getName(), "old");
    EXPECT_EQ(second->getLocalZOrder(), 2);

    Node* third = Node::create();
    third->setTag(5);
    parent->addChild(third, 1, std::string("named"));
    EXPECT_EQ(third->getTag(), 5);
    EXPECT_EQ(third->getName(), "named");
    EXPECT_EQ(parent->getChildByName("named"), third);

    // The one-argument form keeps the child's own local Z order.
    Node* fourth = Node::create();
    fourth->setLocalZOrder(-4);
    parent->addChild(fourth);
    EXPECT_EQ(fourth->getLocalZOrder(), -4);

    EXPECT_EQ(parent->getChildByTag(44), second);
    EXPECT_EQ(parent->getChildByTag(1234), nullptr);
    // Names are compared whole: neither a prefix of "named" nor a longer text that starts with it
    // matches.
    EXPECT_EQ(parent->getChildByName("nam"), nullptr);
    EXPECT_EQ(parent->getChildByName("namedd"), nullptr);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(NodeTreeTest, InvalidTagAndEmptyNameAreReportedAndRefused)
{
    Node* parent = Node::create();
    Node* tagged = Node::create();
    Node* untagged = Node::create();
    Node* unnamedLast = Node::create();
    tagged->setName("x");
    untagged->setName("y");
    parent->addChild(tagged, 0, 3);
    // Neither this child nor the next is given a tag, so both carry the invalid one, and the last
    // has no name either. A search that went ahead would have something to find.
    parent->addChild(untagged);
    parent->addChild(unnamedLast);

    // Refused: nothing is found, though a child carries the invalid tag or the empty name.
    EXPECT_EQ(parent->getChildByTag(Node::INVALID_TAG), nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid tag"}));

    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(parent->getChildByName(""), nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid name"}));

    // Refused: nothing is removed.
    scriptLog.offeredAsserts.clear();
    parent->removeChildByTag(Node::INVALID_TAG, true);
    EXPECT_EQ(untagged->getParent(), parent);
    EXPECT_EQ(parent->getChildrenCount(), 3);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid tag"}));

    scriptLog.offeredAsserts.clear();
    parent->removeChildByName("", true);
    EXPECT_EQ(unnamedLast->getParent(), parent);
    EXPECT_EQ(parent->getChildrenCount(), 3);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid name"}));

    // Refused: the function is never called.
    scriptLog.offeredAsserts.clear();
    int called = 0;
    // The callback counts instead of asserting, so a call for the unnamed child would show in the
    // number.
    parent->enumerateChildren("", [&called](Node*) {
        ++called;
        return false;
    });
    EXPECT_EQ(called, 0);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid name"}));

    // The same functions work with valid arguments, which shows that the refusals above came from
    // the arguments and not from the children.
    parent->removeChildByName("x", true);
    parent->removeChild(untagged, true);
    parent->removeChild(unnamedLast, true);
    EXPECT_EQ(parent->getChildrenCount(), 0);

    scriptLog.offeredAsserts.clear();
    parent->stopActionByTag(Node::INVALID_TAG);
    EXPECT_EQ(parent->getActionByTag(Node::INVALID_TAG), nullptr);
    // Each refused once, by the node: the action manager is not asked.
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid tag", "Invalid tag"}));
}

TEST_F(NodeTreeTest, DescriptionAndIdentityAccessors)
{
    Node* node = Node::create();
    EXPECT_EQ(node->getDescription(), "<Node | Tag = -1");
    node->setTag(42);
    EXPECT_EQ(node->getDescription(), "<Node | Tag = 42");

    int marker = 0;
    // A plain pointer that the node only stores; the caller owns what it points to and must keep
    // it alive.
    node->setUserData(&marker);
    EXPECT_EQ(node->getUserData(), &marker);

    std::vector<std::string> deaths;
    auto* first = new RefProbe(&deaths, "first");
    auto* second = new RefProbe(&deaths, "second");
    node->setUserObject(first);
    // Gives up the test's reference, which leaves the node as the only owner. The count of one
    // checks that the node took its own.
    first->release();
    EXPECT_EQ(first->getReferenceCount(), 1u);
    // With the node as the only owner, a setter that released the old object before retaining the
    // new one would destroy it here.
    node->setUserObject(first); // the same object again must survive
    EXPECT_TRUE(deaths.empty());
    // Replacing the object lets go of the first one at once, hence its death is on record before
    // the node is gone.
    node->setUserObject(second);
    second->release();
    EXPECT_EQ(deaths, (std::vector<std::string>{"first"}));
    EXPECT_EQ(node->getUserObject(), second);
    node->setUserObject(nullptr);
    EXPECT_EQ(deaths, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(node->getGLProgramState(), nullptr);
}

// ---- Name patterns ----

class EnumerateTest : public NodeTreeTest
{
protected:
    // The tree repeats the name b at several depths, so the results show which levels a pattern
    // reached and in which order.
    void SetUp() override
    {
        NodeTreeTest::SetUp();
        // root: a(b, c(b), x1), abc(b), b, 7(b)
        root = Node::create();
        a = named(root, "a");
        ab = named(a, "b");
        ac = named(a, "c");
        acb = named(ac, "b");
        named(a, "x1");
        abc = named(root, "abc");
        abcb = named(abc, "b");
        rootb = named(root, "b");
        seven = named(root, "7");
        sevenb = named(seven, "b");
    }

    // The pointer stays valid without a retain because the parent holds the node. The children
    // keep the order in which they are added here.
    static Node* named(Node* parent, const std::string& name)
    {
        Node* node = Node::create();
        parent->addChild(node, 0, name);
        return node;
    }

    // Collects the matches in the order in which they are found. A stopAfter of zero never stops
    // the search; otherwise the callback returns true at that match and the search must end there.
    std::vector<Node*> found(const std::string& pattern, int stopAfter = 0)
    {
        std::vector<Node*> nodes;
        root->enumerateChildren(pattern, [&](Node* node) {
            nodes.push_back(node);
            return stopAfter > 0 && static_cast<int>(nodes.size()) == stopAfter;
        });
        return nodes;
    }

    Node *root, *a, *ab, *ac, *acb, *abc, *abcb, *rootb, *seven, *sevenb;
};

TEST_F(EnumerateTest, PatternsMatchWholeNamesAlongPaths)
{
    struct Case
    {
        std::string pattern;
        std::vector<Node*> expected;
    };
    // For "//b" the root's own b comes first although it was added after a and abc. Then each
    // subtree follows in child order: a with ab and, deeper, acb; abc with abcb; and 7 with
    // sevenb. The root itself is never a match, which is why "//a/.." finds nothing: the parent of
    // a is the root.
    const std::vector<Case> cases = {
        {"a", {a}},
        {"ab", {}}, // names match whole: "ab" is not "abc"
        {"a.*", {a, abc}},
        {"b", {rootb}}, // direct children only
        {"a/b", {ab}},
        {"a/c/b", {acb}},
        {"a/.*", {ab, ac, a->getChildByName("x1")}},
        // Every node's own children before the subtrees of those children.
        {"//b", {rootb, ab, acb, abcb, sevenb}},
        {"//c/b", {acb}},
        {"//[0-9]", {seven}},
        // "x/.." becomes "[[:alnum:]]+/x": children named x of children with alnum names.
        {"b/..", {ab, abcb, sevenb}},
        {"//c/..", {ac}},
        {"//a/..", {}},
        {"/..", {}}, // exactly three characters: used unchanged
        {"//", {}},
        {"(", {}}, // not a valid expression: matches nothing
    };
    for (const Case& c : cases) {
        // Compares the order as well as the set, so a change in the way the tree is walked fails
        // here.
        EXPECT_EQ(found(c.pattern), c.expected) << c.pattern;
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(EnumerateTest, CallbackReturningTrueStopsEverything)
{
    EXPECT_EQ(found("//b", 1), (std::vector<Node*>{rootb}));
    // The second match lies inside the subtree of a. Returning true there must end the walk on
    // every level above it too, not just the loop over a's children.
    EXPECT_EQ(found("//b", 2), (std::vector<Node*>{rootb, ab}));
    EXPECT_EQ(found("a/.*", 1), (std::vector<Node*>{ab}));
}

TEST_F(EnumerateTest, BadArgumentsAreReported)
{
    Node* unnamed = Node::create();
    // A child without a name, which the last check in this test finds.
    a->addChild(unnamed);
    root->enumerateChildren("a", nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid callback function"}));

    scriptLog.offeredAsserts.clear();
    EXPECT_TRUE(found("").empty()); // the root's children all have names
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid name"}));
    // The part after the slash is empty and matches the empty name, so a trailing slash is allowed
    // although an empty pattern as a whole is refused.
    EXPECT_EQ(found("a/"), (std::vector<Node*>{unnamed}));
}

// Names and patterns come from scripts: long ones are matched without running out of stack,
// with the results the short ones have.
TEST_F(EnumerateTest, LongNamesAndPatternsMatchLikeShortOnes)
{
    const std::string longName(30000, 'a');
    Node* lengthy = named(root, longName);
    // Sits below the long name, so a path pattern has to match the long name first and then go on.
    Node* deep = named(lengthy, "b");
    struct Case
    {
        std::string pattern;
        std::vector<Node*> expected;
    };
    // Four hundred brackets on either side of the a make 801 characters, which is within the limit
    // and still compiles. With 20,000 on either side the expression is refused by length before
    // its brackets matter. The pattern "(a)\\1*" would fit the long name as well, but that name is
    // beyond what the backtracking matcher accepts.
    const std::vector<Case> cases = {
        {"a*", {a, lengthy}},
        {"a+", {a, lengthy}},
        {"(a|b)*", {a, rootb, lengthy}},
        {"a*/b", {ab, deep}},
        {"//a{2,}", {lengthy}},
        {"[a-c]*", {a, abc, rootb, lengthy}},
        {longName, {lengthy}}, // no special character: compared as it is, at any length
        {longName + "a", {}},
        {std::string(400, '(') + "a" + std::string(400, ')'), {a}},
        {std::string(400, '('), {}}, // not a valid expression
        // Expressions longer than 1,000 characters are not compiled: they match nothing.
        {std::string(20000, '(') + "a" + std::string(20000, ')'), {}},
        {"a*" + std::string(2000, '|'), {}},
        // Back-references need the backtracking matcher, which stops at 1,000 characters of name.
        {"(a)\\1*", {a}},
        {"(.)\\1", {}}, // no name of two equal characters
    };
    for (const Case& c : cases) {
        // The failure message shows only the first 40 characters, as some patterns are tens of
        // thousands long.
        EXPECT_EQ(found(c.pattern), c.expected) << c.pattern.substr(0, 40);
    }
    // A name of two equal characters does match the back-reference.
    Node* twice = named(root, "zz");
    // Shows that the empty result above came from the names present and not from a pattern that
    // never matches.
    EXPECT_EQ(found("(.)\\1"), std::vector<Node*>{twice});
}

TEST_F(EnumerateTest, CallbackMayRemoveWhatItFinds)
{
    std::vector<Node*> seen;
    root->enumerateChildren("//b", [&](Node* node) {
        // Recorded before the removal, as the pointers are compared afterwards.
        seen.push_back(node);
        // Takes the node out of the very list that is being walked. The walk must neither skip the
        // next sibling nor stop before the deeper levels.
        node->removeFromParent();
        return false;
    });
    EXPECT_EQ(seen, (std::vector<Node*>{rootb, ab, acb, abcb, sevenb}));
    EXPECT_TRUE(found("//b").empty());
}

// ---- Ordering ----

TEST_F(NodeTreeTest, ChildrenSortByLocalZThenArrival)
{
    // Three pairs with equal Z order, added interleaved. Sorting must bring each pair together and
    // keep the earlier one in front.
    Node* parent = Node::create();
    const std::vector<std::pair<std::string, int>> adds = {{"p1", 1},  {"m1", -1},  {"z0", 0},
                                                           {"p1b", 1}, {"m1b", -1}, {"z0b", 0}};
    for (const auto& [name, z] : adds) {
        parent->addChild(Node::create(), z, name);
    }
    // Insertion order until something sorts.
    EXPECT_EQ(namesOf(parent->getChildren()),
              (std::vector<std::string>{"p1", "m1", "z0", "p1b", "m1b", "z0b"}));
    parent->sortAllChildren();
    EXPECT_EQ(namesOf(parent->getChildren()),
              (std::vector<std::string>{"m1", "m1b", "z0", "z0b", "p1", "p1b"}));

    // A changed Z order moves the child behind every sibling of the same Z order.
    parent->getChildByName("m1b")->setLocalZOrder(0);
    // The new Z order came with a new arrival number, so m1b goes behind z0 and z0b, although it
    // was added before z0b.
    parent->sortAllChildren();
    EXPECT_EQ(namesOf(parent->getChildren()),
              (std::vector<std::string>{"m1", "z0", "z0b", "m1b", "p1", "p1b"}));

    // The same Z order again changes nothing at all.
    Node* z0 = parent->getChildByName("z0");
    const int arrival = z0->getOrderOfArrival();
    z0->setLocalZOrder(0);
    // The setter returns before it asks for a new arrival number. If it didn't, setting an
    // unchanged value each frame would reshuffle siblings.
    EXPECT_EQ(z0->getOrderOfArrival(), arrival);
    parent->sortAllChildren();
    EXPECT_EQ(namesOf(parent->getChildren()),
              (std::vector<std::string>{"m1", "z0", "z0b", "m1b", "p1", "p1b"}));

    // reorderChild with the current Z order still moves the child back.
    parent->reorderChild(z0, 0);
    // reorderChild doesn't compare: the child takes a new arrival number and moves to the end of
    // its group, behind m1b.
    EXPECT_GT(z0->getOrderOfArrival(), arrival);
    parent->sortAllChildren();
    EXPECT_EQ(namesOf(parent->getChildren()),
              (std::vector<std::string>{"m1", "z0b", "m1b", "z0", "p1", "p1b"}));
}

TEST_F(NodeTreeTest, SortIsStableForEqualKeysAndLazy)
{
    Node* parent = Node::create();
    std::vector<Node*> kids;
    // Forty children are more than the short runs that common std::sort implementations finish
    // with an insertion sort. On such a short run an unstable sort can pass for a stable one.
    for (int i = 0; i < 40; ++i) {
        Node* child = Node::create();
        parent->addChild(child, i % 3, std::to_string(i));
        kids.push_back(child);
    }
    // Equal keys in both: list order must survive the sort.
    for (Node* child : kids) {
        child->setOrderOfArrival(7);
    }
    // Marks the list for sorting, but also gives the child a new arrival number. The next line
    // sets it back to 7, so that all keys within a Z order stay equal.
    parent->reorderChild(kids[0], 0);
    kids[0]->setOrderOfArrival(7);
    parent->sortAllChildren();
    std::vector<std::string> expected;
    // Builds the expected list by Z order and then by index: 0, 3, 6 and so on up to 39, then 1,
    // 4, 7, then 2, 5, 8.
    for (int z = 0; z < 3; ++z) {
        for (int i = 0; i < 40; ++i) {
            if (i % 3 == z) {
                expected.push_back(std::to_string(i));
            }
        }
    }
    EXPECT_EQ(namesOf(parent->getChildren()), expected);

    // Without the dirty flag nothing is sorted, even when the keys say otherwise.
    Node* last = parent->getChildren().back();
    // This form only stores the value and doesn't mark the parent's list. A sort would now put the
    // child first, so finding it still last proves that none took place.
    last->_setLocalZOrder(-100);
    parent->sortAllChildren();
    EXPECT_EQ(parent->getChildren().back(), last);
}

TEST_F(NodeTreeTest, OrderOfArrivalCounterAndChecks)
{
    Node* parent = Node::create();
    Node* first = Node::create();
    Node* second = Node::create();
    // The counter is shared by all nodes and keeps its value between tests, so the checks are
    // relative to where it stands now.
    const int32_t before = Node::s_globalOrderOfArrival;
    parent->addChild(first);
    parent->addChild(second);
    EXPECT_EQ(first->getOrderOfArrival(), before);
    EXPECT_EQ(second->getOrderOfArrival(), before + 1);
    EXPECT_EQ(Node::s_globalOrderOfArrival, before + 2);

    first->setOrderOfArrival(-3);
    EXPECT_EQ(first->getOrderOfArrival(), before) << "refused: the order is kept";
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid orderOfArrival"}));

    // Past the largest value the counter wraps; the negative value is reported and refused,
    // never UB.
    scriptLog.offeredAsserts.clear();
    Node::s_globalOrderOfArrival = std::numeric_limits<int32_t>::max();
    // Takes the largest value and leaves the counter wrapped to a negative one, which the next
    // call then tries to use.
    parent->reorderChild(first, 0);
    parent->reorderChild(second, 0);
    EXPECT_EQ(first->getOrderOfArrival(), std::numeric_limits<int32_t>::max());
    // The negative number was refused, so the node keeps the arrival number from when it was
    // added.
    EXPECT_EQ(second->getOrderOfArrival(), before + 1);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Invalid orderOfArrival"}));
    // Puts the shared counter back to where the two additions had left it. Left negative, it would
    // make later additions report an invalid order.
    Node::s_globalOrderOfArrival = before + 2;

    // Without a parent, setLocalZOrder only stores.
    Node* orphan = Node::create();
    const int orphanArrival = orphan->getOrderOfArrival();
    // There is no sibling to be ordered against, so no arrival number is used up.
    orphan->setLocalZOrder(12);
    EXPECT_EQ(orphan->getLocalZOrder(), 12);
    EXPECT_EQ(orphan->getZOrder(), 12);
    EXPECT_EQ(orphan->getOrderOfArrival(), orphanArrival);
}

TEST_F(NodeTreeTest, GlobalZOrderAndScene)
{
    Scene* scene = Scene::createWithSize(Size(300, 200));
    Node* middle = Node::create();
    Node* leaf = Node::create();
    scene->addChild(middle);
    middle->addChild(leaf);
    // The scene is found through the parents, so any depth will do. A scene answers with itself, a
    // detached node with null.
    EXPECT_EQ(leaf->getScene(), scene);
    EXPECT_EQ(scene->getScene(), scene);
    EXPECT_EQ(Node::create()->getScene(), nullptr);
    EXPECT_EQ(scene->getDescription(), "<Scene | tag = -1>");

    leaf->setGlobalZOrder(2.5f);
    EXPECT_EQ(leaf->getGlobalZOrder(), 2.5f);
}

// ---- Scheduling, actions and components through the node ----

TEST_F(NodeTreeTest, UpdatesAreScheduledPausedUntilTheNodeRuns)
{
    JournalNode* node = JournalNode::create(&journal, "n");
    // Scheduled while the node isn't running, so the entry exists but is paused; onEnter resumes
    // it.
    node->scheduleUpdate();
    stepFrame();
    EXPECT_EQ(node->updates, 0);
    node->onEnter();
    stepFrame();
    EXPECT_EQ(node->updates, 1);
    // Leaving pauses the update and doesn't drop it, so the second onEnter is enough to get it
    // going again without another scheduleUpdate.
    node->onExit();
    stepFrame();
    EXPECT_EQ(node->updates, 1);
    node->onEnter();
    stepFrame();
    EXPECT_EQ(node->updates, 2);
    node->unscheduleUpdate();
    stepFrame();
    EXPECT_EQ(node->updates, 2);
    node->onExit();
}

TEST_F(NodeTreeTest, ScriptUpdateHandlerSendsScheduleEvents)
{
    Node* node = Node::create();
    node->onEnter();
    node->scheduleUpdateWithPriorityLua(17, 0);
    EXPECT_EQ(node->getUpdateScriptHandler(), 17);
    // Removes the enter event sent just before, so that the schedule event is the only one
    // counted.
    scriptLog.events.clear();
    stepFrame(0.25f);
    ASSERT_EQ(scriptLog.events.size(), 1u);
    EXPECT_EQ(scriptLog.events[0].type, SCHEDULE_EVENT);
    EXPECT_EQ(scriptLog.events[0].handler, 17);
    // 0.25 has an exact float value, so the elapsed time can be compared without a tolerance.
    EXPECT_EQ(scriptLog.events[0].elapse, 0.25f);
    EXPECT_EQ(scriptLog.events[0].nativeObject, nullptr);

    // A new handler drops the old one first.
    node->scheduleUpdateWithPriorityLua(18, 0);
    // The engine must be told to let go of handler 17 once nothing refers to it, or it would stay
    // registered for good.
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{17}));
    node->unscheduleUpdate();
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{17, 18}));
    // Zero stands for no handler, and the frame below confirms that nothing is called any more.
    EXPECT_EQ(node->getUpdateScriptHandler(), 0);
    scriptLog.events.clear();
    stepFrame();
    EXPECT_TRUE(scriptLog.events.empty());
    node->onExit();
}

TEST_F(NodeTreeTest, ScheduleChecksItsArguments)
{
    JournalNode* node = JournalNode::create(&journal, "n");
    node->onEnter();
    node->schedule(nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Argument must be non-nil"}));

    scriptLog.offeredAsserts.clear();
    // NaN compares false with every number, so a plain test for "less than zero" would let it
    // through. It needs a check of its own or one written the other way round.
    node->schedule(LY_SCHEDULE_SELECTOR(JournalNode::tick), std::nanf(""));
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Argument must be positive"}));
    scriptLog.offeredAsserts.clear();
    node->schedule(LY_SCHEDULE_SELECTOR(JournalNode::tick), -1.0f);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Argument must be positive"}));

    // A bad interval is refused: no timer is made, and none fires.
    journal.clear();
    // Several frames, so a timer that only starts counting in its first frame would still have the
    // chance to fire.
    stepFrame();
    stepFrame();
    stepFrame();
    EXPECT_TRUE(journal.empty());
    node->unschedule(LY_SCHEDULE_SELECTOR(JournalNode::tick));
    // Null is accepted here, and so is a selector that isn't scheduled: both calls simply do
    // nothing.
    node->unschedule(nullptr);
    journal.clear();
    stepFrame();
    EXPECT_TRUE(journal.empty());

    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(node->runAction(nullptr), nullptr);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Argument must be non-nil"}));
    node->onExit();
}

TEST_F(NodeTreeTest, RemovalWithoutCleanupKeepsActionsAndTimersPaused)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    int steps = 0;
    // A hundred seconds is far longer than the few frames stepped here, so the action can't finish
    // and vanish by itself.
    child->runAction(HookAction::create(100.0f, [&](HookAction*, float) { ++steps; }));
    // An interval of zero means once per frame, which lets the journal show at once whether the
    // timer is running.
    child->schedule(LY_SCHEDULE_SELECTOR(JournalNode::tick), 0.0f);
    stepFrame();
    EXPECT_EQ(steps, 1);

    // The child is to be looked at while it has no parent, so the test takes a reference of its
    // own and releases it at the end.
    child->retain();
    root->removeChild(child, false);
    // The action is still there, but its step count doesn't move while the node is off the stage.
    EXPECT_EQ(child->getNumberOfRunningActions(), 1);
    journal.clear();
    stepFrame();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(journal.empty());

    root->addChild(child);
    journal.clear();
    stepFrame();
    // Adding the child again resumed both the action and the timer; neither was started anew by
    // the test.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(journal, (Journal{"child:tick"}));

    root->removeChild(child, true);
    EXPECT_EQ(child->getNumberOfRunningActions(), 0);
    journal.clear();
    stepFrame();
    root->addChild(child);
    stepFrame();
    EXPECT_EQ(steps, 2);
    // After a removal with cleanup, entering again brings back only the lifecycle calls: no tick
    // and no further step.
    EXPECT_EQ(journal, (Journal{"child:onEnter", "child:onEnterTransitionDidFinish"}));
    child->release();
    stopRoot(root);
}

TEST_F(NodeTreeTest, SwitchingSchedulerAndActionManagerDropsWhatTheOldOnesHeld)
{
    JournalNode* node = JournalNode::create(&journal, "n");
    node->onEnter();
    node->scheduleUpdate();
    int steps = 0;
    node->runAction(HookAction::create(100.0f, [&](HookAction*, float) { ++steps; }));
    stepFrame();
    EXPECT_EQ(node->updates, 1);
    EXPECT_EQ(steps, 1);

    auto* scheduler = new Scheduler();
    auto* actionManager = new ActionManager();
    auto* dispatcher = new EventDispatcher();
    // Each setter must first remove what the old object holds for the node. Otherwise the old
    // scheduler or manager would go on calling a node that no longer knows about it.
    node->setScheduler(scheduler);
    node->setActionManager(actionManager);
    node->setEventDispatcher(dispatcher);
    EXPECT_EQ(node->getScheduler(), scheduler);
    EXPECT_EQ(node->getActionManager(), actionManager);
    EXPECT_EQ(node->getEventDispatcher(), dispatcher);
    // One reference is the test's and one is the node's, so the test can release its own at the
    // end while the node goes on using the object.
    EXPECT_EQ(scheduler->getReferenceCount(), 2u);
    EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(node), 0);
    // Steps the director's scheduler, which must no longer know the node, so both counts stand
    // still.
    stepFrame();
    EXPECT_EQ(node->updates, 1);
    EXPECT_EQ(steps, 1);

    // New work goes to the new objects.
    node->scheduleUpdate();
    // The new scheduler isn't driven by the director, so the test updates it directly.
    scheduler->update(0.1f);
    EXPECT_EQ(node->updates, 2);
    node->onExit();
    node->cleanup();
    scheduler->release();
    actionManager->release();
    dispatcher->release();
}

// A node that counts its updates.
class UpdateCountingNode : public Node
{
public:
    UpdateCountingNode() = default;
    void update(float) override { ++updates; }
    int updates = 0;
};

// A callback's capture that, when the callback is dropped, asks its node for the node's update
// again: a release that re-enters the engine.
struct AsksForUpdateWhenDropped
{
    explicit AsksForUpdateWhenDropped(Node* node) : node(node) {}
    // Copies are ruled out because each copy would call the node again when it is destroyed; the
    // request has to come once.
    AsksForUpdateWhenDropped(const AsksForUpdateWhenDropped&) = delete;
    AsksForUpdateWhenDropped& operator=(const AsksForUpdateWhenDropped&) = delete;
    // Uses the raw pointer, so the node must still be usable when the callback is dropped. In the
    // second round that happens while the node is being destroyed.
    ~AsksForUpdateWhenDropped() { node->scheduleUpdate(); }
    Node* node;
};

TEST_F(NodeTreeTest, AnUpdateAskedForWhileANodesSchedulesGoStaysWithTheSchedulerItHasNow)
{
    // The director's scheduler holds a callback of a running node whose capture asks the node
    // for its update when dropped. The scheduler drops it when the node moves to a scheduler of
    // its own, or when the node dies. After the node left the stage and died, neither scheduler
    // may file anything under it: a node made later at its address would be resumed into it.
    for (const bool moves : {true, false}) {
        SCOPED_TRACE(moves ? "moved to another scheduler" : "destroyed");
        Scheduler* director = Director::getInstance()->getScheduler();
        // Made with new and not through a pool, so the test holds the single reference and the
        // release below destroys the node at that very line.
        auto* node = new UpdateCountingNode();
        ASSERT_TRUE(node->init());
        ASSERT_EQ(node->getScheduler(), director);
        node->onEnter();
        {
            // A std::function must be copyable, which the capture isn't, so a shared pointer
            // carries it. The block ends right after, which leaves the scheduler's callback as its
            // only owner.
            auto capture = std::make_shared<AsksForUpdateWhenDropped>(node);
            director->schedulePerFrame([capture](float) {}, node, 0, false);
        }
        auto* other = new Scheduler();
        if (moves) {
            // Dropping the old entries destroys the capture, which calls scheduleUpdate in the
            // middle of the switch. That call must find the new scheduler, not the one being
            // emptied.
            node->setScheduler(other);
            stepFrame();
            EXPECT_EQ(node->updates, 0) << "the director's scheduler kept nothing of the node";
            other->update(0.1f);
            EXPECT_EQ(node->updates, 1) << "the update asked for went to the node's scheduler";
        }
        node->onExit();
        node->release();
        // The node is gone, and its address now serves as a lookup key. If either scheduler still
        // had an entry under it, resuming it and stepping would call into the destroyed node.
        director->resumeTarget(node);
        other->resumeTarget(node);
        stepFrame();
        other->update(0.1f);
        other->release();
    }
}

// An action of a hundred seconds whose death runs a hook: a release that re-enters the engine.
class HookedDeathAction : public ActionInterval
{
public:
    // The hook runs from the destructor, so it fires at whatever point the last owner lets go,
    // even in the middle of another engine call.
    explicit HookedDeathAction(std::function<void()> onDeath) : _onDeath(std::move(onDeath))
    {
        initWithDuration(100.0f);
    }
    ~HookedDeathAction() override
    {
        if (_onDeath) {
            _onDeath();
        }
    }
    HookedDeathAction* clone() const override
    {
        // The copy gets no hook, so the death of a copy has no side effect and the hook belongs to
        // the original alone.
        auto* action = new HookedDeathAction(nullptr);
        action->autorelease();
        return action;
    }
    HookedDeathAction* reverse() const override { return clone(); }
    void update(float) override {}

private:
    std::function<void()> _onDeath;
};

TEST_F(NodeTreeTest, AnActionRunWhileANodesActionsGoStaysWithTheManagerItHasNow)
{
    // A running node holds an object whose death runs another action on the node: an action
    // the director's manager drops when the node moves to a manager of its own, or the node's
    // user object, dropped when the node dies. The action run then belongs to the manager the
    // node has at that moment, and to none once the node is going.
    ActionManager* director = Director::getInstance()->getActionManager();
    for (const bool moves : {true, false}) {
        SCOPED_TRACE(moves ? "moved to another manager" : "destroyed");
        auto* node = new UpdateCountingNode();
        ASSERT_TRUE(node->init());
        ASSERT_EQ(node->getActionManager(), director);
        node->onEnter();
        // The lambda holds the node by raw pointer. Retaining it would form a cycle, as the node
        // owns this action directly or through its manager, and neither would ever be destroyed.
        auto* dying = new HookedDeathAction([node] { node->runAction(HookAction::create(100.0f, nullptr)); });
        if (moves) {
            node->runAction(dying);
        } else {
            node->setUserObject(dying);
        }
        // Leaves the action manager, or in the second round the node, as the only owner, so the
        // action dies exactly when that owner drops it.
        dying->release();
        auto* other = new ActionManager();
        if (moves) {
            // The old manager drops its action, whose destructor runs a new one on the node. By
            // then the node must already answer with the new manager.
            node->setActionManager(other);
            EXPECT_EQ(director->getNumberOfRunningActionsInTarget(node), 0) << "the director's kept nothing";
            EXPECT_EQ(other->getNumberOfRunningActionsInTarget(node), 1) << "the action went to the node's";
            // Drops the action that the switch produced, so no manager is left holding on to the
            // node when the test releases it.
            other->removeAllActionsFromTarget(node);
        }
        node->onExit();
        node->release();
        // The address is used as a key only. The frames that follow would step into a destroyed
        // target if an action were still filed under it.
        EXPECT_EQ(director->getNumberOfRunningActionsInTarget(node), 0) << "no manager holds the node";
        stepFrame();
        other->update(0.1f);
        other->release();
    }
}

class CountingComponent : public Component
{
public:
    // Counts through a pointer to the test's own variable, so the number can still be read after
    // the component has been removed and destroyed.
    explicit CountingComponent(int* updates) : _updates(updates) { setName("counter"); }
    void update(float) override { ++*_updates; }

private:
    int* _updates;
};

TEST_F(NodeTreeTest, ComponentsRunFromTheNodesUpdate)
{
    Node* node = Node::create();
    EXPECT_EQ(node->getComponent("counter"), nullptr);
    // A node that never had a component answers false or null and doesn't report an error.
    EXPECT_FALSE(node->removeComponent("counter"));
    int updates = 0;
    auto* component = new CountingComponent(&updates);
    EXPECT_TRUE(node->addComponent(component));
    // Adding the same component twice is refused, so it is updated once per call and not twice.
    EXPECT_FALSE(node->addComponent(component));
    // The node has its own reference by now, so the removal below destroys the component.
    component->release();
    EXPECT_EQ(node->getComponent("counter"), component);
    EXPECT_EQ(component->getOwner(), node);

    node->update(0.1f);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(node->removeComponent("counter"));
    // The node's update runs whatever components it has at that moment, so the count stays at one.
    node->update(0.1f);
    EXPECT_EQ(updates, 1);
}

// ---- Re-entrancy ----

TEST_F(NodeTreeTest, NodeRemovesItselfFromItsOwnUpdate)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    // Removal takes away the child's last owner in the middle of its own update, and with cleanup
    // also the very schedule entry that is being called.
    child->updateHook = [](JournalNode* self, float) { self->removeFromParent(); };
    child->scheduleUpdate();
    expectChildGoneAfterTwoFrames(root);
}

class RemovingComponent : public Component
{
public:
    RemovingComponent() { setName("remover"); }
    // Removing the owner may destroy it together with its components, this one included, while the
    // owner is still looping over them.
    void update(float) override { getOwner()->removeFromParent(); }
};

TEST_F(NodeTreeTest, ComponentRemovesItsOwnerDuringTheOwnersUpdate)
{
    JournalNode* root = makeRunningRoot();
    // A plain node is enough, since it is the base class's update that runs the components.
    Node* child = Node::create();
    root->addChild(child);
    auto* component = new RemovingComponent();
    child->addComponent(component);
    component->release();
    child->scheduleUpdate();
    expectChildGoneAfterTwoFrames(root);
}

TEST_F(NodeTreeTest, NodeRemovesItselfFromItsOwnAction)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    // Removal with cleanup also takes this action away from its manager, so the manager has to
    // cope with losing the action it is stepping.
    child->runAction(
        HookAction::create(1.0f, [](HookAction* action, float) { action->getTarget()->removeFromParent(); }));
    expectChildGoneAfterTwoFrames(root);
}

TEST_F(NodeTreeTest, NodeRemovesItselfFromItsOwnExit)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* child = JournalNode::create(&journal, "child");
    JournalNode* grandchild = JournalNode::create(&journal, "grandchild");
    child->addChild(grandchild);
    root->addChild(child);
    child->onExitHook = [](JournalNode* self) { self->removeFromParent(); };
    // As in the helper for the other tests of this kind: the root is kept by the test, and the
    // child hangs on the root's list alone.
    root->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    journal.clear();

    // Removed without cleanup; the nested request asks for cleanup and gets it, once.
    root->removeChild(child, false);
    EXPECT_EQ(root->getChildrenCount(), 0);
    // The nested call from the hook comes while the outer removal is still under way. It must not
    // exit the subtree again, yet its wish for cleanup must not be lost, so each call appears
    // exactly once.
    EXPECT_EQ(journal, (Journal{"child:onExitTransitionDidStart", "grandchild:onExitTransitionDidStart",
                                "child:onExit", "grandchild:onExit", "child:cleanup", "grandchild:cleanup"}));
    stopRoot(root);
    root->release();
}

TEST_F(NodeTreeTest, NodeRemovesItselfFromItsOwnEnter)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* late = JournalNode::create(&journal, "late");
    late->onEnterLateHook = [](JournalNode* self) { self->removeFromParent(); };
    // The hook runs after the base class's onEnter, when the node is already marked as running, so
    // its removal is a full one with exit and cleanup.
    root->addChild(late);
    EXPECT_EQ(root->getChildrenCount(), 0);
    EXPECT_EQ(late->getParent(), nullptr);
    EXPECT_FALSE(late->isRunning());
    // There is no onEnterTransitionDidFinish: addChild must notice that the child has gone and not
    // go on with the second call.
    EXPECT_EQ(journal,
              (Journal{"late:onEnter", "late:onExitTransitionDidStart", "late:onExit", "late:cleanup"}));

    // Removed from its enter callback, before the base class marked it running: it must
    // not stay marked running once detached.
    journal.clear();
    Node* early = Node::create();
    early->setOnEnterCallback([early] { early->removeFromParent(); });
    root->addChild(early);
    EXPECT_EQ(root->getChildrenCount(), 0);
    // addChild goes on with the base class's enter after the callback has returned. That remainder
    // mustn't mark a node as running which no longer has a parent and would get no exit call.
    EXPECT_FALSE(early->isRunning());
    stopRoot(root);
}

TEST_F(NodeTreeTest, ExitCallbacksMayRemoveSiblingsAndParents)
{
    JournalNode* grandparent = makeRunningRoot();
    JournalNode* parent = JournalNode::create(&journal, "parent");
    grandparent->addChild(parent);
    std::vector<JournalNode*> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(JournalNode::create(&journal, "k" + std::to_string(i)));
        parent->addChild(kids.back());
    }
    // k0 removes k2 and the parent itself; k1 adds a newcomer to the parent.
    kids[0]->onExitHook = [&](JournalNode*) {
        parent->removeChild(kids[2], true);
        parent->removeFromParent();
    };
    JournalNode* newcomer = JournalNode::create(&journal, "newcomer");
    kids[1]->onExitHook = [&](JournalNode*) {
        // If this hook ran a second time, the newcomer would already have a parent and the
        // addition would be reported.
        if (!newcomer->getParent()) {
            parent->addChild(newcomer);
        }
    };
    // These three are looked at after the removal, so the test keeps them. The four kids are left
    // to the parent's list and die when it lets go of them.
    grandparent->retain();
    parent->retain();
    newcomer->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();

    parent->removeAllChildren();
    // The newcomer arrived during the removal and stays a proper child.
    EXPECT_EQ(namesOf(parent->getChildren()), (std::vector<std::string>{"newcomer"}));
    EXPECT_EQ(newcomer->getParent(), parent);
    EXPECT_EQ(parent->getParent(), nullptr);
    EXPECT_EQ(grandparent->getChildrenCount(), 0);

    parent->release();
    newcomer->release();
    stopRoot(grandparent);
    grandparent->release();
}

TEST_F(NodeTreeTest, EnterCallbacksMayAddSiblings)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    JournalNode* first = JournalNode::create(&journal, "first");
    JournalNode* late = JournalNode::create(&journal, "late");
    root->addChild(first);
    // The root isn't marked as running until its children have entered, so this addChild doesn't
    // enter the late node by itself. The walk over the children has to pick it up.
    first->onEnterHook = [&](JournalNode*) { root->addChild(late); };
    root->onEnter();
    EXPECT_TRUE(late->isRunning());
    // The late node enters exactly once, by the walk alone.
    EXPECT_EQ(journal, (Journal{"root:onEnter", "first:onEnter", "late:onEnter"}));
    root->onExit();
    EXPECT_FALSE(late->isRunning());
}

TEST_F(NodeTreeTest, LifecycleWalkSkipsChildrenRemovedMeanwhile)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* parent = JournalNode::create(&journal, "parent");
    root->addChild(parent);
    std::vector<JournalNode*> kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(JournalNode::create(&journal, "k" + std::to_string(i)));
        parent->addChild(kids.back());
    }
    // k2 comes after k0 in the same walk, so it is gone before the walk would have reached it.
    kids[0]->onExitHook = [&](JournalNode*) { parent->removeChild(kids[2], true); };
    kids[2]->retain();
    journal.clear();
    // Calls onExit directly, without the start of the exit transition. That is why only k2, which
    // goes through a real removal, shows that call in the journal.
    root->onExit();
    // The walk skips k2, so its removal exits it: it was still running, though its parent
    // was no longer marked so.
    EXPECT_EQ(journal, (Journal{"root:onExit", "parent:onExit", "k0:onExit", "k2:onExitTransitionDidStart",
                                "k2:onExit", "k2:cleanup", "k1:onExit", "k3:onExit"}));
    // Leaving the stage doesn't detach anyone: k0, k1 and k3 are still children.
    EXPECT_EQ(parent->getChildrenCount(), 3);
    EXPECT_FALSE(kids[2]->isRunning());
    kids[2]->release();
    // The root has already left, so only its cleanup is due; stopRoot would do no more than that.
    root->cleanup();
}

TEST_F(NodeTreeTest, ChildrenRemovedInShuffledOrderLeaveAnExactListForEveryRead)
{
    // A running node loses its children one at a time in a shuffled order, by each way of
    // removing, with a different read or reorder after each removal. c5's exit removes c6
    // and asks for its own removal again; c7's death reads the list and takes c8 with it.
    JournalNode* parent = makeRunningRoot();
    parent->retain();
    constexpr int kCount = 48;
    // A plain list that goes through the same removals and sorts as the node. Each check compares
    // the node's children with it.
    std::vector<JournalNode*> model;
    for (int i = 0; i < kCount; ++i) {
        JournalNode* child = JournalNode::create(&journal, "c" + std::to_string(i));
        parent->addChild(child, 0, i);
        // The tag came with addChild and the name is set apart from it, so both ways of looking up
        // and removing can address each child.
        child->setName("c" + std::to_string(i));
        model.push_back(child);
    }
    JournalNode* c5 = model[5];
    JournalNode* c6 = model[6];
    JournalNode* c7 = model[7];
    JournalNode* c8 = model[8];
    c5->onExitHook = [&](JournalNode* self) {
        // By the time c5 is picked, c6 may already have been removed in an earlier step.
        if (c6->getParent() == parent) {
            parent->removeChild(c6, true);
        }
        // A second request to remove c5, made while its removal is in progress; it must not
        // disturb the list.
        self->removeFromParent();
    };
    std::vector<std::string> deaths;
    std::vector<std::string> seenAtDeath;
    auto* c7Death = new RefProbe(&deaths, "c7");
    c7Death->onDestroy = [&](RefProbe*) {
        // The probe dies with c7 as its user object. At that point the list must be readable and
        // already free of c7.
        seenAtDeath = namesOf(parent->getChildren());
        c8->removeFromParent();
    };
    c7->setUserObject(c7Death);
    c7Death->release();
    // c6 and c8 are removed as a side effect and their parent is checked at the very end, so the
    // test has to keep them alive.
    c6->retain();
    c8->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();

    const auto forget = [&](Node* gone) {
        const auto at = std::find(model.begin(), model.end(), gone);
        // A child that already went with another one isn't in the model any more; then there is
        // nothing to do.
        if (at != model.end()) {
            model.erase(at);
        }
    };
    const auto modelNames = [&] {
        std::vector<std::string> names;
        for (Node* child : model) {
            names.push_back(child->getName());
        }
        return names;
    };
    const auto sortModel = [&model] { sortInDrawOrder(model); };
    // A fixed seed, so a failure at some step comes back at the same step on the next run of the
    // same build.
    std::mt19937 random(93);
    int step = 0;
    while (!model.empty()) {
        // c7 first, while nothing but the list holds it (a visit keeps what it drew until the
        // next render), so that it dies inside its removal.
        JournalNode* gone = step == 0 ? c7 : model[random() % model.size()];
        // Name and tag are copied before the removal, because most children are destroyed by it.
        // After that the pointer is only compared, never followed.
        const std::string name = gone->getName();
        SCOPED_TRACE("step " + std::to_string(step) + ", removing " + name);
        const int tag = gone->getTag();
        const bool cascades = gone == c5 || gone == c7;
        // Four ways of removing against five checks below: as 4 and 5 have no common divisor, each
        // way meets each check within 20 steps.
        switch (step % 4) {
        case 0:
            parent->removeChild(gone, true);
            break;
        case 1:
            gone->removeFromParent();
            break;
        case 2:
            parent->removeChildByTag(tag, true);
            break;
        default:
            parent->removeChildByName(name, true);
            break;
        }
        forget(gone);
        if (cascades) {
            // c5 takes c6 with it and c7 takes c8, so the model has to lose both to stay in step
            // with the node.
            forget(gone == c5 ? c6 : c8);
        }
        if (gone == c7) {
            EXPECT_EQ(deaths, std::vector<std::string>{"c7"});
        }
        switch (step % 5) {
        case 0:
            EXPECT_EQ(namesOf(parent->getChildren()), modelNames());
            break;
        case 1:
            EXPECT_EQ(parent->getChildByName(name), nullptr);
            // Looks up each remaining child by tag and by name, so an entry that was shifted
            // wrongly or lost in the removal shows up.
            for (Node* child : model) {
                EXPECT_EQ(parent->getChildByTag(child->getTag()), child);
                EXPECT_EQ(parent->getChildByName(child->getName()), child);
            }
            break;
        case 2: {
            journal.clear();
            parent->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, 0);
            // The visit sorts the node's children, so the model must be sorted too before the
            // names are compared, here and in later steps.
            sortModel();
            Journal drawn;
            bool selfDrawn = false;
            for (Node* child : model) {
                // The parent draws itself right before the first child whose Z order isn't
                // negative.
                if (!selfDrawn && child->getLocalZOrder() >= 0) {
                    drawn.push_back("root:draw");
                    selfDrawn = true;
                }
                drawn.push_back(child->getName() + ":draw");
            }
            // With only negative children, or with none at all, the parent hasn't been entered yet
            // and comes last.
            if (!selfDrawn) {
                drawn.push_back("root:draw");
            }
            EXPECT_EQ(journal, drawn);
            break;
        }
        case 3:
            // The last removal can leave the model empty, and a remainder by zero would be
            // undefined.
            if (!model.empty()) {
                // Gives a random child a Z order of -1, 0 or 1, so later visits have children on
                // both sides of the parent.
                parent->reorderChild(model[random() % model.size()], static_cast<int>(random() % 3) - 1);
                parent->sortAllChildren();
                sortModel();
                EXPECT_EQ(namesOf(parent->getChildren()), modelNames());
            }
            break;
        default:
            EXPECT_EQ(parent->getChildrenCount(), static_cast<ssize_t>(model.size()));
            EXPECT_EQ(parent->getChildren().size(), static_cast<ssize_t>(model.size()));
            break;
        }
        ++step;
    }
    EXPECT_EQ(deaths, std::vector<std::string>{"c7"});
    EXPECT_EQ(std::find(seenAtDeath.begin(), seenAtDeath.end(), "c7"), seenAtDeath.end());
    EXPECT_EQ(c6->getParent(), nullptr);
    EXPECT_EQ(c8->getParent(), nullptr);
    EXPECT_TRUE(parent->getChildren().empty());
    c6->release();
    c8->release();
    stopRoot(parent);
    parent->release();
}

TEST_F(NodeTreeTest, DestroyingARemovedNodeDropsItsSchedule)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    child->scheduleUpdate();
    child->schedule(LY_SCHEDULE_SELECTOR(JournalNode::tick), 0.0f);
    // The root survives the clearing of the pool, while the child is left with the root's list as
    // its only owner and dies in the removal below.
    root->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Without cleanup the schedule survives the removal (paused); the node dies with it.
    void* const address = child;
    root->removeChild(child, false);
    // A later node at the same address would resume whatever is still keyed by it.
    Director::getInstance()->getScheduler()->resumeTarget(address);
    // If the update or the timer were still filed under the old address, these frames would call
    // into the destroyed child.
    stepFrame();
    stepFrame();
    stopRoot(root);
    root->release();
}

// Stands in for the Lua engine during a script call: an assertion becomes a script error
// that unwinds through the engine's frames.
class UnwindingEngine : public FakeScriptEngine
{
public:
    using FakeScriptEngine::FakeScriptEngine;
    // The message may be null, and building a std::runtime_error from a null pointer is undefined,
    // so an empty text takes its place.
    bool handleAssert(const char* msg) override { throw std::runtime_error(msg ? msg : ""); }
};

class AssertingDrawNode : public Node
{
public:
    static AssertingDrawNode* create()
    {
        auto* node = new AssertingDrawNode();
        node->autorelease();
        return node;
    }
    using Node::draw;
    // Fails each time it is drawn, which lets a visit break off at its deepest point, after the
    // matrices have been pushed.
    void draw(Renderer*, const Mat4&, uint32_t) override { LYASSERT(false, "from draw"); }
};

TEST_F(NodeTreeTest, AssertionUnwindingLeavesTreeAndStackConsistent)
{
    JournalNode* root = makeRunningRoot();
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    ScriptEngineManager::getInstance()->setScriptEngine(new UnwindingEngine(&scriptLog));

    // The exception leaves through the removal while the child is halfway out of the tree.
    child->onExitHook = [](JournalNode*) { LYASSERT(false, "from onExit"); };
    EXPECT_THROW(root->removeChild(child, true), std::runtime_error);
    // Without this the second removal would call the hook again and throw once more.
    child->onExitHook = nullptr;
    // The interrupted removal left nothing half-done that blocks the next one.
    root->removeChild(child, true);
    EXPECT_EQ(root->getChildrenCount(), 0);

    Director* director = Director::getInstance();
    const Mat4 topBefore = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    Node* parent = Node::create();
    parent->setPosition(Vec2(3, 3));
    // The parent's visit calls the child's, and the failure comes from the inner one, so both have
    // to put the stack back while the exception passes through.
    parent->addChild(AssertingDrawNode::create());
    // The report unwinds through two visits that each pushed the model-view stack.
    EXPECT_THROW(parent->visit(director->getRenderer(), Mat4::IDENTITY, 0), std::runtime_error);
    // An entry left on the stack would show here as a different top, and each later visit without
    // arguments would start from the wrong matrix.
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), topBefore);

    // The throwing engine is replaced before the root is stopped, so a report during the teardown
    // would no longer throw out of the test.
    ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
    stopRoot(root);
}

TEST_F(NodeTreeTest, DestroyingARunningNodeIsReported)
{
    Node* node = Node::create();
    // Together with the cleared pool this leaves the test with the only reference, so the release
    // below runs the destructor at a known point.
    node->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    // Entered and deliberately never exited, as that is the state to be reported.
    node->onEnter();
    const std::string message = "Node still marked as running on node destruction! Was base class onExit() "
                                "called in derived class onExit() implementations?";
    // In place before the node is released, so that the report is collected as expected while this
    // object lives.
    lyra_test::ExpectedInvariants expected;
    testing::internal::CaptureStdout();
    node->release();
    const std::string out = testing::internal::GetCapturedStdout();
    // Searches for the line instead of comparing the whole output, as other text may be printed
    // along with it.
    EXPECT_NE(out.find("lyra: Engine invariant broken: " + message), std::string::npos) << out;
    EXPECT_EQ(expected.messages(), std::vector<std::string>{message});
}

TEST_F(NodeTreeTest, DestructionClearsChildrenParentsAndDropsHandler)
{
    Node* parent = Node::create();
    parent->retain();
    Node* child = Node::create();
    // The child has to outlive its parent, so that its parent pointer can be read afterwards.
    child->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    parent->addChild(child);
    // Never unscheduled by the test, so dropping the handler is left to the destructor.
    parent->scheduleUpdateWithPriorityLua(33, 0);
    parent->release();
    // A pointer left behind would refer to a destroyed parent, and the child could not be added
    // anywhere else.
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(child->getReferenceCount(), 1u); // the test's own
    EXPECT_EQ(scriptLog.removedHandlers, (std::vector<int>{33}));
    child->release();
}

} // namespace
} // namespace lyra::test
