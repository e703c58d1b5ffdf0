// The call-function action of the scripts, run through the real Lua engine: its callback
// reaches the Lua function bound to it exactly once with the node, copies hold their own id of
// the same function, and every binding goes with the action, also for copies that never
// reached Lua and when the action dies from inside its own call.
#include "LuaEngineTestSupport.h"

#include "actions/ActionComposite.h"
#include "actions/ActionManager.h"
#include "actions/ActionProperty.h"
#include "scripting/lua-bindings/manual/LuaCallFunc.h"

namespace lyra::test {
namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

class LuaCallFuncTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        run("calls = {}\n"
            "function record(node) calls[#calls + 1] = node and node:getTag() or 'no node' end\n");
    }

    // The callback the core bindings give the action: the call-function event of the engine,
    // which calls the function bound to the running action with its node.
    static LuaCallFunc* makeAction()
    {
        return LuaCallFunc::create([](void* action, Node* target) {
            BasicScriptRecord record(action, target);
            ScriptEvent event(CALLFUNC_EVENT, &record);
            ScriptEngineManager::getInstance()->getScriptEngine()->sendEvent(&event);
        });
    }

    // Binds a new id of the global function "record" to the action.
    int bindRecord(LuaCallFunc* action)
    {
        const int handler = refFunction("record");
        ScriptHandlerMgr::getInstance()->addObjectHandler(action, handler, HandlerType::CALLFUNC);
        return handler;
    }

    static int handlerOf(void* action)
    {
        return ScriptHandlerMgr::getInstance()->getObjectHandler(action, HandlerType::CALLFUNC);
    }

    std::string calls() { return eval("table.concat(calls, ',')"); }
};

TEST_F(LuaCallFuncTest, ReachesLuaOnceWithItsNodeWhenTheSequenceGetsThere)
{
    auto* manager = new ActionManager();
    Node* node = Node::create();
    node->setTag(42);
    LuaCallFunc* call = makeAction();
    bindRecord(call);
    manager->addAction(Sequence::create(MoveBy::create(0.5f, Vec2(10, 0)), call, nullptr), node, false);

    manager->update(0);
    manager->update(0.25f);
    EXPECT_EQ(calls(), "");
    manager->update(0.25f);
    EXPECT_EQ(calls(), "42");
    EXPECT_EQ(node->getPosition(), Vec2(10, 0));
    manager->update(0.25f);
    manager->update(0.25f);
    EXPECT_EQ(calls(), "42");
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(lua_gettop(L), 0);
    manager->release();
}

TEST_F(LuaCallFuncTest, TheFunctionGetsTheActionAndItsTarget)
{
    void* seenAction = nullptr;
    Node* seenNode = reinterpret_cast<Node*>(1);
    LuaCallFunc* call = LuaCallFunc::create([&](void* action, Node* target) {
        seenAction = action;
        seenNode = target;
    });
    Node* node = Node::create();
    call->startWithTarget(node);
    call->step(0);
    EXPECT_EQ(seenAction, call);
    EXPECT_EQ(seenNode, node);

    // Without a target the function gets null; without a function the node function of the
    // base runs instead.
    call->startWithTarget(nullptr);
    call->execute();
    EXPECT_EQ(seenNode, nullptr);
    LuaCallFunc* empty = LuaCallFunc::create(nullptr);
    empty->startWithTarget(node);
    empty->execute();
}

TEST_F(LuaCallFuncTest, CloneHoldsItsOwnIdOfTheSameFunction)
{
    LuaCallFunc* call = makeAction();
    const int original = bindRecord(call);
    LuaCallFunc* copy = call->clone();
    ASSERT_NE(copy, nullptr);
    const int copied = handlerOf(copy);
    EXPECT_GT(copied, 0);
    EXPECT_NE(copied, original);

    Node* node = Node::create();
    node->setTag(7);
    copy->startWithTarget(node);
    copy->step(0);
    EXPECT_EQ(calls(), "7");

    // Unbinding the source leaves the copy's id alone.
    ScriptHandlerMgr::getInstance()->removeObjectHandler(call, HandlerType::CALLFUNC);
    EXPECT_FALSE(hasFunction(original));
    EXPECT_TRUE(hasFunction(copied));
    copy->step(0);
    EXPECT_EQ(calls(), "7,7");

    // With its handler gone, or never bound, the copy calls nothing either, but it exists: a
    // sequence or repeat cloned around it keeps its place.
    for (LuaCallFunc* unbound : {call, makeAction()}) {
        LuaCallFunc* empty = unbound->clone();
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(handlerOf(empty), 0);
        empty->startWithTarget(node);
        empty->step(0);
    }
    EXPECT_EQ(calls(), "7,7");
}

TEST_F(LuaCallFuncTest, DeathDropsTheBindingAlsoForACopyThatNeverReachedLua)
{
    LuaCallFunc* call = makeAction();
    call->retain();
    bindRecord(call);
    LuaCallFunc* copy = call->clone();
    ASSERT_NE(copy, nullptr);
    copy->retain();
    const int copied = handlerOf(copy);
    EXPECT_EQ(copy->_luaID, 0) << "the copy was never pushed to Lua";
    expose("call", call, "ly.Ref");
    const int original = handlerOf(call);
    // Only the test's references are left.
    delete pool;
    pool = new AutoreleasePool("lua call func");

    copy->release();
    EXPECT_FALSE(hasFunction(copied));
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandlers().count(copy), 0u);

    // The source, pushed to Lua like the bindings push it, goes the same way.
    call->release();
    EXPECT_FALSE(hasFunction(original));
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandlers().count(call), 0u);
    EXPECT_EQ(lua_gettop(L), 0);
}

// The call stops every action of its node, so the sequence holding the action, and the
// action itself, die once the manager's step returns; the dying action drops its binding.
TEST_F(LuaCallFuncTest, ActionDyingAfterItsOwnCallDropsItsBinding)
{
    auto* manager = new ActionManager();
    Node* node = Node::create();
    node->retain();
    node->setTag(5);
    int handler = 0;
    LuaCallFunc* call = LuaCallFunc::create([&](void* action, Node* target) {
        BasicScriptRecord record(action, target);
        ScriptEvent event(CALLFUNC_EVENT, &record);
        ScriptEngineManager::getInstance()->getScriptEngine()->sendEvent(&event);
        manager->removeAllActionsFromTarget(target);
        EXPECT_TRUE(hasFunction(handler)) << "alive until the step returns";
    });
    handler = bindRecord(call);
    manager->addAction(Sequence::create(call, DelayTime::create(1), nullptr), node, false);
    // Only the manager's references are left.
    delete pool;
    pool = new AutoreleasePool("lua call func");

    manager->update(0);
    EXPECT_EQ(calls(), "5");
    EXPECT_FALSE(hasFunction(handler));
    EXPECT_EQ(handlerOf(call), 0);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(node), 0);
    manager->release();
    node->release();
}

} // namespace
} // namespace lyra::test
