// The handler registry: one id per (object, kind), releasing what it replaces, custom kinds,
// dropping objects, and the Lua class "ScriptHandlerMgr" with its argument errors.
#include "LuaEngineTestSupport.h"

#include <algorithm>
#include <functional>

namespace lyra::test {
namespace {

using HandlerType = ScriptHandlerMgr::HandlerType;

// The tests reach one registry by two roads: the Lua global mgr set here and the C++ mgr(). A
// binding made by a chunk can therefore be read back in C++ at once, and the other way round.
class ScriptHandlerMgrTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        // The base must come first, since run() needs the Lua stack it prepares.
        LuaEngineTest::SetUp();
        run("mgr = ScriptHandlerMgr:getInstance()");
    }

    static ScriptHandlerMgr* mgr() { return ScriptHandlerMgr::getInstance(); }

    // An autoreleased object made a Lua global, so the Lua methods can take it.
    Ref* exposedObject(const char* name)
    {
        // The new object's only reference goes to the autorelease pool, so the pointer stays good
        // while the test runs and nobody has to release it.
        Ref* object = new UnregisteredRef();
        object->autorelease();
        expose(name, object, "ly.Ref");
        return object;
    }

    // The object's (kind, id) pairs in order; empty when it has no list.
    static ScriptHandlerMgr::VecHandlerPairs pairsOf(void* object)
    {
        // An object whose handlers were all unbound gives the same empty result as one the
        // registry does not know; hasList tells the two apart. The result is a copy, so later
        // binding does not change it.
        auto found = mgr()->getObjectHandlers().find(object);
        return found == mgr()->getObjectHandlers().end() ? ScriptHandlerMgr::VecHandlerPairs{}
                                                         : found->second;
    }

    static bool hasList(void* object) { return mgr()->getObjectHandlers().count(object) != 0; }
};

TEST_F(ScriptHandlerMgrTest, BindingAKindAgainReleasesTheEarlierFunction)
{
    Ref* obj = exposedObject("obj");
    run("mgr:registerScriptHandler(obj, function() return 11 end, 0)");
    const int first = mgr()->getObjectHandler(obj, HandlerType::NODE);
    // Id 0 means no handler, so a 0 here would make the checks on the released function below
    // meaningless.
    ASSERT_GT(first, 0);
    EXPECT_TRUE(hasFunction(first));

    run("mgr:registerScriptHandler(obj, function() return 22 end, 0)");
    const int second = mgr()->getObjectHandler(obj, HandlerType::NODE);
    EXPECT_GT(second, first);
    EXPECT_FALSE(hasFunction(first)) << "the replaced function is released";
    // Running a released id must come back with 0 and not reach the newer function, and the check
    // of lua_gettop shows that neither call left a value on the Lua stack.
    EXPECT_EQ(stack->executeFunctionByHandler(first, 0), 0);
    EXPECT_EQ(stack->executeFunctionByHandler(second, 0), 22);
    EXPECT_EQ(lua_gettop(L), 0);

    run("mgr:registerScriptHandler(obj, function() end, 5)");
    const int keypad = mgr()->getObjectHandler(obj, HandlerType::KEYPAD);
    ScriptHandlerMgr::VecHandlerPairs expected = {{HandlerType::NODE, second}, {HandlerType::KEYPAD, keypad}};
    EXPECT_EQ(pairsOf(obj), expected) << "one pair per kind, in the order bound";

    // The answer 0 covers three situations: a known object without this kind, a null object, and
    // an object that never had a list.
    EXPECT_EQ(mgr()->getObjectHandler(obj, HandlerType::MENU_CLICKED), 0);
    EXPECT_EQ(mgr()->getObjectHandler(nullptr, HandlerType::NODE), 0);
    Ref* stranger = exposedObject("stranger");
    EXPECT_EQ(mgr()->getObjectHandler(stranger, HandlerType::NODE), 0);
}

