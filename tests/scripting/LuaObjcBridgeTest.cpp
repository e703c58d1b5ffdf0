// The class bridge as the scripts see it: test classes registered in the bridge's registry,
// called from real Lua chunks through LuaObjcBridge.callStaticMethod.
#include "ScriptingTestSupport.h"

#include "scripting/lua-bindings/manual/LuaBridge.h"
#include "scripting/lua-bindings/manual/LuaObjcBridge.h"

#include <stdexcept>

namespace lyra::test {
namespace {

using Bridge = LuaObjcBridge;

// Registers small C++ methods under class names, calls them from Lua chunks and checks the answer,
// the failure code and the Lua stack afterwards. Set-up fills the registry before each test, and a
// call made by a script runs a registered lambda whose Result comes back to Lua as a success flag
// and a value. Lambdas that capture the fixture leave what they saw in its fields for the test to
// inspect. The registry is reached through static calls and is not owned by the fixture, so
// whatever a test registers has to be unregistered again.
class LuaObjcBridgeTest : public ScriptHostTest
{
protected:
    void SetUp() override
    {
        ScriptHostTest::SetUp();
        // The registrar of a fresh stack: the start-up slot is filled by the host's table,
        // which this fixture emptied.
        Bridge::luaopen_luaoc(L);
        Bridge::registerClassMethod("Probe", "five", Bridge::ArgumentKind::None, [](const Bridge::Arguments&) {
            return Bridge::Result{'i', Value(5)};
        });
        // A default Result stands for a method without a return value; scripts see it as true and
        // nil.
        Bridge::registerClassMethod("Probe", "nothing", Bridge::ArgumentKind::None, [this](const Bridge::Arguments&) {
            ++calls;
            return Bridge::Result{};
        });
        // The colon is part of the registered name, but scripts leave it out: a call to 'take'
        // with a table finds "take:", while the same call with nil looks for plain "take" and
        // fails with -3.
        Bridge::registerClassMethod("Probe", "take:", Bridge::ArgumentKind::Dictionary,
                                    [this](const Bridge::Arguments& arguments) {
                                        received = arguments.dictionary;
                                        ++calls;
                                        return Bridge::Result{'c', Value(true)};
                                    });
        Bridge::registerClassMethod("Probe", "dictionary", Bridge::ArgumentKind::None, [](const Bridge::Arguments&) {
            ValueMap inner{{"k", Value("v")}};
            ValueMap map{{"name", Value("甲")}, {"level", Value(3)}, {"ok", Value(false)}, {"inner", Value(inner)}};
            return Bridge::Result{'@', Value(map)};
        });
        Bridge::registerClassMethod("Probe", "half", Bridge::ArgumentKind::None, [](const Bridge::Arguments&) {
            return Bridge::Result{'f', Value(0.5f)};
        });
        // The table of cases expects nil for this one: the call succeeds, but a 'd' result does
        // not reach Lua as a number, unlike the 'f' above.
        Bridge::registerClassMethod("Probe", "odd", Bridge::ArgumentKind::None, [](const Bridge::Arguments&) {
            return Bridge::Result{'d', Value(1.0)};
        });
        // The return type is spelled out because a body that only throws would otherwise be
        // deduced as void, which does not fit a method that answers a Result.
        Bridge::registerClassMethod("Probe", "fails", Bridge::ArgumentKind::None,
                                    [](const Bridge::Arguments&) -> Bridge::Result {
                                        throw std::runtime_error("probe failed");
                                    });
        Bridge::registerClassMethod("Probe", "texts::", Bridge::ArgumentKind::TwoTexts,
                                    [this](const Bridge::Arguments& arguments) {
                                        received = ValueMap{{"1", Value(arguments.first)}, {"2", Value(arguments.second)}};
                                        return Bridge::Result{};
                                    });
        // Gives the name "only" to a class other than Probe, so that asking Probe for it yields
        // -5, whereas a name no class has yields -3.
        Bridge::registerClassMethod("Other", "only", Bridge::ArgumentKind::None,
                                    [](const Bridge::Arguments&) { return Bridge::Result{}; });
    }
    void TearDown() override
    {
        // Some lambdas hold a pointer to this fixture, so they must leave the registry before it
        // is destroyed. A test may have removed these classes already, so unregistering an absent
        // class has to be harmless.
        Bridge::unregisterClass("Probe");
        Bridge::unregisterClass("Other");
        ScriptHostTest::TearDown();
    }

