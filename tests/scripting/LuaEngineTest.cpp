// The Lua engine: start-up, running code, configuration and assertions, and every script
// event kind reaching its Lua handler with its arguments. Events whose raiser exists come
// through the real engine objects (nodes, the scheduler, layers in the running scene fed by
// the event dispatcher with the device GL view's touches, listeners); the others are raised
// with the record their raiser will build.
#include "LuaEngineTestSupport.h"

#include "2d/Layer.h"
#include "2d/Scene.h"

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/LyNotificationCenter.h"
#include "base/LyraUtils.h"
#include "base/Scheduler.h"
#include "math/Geometry.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "scripting/lua-bindings/manual/lua_lyra_manual.hpp"
#include "scripting/lua-bindings/manual/lua_lyra_studio_manual.hpp"

#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;
using Strings = std::vector<std::string>;

// Handlers write what they receive into the global list "calls", one line a call: the
// arguments described and joined by blanks (objects by their Lua type, tables in braces,
// numbers to three decimals).
class LuaEventsTest : public LuaEngineTest
{
protected:
    // Builds on the base set-up, which must run first because run() needs a working engine, and
    // then installs two Lua helpers. Both are globals, so every handler built from source text by
    // the tests can reach them.
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        // describe() lists the array part of a table first and then the remaining keys sorted by
        // their text, because pairs() has no fixed order and the expected strings must be stable:
        // {name='enter'} gives "{name=enter}". Numbers are rounded by floor(v * 1000 + 0.5) /
        // 1000, so 0.25 stays 0.25 and 42 prints as 42. record() counts with select('#', ...), so
        // a nil argument shows up as "nil" while a call without arguments still adds an empty
        // line.
        run(R"(
            calls = {}
            function describe(v)
                local t = type(v)
                if t == 'userdata' then return tolua.type(v) end
                -- Points come through matrix arithmetic: three decimals are plenty.
                if t == 'number' then return tostring(math.floor(v * 1000 + 0.5) / 1000) end
                if t ~= 'table' then return tostring(v) end
                local parts, keys = {}, {}
                for i, x in ipairs(v) do parts[#parts + 1] = describe(x) end
                for k in pairs(v) do
                    if type(k) ~= 'number' or k < 1 or k > #v or k % 1 ~= 0 then keys[#keys + 1] = k end
                end
                table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. describe(v[k]) end
                return '{' .. table.concat(parts, ',') .. '}'
            end
            function record(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[i] = describe((select(i, ...))) end
                calls[#calls + 1] = table.concat(parts, ' ')
            end
        )");
    }

    // The calls recorded since the last take.
    Strings takeCalls()
    {
        // Reads the list from index 1 up to the first nil. Each turn pushes one value and pops it
        // again, so the table stays at index -1. The text is copied into the vector before the pop
        // because the pointer from lua_tostring is only good while the value is on the stack. The
        // list is replaced at the end, so a second take returns just the newer calls.
        Strings all;
        lua_getglobal(L, "calls");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            all.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        run("calls = {}");
        return all;
    }

    // Binds a handler that records its arguments and then runs `tail` (e.g. "return 1").
    int bind(void* object, HandlerType kind, const std::string& tail = "")
    {
        // record(...) stands before the tail, so a handler whose tail raises an error still leaves
        // its line in "calls". A tail with a return has to come last, since Lua allows return only
        // at the end of a block. The tail can use the arguments through "..." too.
        const int handler = refFunction("function(...) record(...) " + tail + " end");
        ScriptHandlerMgr::getInstance()->addObjectHandler(object, handler, kind);
        return handler;
    }

    // An autoreleased stand-in node, made a Lua global when a name is given.
    template <class T> T* makeNode(const char* name = nullptr)
    {
        // The reference from new is handed to the current autorelease pool, so the pointer is good
        // until that pool is cleared. A test that needs the object beyond that has to retain it. T
        // must be constructible without arguments.
        T* node = new T();
        node->autorelease();
        if (name) {
            expose(name, node, "ly.Node");
        }
        return node;
    }

    // A real, autoreleased layer (made while the Lua engine is installed, so it reports to
    // Lua), made a Lua global when a name is given.
    Layer* makeLayer(const char* name = nullptr)
    {
        Layer* layer = Layer::create();
        if (layer && name) {
            expose(name, layer, "ly.Node");
        }
        return layer;
    }

    // Raises one event the way native code does and gives back the engine's answer. The event
    // lives on this stack frame and the record on the caller's, which is enough because the
    // handler has finished when sendEvent returns. Where nothing is called the tests expect 0, so
    // handlers in the negative cases return another number to make a stray call visible.
    int send(ScriptEventType type, void* record)
    {
        ScriptEvent event(type, record);
        return engine->sendEvent(&event);
    }

    // The record carries a pointer to the code, not the code itself. Taking action by value gives
    // it an address, so callers can pass a constant, and that address stays good until send()
    // returns.
    int sendNode(Node* node, int action)
    {
        BasicScriptRecord record(node, &action);
        return send(NODE_EVENT, &record);
    }

    // Reads a global as a plain double, without the rounding to three decimals that describe()
    // does, so tests can tell float from double precision. A missing global reads as 0, as
    // lua_tonumber gives for anything that is not a number.
    double number(const char* name)
    {
        lua_getglobal(L, name);
        double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
};

// Start-up and running code ---------------------------------------------------------------

TEST_F(LuaEventsTest, StartsWithTheCompatibilityScriptsAndIsFoundMeanwhile)
{
    // The list is compared as a joined string, so this checks the order in which the scripts ran
    // as well as their presence.
    EXPECT_EQ(eval("table.concat(compat, ',')"), "DeprecatedEnum,DeprecatedClass,Deprecated");
    EXPECT_EQ(global("compatSawEngine"), "true") << "the engine is stored before its scripts run";
    EXPECT_EQ(LuaEngine::getInstance(), engine);
    EXPECT_EQ(engine->getScriptType(), kScriptTypeLUA);
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), engine);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(eval("type(ScriptHandlerMgr)"), "table") << "the registry's class is registered";
}

// Replaces the fixture's engine with one started while a script file is absent. The old engine has
// to go first, because getInstance() runs the start-up scripts only when it makes a new engine.
TEST_F(LuaEventsTest, AMissingCompatibilityScriptIsLoggedAndTheEngineGoesOn)
{
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    ASSERT_EQ(LuaEngine::getInstanceIfExists(), nullptr) << "the destructor forgets the engine";
    ASSERT_EQ(std::remove((dirs.bundle + "/ly/Deprecated.lua").c_str()), 0);

    // Output is captured before getInstance(), since the message is written while the engine
    // starts up. A capture begun later would miss it.
    testing::internal::CaptureStdout();
    engine = LuaEngine::getInstance();
    const std::string log = testing::internal::GetCapturedStdout();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    // The fixture's stack and state belonged to the engine that is gone. They are taken again from
    // the new one before eval() and run() are used, as those helpers and the base tear-down work
    // on the current engine.
    stack = engine->getStack();
    L = stack->getState();

    EXPECT_NE(log.find("file not found: ly/Deprecated.lua"), std::string::npos) << log;
    EXPECT_EQ(eval("table.concat(compat, ',')"), "DeprecatedEnum,DeprecatedClass");
    EXPECT_EQ(run("return 7"), 7);
}

// Goes through the ways of running code in turn. Values are left on the Lua stack on purpose
// before some calls, because each call is expected to end with an empty stack whatever it found
// there.
TEST_F(LuaEventsTest, RunsCodeThroughItsStackAndLeavesItEmpty)
{
    lua_pushstring(L, "left over");
    EXPECT_EQ(run("return 7"), 7);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(run("this is not Lua"), 0);

    run("function answer() return 42 end");
    lua_pushnil(L);
    EXPECT_EQ(engine->executeGlobalFunction("answer"), 42);
    EXPECT_EQ(engine->executeGlobalFunction("noSuchFunction"), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    // The script counts its own runs. Executing the file twice leaves the count at 1, so the
    // second call finds it already loaded, while reload() runs it again and brings the count to 2.
    // The result 0 stands for a script that returns nothing.
    writeFile(dirs.bundle + "/game/start.lua", "starts = (starts or 0) + 1");
    EXPECT_EQ(engine->executeScriptFile("game/start.lua"), 0);
    EXPECT_EQ(engine->executeScriptFile("game/start.lua"), 0);
    EXPECT_EQ(global("starts"), "1");
    engine->reload("game/start.lua");
    EXPECT_EQ(global("starts"), "2");

    // A function can be held under several ids. The copy gets a new, higher id, and calling it
    // with 1 gives 1 + 5 = 6. Removing the first id leaves the copy callable, and asking for a
    // copy of the removed id gives -1 because there is no function left to hold.
    const int handler = refFunction("function(a) return (a or 0) + 5 end");
    const int copy = engine->reallocateScriptHandler(handler);
    EXPECT_GT(copy, handler);
    EXPECT_EQ(lua_gettop(L), 0);
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionByHandler(copy, 1), 6);
    engine->removeScriptHandler(handler);
    EXPECT_FALSE(hasFunction(handler));
    EXPECT_TRUE(hasFunction(copy)) << "the second id holds the function on its own";
    EXPECT_EQ(engine->reallocateScriptHandler(handler), -1);
    EXPECT_EQ(lua_gettop(L), 0);

    // The path is appended as a pattern, so "/opt/lua-extra" becomes ";/opt/lua-extra/?.lua". A
    // null loader is ignored, which shows in the unchanged length of package.loaders.
    engine->addSearchPath("/opt/lua-extra");
    EXPECT_NE(eval("package.path").find(";/opt/lua-extra/?.lua"), std::string::npos);
    const std::string loaders = eval("#package.loaders");
    engine->addLuaLoader(nullptr);
    EXPECT_EQ(eval("#package.loaders"), loaders);
}

// The hook is the global __onParseConfig. With no such global, or with one that is not a function,
// the answer is false and the stack stays empty. Otherwise the hook gets the configuration type as
// a number and then the text, and its result decides.
TEST_F(LuaEventsTest, ParseConfigCallsTheScriptsHookWhenThereIsOne)
{
    const std::string text = "scene = 1";
    EXPECT_FALSE(engine->parseConfig(ScriptEngineProtocol::ConfigType::EDITOR_SCENE, text));

    run("__onParseConfig = 3");
    EXPECT_FALSE(engine->parseConfig(ScriptEngineProtocol::ConfigType::EDITOR_SCENE, text));
    EXPECT_EQ(lua_gettop(L), 0);

    struct Case
    {
        const char* body;
        bool expected;
    };
    // Nonzero numbers and true count as handled. Zero, false, no result and an error all give
    // false. The error case still records its arguments, since record() runs before the body, so
    // the same line "1 scene = 1" is expected in each case.
    const Case cases[] = {
        {"return 1", true},      {"return true", true}, {"return 0", false},
        {"return false", false}, {"", false},           {"error('bad configuration')", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        run(std::string("function __onParseConfig(...) record(...) ") + c.body + " end");
        EXPECT_EQ(engine->parseConfig(ScriptEngineProtocol::ConfigType::EDITOR_SCENE, text), c.expected);
        EXPECT_EQ(takeCalls(), Strings{"1 scene = 1"});
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // Of the six bodies only the one that calls error() reaches the error list. A hook that merely
    // declines is not reported as an error.
    EXPECT_EQ(errors().size(), 1u);
}

// Assertions and errors -------------------------------------------------------------------

TEST_F(LuaEventsTest, AssertionsOutsideAScriptCallAreLoggedAndCarryOn)
{
    // With no script call running, handleAssert() declines by returning false, and the native
    // assertion then takes its ordinary path: one line on standard output and nothing in the Lua
    // error list. The string pushed first shows that the stack is emptied even when the engine
    // declines.
    lua_pushstring(L, "left over");
    EXPECT_FALSE(engine->handleAssert("declined"));
    EXPECT_EQ(lua_gettop(L), 0) << "the engine empties the Lua stack";

    testing::internal::CaptureStdout();
    assertFromNative("outside any script");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: Assert failed: outside any script\n");
    EXPECT_TRUE(errors().empty());
}

// Inside a handler the assertion turns into a Lua error instead of a log line. The handler stops
// at nativeAssert, so the second record() and "return 1" are not reached and the event answers 0.
TEST_F(LuaEventsTest, AssertionsDuringAHandlerCallBecomeLuaErrors)
{
    TestLayer* node = makeNode<TestLayer>("node");
    run("ScriptHandlerMgr:getInstance():registerScriptHandler(node, function(event)\n"
        "    record('before', event.name)\n"
        "    local answer = nativeAssert('node went wrong')\n"
        "    record('after', answer)\n"
        "    return 1\n"
        "end, 0)");

    // Two events are raised under the capture: onEnter() raises the first through the node itself
    // and sendNode() the second. Both would have to pass the ordinary assertion log, so its
    // absence from the captured text covers both routes.
    testing::internal::CaptureStdout();
    node->onEnter();
    const int result = sendNode(node, kNodeOnEnterTransitionDidFinish);
    const std::string log = testing::internal::GetCapturedStdout();
    node->onExit();
    takeCalls();

    EXPECT_EQ(result, 0) << "the handler never returned";
    EXPECT_EQ(log.find("Assert failed"), std::string::npos) << log;
    const Strings raised = errors();
    // At least two errors, not exactly two: the list is read after onExit(), whose own event may
    // call the same handler and add another. Only the two raised first are looked at.
    ASSERT_GE(raised.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(raised[i].find("ASSERT FAILED ON LUA EXECUTE: node went wrong"), std::string::npos)
            << raised[i];
    }
    EXPECT_NE(readFile(dirs.writable + "/error.log").find("node went wrong"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);

    // A script run the plain way meets the same rule; the statement after the assertion
    // never runs.
    run("after = 'not yet'; nativeAssert('from a chunk'); after = 'ran'");
    EXPECT_EQ(global("after"), "not yet");
}

// Three ways for a handler to fail: a Lua error with the traceback function present, a C++
// exception thrown in a bound function, and a Lua error once __G__TRACKBACK__ is gone. Each must
// answer 0 and leave the stack empty, so that the next event starts clean.
TEST_F(LuaEventsTest, RuntimeErrorsInHandlersReachTheTracebackAndReturnZero)
{
    TestLayer* node = makeNode<TestLayer>("node");
    bind(node, HandlerType::NODE, "error('boom')");
    EXPECT_EQ(sendNode(node, kNodeOnEnter), 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("boom"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);

    bind(node, HandlerType::NODE, "nativeThrow()");
    EXPECT_EQ(sendNode(node, kNodeOnEnter), 0) << "a C++ exception in a binding stays inside the call";
    EXPECT_EQ(lua_gettop(L), 0);

    run("__G__TRACKBACK__ = nil");
    bind(node, HandlerType::NODE, "error('unseen')");
    EXPECT_EQ(sendNode(node, kNodeOnEnter), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // One line per failing handler: bind() records the arguments before the tail fails, which
    // proves that all three handlers were really entered.
    EXPECT_EQ(takeCalls().size(), 3u);
}

// Node, schedule, menu, call-function, control and common events --------------------------

TEST_F(LuaEventsTest, NodeLifecycleReachesTheNodeHandler)
{
    // The parent is already running when the child is added, so addChild() brings both enter
    // events at once. The parent has no handler and adds no lines of its own.
    TestLayer* parent = makeNode<TestLayer>();
    TestLayer* child = makeNode<TestLayer>("child");
    run("ScriptHandlerMgr:getInstance():registerScriptHandler(child, function(...) record(...) end, 0)");
    parent->onEnter();
    parent->onEnterTransitionDidFinish();

    parent->addChild(child);
    EXPECT_EQ(takeCalls(), (Strings{"{name=enter}", "{name=enterTransitionFinish}"}));
    // Passing true asks for cleanup as well, which is where the third event comes from. The order
    // matters to scripts: the transition start comes before the exit, and cleanup is last.
    parent->removeChild(child, true);
    EXPECT_EQ(takeCalls(), (Strings{"{name=exitTransitionStart}", "{name=exit}", "{name=cleanup}"}));
    parent->onExit();
    EXPECT_TRUE(takeCalls().empty());
}

// The bound handler returns 3, so a 0 in the later checks means that it was not called. Those
// checks take away one piece at a time: a code that names no node event (5 and -1), the code
// pointer, the record, and the event itself. Then come event types that have no node handling.
TEST_F(LuaEventsTest, NodeEventCodesResultsAndMissingPieces)
{
    TestLayer* node = makeNode<TestLayer>("node");
    EXPECT_EQ(sendNode(node, kNodeOnEnter), 0) << "no handler";
    bind(node, HandlerType::NODE, "return 3");
    EXPECT_EQ(sendNode(node, kNodeOnCleanup), 3);
    EXPECT_EQ(takeCalls(), Strings{"{name=cleanup}"});

    EXPECT_EQ(sendNode(node, 5), 0);
    EXPECT_EQ(sendNode(node, -1), 0);
    BasicScriptRecord noCode(node, nullptr);
    EXPECT_EQ(send(NODE_EVENT, &noCode), 0);
    EXPECT_EQ(send(NODE_EVENT, nullptr), 0);
    EXPECT_EQ(engine->sendEvent(nullptr), 0);
    int action = kNodeOnEnter;
    BasicScriptRecord record(node, &action);
    EXPECT_EQ(send(COMPONENT_EVENT, &record), 0);
    EXPECT_EQ(send(static_cast<ScriptEventType>(42), &record), 0);
    EXPECT_TRUE(takeCalls().empty());

    // An id whose function is gone: no call, result 0, and the stack is emptied all the same.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(node, HandlerType::NODE);
    engine->removeScriptHandler(handler);
    lua_pushstring(L, "left over");
    EXPECT_EQ(sendNode(node, kNodeOnEnter), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// Follows a script function through a scheduler of its own, then through a node's update, and last
// through the engine directly. The scheduler entry owns the function id, so the test does not
// remove the id itself.
TEST_F(LuaEventsTest, ScheduledScriptFunctionsRunThroughTheScheduler)
{
    auto* scheduler = new Scheduler();
    const int handler = refFunction("function(...) record(...) end");
    const unsigned int entry = scheduler->scheduleScriptFunc(static_cast<unsigned int>(handler), 0.0f, false);
    // The first update only starts the timer. Three updates of 0.25, 0.25 and 0.5 therefore give
    // two calls, with 0.25 and 0.5.
    scheduler->update(0.25f);
    scheduler->update(0.25f);
    scheduler->update(0.5f);
    EXPECT_EQ(takeCalls(), (Strings{"0.25", "0.5"}));

    scheduler->unscheduleScriptEntry(entry);
    scheduler->update(0.25f);
    EXPECT_TRUE(takeCalls().empty());
    scheduler->release();
    // The entry came autoreleased; once the pool lets it go it releases its function.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_FALSE(hasFunction(handler)) << "the dropped entry released its function";

    // A node's script update goes through the director's scheduler.
    TestLayer* node = makeNode<TestLayer>();
    // The node has to be running for its update to be called. Unlike the timer above, the
    // per-frame update already fires on the first scheduler update, with 0.125. onExit() and
    // cleanup() then take the node out of the director's scheduler, which outlives this test.
    node->onEnter();
    node->scheduleUpdateWithPriorityLua(refFunction("function(...) record('update', ...) end"), 0);
    Director::getInstance()->getScheduler()->update(0.125f);
    node->onExit();
    node->cleanup();
    EXPECT_EQ(takeCalls(), Strings{"update 0.125"});

    // Handler id 0 means that there is no handler, both in a record and in the direct call. With a
    // real id the two forms are equal: each passes the time as the single argument and returns the
    // handler's 4.
    ScheduleScriptRecord noHandler(0, 1.0f);
    EXPECT_EQ(send(SCHEDULE_EVENT, &noHandler), 0);
    const int direct = refFunction("function(...) record(...) return 4 end");
    EXPECT_EQ(engine->executeSchedule(direct, 0.75f), 4);
    EXPECT_EQ(engine->executeSchedule(0, 0.75f), 0);
    ScheduleScriptRecord viaRecord(direct, 2.0f);
    EXPECT_EQ(send(SCHEDULE_EVENT, &viaRecord), 4);
    EXPECT_EQ(takeCalls(), (Strings{"0.75", "2"}));
}

TEST_F(LuaEventsTest, MenuItemTapsPassTheTagAndTheItem)
{
    // The handler returns the tag it was given, so the result 42 shows the value going into Lua
    // and back. The item was exposed as ly.Node but arrives as ly.MenuItem, and it still compares
    // equal to the global, so Lua sees one object and not a second wrapper.
    auto* item = makeNode<TestMenuItem>("item");
    item->setTag(42);
    run("ScriptHandlerMgr:getInstance():registerScriptHandler(item, function(tag, sender)\n"
        "    record(tag, sender, sender == item) return tag end, 1)");
    // As the menu item raises it: the item and no value.
    BasicScriptRecord record(item);
    EXPECT_EQ(send(MENU_CLICKED_EVENT, &record), 42);
    EXPECT_EQ(takeCalls(), Strings{"42 ly.MenuItem true"});

    // An item without a handler and a record without an item both answer 0. The item is the key
    // for the handler lookup, so without it there is nothing to find.
    auto* silent = makeNode<TestMenuItem>();
    BasicScriptRecord noHandler(silent);
    EXPECT_EQ(send(MENU_CLICKED_EVENT, &noHandler), 0);
    BasicScriptRecord noItem(nullptr);
    EXPECT_EQ(send(MENU_CLICKED_EVENT, &noItem), 0);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(LuaEventsTest, CallFunctionActionsPassTheirTargetWhenThereIsOne)
{
    auto* action = new TestCallFunc();
    action->autorelease();
    auto* target = makeNode<TestLayer>();
    // The handler returns the number of its arguments. That separates no argument from a nil
    // argument, which a plain nil check in Lua could not do: a missing target must give 0 and an
    // empty line, not 1 and "nil".
    bind(action, HandlerType::CALLFUNC, "return select('#', ...)");

    BasicScriptRecord withTarget(action, target);
    EXPECT_EQ(send(CALLFUNC_EVENT, &withTarget), 1);
    BasicScriptRecord withoutTarget(action, nullptr);
    EXPECT_EQ(send(CALLFUNC_EVENT, &withoutTarget), 0);
    EXPECT_EQ(takeCalls(), (Strings{"ly.Layer", ""}));
    BasicScriptRecord noAction(nullptr, target);
    EXPECT_EQ(send(CALLFUNC_EVENT, &noAction), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// The mask can have several bits set, and each set bit has its own handler kind. Every handler
// called gets the control and the complete mask, so a script can see which other events came with
// its own.
TEST_F(LuaEventsTest, ControlEventsCallTheHandlerOfEverySetBitWithTheWholeMask)
{
    auto* control = makeNode<TestControl>();
    bind(control, HandlerType::CONTROL_TOUCH_DOWN, "return 7");
    bind(control, HandlerType::CONTROL_DRAG_INSIDE, "return 8");
    bind(control, HandlerType::CONTROL_TOUCH_UP_OUTSIDE, "return 13");

    struct Case
    {
        int mask;
        Strings calls;
        int result;
    };
    // In the first case bits 0 and 6 are set: 1 + 64 = 65. The touch-down handler and the
    // touch-up-outside handler both receive 65, and the answer is 13, the result of the handler
    // for the higher bit. Bits 2 and 9 have nothing bound here, so they call nothing and give 0,
    // just like an empty mask.
    const Case cases[] = {
        {(1 << 0) | (1 << 6), {"ly.Control 65", "ly.Control 65"}, 13},
        {1 << 1, {"ly.Control 2"}, 8},
        {1 << 2, {}, 0},
        {1 << 9, {}, 0},
        {0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // The record holds a pointer to the mask, so this local copy has to live until send() has
        // returned.
        int mask = c.mask;
        // As the control raises it: the control and a pointer to the mask.
        BasicScriptRecord record(control, &mask);
        EXPECT_EQ(send(CONTROL_EVENT, &record), c.result);
        EXPECT_EQ(takeCalls(), c.calls);
    }
    BasicScriptRecord noMask(control, nullptr);
    EXPECT_EQ(send(CONTROL_EVENT, &noMask), 0);
}

// The handler id travels in the record here instead of being looked up by object. The source is
// optional, and the name under which Lua sees it depends on both the object and the class name
// given.
TEST_F(LuaEventsTest, CommonEventsPassTheNameAndTheSource)
{
    const int handler = refFunction("function(...) record(...) return 2 end");
    auto* plain = new UnregisteredRef();
    plain->autorelease();
    auto* layer = makeNode<TestLayer>();

    struct Case
    {
        const char* what;
        Ref* source;
        const char* className;
        const char* expected;
    };
    // Without a source just the event name is passed, and the class name is not used. A source
    // whose class Lua does not know takes the given name, or ly.Ref when that is empty. The
    // layer's class is known, so it arrives as ly.Layer even with an empty name.
    const Case cases[] = {
        {"no source", nullptr, "ly.Node", "changed"},
        {"empty class name", plain, "", "changed ly.Ref"},
        {"class name given", plain, "ly.Node", "changed ly.Node"},
        {"registered class wins", layer, "", "changed ly.Layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // As the edit box and the script network objects raise it.
        CommonScriptRecord record(handler, "changed", c.source, c.className);
        EXPECT_EQ(send(COMMON_EVENT, &record), 2);
        EXPECT_EQ(takeCalls(), Strings{c.expected});
    }
    CommonScriptRecord noHandler(0, "changed");
    EXPECT_EQ(send(COMMON_EVENT, &noHandler), 0);

    // A new object is needed: the one above has already been pushed as ly.Node, so it could not
    // show that a null class name falls back to ly.Ref.
    auto* fresh = new UnregisteredRef();
    fresh->autorelease();
    EXPECT_EQ(engine->executeEvent(handler, "direct", fresh, nullptr), 2);
    EXPECT_EQ(engine->executeEvent(0, "direct"), 0);
    EXPECT_EQ(takeCalls(), Strings{"direct ly.Ref"});
}

// The centre finds the handler by the notification's name and passes that name as the only
// argument. A name that nobody observes and a null centre both answer 0.
TEST_F(LuaEventsTest, NotificationsCallTheObserversHandler)
{
    __NotificationCenter center;
    auto* observer = new UnregisteredRef();
    observer->autorelease();
    center.registerScriptObserver(observer, refFunction("function(...) record(...) return 1 end"), "levelUp");
    EXPECT_EQ(engine->executeNotificationEvent(&center, "levelUp"), 1);
    EXPECT_EQ(engine->executeNotificationEvent(&center, "levelDown"), 0);
    EXPECT_EQ(engine->executeNotificationEvent(nullptr, "levelUp"), 0);
    EXPECT_EQ(takeCalls(), Strings{"levelUp"});
    center.removeAllObservers(observer);
}

// A handler posts again; the handler of that inner post frees the target of the observer whose
// handler is running and removes its own observer. Both posts end; after them the centre
// answers as if neither observer had been there.
TEST_F(LuaEventsTest, AHandlerPostingAgainMayFreeTargetsAndRemoveObservers)
{
    // The three observers are not autoreleased. Each starts with the one reference from new, so
    // the release inside the handler really destroys "outer" at that point, and the test releases
    // the other two itself at the end.
    __NotificationCenter center;
    auto* outer = new UnregisteredRef();
    auto* inner = new UnregisteredRef();
    auto* later = new UnregisteredRef();
    // Lua takes a plain function pointer, and a lambda with captures cannot become one. The
    // captured work is therefore kept in a static that the capture-free function below can reach.
    // It refers to locals of this test, which is why it is emptied before they go.
    static std::function<void(const std::string&)> act;
    act = [&](const std::string& what) {
        if (what == "post inner") {
            EXPECT_EQ(engine->executeNotificationEvent(&center, "inner"), 2);
        } else if (what == "free outer") {
            outer->release();
        } else if (what == "remove inner") {
            center.removeAllObservers(inner);
        }
    };
    lua_pushcfunction(L, [](lua_State* state) -> int {
        act(luaL_checkstring(state, 1));
        return 0;
    });
    lua_setglobal(L, "act");
    center.registerScriptObserver(
        outer, refFunction("function(name) record(name) act('post inner') record('back in', name) return 1 end"),
        "outer");
    center.registerScriptObserver(
        inner, refFunction("function(name) record(name) act('free outer') act('remove inner') return 2 end"), "inner");
    center.registerScriptObserver(later, refFunction("function(name) record('later', name) return 3 end"), "outer");

    // The outer handler records "outer" and posts "inner". That handler records "inner", frees the
    // outer target, removes itself and returns 2. Control then comes back to the outer handler,
    // which records "back in outer" and returns 1. The later observer of the same name is not
    // asked, since the first handler found answers the post.
    EXPECT_EQ(engine->executeNotificationEvent(&center, "outer"), 1);
    EXPECT_EQ(takeCalls(), (Strings{"outer", "inner", "back in outer"}));
    // With the freed target gone, the later observer is now the first one for "outer" and answers
    // 3. "inner" has no observer left and gives 0.
    EXPECT_EQ(engine->executeNotificationEvent(&center, "outer"), 3);
    EXPECT_EQ(engine->executeNotificationEvent(&center, "inner"), 0);
    EXPECT_EQ(takeCalls(), (Strings{"later outer"}));
    act = nullptr;
    center.removeAllObservers(later);
    later->release();
    inner->release();
}

// These execute functions answer 0 without looking for a handler, unlike executeSchedule() and
// executeEvent(), which do call theirs. Handlers returning 1 are bound for the node, touch, keypad
// and acceleration kinds, so a call by mistake would show in both the result and the list. Code
// that wants the script called has to raise the event with its record.
TEST_F(LuaEventsTest, DirectEventFormsCallNothing)
{
    Layer* layer = makeLayer();
    ASSERT_NE(layer, nullptr);
    Node* node = layer;
    bind(node, HandlerType::NODE, "return 1");
    bind(node, HandlerType::TOUCHES, "return 1");
    bind(node, HandlerType::KEYPAD, "return 1");
    bind(node, HandlerType::ACCELEROMETER, "return 1");
    Touch touch;
    Acceleration acceleration;
    EXPECT_EQ(engine->executeNodeEvent(node, kNodeOnEnter), 0);
    EXPECT_EQ(engine->executeMenuItemEvent(nullptr), 0);
    EXPECT_EQ(engine->executeCallFuncActionEvent(nullptr, node), 0);
    EXPECT_EQ(engine->executeLayerTouchEvent(layer, 0, &touch), 0);
    EXPECT_EQ(engine->executeLayerTouchesEvent(layer, 0, {&touch}), 0);
    EXPECT_EQ(engine->executeLayerKeypadEvent(layer, 7), 0);
    EXPECT_EQ(engine->executeAccelerometerEvent(layer, &acceleration), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// Layer input: real layers in the director's running scene, fed by the GL view's touches
// and the director's event dispatcher, raise the script events themselves.

class LuaLayerInputTest : public LuaEventsTest
{
protected:
    void SetUp() override
    {
        LuaEventsTest::SetUp();
        // Frames read a clock that moves 1/60 s per read, so that none is skipped as too short.
        Director::setTimeSource([this](struct timeval* tv) {
            // Each read moves the clock by 16667 microseconds. Starting at 1000000, the first read
            // gives 1016667, split into 1 second and 16667 microseconds. The function refers to
            // the fixture, so TearDown must take it out of the director again.
            clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(clockMicros % 1000000);
            return 0;
        });
        // The mode has to be set before the view is created, because creating the view is what
        // needs a context. Without it the test would depend on a display.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        director = Director::getInstance();
        ASSERT_NE(director, nullptr);
        glview = GLView::createWithRect("lua input", Rect(0, 0, 960, 640), 1.0f);
        ASSERT_NE(glview, nullptr) << "no headless OpenGL ES context";
        director->setOpenGLView(glview);
        // View and design size are equal, so touch positions are not scaled. Only the vertical
        // axis is turned over: views count y from the top and GL points from the bottom, so a
        // touch at y = 40 arrives in Lua as 640 - 40 = 600.
        glview->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
        director->setProjection(Director::Projection::_2D);
        dispatcher = director->getEventDispatcher();
        ASSERT_TRUE(dispatcher->isEnabled());
        // Layer listeners have scene-graph priority: they hear events only while their layer
        // runs in the running scene.
        scene = Scene::create();
        ASSERT_NE(scene, nullptr);
        director->runWithScene(scene);
        // runWithScene() hands the scene over, and the director takes it up while it draws frames.
        // The loops let that finish before a test adds layers, as the check below confirms.
        director->mainLoop();
        director->mainLoop();
        ASSERT_EQ(director->getRunningScene(), scene);
    }

    // Undoes the global settings of SetUp, which would otherwise leak into later tests of the same
    // process. It also runs when SetUp stopped at a failed assertion, so the director may still be
    // null here.
    void TearDown() override
    {
        if (director) {
            // end() only asks the director to finish. The loop after it does the actual clearing,
            // so the clock of the test has to stay installed until that loop is over.
            director->end();
            director->mainLoop();
        }
        Director::setTimeSource(nullptr);
        Device::setAccelerometerEnabled(false);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        LuaEventsTest::TearDown();
    }

    // A real layer added on top of the running scene.
    Layer* addLayer(const char* name = nullptr)
    {
        Layer* layer = makeLayer(name);
        if (layer) {
            scene->addChild(layer);
        }
        return layer;
    }

    Director* director = nullptr;
    GLView* glview = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Scene* scene = nullptr;
    // Starts at one full second, so no read of the clock gives a time near zero. It moves only
    // when the clock is read and not with real time, which keeps the runs repeatable.
    long long clockMicros = 1000000;
};

// The layer hands over one touch per call as code, x and y, with the codes 0 for began, 1 for
// moved, 2 for ended and 3 for cancelled. The handler's result to the began code decides whether
// the layer claims the touch.
TEST_F(LuaLayerInputTest, OneTouchHandlerGetsTheCodeAndGLPoints)
{
    Layer* layer = addLayer("layer");
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->getScriptType(), kScriptTypeLUA);
    // The result comes from the global "claim", so the test can switch between claiming and
    // declining without binding the handler again. Kind 4 is the same binding that is removed
    // further down as TOUCHES.
    run("claim = true\n"
        "ScriptHandlerMgr:getInstance():registerScriptHandler(layer, function(...)\n"
        "    record(...) return claim end, 4)");
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    layer->setTouchEnabled(true);
    ASSERT_TRUE(layer->isSwallowsTouches());
    // Fixed positive priorities come after the scene graph: this listener is below the layer.
    Strings below;
    // This listener shows what gets past the layer. It declines each touch, so it hears began and
    // no later phase, and one line in "below" stands for one touch that was not swallowed.
    auto* lower = EventListenerTouchOneByOne::create();
    lower->onTouchBegan = [&below](Touch* touch, Event*) {
        below.push_back("began " + std::to_string(touch->getID()));
        return false;
    };
    dispatcher->addEventListenerWithFixedPriority(lower, 2);

    // The view's own id 77 does not reach the listeners. The touch gets the first free number, 0,
    // which is why "began 0" is expected below. The y values 40 and 30 become 600 and 610.
    intptr_t ids[1] = {77};
    float xs[1] = {100};
    float ys[1] = {40};
    glview->handleTouchesBegin(1, ids, xs, ys);
    xs[0] = 110;
    ys[0] = 30;
    glview->handleTouchesMove(1, ids, xs, ys);
    glview->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(takeCalls(), (Strings{"0 100 600", "1 110 610", "2 110 610"}));
    EXPECT_TRUE(below.empty()) << "the claimed touch is swallowed";

    // A handler that does not claim: no later phases, and the touch goes on below.
    run("claim = false");
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesMove(1, ids, xs, ys);
    glview->handleTouchesCancel(1, ids, xs, ys);
    EXPECT_EQ(takeCalls(), Strings{"0 110 610"});
    EXPECT_EQ(below, Strings{"began 0"});

    // A claimed touch that the view cancels brings the cancelled code.
    run("claim = true");
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesCancel(1, ids, xs, ys);
    EXPECT_EQ(takeCalls(), (Strings{"0 110 610", "3 110 610"}));

    // Without a handler the engine answers 0: the layer claims nothing and calls nothing.
    ScriptHandlerMgr::getInstance()->removeObjectHandler(layer, HandlerType::TOUCHES);
    below.clear();
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(below, Strings{"began 0"});
    // The handler is bound again, and "claim" is still true, so the zeros below come from the
    // faulty records and not from a missing handler. Code 4 is one past the cancelled code, and
    // the second record has no touch.
    run("ScriptHandlerMgr:getInstance():registerScriptHandler(layer, function(...)\n"
        "    record(...) return claim end, 4)");

    Touch touch;
    touch.setTouchInfo(0, 5, 5);
    TouchScriptRecord badCode(static_cast<EventTouch::EventCode>(4), layer, &touch, nullptr);
    EXPECT_EQ(send(TOUCH_EVENT, &badCode), 0);
    TouchScriptRecord noTouch(EventTouch::EventCode::BEGAN, layer, nullptr, nullptr);
    EXPECT_EQ(send(TOUCH_EVENT, &noTouch), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// In the all-at-once mode the handler gets the phase by name and one table in which each touch
// takes three places: x, y and id. Scripts have to step through it by three.
TEST_F(LuaLayerInputTest, MultiTouchHandlerGetsThePhaseAndAFlatArray)
{
    Layer* layer = addLayer();
    ASSERT_NE(layer, nullptr);
    bind(layer, HandlerType::TOUCHES);
    ASSERT_EQ(layer->getTouchMode(), Touch::DispatchMode::ALL_AT_ONCE);
    layer->setTouchEnabled(true);

    // The view ids 5 and 9 become the touch numbers 0 and 1, and the y values 40 and 600 become
    // 600 and 40. Both numbers are free again once the touches have ended, so the single touch
    // below gets 0 again.
    intptr_t ids[2] = {5, 9};
    float xs[2] = {100, 300};
    float ys[2] = {40, 600};
    glview->handleTouchesBegin(2, ids, xs, ys);
    glview->handleTouchesEnd(2, ids, xs, ys);
    EXPECT_EQ(takeCalls(), (Strings{"began {100,600,0,300,40,1}", "ended {100,600,0,300,40,1}"}));

    // A touch that moves and is cancelled on its own brings a three-element array.
    glview->handleTouchesBegin(1, ids, xs, ys);
    xs[0] = 120;
    glview->handleTouchesMove(1, ids, xs, ys);
    glview->handleTouchesCancel(1, ids, xs, ys);
    EXPECT_EQ(takeCalls(), (Strings{"began {100,600,0}", "moved {120,600,0}", "cancelled {120,600,0}"}));

    // An empty list of touches and an unknown phase code are both dropped before the handler is
    // called.
    const std::vector<Touch*> none;
    TouchesScriptRecord empty(EventTouch::EventCode::BEGAN, layer, none, nullptr);
    EXPECT_EQ(send(TOUCHES_EVENT, &empty), 0);
    Touch touch;
    const std::vector<Touch*> one = {&touch};
    TouchesScriptRecord badCode(static_cast<EventTouch::EventCode>(4), layer, one, nullptr);
    EXPECT_EQ(send(TOUCHES_EVENT, &badCode), 0);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(LuaLayerInputTest, LayerKeypadAndAccelerometerEvents)
{
    Layer* layer = addLayer();
    ASSERT_NE(layer, nullptr);
    // The keypad handler returns 5 to make its result visible. The acceleration handler keeps its
    // values in globals instead of using record(), which would round away the precision that is
    // checked here.
    bind(layer, HandlerType::KEYPAD, "return 5");
    run("function onAcceleration(x, y, z, t) ax, ay, az, at = x, y, z, t end");
    lua_getglobal(L, "onAcceleration");
    // The function is taken from the top of the stack and given an id. The value itself stays
    // there, so it is popped afterwards.
    ScriptHandlerMgr::getInstance()->addObjectHandler(layer, toluafix_ref_function(L, -1, 0),
                                                      HandlerType::ACCELEROMETER);
    lua_pop(L, 1);
    layer->setKeypadEnabled(true);
    layer->setAccelerometerEnabled(true);

    // Each key is pressed and released. The layer passes on the release alone, and the engine has
    // names just for back and menu, so six events lead to two calls.
    for (auto code : {EventKeyboard::KeyCode::KEY_BACK, EventKeyboard::KeyCode::KEY_MENU,
                      EventKeyboard::KeyCode::KEY_DPAD_LEFT}) {
        EventKeyboard pressed(code, true);
        dispatcher->dispatchEvent(&pressed);
        EventKeyboard released(code, false);
        dispatcher->dispatchEvent(&released);
    }
    EXPECT_EQ(takeCalls(), (Strings{"backClicked", "menuClicked"}))
        << "presses are not forwarded and other keys call nothing";
    KeypadScriptRecord back(EventKeyboard::KeyCode::KEY_BACK, layer);
    EXPECT_EQ(send(KEYPAD_EVENT, &back), 5);
    KeypadScriptRecord other(EventKeyboard::KeyCode::KEY_DPAD_UP, layer);
    EXPECT_EQ(send(KEYPAD_EVENT, &other), 0);
    takeCalls();

    // Values that a float cannot hold exactly are chosen on purpose. The timestamp 12345.678901,
    // for example, becomes 12345.6787109375, since floats of that size are 1/1024 apart.
    Acceleration sample;
    sample.x = 0.1;
    sample.y = -0.7;
    sample.z = 9.81;
    sample.timestamp = 12345.678901;
    EventAcceleration event(sample);
    dispatcher->dispatchEvent(&event);
    // Each value is narrowed to a float on the way.
    EXPECT_EQ(number("ax"), static_cast<double>(static_cast<float>(0.1)));
    EXPECT_EQ(number("ay"), static_cast<double>(static_cast<float>(-0.7)));
    EXPECT_EQ(number("az"), static_cast<double>(static_cast<float>(9.81)));
    EXPECT_EQ(number("at"), static_cast<double>(static_cast<float>(12345.678901)));
    BasicScriptRecord noSample(layer, nullptr);
    EXPECT_EQ(send(ACCELEROMETER_EVENT, &noSample), 0);

    // Once the layer stops listening, nothing reaches the handlers.
    layer->setKeypadEnabled(false);
    layer->setAccelerometerEnabled(false);
    // The old value is cleared first. Otherwise the sample from above would still be there, and
    // the check could not tell whether the second dispatch had reached the handler.
    run("ax = nil");
    EventKeyboard released(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher->dispatchEvent(&released);
    dispatcher->dispatchEvent(&event);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(eval("ax"), "nil");
}

// Listeners have one handler kind per phase, and their handlers get the touch objects and the
// event instead of coordinates. The payload and the data around it are locals of the callback,
// which is enough because the handler runs inside handleEvent().
TEST_F(LuaLayerInputTest, TouchListenerHandlersGetTheTouchAndTheEvent)
{
    auto* listener = EventListenerTouchOneByOne::create();
    // The phase callbacks as the listener bindings install them.
    auto phase = [this, listener](HandlerType kind, Touch* touch, Event* event) {
        LuaEventTouchData payload;
        payload.touch = touch;
        payload.event = event;
        HandlerEventData data(listener, &payload);
        return engine->handleEvent(kind, &data);
    };
    // The result of the Lua handler becomes the claim on the touch. It has to be nonzero for the
    // moved, ended and cancelled phases to reach this listener at all, so the handlers below
    // return true.
    listener->onTouchBegan = [phase](Touch* t, Event* e) {
        return phase(HandlerType::EVENT_TOUCH_BEGAN, t, e) != 0;
    };
    listener->onTouchMoved = [phase](Touch* t, Event* e) { phase(HandlerType::EVENT_TOUCH_MOVED, t, e); };
    listener->onTouchEnded = [phase](Touch* t, Event* e) { phase(HandlerType::EVENT_TOUCH_ENDED, t, e); };
    listener->onTouchCancelled = [phase](Touch* t, Event* e) {
        phase(HandlerType::EVENT_TOUCH_CANCELLED, t, e);
    };
    const std::string body =
        "local touch, event = ... record('phase', touch, touch:getId(), event) return true";
    for (HandlerType kind : {HandlerType::EVENT_TOUCH_BEGAN, HandlerType::EVENT_TOUCH_MOVED,
                             HandlerType::EVENT_TOUCH_CANCELLED}) {
        ScriptHandlerMgr::getInstance()->addObjectHandler(
            listener, refFunction("function(...) " + body + " end"), kind);
    }
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    auto* all = EventListenerTouchAllAtOnce::create();
    // The all-at-once listener packs the whole list of touches, which Lua receives as a table of
    // touch objects. Only the began and ended callbacks are set on it, so moves and cancels add no
    // line from this side.
    auto phases = [this, all](HandlerType kind, const std::vector<Touch*>& touches, Event* event) {
        LuaEventTouchesData payload;
        payload.touches = touches;
        payload.event = event;
        HandlerEventData data(all, &payload);
        engine->handleEvent(kind, &data);
    };
    all->onTouchesBegan = [phases](const std::vector<Touch*>& t, Event* e) {
        phases(HandlerType::EVENT_TOUCHES_BEGAN, t, e);
    };
    all->onTouchesEnded = [phases](const std::vector<Touch*>& t, Event* e) {
        phases(HandlerType::EVENT_TOUCHES_ENDED, t, e);
    };
    ScriptHandlerMgr::getInstance()->addObjectHandler(
        all, refFunction("function(touches, event) record('all', touches, touches[1]:getId(), event) end"),
        HandlerType::EVENT_TOUCHES_BEGAN);
    dispatcher->addEventListenerWithFixedPriority(all, 2);

    intptr_t ids[1] = {3};
    float xs[1] = {10};
    float ys[1] = {20};
    // Beginning the touch calls the handlers of both listeners, since the first claims the touch
    // but does not swallow it. The move and the cancel reach the first listener alone. That makes
    // four lines, with the "all" line in second place.
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesMove(1, ids, xs, ys);
    glview->handleTouchesCancel(1, ids, xs, ys);
    EXPECT_EQ(takeCalls(), (Strings{"phase ly.Touch 0 ly.EventTouch", "all {ly.Touch} 0 ly.EventTouch",
                                    "phase ly.Touch 0 ly.EventTouch", "phase ly.Touch 0 ly.EventTouch"}));
    // The ended phase has no handler on either listener.
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(takeCalls().size(), 2u);

    // A payload with no touches and a payload with no event are both refused, although the
    // handlers for these kinds are bound.
    LuaEventTouchesData empty;
    Touch touch;
    EventTouch event;
    empty.event = &event;
    HandlerEventData noTouches(all, &empty);
    EXPECT_EQ(engine->handleEvent(HandlerType::EVENT_TOUCHES_BEGAN, &noTouches), 0);
    LuaEventTouchData noEvent;
    noEvent.touch = &touch;
    HandlerEventData missingEvent(listener, &noEvent);
    EXPECT_EQ(engine->handleEvent(HandlerType::EVENT_TOUCH_BEGAN, &missingEvent), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// Keyboard, acceleration, custom and mouse events through a dispatcher ------------------

// Screen captures asked for from Lua, against the real frame: the capture's function belongs
// to the Lua engine that took it.
using LuaCaptureTest = LuaLayerInputTest;

TEST_F(LuaCaptureTest, ACaptureThatEndsAfterItsLuaEngineCallsNothingAndMakesNoEngine)
{
    // ly.utils, opened in the global table as the start-up registrars open their modules.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    register_all_lyra_module_manual(L);
    lua_settop(L, 0);
    int written = 0;
    utils::setCaptureImageWriter([&written](const utils::CapturedFrame&, const std::string&) {
        ++written;
        return true;
    });
    // The call only asks for a capture, and the next frame answers it. That leaves room to destroy
    // the engine in between, while the request still carries a function id of the engine that is
    // gone.
    run("ly.utils:captureScreen(function(ok) shots = (shots or 0) + 1 end, 'late.png')");
    // The engine goes before the frame that answers the capture is drawn.
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    // getInstanceIfExists() is used for both checks because getInstance() would make a new engine,
    // and with it the very thing that the test has to rule out.
    ASSERT_EQ(LuaEngine::getInstanceIfExists(), nullptr);
    director->mainLoop();
    utils::setCaptureImageWriter(nullptr);
    EXPECT_EQ(written, 1) << "the capture itself was made";
    EXPECT_EQ(LuaEngine::getInstanceIfExists(), nullptr) << "the capture's callback made a Lua engine of its own";
    // The engine was destroyed above, so the fixture's pointers are cleared to keep the tear-down
    // from using them.
    engine = nullptr;
    stack = nullptr;
    L = nullptr;
}

// Sends events through a dispatcher of its own. The listeners in these tests have fixed priorities
// and need no running scene, so no director, view or GL context is set up.
class LuaDispatchedEventsTest : public LuaEventsTest
{
protected:
    void SetUp() override
    {
        LuaEventsTest::SetUp();
        dispatcher = new EventDispatcher();
        // The dispatcher is switched on by hand, since it would otherwise drop what is sent to it.
        dispatcher->setEnabled(true);
    }

    void TearDown() override
    {
        // The dispatcher goes first, while the engine that its listeners' callbacks point to still
        // exists.
        dispatcher->release();
        LuaEventsTest::TearDown();
    }

    EventDispatcher* dispatcher = nullptr;
};

// Unlike a layer, a keyboard listener passes on presses as well as releases, and any key, as a
// number. The left key arrives as 156 and the back key as 7, each followed by the event. The word
// "released" tells the second handler's line from the first.
TEST_F(LuaDispatchedEventsTest, KeyboardListenerHandlersGetTheKeyCodeAndTheEvent)
{
    auto* listener = EventListenerKeyboard::create();
    auto phase = [this, listener](HandlerType kind, EventKeyboard::KeyCode code, Event* event) {
        LuaEventKeyboardData payload;
        payload.keyCode = static_cast<int>(code);
        payload.event = event;
        HandlerEventData data(listener, &payload);
        engine->handleEvent(kind, &data);
    };
    listener->onKeyPressed = [phase](EventKeyboard::KeyCode c, Event* e) {
        phase(HandlerType::EVENT_KEYBOARD_PRESSED, c, e);
    };
    listener->onKeyReleased = [phase](EventKeyboard::KeyCode c, Event* e) {
        phase(HandlerType::EVENT_KEYBOARD_RELEASED, c, e);
    };
    bind(listener, HandlerType::EVENT_KEYBOARD_PRESSED);
    ScriptHandlerMgr::getInstance()->addObjectHandler(
        listener, refFunction("function(...) record('released', ...) end"),
        HandlerType::EVENT_KEYBOARD_RELEASED);
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    EventKeyboard pressed(EventKeyboard::KeyCode::KEY_DPAD_LEFT, true);
    dispatcher->dispatchEvent(&pressed);
    EventKeyboard released(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher->dispatchEvent(&released);
    EXPECT_EQ(takeCalls(), (Strings{"156 ly.EventKeyboard", "released 7 ly.EventKeyboard"}));
}

TEST_F(LuaDispatchedEventsTest, AccelerationCustomAndMouseListenerHandlers)
{
    // The listener is created without a callback, which is set afterwards: the callback needs the
    // listener's address as the key for the handler lookup, and that exists only once create() has
    // returned.
    auto* accelerometer = EventListenerAcceleration::create(nullptr);
    accelerometer->onAccelerationEvent = [this, accelerometer](Acceleration* acc, Event* event) {
        LuaEventAccelerationData payload;
        payload.acc = acc;
        payload.event = event;
        HandlerEventData data(accelerometer, &payload);
        engine->handleEvent(HandlerType::EVENT_ACC, &data);
    };
    // The event comes first and the four values after it. Only the event goes to record(); the
    // values are kept in globals so that they can be compared without rounding.
    run("function onAcc(event, x, y, z, t) record(event) ax, ay, az, at = x, y, z, t end");
    lua_getglobal(L, "onAcc");
    ScriptHandlerMgr::getInstance()->addObjectHandler(accelerometer, toluafix_ref_function(L, -1, 0),
                                                      HandlerType::EVENT_ACC);
    lua_pop(L, 1);
    dispatcher->addEventListenerWithFixedPriority(accelerometer, 1);

    // The variable is captured by reference because the callback is written before create() has
    // given it a value. By the time an event is dispatched it holds the listener. This works only
    // while the variable is in scope, so no event may reach the listener after this test.
    EventListenerCustom* listener = nullptr;
    listener = EventListenerCustom::create("game_over", [this, &listener](EventCustom* event) {
        HandlerEventData data(listener, event);
        engine->handleEvent(HandlerType::EVENT_CUSTOM, &data);
    });
    ScriptHandlerMgr::getInstance()->addObjectHandler(
        listener, refFunction("function(event) record(event, event:getEventName()) end"),
        HandlerType::EVENT_CUSTOM);
    dispatcher->addEventListenerWithFixedPriority(listener, 1);

    auto* mouse = EventListenerMouse::create();
    auto mousePhase = [this, mouse](HandlerType kind, Event* event) {
        LuaEventMouseData payload;
        payload.event = event;
        HandlerEventData data(mouse, &payload);
        engine->handleEvent(kind, &data);
    };
    // All four callbacks are installed but only down and scroll have handlers. The up event sent
    // below therefore gets as far as handleEvent() and ends there without a line.
    mouse->onMouseDown = [mousePhase](Event* e) { mousePhase(HandlerType::EVENT_MOUSE_DOWN, e); };
    mouse->onMouseUp = [mousePhase](Event* e) { mousePhase(HandlerType::EVENT_MOUSE_UP, e); };
    mouse->onMouseMove = [mousePhase](Event* e) { mousePhase(HandlerType::EVENT_MOUSE_MOVE, e); };
    mouse->onMouseScroll = [mousePhase](Event* e) { mousePhase(HandlerType::EVENT_MOUSE_SCROLL, e); };
    ScriptHandlerMgr::getInstance()->addObjectHandler(
        mouse, refFunction("function(...) record('down', ...) end"), HandlerType::EVENT_MOUSE_DOWN);
    ScriptHandlerMgr::getInstance()->addObjectHandler(
        mouse, refFunction("function(...) record('scroll', ...) end"), HandlerType::EVENT_MOUSE_SCROLL);
    dispatcher->addEventListenerWithFixedPriority(mouse, 1);

    Acceleration sample;
    sample.x = 0.1;
    sample.y = 0.2;
    sample.z = -1.0;
    sample.timestamp = 3.25;
    EventAcceleration acceleration(sample);
    dispatcher->dispatchEvent(&acceleration);
    // Both sides are doubles here, so 0.1 has to come through unchanged. The layer's acceleration
    // event would have given the nearest float instead.
    EXPECT_EQ(number("ax"), 0.1) << "listener values keep double precision";
    EXPECT_EQ(number("ay"), 0.2);
    EXPECT_EQ(number("az"), -1.0);
    EXPECT_EQ(number("at"), 3.25);

    // Custom events are matched by name: "game_over" reaches the listener, and "game_started" has
    // none and leaves no trace.
    dispatcher->dispatchCustomEvent("game_over");
    dispatcher->dispatchCustomEvent("game_started");
    for (auto type : {EventMouse::MouseEventType::MOUSE_DOWN, EventMouse::MouseEventType::MOUSE_UP,
                      EventMouse::MouseEventType::MOUSE_SCROLL}) {
        EventMouse event(type);
        dispatcher->dispatchEvent(&event);
    }
    EXPECT_EQ(takeCalls(), (Strings{"ly.EventAcceleration", "ly.EventCustom game_over", "down ly.EventMouse",
                                    "scroll ly.EventMouse"}));

    // Missing pieces call nothing.
    HandlerEventData noValue(listener, nullptr);
    EXPECT_EQ(engine->handleEvent(HandlerType::EVENT_CUSTOM, &noValue), 0);
    LuaEventAccelerationData noSample;
    HandlerEventData missingSample(accelerometer, &noSample);
    EXPECT_EQ(engine->handleEvent(HandlerType::EVENT_ACC, &missingSample), 0);
    LuaEventMouseData noEvent;
    HandlerEventData missingEvent(mouse, &noEvent);
    EXPECT_EQ(engine->handleEvent(HandlerType::EVENT_MOUSE_DOWN, &missingEvent), 0);
    EXPECT_EQ(engine->handleEvent(HandlerType::EVENT_MOUSE_DOWN, nullptr), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// Handler-kind events of the later bindings, with the records those bindings build --------

TEST_F(LuaEventsTest, TableViewAndUpdaterEventsPushTheirArguments)
{
    auto* table = makeNode<TestTableView>();
    auto* cell = makeNode<TestTableViewCell>();
    // The kinds 21 and 22 are scrolling and zooming, and 23 to 26 concern a cell. Each handler
    // returns its own kind number, so the result shows that exactly the handler asked for has run.
    for (int kind = 21; kind <= 26; ++kind) {
        bind(table, static_cast<HandlerType>(kind), "return " + std::to_string(kind));
    }
    LuaTableViewEventData scrolled(table);
    HandlerEventData scroll(table, &scrolled);
    EXPECT_EQ(engine->handleEvent(HandlerType::SCROLLVIEW_SCROLL, &scroll), 21);
    EXPECT_EQ(engine->handleEvent(HandlerType::SCROLLVIEW_ZOOM, &scroll), 22);
    // The same record type serves both groups. For scrolling and zooming it holds the table
    // itself, and for the cell kinds it holds the cell, which Lua receives after the table.
    LuaTableViewEventData withCell(cell);
    HandlerEventData cellEvent(table, &withCell);
    for (int kind = 23; kind <= 26; ++kind) {
        EXPECT_EQ(engine->handleEvent(static_cast<HandlerType>(kind), &cellEvent), kind);
    }
    EXPECT_EQ(takeCalls(), (Strings{"ly.TableView", "ly.TableView", "ly.TableView ly.TableViewCell",
                                    "ly.TableView ly.TableViewCell", "ly.TableView ly.TableViewCell",
                                    "ly.TableView ly.TableViewCell"}));
    // Three pieces can be missing: the cell in the payload, the payload, and the object whose
    // handler is looked up. Each one alone is enough to answer 0 without a call.
    LuaTableViewEventData noCell;
    HandlerEventData cellless(table, &noCell);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_TOUCHED, &cellless), 0);
    HandlerEventData noValue(table, nullptr);
    EXPECT_EQ(engine->handleEvent(HandlerType::SCROLLVIEW_SCROLL, &noValue), 0);
    HandlerEventData noObject(nullptr, &scrolled);
    EXPECT_EQ(engine->handleEvent(HandlerType::SCROLLVIEW_SCROLL, &noObject), 0);

    auto* delegate = new UnregisteredRef();
    delegate->autorelease();
    bind(delegate, HandlerType::ASSETSMANAGER_PROGRESS);
    bind(delegate, HandlerType::ASSETSMANAGER_SUCCESS, "return select('#', ...)");
    bind(delegate, HandlerType::ASSETSMANAGER_ERROR);
    // Progress and error pass their number on. Success passes nothing, even though the same record
    // with 50 is handed in: its handler counts the arguments and returns 0, and its line is empty.
    LuaAssetsManagerEventData progress(50);
    HandlerEventData progressEvent(delegate, &progress);
    engine->handleEvent(HandlerType::ASSETSMANAGER_PROGRESS, &progressEvent);
    EXPECT_EQ(engine->handleEvent(HandlerType::ASSETSMANAGER_SUCCESS, &progressEvent), 0);
    LuaAssetsManagerEventData failure(3);
    HandlerEventData failureEvent(delegate, &failure);
    engine->handleEvent(HandlerType::ASSETSMANAGER_ERROR, &failureEvent);
    EXPECT_EQ(takeCalls(), (Strings{"50", "", "3"}));
}

// A data source request needs an answer that does not fit into one int. The caller gives a reader,
// which finds the handler's results on the Lua stack, while the return value of handleEvent() only
// tells whether the request went through.
TEST_F(LuaEventsTest, DataSourceRequestsHandTheirResultsToTheReader)
{
    auto* table = makeNode<TestTableView>();
    auto* cell = makeNode<TestTableViewCell>();
    expose("cell", cell, "ly.Node");
    // The handlers return more than is wanted. The size request keeps 60 and 200 and drops 999,
    // and the cell request keeps the cell and drops 'extra', so the reader can rely on the count
    // it is told.
    bind(table, HandlerType::TABLECELL_SIZE_FOR_INDEX, "return 60, 200, 999");
    bind(table, HandlerType::TABLECELL_AT_INDEX, "return cell, 'extra'");
    bind(table, HandlerType::TABLEVIEW_NUMBER_OF_CELLS, "return 5");

    std::vector<std::string> seen;
    // Reads from the top of the stack down, so the last result comes first: 60, 200 is seen as "2:
    // 200 60". Objects are told apart by type because lua_tostring gives null for them. The reader
    // pops the results itself.
    auto reader = [&seen](lua_State* state, int count) {
        std::string line = std::to_string(count) + ":";
        for (int i = -1; i >= -count; --i) {
            const char* type = lua_type(state, i) == LUA_TUSERDATA ? "object" : lua_tostring(state, i);
            line += std::string(" ") + (type ? type : "nil");
        }
        seen.push_back(line);
        lua_pop(state, count);
    };
    // The index is passed by address and reaches Lua unchanged as 4, with no shift to Lua's
    // counting from 1. The request for the number of cells uses the same record, but its handler
    // gets the table alone.
    ssize_t index = 4;
    LuaTableViewEventData indexRecord(&index);
    HandlerEventData request(table, &indexRecord);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_SIZE_FOR_INDEX, &request, 1, reader), 1);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_AT_INDEX, &request, 1, reader), 1);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLEVIEW_NUMBER_OF_CELLS, &request, 1, reader), 1);
    EXPECT_EQ(seen, (Strings{"2: 200 60", "1: object", "1: 5"})) << "the cell size always takes two results";
    EXPECT_EQ(takeCalls(), (Strings{"ly.TableView 4", "ly.TableView 4", "ly.TableView"}));
    EXPECT_EQ(lua_gettop(L), 0);

    // Each call lacks one thing: a wanted result, a kind that belongs to data sources, the data,
    // the index, a handler on the table, or the reader. None may call a handler or the reader.
    seen.clear();
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_SIZE_FOR_INDEX, &request, 0, reader), 0);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_TOUCHED, &request, 1, reader), 0);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_SIZE_FOR_INDEX, nullptr, 1, reader), 0);
    LuaTableViewEventData noIndex;
    HandlerEventData withoutIndex(table, &noIndex);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_AT_INDEX, &withoutIndex, 1, reader), 0);
    auto* other = makeNode<TestTableView>();
    HandlerEventData unbound(other, &indexRecord);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLEVIEW_NUMBER_OF_CELLS, &unbound, 1, reader), 0);
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_SIZE_FOR_INDEX, &request), 0)
        << "the data source kinds need a reader";
    EXPECT_TRUE(takeCalls().empty());

    // A failing handler and an id without a function both leave the reader unused.
    bind(table, HandlerType::TABLEVIEW_NUMBER_OF_CELLS, "error('no count')");
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLEVIEW_NUMBER_OF_CELLS, &request, 1, reader), 0);
    engine->removeScriptHandler(
        ScriptHandlerMgr::getInstance()->getObjectHandler(table, HandlerType::TABLECELL_AT_INDEX));
    // The answer is 1 although the function behind the id is gone and the reader was not called. A
    // caller must therefore not take 1 as proof that its reader has run, and should start from a
    // sensible default.
    EXPECT_EQ(engine->handleEvent(HandlerType::TABLECELL_AT_INDEX, &request, 1, reader), 1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(lua_gettop(L), 0);
}

// One handler kind carries three sorts of record, and the wrapper's event code tells the engine
// which one the pointer refers to. The handler returns 9, yet each event answers 0, so the
// script's result is not used.
TEST_F(LuaEventsTest, ArmatureEventsPushTheirRecordAndAnswerZero)
{
    auto* wrapper = new UnregisteredRef();
    wrapper->autorelease();
    auto* armature = makeNode<TestArmature>();
    auto* bone = makeNode<TestBone>();
    bind(wrapper, HandlerType::ARMATURE_EVENT, "return 9");

    ArmatureMovementEventData movement;
    movement.objTarget = reinterpret_cast<lystudio::Armature*>(static_cast<Ref*>(armature));
    movement.movementType = 1;
    movement.movementID = "walk";
    ArmatureWrapperEventData movementWrapper(ArmatureWrapperEventData::ArmatureWrapperEvent::MOVEMENT_EVENT,
                                             &movement);
    HandlerEventData movementEvent(wrapper, &movementWrapper);
    EXPECT_EQ(engine->handleEvent(HandlerType::ARMATURE_EVENT, &movementEvent), 0);

    ArmatureFrameEventData frame;
    frame.bone = reinterpret_cast<lystudio::Bone*>(static_cast<Ref*>(bone));
    frame.frameEventName = "hit";
    frame.originFrameIndex = 3;
    frame.currentFrameIndex = 5;
    ArmatureWrapperEventData frameWrapper(ArmatureWrapperEventData::ArmatureWrapperEvent::FRAME_EVENT,
                                          &frame);
    HandlerEventData frameEvent(wrapper, &frameWrapper);
    EXPECT_EQ(engine->handleEvent(HandlerType::ARMATURE_EVENT, &frameEvent), 0);

    // Each sort passes its own arguments: the armature, the movement type and its id; the bone,
    // the event name and the original and current frame; or just the loading progress as a number.
    float percent = 0.5f;
    ArmatureWrapperEventData asyncWrapper(ArmatureWrapperEventData::ArmatureWrapperEvent::FILE_ASYNC,
                                          &percent);
    HandlerEventData asyncEvent(wrapper, &asyncWrapper);
    EXPECT_EQ(engine->handleEvent(HandlerType::ARMATURE_EVENT, &asyncEvent), 0);
    EXPECT_EQ(takeCalls(), (Strings{"lys.Armature 1 walk", "lys.Bone hit 3 5", "0.5"}));

    // A known event code without data and the unknown code 3 with data are both ignored.
    ArmatureWrapperEventData empty(ArmatureWrapperEventData::ArmatureWrapperEvent::MOVEMENT_EVENT, nullptr);
    HandlerEventData emptyEvent(wrapper, &empty);
    EXPECT_EQ(engine->handleEvent(HandlerType::ARMATURE_EVENT, &emptyEvent), 0);
    ArmatureWrapperEventData unknown(static_cast<ArmatureWrapperEventData::ArmatureWrapperEvent>(3),
                                     &percent);
    HandlerEventData unknownEvent(wrapper, &unknown);
    EXPECT_EQ(engine->handleEvent(HandlerType::ARMATURE_EVENT, &unknownEvent), 0);
    EXPECT_TRUE(takeCalls().empty());
}

// The native side of the "lys" armature callbacks: each event reaches the wrapper's handler
// with its values, a wrapper without a handler calls nothing, and a dying wrapper takes its
// bindings along, so that a later object at its address inherits none.
TEST_F(LuaEventsTest, ArmatureWrapperRaisesItsEventsAndDropsItsBindings)
{
    // The wrapper is not autoreleased, so its single reference belongs to the test and the release
    // at the end is the moment of its death.
    auto* wrapper = new LuaArmatureWrapper();
    auto* armature = makeNode<TestArmature>();
    auto* bone = makeNode<TestBone>();
    wrapper->raiseMovementEvent(reinterpret_cast<lystudio::Armature*>(static_cast<Ref*>(armature)), 2, "idle");
    wrapper->addArmatureFileInfoAsyncCallback(1.0f);
    EXPECT_TRUE(takeCalls().empty()) << "no handler bound";

    bind(wrapper, HandlerType::ARMATURE_EVENT);
    wrapper->raiseMovementEvent(reinterpret_cast<lystudio::Armature*>(static_cast<Ref*>(armature)), 2, "idle");
    wrapper->raiseFrameEvent(reinterpret_cast<lystudio::Bone*>(static_cast<Ref*>(bone)), "step", 4, 6);
    wrapper->addArmatureFileInfoAsyncCallback(0.25f);
    EXPECT_EQ(takeCalls(), (Strings{"lys.Armature 2 idle", "lys.Bone step 4 6", "0.25"}));
    EXPECT_EQ(lua_gettop(L), 0);

    // A handler that lets go of the wrapper's last holder while it runs: the call completes.
    lua_pushlightuserdata(L, wrapper);
    // A light userdata is a bare address that Lua neither counts nor collects. The global
    // therefore does not keep the wrapper alive or change its reference count.
    lua_setglobal(L, "wrapperToDrop");
    ScriptHandlerMgr::getInstance()->addObjectHandler(
        wrapper, refFunction("function(p) record(p) dropWrapper() end"), HandlerType::ARMATURE_EVENT);
    lua_pushcfunction(L, [](lua_State* S) {
        lua_getglobal(S, "wrapperToDrop");
        static_cast<Ref*>(lua_touserdata(S, -1))->release();
        lua_pop(S, 1);
        return 0;
    });
    lua_setglobal(L, "dropWrapper");
    // The extra reference raises the count to 2, and the handler's release brings it back to 1
    // while the call is still running. The wrapper outlives the call, and the remaining reference
    // is given up below.
    wrapper->retain();
    wrapper->addArmatureFileInfoAsyncCallback(0.5f);
    EXPECT_EQ(takeCalls(), (Strings{"0.5"}));
    EXPECT_EQ(wrapper->getReferenceCount(), 1u);

    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandlers().count(wrapper), 1u);
    // The address is kept apart so that the map can be searched after the wrapper is gone. It is
    // only compared as a key and not followed.
    void* address = wrapper;
    wrapper->release();
    EXPECT_EQ(ScriptHandlerMgr::getInstance()->getObjectHandlers().count(address), 0u);
}

// For these kinds handleEvent() answers 0 even though a handler returning 1 is bound and the
// payload is complete. The zero therefore comes from the kind itself and not from a missing
// handler or value.
TEST_F(LuaEventsTest, KindsTheirBindingsCallThemselvesGiveZero)
{
    auto* object = makeNode<TestLayer>();
    LuaEventMouseData payload;
    EventMouse event(EventMouse::MouseEventType::MOUSE_DOWN);
    payload.event = &event;
    HandlerEventData data(object, &payload);
    const int kinds[] = {0, 1, 20, 30, 52, 53, 56, 57, 10000};
    for (int kind : kinds) {
        SCOPED_TRACE(kind);
        bind(object, static_cast<HandlerType>(kind), "return 1");
        EXPECT_EQ(engine->handleEvent(static_cast<HandlerType>(kind), &data), 0);
    }
    EXPECT_TRUE(takeCalls().empty());
}

} // namespace
} // namespace lyra::test
