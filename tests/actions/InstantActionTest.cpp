// Instant actions: their one-step effects, reverses and copies, the call-backs (functions and
// methods of a retained callback target), removal of the target, and a call-back that stops
// every action of its own node from inside the action manager's step.
#include "ActionLibrarySupport.h"

#include <functional>
#include <typeinfo>

#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionManager.h"
#include "actions/ActionProperty.h"
#include "base/RefProbe.h"

namespace lyra::test {
namespace {

// A callback target whose methods count their calls.
class Counter : public Ref
{
public:
    void tick() { ++ticks; }
    void sawNode(Node* node) { nodes.push_back(node); }

    int ticks = 0;
    std::vector<Node*> nodes;
};

using InstantActionTest = ActionLibraryTest;

TEST_F(InstantActionTest, EachEffectItsReverseAndItsCopy)
{
    struct Case
    {
        const char* name;
        std::function<ActionInstant*()> make;
        std::function<void(Node*)> setUp;
        std::function<bool(Node*)> after;
        const std::type_info& reverseType;
    };
    const Case cases[] = {
        {"Show", [] { return Show::create(); }, [](Node* n) { n->setVisible(false); },
         [](Node* n) { return n->isVisible(); }, typeid(Hide)},
        {"Hide", [] { return Hide::create(); }, [](Node*) {}, [](Node* n) { return !n->isVisible(); }, typeid(Show)},
        {"ToggleVisibility", [] { return ToggleVisibility::create(); }, [](Node*) {},
         [](Node* n) { return !n->isVisible(); }, typeid(ToggleVisibility)},
        {"Place", [] { return Place::create(Vec2(12, -3)); }, [](Node*) {},
         [](Node* n) { return n->getPosition() == Vec2(12, -3); }, typeid(Place)},
        {"RemoveSelf", [] { return RemoveSelf::create(false); },
         [this](Node* n) { makeNode()->addChild(n); }, [](Node* n) { return n->getParent() == nullptr; },
         typeid(RemoveSelf)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActionInstant* action = c.make();
        EXPECT_EQ(action->getDuration(), 0.0f);
        Node* node = makeNode();
        c.setUp(node);
        action->startWithTarget(node);
        EXPECT_TRUE(action->isDone());
        action->step(1.0f / 60);
        EXPECT_TRUE(c.after(node));

        ActionInstant* reversed = action->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_EQ(typeid(*reversed), c.reverseType);
        ActionInstant* copy = action->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, action);
        EXPECT_EQ(typeid(*copy), typeid(*action));

        Node* fresh = makeNode();
        c.setUp(fresh);
        copy->startWithTarget(fresh);
        copy->step(0);
        EXPECT_TRUE(c.after(fresh));

        // With no target nothing happens.
        action->startWithTarget(nullptr);
        action->step(0);
    }

    // Toggling twice leaves the node as it was.
    Node* node = makeNode();
    ToggleVisibility* toggle = ToggleVisibility::create();
    ASSERT_TRUE(drive(toggle, node, {0}));
    ASSERT_TRUE(drive(toggle, node, {0}));
    EXPECT_TRUE(node->isVisible());
}

TEST_F(InstantActionTest, RemoveSelfCleansUpUnlessToldNotTo)
{
    for (bool cleanup : {true, false}) {
        SCOPED_TRACE(cleanup ? "cleanup" : "no cleanup");
        Node* parent = makeNode();
        Node* child = makeNode();
        parent->addChild(child);
        ASSERT_NE(child->getActionManager(), nullptr);
        child->runAction(DelayTime::create(5));
        ASSERT_EQ(child->getNumberOfRunningActions(), 1);

        ActionInstant* remove = cleanup ? RemoveSelf::create() : RemoveSelf::create(false);
        ASSERT_TRUE(drive(remove, child, {0}));
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_EQ(parent->getChildrenCount(), 0);
        EXPECT_EQ(child->getNumberOfRunningActions(), cleanup ? 0 : 1);
        child->stopAllActions();
    }
}

TEST_F(InstantActionTest, CallFuncRunsItsMethodOrItsFunctionAndCopiesWhicheverItHas)
{
    auto* counter = new Counter();
    const unsigned int refs = counter->getReferenceCount();
    int calls = 0;
    Node* node = makeNode();

    CallFunc* byFunction = CallFunc::create([&calls] { ++calls; });
    ASSERT_TRUE(drive(byFunction, node, {0}));
    ASSERT_TRUE(drive(byFunction->clone(), node, {0}));
    ASSERT_TRUE(drive(byFunction->reverse(), node, {0}));
    EXPECT_EQ(calls, 3);

    // A method of a callback target wins over a function; the target is held while stored.
    CallFunc* byMethod = CallFunc::create([&calls] { ++calls; });
    byMethod->initWithTarget(counter, static_cast<SEL_CallFunc>(&Counter::tick));
    EXPECT_EQ(counter->getReferenceCount(), refs + 1);
    EXPECT_EQ(byMethod->getTargetCallback(), counter);
    ASSERT_TRUE(drive(byMethod, node, {0}));
    CallFunc* methodCopy = byMethod->clone();
    EXPECT_EQ(methodCopy->getTargetCallback(), counter);
    ASSERT_TRUE(drive(methodCopy, node, {0}));
    EXPECT_EQ(counter->ticks, 2);
    EXPECT_EQ(calls, 3);

    // Replacing the callback target releases the old one; nothing set means nothing runs.
    byMethod->setTargetCallback(nullptr);
    EXPECT_EQ(byMethod->getTargetCallback(), nullptr);
    ASSERT_TRUE(drive(byMethod, node, {0}));
    EXPECT_EQ(counter->ticks, 2);
    ASSERT_TRUE(drive(CallFunc::create(nullptr), node, {0}));

    endFrame();
    EXPECT_EQ(counter->getReferenceCount(), refs);
    counter->release();
}

TEST_F(InstantActionTest, CallFuncNReceivesTheNodeItRunsOnAlsoInsideASequence)
{
    auto* counter = new Counter();
    std::vector<Node*> seen;
    Node* node = makeNode();

    CallFuncN* call = CallFuncN::create([&seen](Node* n) { seen.push_back(n); });
    Sequence* sequence = Sequence::create(DelayTime::create(0.5f), call, call->clone(), nullptr);
    ASSERT_TRUE(drive(sequence, node, {0, 0.25f, 0.25f}));
    EXPECT_EQ(seen, (std::vector<Node*>{node, node}));

    CallFuncN* byMethod = CallFuncN::create(nullptr);
    byMethod->initWithTarget(counter, static_cast<SEL_CallFuncN>(&Counter::sawNode));
    ASSERT_TRUE(drive(byMethod, node, {0}));
    ASSERT_TRUE(drive(byMethod->clone(), node, {0}));
    EXPECT_EQ(counter->nodes, (std::vector<Node*>{node, node}));

    endFrame();
    counter->release();
}

// A call-back that stops every action of its own node, from inside a sequence on that node,
// returns normally; the sequence dies only once the manager's step has returned.
TEST_F(InstantActionTest, CallbackStoppingItsOwnNodeInsideTheManagersStep)
{
    auto* manager = new ActionManager();
    Node* node = makeNode();
    std::vector<std::string> deaths;
    auto* watched = new RefProbe(&deaths, "user object");
    bool calledBack = false;
    Sequence* sequence = Sequence::create(
        MoveBy::create(0.5f, Vec2(10, 0)), CallFunc::create([&] {
            calledBack = true;
            manager->removeAllActionsFromTarget(node);
            EXPECT_TRUE(deaths.empty());
        }),
        nullptr);
    sequence->retain();
    // The sequence holds a further reference through a call-back target, to see when it goes.
    CallFunc* holder = CallFunc::create(nullptr);
    holder->initWithTarget(watched);
    watched->release();
    manager->addAction(Sequence::create(sequence, holder, nullptr), node, false);
    endFrame();

    manager->update(0);
    manager->update(0.5f);
    EXPECT_TRUE(calledBack);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_EQ(deaths, std::vector<std::string>{"user object"});
    EXPECT_EQ(node->getPosition(), Vec2(10, 0));
    EXPECT_EQ(sequence->getReferenceCount(), 1u);
    sequence->release();
    manager->release();
}

} // namespace
} // namespace lyra::test