    // Runs `ok, r = <call>` and answers "ok|r" as text.
    std::string call(const std::string& expression)
    {
        // Both values go through tostring because Lua cannot concatenate nil or booleans. EXPECT
        // is used since ASSERT needs a function returning void.
        EXPECT_EQ(run("local ok, r = " + expression + "; result = tostring(ok) .. '|' .. tostring(r)"), 0);
        return global("result");
    }

    ValueMap received;
    int calls = 0;
};

TEST_F(LuaObjcBridgeTest, CallsAnswerTheValueOrTheFailureCode)
{
    // Exactly three arguments are required, so two or four give -1. The class name 12 gives -2
    // rather than -1, because Lua numbers pass as strings. A third argument that is no table, such
    // as 7, counts as none. 'texts:' with a table gains a colon and finds "texts::", whose
    // argument kind does not fit, hence -5.
    struct Case
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"LuaObjcBridge.callStaticMethod('Probe', 'five')", "false|-1"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'five', nil, nil)", "false|-1"},
        {"LuaObjcBridge.callStaticMethod({}, 'five', nil)", "false|-1"},
        {"LuaObjcBridge.callStaticMethod('Probe', true, nil)", "false|-1"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'five', nil)", "true|5"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'five', 7)", "true|5"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'nothing', nil)", "true|nil"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'half', nil)", "true|0.5"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'odd', nil)", "true|nil"},
        {"LuaObjcBridge.callStaticMethod('Nobody', 'five', nil)", "false|-2"},
        {"LuaObjcBridge.callStaticMethod(12, 'five', nil)", "false|-2"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'unheard', nil)", "false|-3"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'only', nil)", "false|-5"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'five', {})", "false|-3"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'texts:', {})", "false|-5"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'take', nil)", "false|-3"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'fails', nil)", "false|-4"},
        {"LuaObjcBridge.callStaticMethod('Probe', 'take', {})", "true|true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.expression), c.expected) << c.expression;
        // Failed calls must leave the stack as balanced as successful ones.
        EXPECT_EQ(lua_gettop(L), 0) << c.expression;
    }
}

TEST_F(LuaObjcBridgeTest, ArgumentTableBecomesADictionary)
{
    ASSERT_EQ(run("function f() end\n"
                  "ok = LuaObjcBridge.callStaticMethod('Probe', 'take', {n = 0.1, yes = true, s = '乙', "
                  "f = f, g = f, t = {}, [3] = 'three', [true] = 'skipped', [2.5] = 1})"),
              0);
    EXPECT_EQ(calls, 1);
    // Looked up with count, since operator[] would insert a missing key and distort the size
    // checked below.
    ASSERT_EQ(received.count("n"), 1u);
    EXPECT_EQ(received["n"].getType(), Value::Type::FLOAT);
    EXPECT_EQ(received["n"].asFloat(), 0.1f);
    EXPECT_EQ(received["yes"].getType(), Value::Type::BOOLEAN);
    EXPECT_EQ(received["s"].asString(), "乙");
    EXPECT_EQ(received.count("t"), 0u);
    // Number keys arrive as their text; the traversal survived them.
    EXPECT_EQ(received["3"].asString(), "three");
    EXPECT_EQ(received["2.5"].asFloat(), 1.0f);
    // Nine entries were passed; the one with a table value and the one with a boolean key are
    // dropped, leaving n, yes, s, f, g, "3" and "2.5".
    EXPECT_EQ(received.size(), 7u);
    // The one function passed twice has one bridge id, retained twice.
    ASSERT_EQ(received["f"].getType(), Value::Type::INTEGER);
    EXPECT_EQ(received["f"].asInt(), received["g"].asInt());
    lua_getglobal(L, "f");
    int count = 0;
    EXPECT_EQ(LuaBridge::retainLuaFunction(L, -1, &count), received["f"].asInt());
    // Two retains came from the keys f and g, and the call just above added the third.
    EXPECT_EQ(count, 3);
    lua_settop(L, 0);
}