TEST_F(ScriptHandlerMgrTest, UnbindingReleasesTheFunctionAndKeepsAnEmptyList)
{
    Ref* obj = exposedObject("obj");
    run("mgr:registerScriptHandler(obj, function() end, 0)");
    const int handler = mgr()->getObjectHandler(obj, HandlerType::NODE);

    // Kind 7 was never bound, so this must pass over the pair of kind 0 and leave its function
    // stored.
    run("mgr:unregisterScriptHandler(obj, 7)");
    EXPECT_EQ(mgr()->getObjectHandler(obj, HandlerType::NODE), handler) << "another kind changes nothing";
    EXPECT_TRUE(hasFunction(handler));

    run("mgr:unregisterScriptHandler(obj, 0)");
    EXPECT_EQ(mgr()->getObjectHandler(obj, HandlerType::NODE), 0);
    EXPECT_FALSE(hasFunction(handler));
    // Unbinding the last kind leaves the object's entry in the map with no pairs in it. Only
    // removing all handlers or the object's death drops the entry, as later tests show.
    EXPECT_TRUE(hasList(obj));
    EXPECT_TRUE(pairsOf(obj).empty());
    // With an empty list there is no last pair to count on from, so the numbering of custom kinds
    // starts over.
    EXPECT_EQ(mgr()->addCustomHandler(obj, refFunction("function() end")),
              static_cast<HandlerType>(ScriptHandlerMgr::kFirstCustomHandler));

    // Null objects and objects without a list are left alone.
    mgr()->removeObjectHandler(nullptr, HandlerType::NODE);
    mgr()->addObjectHandler(nullptr, refFunction("function() end"), HandlerType::NODE);
    EXPECT_FALSE(hasList(nullptr));
}

TEST_F(ScriptHandlerMgrTest, CustomKindsFollowTheLastAddedKind)
{
    // The next custom kind is the kind of the last pair plus one, or kCustom for an empty list. It
    // is neither the lowest free number nor the highest used: after kCustom and 7 the answer is 8,
    // which lies among the fixed kinds.
    constexpr int kCustom = ScriptHandlerMgr::kFirstCustomHandler;
    struct Case
    {
        const char* what;
        std::vector<int>
            bound; // kinds bound first: fixed through addObjectHandler, custom by addCustomHandler
        std::vector<int> unbound; // then unbound
        int expected;
    };
    const Case cases[] = {
        {"no handlers", {}, {}, kCustom},
        {"two custom kinds", {kCustom, kCustom + 1}, {}, kCustom + 2},
        {"after the first custom kind was unbound", {kCustom, kCustom + 1}, {kCustom}, kCustom + 2},
        {"last pair has fixed kind 20", {20}, {}, 21},
        {"a fixed kind bound after a custom one", {kCustom, 7}, {}, 8},
        {"everything unbound", {kCustom, kCustom + 1}, {kCustom, kCustom + 1}, kCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref* object = exposedObject("object");
        std::vector<int> handlers;
        for (int kind : c.bound) {
            const int handler = refFunction("function() end");
            handlers.push_back(handler);
            // addCustomHandler picks the kind itself, so a case can only list custom kinds in the
            // order the registry will give them out; this check fails if a case does not.
            if (kind >= kCustom) {
                EXPECT_EQ(mgr()->addCustomHandler(object, handler), static_cast<HandlerType>(kind));
            } else {
                mgr()->addObjectHandler(object, handler, static_cast<HandlerType>(kind));
            }
        }
        for (int kind : c.unbound) {
            mgr()->removeObjectHandler(object, static_cast<HandlerType>(kind));
        }
        const size_t before = pairsOf(object).size();
        const int handler = refFunction("function() return 'custom' end");
        EXPECT_EQ(mgr()->addCustomHandler(object, handler), static_cast<HandlerType>(c.expected));
        ASSERT_EQ(pairsOf(object).size(), before + 1) << "appended, nothing replaced";
        EXPECT_EQ(pairsOf(object).back(),
                  ScriptHandlerMgr::HandlerPair(static_cast<HandlerType>(c.expected), handler));
        EXPECT_EQ(mgr()->getObjectHandler(object, static_cast<HandlerType>(c.expected)), handler);
        // handlers runs parallel to c.bound, so index i names both the function's id and the kind
        // it was bound under. A function must be gone exactly when its kind was unbound.
        for (size_t i = 0; i < handlers.size(); ++i) {
            const bool wasUnbound =
                std::find(c.unbound.begin(), c.unbound.end(), c.bound[i]) != c.unbound.end();
            EXPECT_EQ(hasFunction(handlers[i]), !wasUnbound) << "kind " << c.bound[i];
        }
        // The object stays alive in the autorelease pool after its case, so its list is dropped by
        // hand and its functions are released with it.
        mgr()->removeObjectAllHandlers(object);
    }
    // A null object still gets the first custom kind as its answer although nothing is bound, so
    // the returned kind alone does not prove a binding.
    EXPECT_EQ(mgr()->addCustomHandler(nullptr, refFunction("function() end")),
              static_cast<HandlerType>(kCustom));
    EXPECT_FALSE(hasList(nullptr));
}

TEST_F(ScriptHandlerMgrTest, RemovingAllHandlersReleasesEveryFunctionAndForgetsTheObject)
{
    Ref* obj = exposedObject("obj");
    run("mgr:registerScriptHandler(obj, function() end, 0)\n"
        "mgr:registerScriptHandler(obj, function() end, 37)\n"
        "mgr:registerScriptHandler(obj, function() end, 40)");
    // The ids have to be read before the removal, because afterwards the registry answers 0 for
    // each kind.
    const int handlers[] = {mgr()->getObjectHandler(obj, HandlerType::NODE),
                            mgr()->getObjectHandler(obj, HandlerType::EVENT_CUSTOM),
                            mgr()->getObjectHandler(obj, HandlerType::EVENT_TOUCH_BEGAN)};
    // The custom function is stored from C++ so that its id is known without asking the registry
    // for its kind.
    const int custom = refFunction("function() end");
    mgr()->addCustomHandler(obj, custom);

    run("result = mgr:removeObjectAllHandlers(obj)");
    EXPECT_FALSE(hasList(obj));
    for (int handler : handlers) {
        // If a kind number in the chunk did not match its enumerator, the id read would be 0 and
        // the check for a released function would prove nothing.
        EXPECT_GT(handler, 0);
        EXPECT_FALSE(hasFunction(handler));
    }
    EXPECT_FALSE(hasFunction(custom));
    EXPECT_EQ(eval("result == obj"), "true");
}

TEST_F(ScriptHandlerMgrTest, AnObjectThatDiesTakesItsBindingsAlong)
{
    // This object is not autoreleased: the test holds the reference itself, so that release()
    // below destroys the node at a known point.
    Node* node = new TestLayer();
    expose("node", node, "ly.Node");
    // A Lua id other than 0 marks the object as one that was handed to Lua, which is the path this
    // test is about; the next test takes the other one.
    ASSERT_NE(node->_luaID, 0);
    run("mgr:registerScriptHandler(node, function() end, 0)\n"
        "mgr:registerScriptHandler(node, function() end, 5)");
    const int nodeHandler = mgr()->getObjectHandler(node, HandlerType::NODE);
    const int keypadHandler = mgr()->getObjectHandler(node, HandlerType::KEYPAD);
    // After the release the address serves only as a key to look up in the registry and is never
    // followed.
    void* address = node;

    node->release();
    EXPECT_FALSE(hasList(address));
    EXPECT_FALSE(hasFunction(nodeHandler));
    EXPECT_FALSE(hasFunction(keypadHandler));
    // The node was exposed as "ly.Node", yet its type reads "ly.Layer", after the object's real
    // class, and it still does so once the object is gone.
    EXPECT_EQ(eval("tolua.type(node)"), "ly.Layer") << "the Lua value stays";
    EXPECT_EQ(eval("node:getTag()"), "-1") << "holding no object";
}

// Native objects bind handlers too without ever reaching Lua (Lua id 0): theirs go with them
// just the same, or the next object at the same address would be called with them.
TEST_F(ScriptHandlerMgrTest, AnObjectThatNeverReachedLuaTakesItsBindingsAlong)
{
    struct Case
    {
        const char* what;
        // A factory rather than a finished object, so that each object is made and destroyed
        // within its own case.
        std::function<Ref*()> make;
    };
    const Case cases[] = {
        {"plain object", [] { return static_cast<Ref*>(new UnregisteredRef()); }},
        {"node", [] { return static_cast<Ref*>(new TestLayer()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref* object = c.make();
        // The precondition of the test: nothing has pushed this object to Lua, so cleaning up
        // cannot depend on a Lua id.
        ASSERT_EQ(object->_luaID, 0);
        const int handler = refFunction("function() return 'old' end");
        const int custom = refFunction("function() end");
        // One fixed and one custom kind, so that both ways of binding are covered by the cleanup
        // at the object's death.
        mgr()->addObjectHandler(object, handler, HandlerType::CALLFUNC);
        mgr()->addCustomHandler(object, custom);
        void* address = object;

        object->release();
        EXPECT_FALSE(hasList(address));
        EXPECT_FALSE(hasFunction(handler));
        EXPECT_FALSE(hasFunction(custom));
    }
}

TEST_F(ScriptHandlerMgrTest, HandlerIdsOnlyGrow)
{
    Ref* obj = exposedObject("obj");
    std::vector<int> seen;
    // Each round takes two ids, one through the registry and one straight from the stack, and
    // releases both before the next round. Numbering that reused freed slots would repeat an id
    // here; the ten ids must rise strictly instead.
    for (int round = 0; round < 5; ++round) {
        run("mgr:registerScriptHandler(obj, function() end, 0)");
        seen.push_back(mgr()->getObjectHandler(obj, HandlerType::NODE));
        run("mgr:unregisterScriptHandler(obj, 0)");
        seen.push_back(refFunction("function() end"));
        stack->removeScriptHandler(seen.back());
    }
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i], seen[i - 1]) << "ids are never reused, even after release";
    }
}

TEST_F(ScriptHandlerMgrTest, LuaMethodsAnswerWithTheirLastArgument)
{
    Ref* obj = exposedObject("obj");
    // Kinds are plain numbers to the registry: 3 and even -2 are bound as given, without a check
    // against the enumerators.
    run("r1 = mgr:registerScriptHandler(obj, function() end, 3)\n"
        "r2 = mgr:registerScriptHandler(obj, function() end, -2)");
    EXPECT_EQ(global("r1"), "3");
    EXPECT_EQ(global("r2"), "-2");
    ASSERT_NE(mgr()->getObjectHandler(obj, static_cast<HandlerType>(3)), 0);
    ASSERT_NE(mgr()->getObjectHandler(obj, static_cast<HandlerType>(-2)), 0);
    // A kind that is no whole number is refused (with a line the Lua tests read): the call
    // answers nothing and binds nothing, where 7.9 was taken as 7.
    run("r5 = mgr:registerScriptHandler(obj, function() end, 7.9)\n"
        "r6 = mgr:unregisterScriptHandler(obj, -2.7)");
    EXPECT_EQ(global("r5"), "<nil>");
    EXPECT_EQ(global("r6"), "<nil>");
    // Cutting off the fraction would have turned 7.9 into 7 and -2.7 into -2, so these two kinds
    // are the ones to look at: 7 must stay unbound and -2 must stay bound.
    EXPECT_EQ(mgr()->getObjectHandler(obj, static_cast<HandlerType>(7)), 0);
    EXPECT_NE(mgr()->getObjectHandler(obj, static_cast<HandlerType>(-2)), 0) << "-2.7 removes nothing";

    run("r3 = mgr:unregisterScriptHandler(obj, 3)");
    EXPECT_EQ(global("r3"), "3");
    EXPECT_EQ(mgr()->getObjectHandler(obj, static_cast<HandlerType>(3)), 0);
    run("r4 = mgr:removeObjectAllHandlers(obj)");
    EXPECT_EQ(eval("r4 == obj"), "true");

    EXPECT_EQ(eval("tolua.type(mgr)"), "ScriptHandlerMgr");
    EXPECT_EQ(eval("ScriptHandlerMgr:getInstance() == mgr"), "true");
    // Looks the type up by its metatable's name, which needs no object of that type. The value is
    // popped again to leave the stack level.
    luaL_getmetatable(L, "ScheduleHandlerDelegate");
    EXPECT_TRUE(lua_istable(L, -1)) << "the user type is declared";
    lua_pop(L, 1);
}

TEST_F(ScriptHandlerMgrTest, NilObjectBindsNothing)
{
    // Ids go up by one for each stored function, which makes them a counter: if the chunk below
    // stored none, the next id is before + 1.
    const int before = refFunction("function() end");
    run("r = mgr:registerScriptHandler(nil, function() end, 0)\n"
        "mgr:unregisterScriptHandler(nil, 0)\n"
        "mgr:removeObjectAllHandlers(nil)");
    // The call still answers with its last argument, the kind 0, so a script cannot tell from the
    // result that nothing was bound.
    EXPECT_EQ(global("r"), "0");
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(hasList(nullptr));
    EXPECT_EQ(refFunction("function() end"), before + 1) << "no function was stored for the nil object";
}

TEST_F(ScriptHandlerMgrTest, BadArgumentsRaiseTheBindingErrors)
{
    // Argument numbers count the object before the colon as #1. In mgr:registerScriptHandler(obj,
    // f, 0) obj is therefore #2, the function #3 and the kind #4, and one argument too many is
    // reported as #5.
    Ref* obj = exposedObject("obj");
    struct Case
    {
        const char* call;
        const char* message; // expected after the error position
        const char* detail;  // expected within it
    };
    // (A value that is no function, in the function's place, is refused as every binding refuses
    // one: call_refusals.lua.)
    const Case cases[] = {
        {"mgr:registerScriptHandler(obj, function() end)", "error in function 'registerScriptHandler'.",
         "argument #4"},
        {"mgr:registerScriptHandler(obj, function() end, 0, 1)", "error in function 'registerScriptHandler'.",
         "argument #5"},
        {"mgr:registerScriptHandler({}, function() end, 0)", "error in function 'registerScriptHandler'.",
         "argument #2"},
        {"mgr:unregisterScriptHandler(obj, 'x')", "error in function 'unregisterScriptHandler'.",
         "argument #3"},
        {"mgr:unregisterScriptHandler(obj)", "error in function 'unregisterScriptHandler'.", "argument #3"},
        {"mgr:removeObjectAllHandlers(obj, 1)", "error in function 'removeObjectAllHandlers'.",
         "argument #3"},
        {"mgr.removeObjectAllHandlers(1, obj)", "error in function 'removeObjectAllHandlers'.",
         "argument #1"},
        {"ScriptHandlerMgr.getInstance(1)", "error in function 'getInstance'.", "argument #1"},
        {"ScriptHandlerMgr:getInstance(1)", "error in function 'getInstance'.", "argument #2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // pcall turns the raised error into the globals ok and message, so the chunk itself
        // succeeds and the text can be examined.
        run(std::string("ok, message = pcall(function() ") + c.call + " end)");
        EXPECT_EQ(global("ok"), "false");
        const std::string message = global("message");
        // The chunk's name stands before ":1: ", the position on the chunk's first line, so the
        // message is searched for and not compared whole.
        EXPECT_NE(message.find(std::string(":1: ") + c.message), std::string::npos) << message;
        EXPECT_NE(message.find(c.detail), std::string::npos) << message;
    }

    // Calling with a dot and nil as self gets past the type check but leaves no registry to call,
    // which raises a different message from the cases above.
    const std::pair<const char*, const char*> nullSelf[] = {
        {"ScriptHandlerMgr.registerScriptHandler(nil, obj, function() end, 0)",
         "invalid 'scriptHanlderMgr' in function 'tolua_Lyra_ScriptHandlerMgr_registerScriptHandler00'\n"},
        {"ScriptHandlerMgr.unregisterScriptHandler(nil, obj, 0)",
         "invalid 'scriptHanlderMgr' in function 'tolua_Lyra_ScriptHandlerMgr_unregisterScriptHandler00'\n"},
        {"ScriptHandlerMgr.removeObjectAllHandlers(nil, obj)",
         "invalid 'scriptHanlderMgr' in function 'tolua_Lyra_ScriptHandlerMgr_removeObjectAllHandlers00'\n"},
    };
    for (const auto& c : nullSelf) {
        SCOPED_TRACE(c.first);
        run(std::string("ok, message = pcall(function() ") + c.first + " end)");
        EXPECT_EQ(global("ok"), "false");
        const std::string message = global("message");
        const std::string expected = std::string(":1: ") + c.second;
        // Without this the subtraction below would wrap round for a short message and substr would
        // throw. Only the end is compared, since the chunk's name comes first.
        ASSERT_GE(message.size(), expected.size());
        EXPECT_EQ(message.substr(message.size() - expected.size()), expected);
    }
    EXPECT_FALSE(hasList(obj)) << "no failed call bound anything";
}

// A list as (kind, id) numbers, for readable failures.
std::vector<std::pair<int, int>> numbers(const ScriptHandlerMgr::VecHandlerPairs& pairs)
{
    std::vector<std::pair<int, int>> all;
    for (const auto& pair : pairs) {
        all.emplace_back(static_cast<int>(pair.first), pair.second);
    }
    return all;
}

// What the registry does to one object's list, done the plainest way: a vector searched from
// the front and erased from.
struct PlainList
{
    ScriptHandlerMgr::VecHandlerPairs pairs;

    // Searching from the front makes the oldest pair answer when a kind occurs twice.
    int get(HandlerType kind) const
    {
        for (const auto& pair : pairs) {
            if (pair.first == kind) {
                return pair.second;
            }
        }
        return 0;
    }
    // Removes only the first pair of the kind and returns its id, or 0 if there is none. A second
    // pair of the same kind stays and answers from then on.
    int unbind(HandlerType kind)
    {
        for (auto pair = pairs.begin(); pair != pairs.end(); ++pair) {
            if (pair->first == kind) {
                const int handler = pair->second;
                pairs.erase(pair);
                return handler;
            }
        }
        return 0;
    }
    // Binding a kind again moves it to the end: kinds 0, 1, 2 become 0, 2, 1 after binding 1. That
    // matters because the last pair decides the next custom kind.
    void bind(HandlerType kind, int handler)
    {
        unbind(kind);
        pairs.emplace_back(kind, handler);
    }
    HandlerType custom(int handler)
    {
        auto kind = static_cast<HandlerType>(ScriptHandlerMgr::kFirstCustomHandler);
        if (!pairs.empty()) {
            // Adding in unsigned arithmetic avoids signed overflow, which is undefined: after
            // INT32_MAX the next kind is INT32_MIN.
            kind = static_cast<HandlerType>(static_cast<int32_t>(static_cast<uint32_t>(pairs.back().first) + 1u));
        }
        // Nothing is unbound first, unlike in bind, so a custom kind can repeat one already in the
        // list.
        pairs.emplace_back(kind, handler);
        return kind;
    }
    bool holds(int handler) const
    {
        return std::any_of(pairs.begin(), pairs.end(), [handler](const auto& pair) { return pair.second == handler; });
    }
};

// Many pairs on one object, well past the few an object keeps in a plain list, bound and
// unbound in several orders: every answer is the plain list's, whether the whole list is
// looked at after every step (which tidies it each time) or only at the end of the case.
TEST_F(ScriptHandlerMgrTest, ManyHandlersOnOneObjectAnswerAsAPlainList)
{
    constexpr int kCustom = ScriptHandlerMgr::kFirstCustomHandler;
    constexpr int kMany = 40;
    // Keeps the cases far beyond the size at which the registry starts to index a list, should
    // that limit ever be raised.
    static_assert(kMany > 4 * static_cast<int>(ScriptHandlerMgr::kIndexedFrom));
    enum class Op
    {
        Bind,        // addObjectHandler of the kind
        Custom,      // addCustomHandler
        Unbind,      // removeObjectHandler of the kind
        UnbindFirst, // of the kind of the list's first pair
        UnbindLast,  // of the kind of the list's last pair
        UnbindMiddle,
    };
    struct Step
    {
        // Only Bind and Unbind read the kind; the other operations work theirs out from the list
        // as it stands.
        Op op;
        int kind = 0;
    };
    using Steps = std::vector<Step>;
    auto times = [](int n, const Steps& steps) {
        Steps all;
        for (int i = 0; i < n; ++i) {
            all.insert(all.end(), steps.begin(), steps.end());
        }
        return all;
    };
    auto join = [](std::initializer_list<Steps> parts) {
        Steps all;
        for (const Steps& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // Gives count steps on evenly spaced kinds: (Unbind, kCustom + 1, 20, 2) unbinds kCustom + 1,
    // + 3 and so on up to + 39, and a stride of -1 counts down.
    auto kinds = [](Op op, int first, int count, int stride = 1) {
        Steps all;
        for (int i = 0; i < count; ++i) {
            all.push_back({op, first + i * stride});
        }
        return all;
    };
    const Steps many = times(kMany, {{Op::Custom}});
    struct Case
    {
        const char* what;
        Steps steps;
    };
    // Some cases run a list dry on purpose: in "back first, a custom kind after every third" 40
    // pairs shrink by two a round, so in round 20 the third unbinding meets an empty list. In
    // "duplicate kinds" the list ends at kCustom + 15 after the first ten unbindings, so the next
    // custom kind is + 16, also held before. In "the largest kind" the two custom kinds wrap to
    // INT32_MIN and INT32_MIN + 1; once both are unbound, INT32_MAX is last again and the next one
    // is INT32_MIN.
    const Case cases[] = {
        {"front first", join({many, times(kMany, {{Op::UnbindFirst}}), times(3, {{Op::Custom}})})},
        {"back first", join({many, times(kMany, {{Op::UnbindLast}}), times(3, {{Op::Custom}})})},
        {"back first, a custom kind after every third",
         join({many, times(kMany / 2, {{Op::UnbindLast}, {Op::UnbindLast}, {Op::UnbindLast}, {Op::Custom}})})},
        {"interleaved", join({many, times(kMany / 3, {{Op::UnbindFirst}, {Op::UnbindLast}, {Op::UnbindMiddle}}),
                              {{Op::Custom}}, times(kMany, {{Op::UnbindMiddle}, {Op::Custom}, {Op::UnbindFirst}})})},
        {"every other, then the rest from the back",
         join({many, kinds(Op::Unbind, kCustom + 1, kMany / 2, 2), {{Op::Custom}},
               times(kMany / 2 + 1, {{Op::UnbindLast}}), {{Op::Custom}}})},
        // A bound kind in the middle makes the custom kinds after it repeat kinds held before:
        // unbinding finds the older pair first, then the newer one.
        {"duplicate kinds", join({times(20, {{Op::Custom}}), {{Op::Bind, kCustom + 5}}, times(10, {{Op::Custom}}),
                                  kinds(Op::Unbind, kCustom + 6, 10), {{Op::Custom}},
                                  kinds(Op::Unbind, kCustom + 6, 10),
                                  kinds(Op::Unbind, kCustom + 6, 10), {{Op::Custom}}, times(3, {{Op::UnbindLast}}),
                                  {{Op::Custom}}})},
        {"fixed kinds bound again in reverse",
         join({kinds(Op::Bind, 0, 30), kinds(Op::Bind, 29, 30, -1), kinds(Op::Unbind, 0, 15, 2), {{Op::Custom}},
               {{Op::Unbind, 999}}, kinds(Op::Unbind, 1, 15, 2), {{Op::Custom}}})},
        {"the largest kind", join({times(10, {{Op::Custom}}), {{Op::Bind, INT32_MAX}}, times(2, {{Op::Custom}}),
                                   {{Op::UnbindLast}}, {{Op::UnbindLast}}, {{Op::Custom}}})},
    };
    for (const bool lookEveryStep : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (lookEveryStep ? ", list looked at every step" : ""));
            Ref* object = exposedObject("object");
            PlainList plain;
            std::vector<int> handlers;
            for (size_t s = 0; s < c.steps.size(); ++s) {
                const Step& step = c.steps[s];
                SCOPED_TRACE("step " + std::to_string(s));
                // On an empty list the index is not used, which matters because size() - 1 has
                // wrapped round by then. NODE then serves as a kind the list does not hold.
                auto kindAt = [&plain](size_t i) {
                    return plain.pairs.empty() ? HandlerType::NODE : plain.pairs[i].first;
                };
                HandlerType kind = static_cast<HandlerType>(step.kind);
                switch (step.op) {
                case Op::Bind:
                case Op::Custom: {
                    const int handler = refFunction("function() end");
                    handlers.push_back(handler);
                    if (step.op == Op::Bind) {
                        mgr()->addObjectHandler(object, handler, kind);
                        plain.bind(kind, handler);
                    } else {
                        // The plain list works out the expected kind before the registry is asked,
                        // so both start from the same last pair.
                        const HandlerType expected = plain.custom(handler);
                        ASSERT_EQ(static_cast<int>(mgr()->addCustomHandler(object, handler)),
                                  static_cast<int>(expected));
                    }
                    break;
                }
                case Op::UnbindFirst:
                case Op::UnbindLast:
                case Op::UnbindMiddle:
                    // The kind is taken from the plain list and not from the registry, because
                    // reading the registry's list would tidy it and spoil the pass that looks only
                    // at the end.
                    kind = kindAt(step.op == Op::UnbindFirst ? 0
                                  : step.op == Op::UnbindLast ? plain.pairs.size() - 1
                                                              : plain.pairs.size() / 2);
                    [[fallthrough]];
                case Op::Unbind:
                    mgr()->removeObjectHandler(object, kind);
                    plain.unbind(kind);
                    break;
                }
                for (const auto& pair : plain.pairs) {
                    // With a repeated kind both pairs ask the same question, and the answer must
                    // be the id of the older one.
                    ASSERT_EQ(mgr()->getObjectHandler(object, pair.first), plain.get(pair.first))
                        << "kind " << static_cast<int>(pair.first);
                }
                ASSERT_EQ(mgr()->getObjectHandler(object, static_cast<HandlerType>(999)), 0);
                if (lookEveryStep || s + 1 == c.steps.size()) {
                    ASSERT_EQ(numbers(pairsOf(object)), numbers(plain.pairs));
                }
            }
            // Goes over every id the case made, so both a function released too early and one left
            // behind after its unbinding are noticed.
            for (int handler : handlers) {
                EXPECT_EQ(hasFunction(handler), plain.holds(handler)) << "released exactly when unbound: " << handler;
            }
            mgr()->removeObjectAllHandlers(object);
            EXPECT_FALSE(hasList(object));
            for (int handler : handlers) {
                EXPECT_FALSE(hasFunction(handler));
            }
        }
    }
}

// Released functions whose collection binds and unbinds on the same object, an object with
// enough pairs to be indexed, while unbound pairs still wait in its list to be swept: the
// list stays what a plain list shows.
TEST_F(ScriptHandlerMgrTest, FunctionsCollectedAfterTheirReleaseMayBindOnTheSameObject)
{
    Ref* obj = exposedObject("obj");
    constexpr int kMany = 20;
    // Kind 100 + i calls back, when collected, to bind kind 300 + i and unbind kind 200 + i.
    run("collectgarbage('stop')\n"
        "finalized = 0\n"
        "for i = 0, " + std::to_string(kMany - 1) + " do\n"
        "  local proxy = newproxy(true)\n"
        "  getmetatable(proxy).__gc = function()\n"
        "    mgr:registerScriptHandler(obj, function() end, 300 + i)\n"
        "    mgr:unregisterScriptHandler(obj, 200 + i)\n"
        "    finalized = finalized + 1\n"
        "  end\n"
        "  mgr:registerScriptHandler(obj, function() return proxy end, 100 + i)\n"
        "  mgr:registerScriptHandler(obj, function() end, 200 + i)\n"
        "end");
    PlainList plain;
    for (int i = 0; i < kMany; ++i) {
        // Ids are left at 0 because those of functions bound inside finalizers are not known here;
        // only the order of the kinds is compared.
        plain.pairs.emplace_back(static_cast<HandlerType>(100 + i), 0);
        plain.pairs.emplace_back(static_cast<HandlerType>(200 + i), 0);
    }
    auto kindsOf = [](const ScriptHandlerMgr::VecHandlerPairs& pairs) {
        std::vector<int> all;
        for (const auto& pair : numbers(pairs)) {
            all.push_back(pair.first);
        }
        return all;
    };
    // From the middle outwards, so the lists keep pairs on both sides of each change.
    std::vector<int> order;
    // For 20 kinds this gives 10, 9, 11, 8 and so on, ending with 19, 0.
    for (int i = 0; i < kMany / 2; ++i) {
        order.push_back(kMany / 2 + i);
        order.push_back(kMany / 2 - 1 - i);
    }
    for (size_t step = 0; step < order.size(); ++step) {
        const int i = order[step];
        SCOPED_TRACE("kind " + std::to_string(100 + i));
        const int handler = mgr()->getObjectHandler(obj, static_cast<HandlerType>(100 + i));
        ASSERT_NE(handler, 0);
        mgr()->removeObjectHandler(obj, static_cast<HandlerType>(100 + i));
        plain.unbind(static_cast<HandlerType>(100 + i));
        EXPECT_FALSE(hasFunction(handler));
        // One collection need not be enough to reach the finalizer, so up to four are tried,
        // stopping as soon as this step's has run.
        for (int round = 0; round < 4 && global("finalized") != std::to_string(step + 1); ++round) {
            run("collectgarbage()");
        }
        // The exact count also shows that no other proxy was collected early, which would have
        // changed the list out of turn.
        ASSERT_EQ(global("finalized"), std::to_string(step + 1));
        // Repeats on the plain list what the finalizer did, in the same order: bind 300 + i, then
        // unbind 200 + i.
        plain.bind(static_cast<HandlerType>(300 + i), 0);
        plain.unbind(static_cast<HandlerType>(200 + i));
        EXPECT_EQ(mgr()->getObjectHandler(obj, static_cast<HandlerType>(200 + i)), 0);
        EXPECT_NE(mgr()->getObjectHandler(obj, static_cast<HandlerType>(300 + i)), 0);
        // Looking tidies the list, so it is done only at steps 2, 5, 8 and so on; in between,
        // unbound pairs pile up while finalizers change the list.
        if (step % 3 == 2) {
            ASSERT_EQ(kindsOf(pairsOf(obj)), kindsOf(plain.pairs));
        }
    }
    EXPECT_EQ(kindsOf(pairsOf(obj)), kindsOf(plain.pairs));
    // The last finalizer ran for kind 0 of the order and bound 300, so the custom kind that
    // follows is 301, although an earlier step already bound that number.
    EXPECT_EQ(mgr()->addCustomHandler(obj, refFunction("function() end")),
              static_cast<HandlerType>(300 + order.back() + 1));
    run("collectgarbage('restart')");
    EXPECT_TRUE(errors().empty());
    mgr()->removeObjectAllHandlers(obj);
}

} // namespace
} // namespace lyra::test