TEST_F(LuaObjcBridgeTest, DictionaryResultsArriveAsTables)
{
    ASSERT_EQ(run("local ok, t = LuaObjcBridge.callStaticMethod('Probe', 'dictionary', nil)\n"
                  "result = tostring(ok) .. t.name .. t.level .. tostring(t.ok) .. t.inner.k"),
              0);
    EXPECT_EQ(global("result"), "true甲3falsev");
}

TEST_F(LuaObjcBridgeTest, NativeCallersReachTwoTextMethods)
{
    EXPECT_EQ(Bridge::callTwoTextMethod("Probe", "texts::", "a", ""), 0);
    EXPECT_EQ(received["1"].asString(), "a");
    EXPECT_EQ(Bridge::callTwoTextMethod("Nobody", "texts::", "", ""), Bridge::kClassNotFound);
    EXPECT_EQ(Bridge::callTwoTextMethod("Probe", "none::", "", ""), Bridge::kMethodNotFound);
    // The method exists but takes no arguments, so it is told apart from a missing one.
    EXPECT_EQ(Bridge::callTwoTextMethod("Probe", "five", "", ""), Bridge::kNoSignature);
}

TEST_F(LuaObjcBridgeTest, AMethodMayReplaceItselfAndReenterTheScripts)
{
    // The closure still uses its captured pointer after its entry is replaced, so the bridge must
    // keep the running method alive until it returns.
    Bridge::registerClassMethod("Probe", "again", Bridge::ArgumentKind::None, [this](const Bridge::Arguments&) {
        // The entry that runs is replaced under it, and the scripts run (emptying this call's stack).
        Bridge::registerClassMethod("Probe", "again", Bridge::ArgumentKind::None,
                                    [](const Bridge::Arguments&) { return Bridge::Result{'i', Value(2)}; });
        lua_settop(L, 0);
        run("inner = LuaObjcBridge.callStaticMethod('Probe', 'five', nil)");
        // The running call still answers 1; only the next lookup finds the replacement, which
        // answers 2.
        return Bridge::Result{'i', Value(1)};
    });
    EXPECT_EQ(call("LuaObjcBridge.callStaticMethod('Probe', 'again', nil)"), "true|1");
    EXPECT_EQ(call("LuaObjcBridge.callStaticMethod('Probe', 'again', nil)"), "true|2");
}

// What a method holds may re-enter the registry when it dies: a replaced or unregistered
// method is released only after the registry let go of it.
TEST_F(LuaObjcBridgeTest, ReleasedMethodsMayReenterTheRegistry)
{
    struct Reenters
    {
        std::string onDeath;
        // Adds to one class and removes another, so it changes the registry in the midst of the
        // operation that released the method.
        ~Reenters()
        {
            Bridge::registerClassMethod("Late", onDeath, Bridge::ArgumentKind::None,
                                        [](const Bridge::Arguments&) { return Bridge::Result{'i', Value(9)}; });
            Bridge::unregisterClass("Probe");
        }
    };
    auto holder = std::make_shared<Reenters>();
    holder->onDeath = "replaced";
    Bridge::registerClassMethod("Probe", "held", Bridge::ArgumentKind::None,
                                [holder](const Bridge::Arguments&) { return Bridge::Result{}; });
    // Leaves the registered lambda as the last owner, so the destructor runs during the
    // replacement below and not here.
    holder.reset();
    Bridge::registerClassMethod("Probe", "held", Bridge::ArgumentKind::None,
                                [](const Bridge::Arguments&) { return Bridge::Result{}; });
    EXPECT_EQ(call("LuaObjcBridge.callStaticMethod('Late', 'replaced', nil)"), "true|9");
    // The destructor removed Probe, including the replacement just stored in it.
    EXPECT_FALSE(Bridge::hasClass("Probe"));

    auto second = std::make_shared<Reenters>();
    second->onDeath = "unregistered";
    Bridge::registerClassMethod("Other", "held", Bridge::ArgumentKind::None,
                                [second](const Bridge::Arguments&) { return Bridge::Result{}; });
    second.reset();
    // The same check by the other route: here removing the whole class releases the last owner.
    Bridge::unregisterClass("Other");
    EXPECT_EQ(call("LuaObjcBridge.callStaticMethod('Late', 'unregistered', nil)"), "true|9");
    // TearDown does not know this class, so it is removed here to keep it from later tests.
    Bridge::unregisterClass("Late");
}

} // namespace
} // namespace lyra::test
