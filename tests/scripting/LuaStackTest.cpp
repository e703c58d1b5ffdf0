// The Lua stack: start-up order, protected calls and their results, handler calls, and
// engine assertions during script calls.
#include "ScriptingTestSupport.h"

#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/LyArray.h"
#include "base/LyBool.h"
#include "base/LyDouble.h"
#include "base/LyString.h"
#include "platform/FileFixtures.h"
#include "scripting/lua-bindings/manual/Lua_loader.h"

#include <utility>
#include <vector>

namespace lyra::test {
namespace {

// What each recording registrar saw when it ran.
struct RegistrarCall
{
    // The template index of the recorder that ran. The test compares it with the call's position
    // in g_calls, so a wrong order shows up as a mismatch.
    int slot;
    bool globalsOnTop;
    bool luaTypeEmptyOrOwn;
    bool socketPreloaded;
};
// Filled in the order the registrars run. It outlives a single test, so a test clears it before it
// builds a stack.
std::vector<RegistrarCall> g_calls;

// A lua_CFunction carries no state of its own, so the slot number has to be a template argument:
// each N gives a separate function that knows which slot it stands for.
template <int N> int recordingRegistrar(lua_State* L)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_getfield(L, -1, "socket.core");
    bool preloaded = lua_isfunction(L, -1);
    // Takes off package, preload and the entry, so that -1 is again the value that was on top when
    // the registrar was entered.
    lua_pop(L, 3);
    // The raw comparison tests identity, so some other table on top would not pass for the
    // globals.
    bool globalsOnTop = lua_istable(L, -1) && lua_rawequal(L, -1, LUA_GLOBALSINDEX);
    // Each registrar adds one entry: the map was emptied before the first one ran.
    bool ownEntries = g_luaType.size() == static_cast<size_t>(N);
    // Adds the entry that the next recorder counts on: slot 0 must find 0 entries, slot 1 must
    // find 1, slot 2 must find 2. An emptying of the map between two registrars would break the
    // count.
    g_luaType["registrar" + std::to_string(N)] = "ly.R" + std::to_string(N);
    g_calls.push_back({N, globalsOnTop, ownEntries, preloaded});
    // Slot 0 claims one result and the others none, so both kinds of return value occur.
    // EmptySlotsAreSkipped installs slot 0 and still expects an empty Lua stack afterwards.
    return N == 0 ? 1 : 0;
}

// The index must be known at compile time to pick recordingRegistrar<I>, so a pack expansion takes
// the place of a loop. Entry names are left as they are.
template <size_t... I> void installRecorders(std::index_sequence<I...>)
{
    // A reference to the shared table, not a copy: the recorders stay in place until the fixture's
    // TearDown puts the saved table back.
    LuaRegistrarTable& table = luaRegistrars();
    ((table[I].registrar = recordingRegistrar<static_cast<int>(I)>), ...);
}

// Exposes what the stack keeps and records the loaders it is asked to install.
class InspectableStack : public LuaStack
{
public:
    // Start-up reaches this override through the virtual call. It has to pass the loader on, or
    // package.loaders would lack it and the checks on the Lua side would fail.
    void addLuaLoader(lua_CFunction func) override
    {
        loadersAdded.push_back(func);
        LuaStack::addLuaLoader(func);
    }
    bool keyHolder() const { return _xxteaEnabled; }
    // True when both copies are held, so a single surviving pointer also reads as false. After a
    // cleanup, the lengths and the flag have to be looked at separately.
    bool holdsCopies() const { return _xxteaKey != nullptr && _xxteaSign != nullptr; }
    std::pair<int, int> lengths() const { return {_xxteaKeyLen, _xxteaSignLen}; }
    int depth() const { return _callFromLua; }

    std::vector<lua_CFunction> loadersAdded;
};

// The registrar table and the type map are shared by the whole process. Saving the table by value
// and restoring it keeps recorders and null slots from leaking into tests that need the real
// bindings.
class LuaStackStartUpTest : public ::testing::Test
{
protected:
    void SetUp() override { saved = luaRegistrars(); }
    void TearDown() override
    {
        luaRegistrars() = saved;
        // The recorders leave "registrarN" names behind, which must not be taken for real type
        // names later.
        g_luaType.clear();
    }
    LuaRegistrarTable saved{};
};

TEST_F(LuaStackStartUpTest, RegistrarsRunInTheirFixedOrderOnTheGlobalTable)
{
    // Written out by hand instead of being read from the table, so that moving, adding or renaming
    // a slot fails here until the list is changed on purpose.
    const std::vector<std::string> expectedOrder = {
        "register_all_lyra",
        "register_all_lyra_extension",
        "register_lyra_extension_LYBProxy",
        "tolua_opengl_open",
        "register_all_lyra_ui",
        "register_all_lyra_studio",
        "register_all_lyra_manual",
        "register_all_lyra_module_manual",
        "register_all_lyra_extension_manual",
        "register_all_lyra_ly_studio_manual",
        "register_all_lyra_ui_manual",
        "register_all_lyra_skeleton",
        "register_all_lyra_skeleton_manual",
        "register_glnode_manual",
        "register_all_lyra_physics",
        "register_all_lyra_physics_manual",
        "LuaObjcBridge::luaopen_luaoc",
        "register_all_lyra_experimental",
        "register_all_lyra_experimental_manual",
        "register_all_lyra_experimental_video",
        "register_all_lyra_experimental_video_manual",
        "tolua_web_socket_open",
        "register_web_socket_manual",
        "register_xml_http_request",
        "register_all_lyra_deprecated",
        "register_all_lyra_manual_deprecated",
        "tolua_script_handler_mgr_open",
    };
    // Must stop the test on a mismatch, because the loops below index expectedOrder by positions
    // of the table and of the recorded calls.
    ASSERT_EQ(expectedOrder.size(), kLuaRegistrarCount);
    for (size_t i = 0; i < kLuaRegistrarCount; ++i) {
        EXPECT_EQ(luaRegistrars()[i].name, expectedOrder[i]);
    }

    installRecorders(std::make_index_sequence<kLuaRegistrarCount>());
    // One leftover entry in each map shows which of them start-up empties. If g_luaType were not
    // emptied before slot 0, that recorder would count 1 entry instead of 0.
    g_luaType["stale"] = "ly.Stale";
    g_typeCast["Stale"] = "ly.Stale";
    g_calls.clear();

    // Built with new and init() because create() would not give the inspectable subclass. The test
    // owns this reference and releases it at the end.
    auto* stack = new InspectableStack();
    ASSERT_TRUE(stack->init());

    ASSERT_EQ(g_calls.size(), kLuaRegistrarCount);
    for (size_t i = 0; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].slot, static_cast<int>(i));
        EXPECT_TRUE(g_calls[i].globalsOnTop) << expectedOrder[i];
        EXPECT_TRUE(g_calls[i].luaTypeEmptyOrOwn) << expectedOrder[i];
        EXPECT_TRUE(g_calls[i].socketPreloaded) << expectedOrder[i];
    }
    EXPECT_EQ(g_luaType.count("stale"), 0u);
    EXPECT_EQ(g_typeCast.count("Stale"), 1u) << "the cast map is never emptied";
    // TearDown clears g_luaType but not this map, so the planted entry has to be removed by hand.
    g_typeCast.erase("Stale");

    // The loader went in through the virtual slot and sits second, before the standard ones;
    // the one that says a module none found is missing comes after them all.
    ASSERT_EQ(stack->loadersAdded.size(), 1u);
    EXPECT_EQ(stack->loadersAdded[0], &lyra_lua_loader);
    lua_State* L = stack->getState();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    // The four standard loaders of Lua 5.1 plus the two added by start-up.
    EXPECT_EQ(lua_objlen(L, -1), 6u);
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tocfunction(L, -1), &lyra_lua_loader);
    // The list is now at -2, because the loader fetched just before lies on top of it.
    lua_rawgeti(L, -2, 6);
    EXPECT_EQ(lua_tocfunction(L, -1), &lyra_lua_missing_loader);
    lua_settop(L, 0);

    // A null loader changes nothing.
    stack->addLuaLoader(nullptr);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    EXPECT_EQ(lua_objlen(L, -1), 6u);
    lua_settop(L, 0);
    stack->release();
}

TEST_F(LuaStackStartUpTest, EmptySlotsAreSkipped)
{
    // With every slot null, start-up has nothing to call except what is installed below, which
    // makes the number of recorded calls exact.
    for (auto& entry : luaRegistrars()) {
        entry.registrar = nullptr;
    }
    g_calls.clear();
    EXPECT_TRUE(setLuaRegistrar("register_xml_http_request", recordingRegistrar<0>));
    // An unknown name is refused and not added as a new slot. Had it been added,
    // recordingRegistrar<1> would also run and g_calls would hold 2 entries.
    EXPECT_FALSE(setLuaRegistrar("register_something_else", recordingRegistrar<1>));
    LuaStack* stack = LuaStack::create();
    // The test takes its own reference and gives it back below. Clearing the current pool
    // afterwards drops what create() left there, so the stack does not outlive the test.
    stack->retain();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(lua_gettop(stack->getState()), 0);
    stack->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

class LuaStackTest : public ScriptHostTest
{
};

TEST_F(LuaStackTest, PrintWritesNothingAnywhere)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Mixes a string, a number, nil, a table and a function, and adds a call without arguments, so
    // that neither a conversion nor a bare line end can slip through.
    run("print('hello', 1, nil, {}, print); print()");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LuaStackTest, ExecuteStringReturnsTheFirstResultAsAnInteger)
{
    // Numbers are cut towards zero (-3.9 gives -3), too large a value stops at the largest int,
    // and NaN gives 0. Strings count if Lua can read them as numbers, surrounding blanks included.
    // Code that fails to compile or raises an error also gives 0, so a caller cannot tell a
    // failure from "return 0".
    const std::vector<std::pair<std::string, int>> cases = {
        {"return 7", 7},
        {"return true", 1},
        {"return false", 0},
        {"return '42'", 42},
        {"return ' 12 '", 12},
        {"return {}", 0},
        {"return 'abc'", 0},
        {"return nil", 0},
        {"return 3.9", 3},
        {"return -3.9", -3},
        {"return 7, 8", 7},
        {"x = 1", 0},
        {"return 1e300", 2147483647},
        {"return 0/0", 0},
        {"this is not lua", 0},
        {"error('runtime')", 0},
        {"return nil + 1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.first), c.second) << c.first;
        // Checked inside the loop, so a value left behind is blamed on the case that left it and
        // does not pile up under the next one.
        EXPECT_EQ(lua_gettop(L), 0) << c.first;
    }
    EXPECT_EQ(stack->executeString(nullptr), 0);
}

TEST_F(LuaStackTest, ErrorsGoToTheScriptsMessageHandlerOrAreDropped)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("error('dropped')"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The handler is an ordinary global looked up by this name, so defining it takes effect for
    // the next call on the same stack.
    run("function __G__TRACKBACK__(message) lastError = tostring(message); return message end");
    EXPECT_EQ(run("error('boom')"), 0);
    EXPECT_NE(global("lastError").find("boom"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);

    // With the handler installed, a success still leaves the stack clean.
    EXPECT_EQ(run("return 5"), 5);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, AnErrorObserverHearsEveryErrorWhereItWasRaisedBeforeTheScriptsHandler)
{
    struct Heard
    {
        std::string message, where, traceback, handlerSaw;
    };
    std::vector<Heard> heard;
    // The observer belongs to the class, not to one stack, and this one captures a local vector.
    // It therefore has to be replaced or removed before the test returns.
    LuaStack::setErrorObserver([&](const std::string& message, const std::string& where, const std::string& traceback) {
        // What the scripts' handler has seen so far: nothing of this error yet.
        heard.push_back({message, where, traceback, global("handled")});
    });
    run("local function inner() error('deep') end\n"
        "function outer() inner() end\n"
        "function raiseTable() error({}) end");

    // Without a scripts' handler: heard, and the call fails as before.
    EXPECT_EQ(stack->executeGlobalFunction("outer"), 0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].message.find("deep"), std::string::npos) << heard[0].message;
    EXPECT_EQ(heard[0].where.rfind("[string ", 0), 0u) << heard[0].where;
    EXPECT_EQ(heard[0].where.substr(heard[0].where.size() - 2), ":1") << "the line of error(), not of the caller";
    // The traceback can name inner only if it is taken while the failed frames still exist, that
    // is before the protected call unwinds them.
    EXPECT_NE(heard[0].traceback.find("stack traceback:"), std::string::npos);
    EXPECT_NE(heard[0].traceback.find("inner"), std::string::npos) << heard[0].traceback;
    EXPECT_EQ(lua_gettop(L), 0);

    // With one: the observer first, then the handler with the untouched error value.
    run("handled = 'nothing'\n"
        "function __G__TRACKBACK__(m) handled = type(m) == 'table' and 'a table' or tostring(m) return m end");
    EXPECT_EQ(stack->executeGlobalFunction("raiseTable"), 0);
    ASSERT_EQ(heard.size(), 2u);
    // A table has no text of its own, so the observer gets a description naming its type, while
    // the scripts' handler receives the table itself.
    EXPECT_EQ(heard[1].message, "(error object is a table value)");
    EXPECT_EQ(heard[1].handlerSaw, "nothing");
    EXPECT_EQ(global("handled"), "a table");

    // A syntax error never runs: nothing to hear. A script's own pcall keeps its error.
    EXPECT_EQ(run("this is not Lua"), 0);
    // The inner pcall takes the error, so ok is false and the chunk returns 2. The message handler
    // of the outer call has no part in it, which is why the observer hears nothing.
    EXPECT_EQ(run("local ok = pcall(error, 'mine') return ok and 1 or 2"), 2);
    EXPECT_EQ(heard.size(), 2u);

    // An observer that takes itself away while it runs.
    LuaStack::setErrorObserver([&](const std::string& message, const std::string&, const std::string&) {
        // The next line still uses the message and the captured vector, so the callable must stay
        // alive until it returns, even though it has just been removed.
        LuaStack::setErrorObserver(nullptr);
        heard.push_back({message, "", "", ""});
    });
    // The first call is heard and removes the observer, the second fails unheard: 2 earlier
    // entries plus 1 make 3.
    EXPECT_EQ(stack->executeGlobalFunction("outer"), 0);
    EXPECT_EQ(stack->executeGlobalFunction("outer"), 0);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_FALSE(LuaStack::hasErrorObserver());
    // The false leaves out the scripts' handler, which is still defined here. The 0 is also what
    // lua_pcall takes as "no message handler", and nothing may be pushed along with it.
    EXPECT_EQ(LuaStack::pushMessageHandler(L, false), 0) << "no observer and no scripts' handler asked for";
    EXPECT_EQ(lua_gettop(L), 0);
    run("__G__TRACKBACK__ = nil");
}

TEST_F(LuaStackTest, NativeExceptionInsideAScriptCallIsCaught)
{
    EXPECT_EQ(run("nativeThrow()"), 0);
    // To a script, a C++ exception looks like an ordinary error: pcall returns false and the chunk
    // goes on to return 9.
    EXPECT_EQ(run("ok = pcall(nativeThrow); return 9"), 9);
    EXPECT_EQ(global("ok"), "false");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, ExecuteGlobalFunctionCallsOnlyFunctions)
{
    run("function five() return 5 end; notAFunction = 3");
    EXPECT_EQ(stack->executeGlobalFunction("five"), 5);
    // A global of another type is treated like a missing one: the result is 0 and the value looked
    // up is taken off again.
    EXPECT_EQ(stack->executeGlobalFunction("notAFunction"), 0);
    EXPECT_EQ(stack->executeGlobalFunction("missing"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, ProtectedCallTakesTheFunctionBelowItsArguments)
{
    // A message handler takes a stack slot of its own during the call, which shifts the positions
    // of function and arguments. Running both ways shows that the clean-up is right with and
    // without it.
    for (bool withMessageHandler : {false, true}) {
        SCOPED_TRACE(withMessageHandler ? "with a message handler" : "without a message handler");
        if (withMessageHandler) {
            run("function __G__TRACKBACK__(m) return m end");
        }
        run("function sub(a, b) return a - b end");
        // A marker below everything the calls push. If a call removed one value too many, this one
        // would be gone or changed at the end of the round.
        stack->pushString("the caller's own value");

        lua_getglobal(L, "sub");
        stack->pushInt(10);
        stack->pushInt(3);
        // Subtraction depends on the order: 10 - 3 gives 7, while swapped arguments would give -7.
        EXPECT_EQ(stack->executeFunction(2), 7) << "the arguments keep their order";
        ASSERT_EQ(lua_gettop(L), 1) << "function, arguments, result and message handler are gone";

        // A value below the arguments that is not a function: it and the arguments go.
        stack->pushInt(5);
        // The 5 sits where the function is expected, so three values have to go: the 5 and its two
        // arguments.
        stack->pushInt(10);
        stack->pushInt(3);
        EXPECT_EQ(stack->executeFunction(2), 0);
        ASSERT_EQ(lua_gettop(L), 1);

        // Lua's own error serves as the called function and raises its argument, which exercises
        // the failure path with one argument on the stack.
        lua_getglobal(L, "error");
        stack->pushString("failed");
        EXPECT_EQ(stack->executeFunction(1), 0);
        ASSERT_EQ(lua_gettop(L), 1);
        EXPECT_STREQ(lua_tostring(L, 1), "the caller's own value");

        EXPECT_FALSE(stack->pushFunctionByHandler(987654));
        EXPECT_EQ(lua_gettop(L), 1) << "nothing stays pushed for an id without a function";
        lua_settop(L, 0);
    }
}

class HandlerTest : public LuaStackTest
{
protected:
    // Runs the code once and registers the function it returns, giving the id that the handler
    // calls take. The code must compile and return a function, since the load result is not
    // checked and lua_call is unprotected.
    int handlerFor(const char* code)
    {
        luaL_loadstring(L, code);
        lua_call(L, 0, 1);
        int id = toluafix_ref_function(L, -1, 0);
        // The reference keeps the function alive, so the stack copy can go and the test starts its
        // pushes from the depth it had before.
        lua_pop(L, 1);
        return id;
    }
};

TEST_F(HandlerTest, CallByHandlerPassesArgumentsAndEmptiesTheStack)
{
    int add = handlerFor("return function(a, b) return a + b end");
    // Handler calls by id differ from executeFunction(count): they empty the whole stack,
    // including values below the arguments. A caller must not keep anything there across such a
    // call.
    stack->pushString("left behind by the caller");
    stack->pushInt(2);
    stack->pushInt(3);
    EXPECT_EQ(stack->executeFunctionByHandler(add, 2), 5);
    EXPECT_EQ(lua_gettop(L), 0);

    stack->pushInt(2);
    stack->pushInt(3);
    // The arguments are taken off even though no function was found, so a caller has nothing to
    // clean up after an unknown or removed id.
    EXPECT_EQ(stack->executeFunctionByHandler(987654, 2), 0);
    EXPECT_EQ(lua_gettop(L), 0);

    int fails = handlerFor("return function() error('x') end");
    EXPECT_EQ(stack->executeFunctionByHandler(fails, 0), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(HandlerTest, ReallocatedHandlerCallsTheSameFunction)
{
    int original = handlerFor("return function() calls = (calls or 0) + 1; return calls end");
    // Gives the same function a second id with a lifetime of its own. The global counter shows it:
    // 1 through the first id, 2 through the second, then 3 through the second after the first was
    // removed.
    int second = stack->reallocateScriptHandler(original);
    EXPECT_GT(second, original);
    lua_settop(L, 0);
    EXPECT_EQ(stack->executeFunctionByHandler(original, 0), 1);
    EXPECT_EQ(stack->executeFunctionByHandler(second, 0), 2);
    stack->removeScriptHandler(original);
    EXPECT_EQ(stack->executeFunctionByHandler(original, 0), 0);
    EXPECT_EQ(stack->executeFunctionByHandler(second, 0), 3);
    // A removed id has no function left to share, which is reported as -1 and leaves nothing on
    // the stack.
    EXPECT_EQ(stack->reallocateScriptHandler(original), -1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(HandlerTest, ReturnArrayAppendsTheLastResultFirst)
{
    int pair = handlerFor("return function() return 1, 2 end");
    auto* array = __Array::create();
    stack->pushString("caller's own value");
    // Results are read from the top of the stack down, so the function's 1, 2 arrive as 2, 1.
    // Unlike the plain handler call, this one leaves the caller's own value in place.
    EXPECT_EQ(stack->executeFunctionReturnArray(pair, 0, 2, *array), 1);
    ASSERT_EQ(array->count(), 2);
    EXPECT_EQ(static_cast<__Double*>(array->getObjectAtIndex(0))->getValue(), 2.0);
    EXPECT_EQ(static_cast<__Double*>(array->getObjectAtIndex(1))->getValue(), 1.0);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);

    // Every kind of result: objects as themselves; nil and tables have no place.
    auto* node = new TestNode(4);
    object_to_luaval(L, "ly.Node", node);
    lua_setglobal(L, "node");
    // Six results read from the last: a gives 6.0, the table and nil are skipped, then come node,
    // the text and true. That makes 4 entries, so an array index does not map directly to a result
    // position.
    int mixed = handlerFor("return function(a) return true, 'text', node, nil, {}, a end");
    auto* results = __Array::create();
    stack->pushInt(6);
    EXPECT_EQ(stack->executeFunctionReturnArray(mixed, 1, 6, *results), 1);
    ASSERT_EQ(results->count(), 4);
    EXPECT_EQ(static_cast<__Double*>(results->getObjectAtIndex(0))->getValue(), 6.0);
    // Compares pointers: the array holds the very object the script returned, not a wrapper or a
    // copy.
    EXPECT_EQ(results->getObjectAtIndex(1), node);
    EXPECT_EQ(static_cast<__String*>(results->getObjectAtIndex(2))->getCString(), std::string("text"));
    EXPECT_TRUE(static_cast<__Bool*>(results->getObjectAtIndex(3))->getValue());
    EXPECT_EQ(lua_gettop(L), 0);

    // No function: 1 and the arguments are gone; no results asked for or a failing call: 0.
    auto* untouched = __Array::create();
    stack->pushInt(1);
    // A return value of 1 therefore does not prove that a function ran. The untouched array is
    // what shows that there were no results.
    EXPECT_EQ(stack->executeFunctionReturnArray(987654, 1, 1, *untouched), 1);
    EXPECT_EQ(stack->executeFunctionReturnArray(pair, 0, 0, *untouched), 0);
    int fails = handlerFor("return function() error('no') end");
    // Defined before the failing call, so that the message handler's slot also has to be cleared
    // on the error path.
    run("function __G__TRACKBACK__(m) return m end");
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunctionReturnArray(fails, 1, 1, *untouched), 0);
    EXPECT_EQ(untouched->count(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    node->release();
}

TEST_F(HandlerTest, ReaderGetsTheResultsAndTheStackStaysBalanced)
{
    run("function __G__TRACKBACK__(m) return m end");
    int two = handlerFor("return function(x) return x * 2, 'second' end");
    double first = 0;
    std::string second;
    int seenCount = 0;
    // The reader runs while the results are still on the Lua stack, with the last one on top, and
    // takes off exactly the count it was given.
    auto reader = [&](lua_State* state, int count) {
        seenCount = count;
        // With x = 21 the stack holds 42 and then 'second', so the first of the two results is at
        // -2.
        first = lua_tonumber(state, -2);
        second = lua_tostring(state, -1);
        lua_pop(state, count);
    };
    stack->pushInt(21);
    EXPECT_EQ(stack->executeFunction(two, 1, 2, reader), 1);
    EXPECT_EQ(seenCount, 2);
    EXPECT_EQ(first, 42.0);
    EXPECT_EQ(second, "second");
    EXPECT_EQ(lua_gettop(L), 0);

    // Without a reader the results are still taken off.
    stack->pushInt(1);
    EXPECT_EQ(stack->executeFunction(two, 1, 2, nullptr), 1);
    EXPECT_EQ(lua_gettop(L), 0);

    // No real call can pass -1 as a count, so finding it unchanged proves that the reader was not
    // run, neither for the unknown id nor for the failing function.
    seenCount = -1;
    EXPECT_EQ(stack->executeFunction(987654, 0, 2, reader), 1);
    EXPECT_EQ(seenCount, -1);
    int fails = handlerFor("return function() error('no') end");
    EXPECT_EQ(stack->executeFunction(fails, 0, 1, reader), 0);
    EXPECT_EQ(seenCount, -1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, PushesLeaveOneValueEach)
{
    stack->pushInt(-5);
    stack->pushFloat(0.5f);
    // Needs more than 32 bits, so a push that went through int would lose it. As a power of two it
    // is still exact in Lua's double.
    stack->pushLong(1L << 40);
    stack->pushBoolean(true);
    stack->pushString("text");
    stack->pushString(nullptr);
    // The explicit length carries the text past its embedded zero. Measured as a C string it would
    // end after "a", with length 1 instead of 3.
    stack->pushString("a\0b", 3);
    stack->pushNil();
    // A null object becomes nil, like the null string above, so it still fills its slot and later
    // arguments do not move up.
    stack->pushObject(nullptr, "ly.Node");
    ASSERT_EQ(lua_gettop(L), 9);
    EXPECT_EQ(lua_tonumber(L, 1), -5.0);
    EXPECT_EQ(lua_tonumber(L, 2), 0.5);
    EXPECT_EQ(lua_tonumber(L, 3), static_cast<double>(1L << 40));
    EXPECT_TRUE(lua_toboolean(L, 4));
    EXPECT_STREQ(lua_tostring(L, 5), "text");
    EXPECT_TRUE(lua_isnil(L, 6));
    size_t length = 0;
    lua_tolstring(L, 7, &length);
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(lua_isnil(L, 8));
    EXPECT_TRUE(lua_isnil(L, 9));
    stack->clean();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaStackTest, SearchPathIsAppendedToPackagePath)
{
    // The old path is kept on the Lua side, so the comparison holds whatever package.path contains
    // at the start. The boolean comes back as 1.
    run("before = package.path");
    stack->addSearchPath("/game/scripts");
    EXPECT_EQ(run("return package.path == before .. ';/game/scripts/?.lua'"), 1);
}

TEST_F(LuaStackTest, ReloadForgetsAndRequiresAgain)
{
    // A preload function stands in for a module file, and its counter tells a real load from an
    // answer out of package.loaded.
    run("package.preload['counted'] = function() loads = (loads or 0) + 1; return loads end");
    run("require 'counted'");
    run("require 'counted'");
    EXPECT_EQ(global("loads"), "1");
    // The second require above was answered from package.loaded, so loads was still 1. Reload has
    // to drop that entry first, or requiring again would not run the loader and the count would
    // stay there.
    EXPECT_EQ(stack->reload("counted"), 0);
    EXPECT_EQ(global("loads"), "2");
    // An empty or null name is turned down with 1, where success is 0. No module is loaded, as the
    // unchanged count shows.
    EXPECT_EQ(stack->reload(""), 1);
    EXPECT_EQ(stack->reload(nullptr), 1);
    EXPECT_EQ(global("loads"), "2");
}

TEST_F(LuaStackTest, SocketModulesAreBuiltIn)
{
    // Whatever the modules print while they load is captured and dropped, since it is not what
    // this test is about.
    testing::internal::CaptureStdout();
    run("socket = require 'socket'; mime = require 'mime'");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run("return type(socket.tcp) == 'function'"), 1);
    // Calls into the native half of mime, so a module table without working functions behind it
    // would not pass.
    EXPECT_EQ(run("return mime.b64('abc') == 'YWJj'"), 1);
    EXPECT_EQ(run("return package.loaded['socket.core'] ~= nil"), 1);
}

class AssertionTest : public LuaStackTest
{
protected:
    DeviceDirs dirs;
};

TEST_F(AssertionTest, OutsideAScriptCallTheAssertionIsOnlyLogged)
{
    // No script call is under way, so the stack declines with false and leaves the message to the
    // caller.
    EXPECT_FALSE(stack->handleAssert("quiet"));
    testing::internal::CaptureStdout();
    assertFromNative("reference count should greater than 0");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "lyra: Assert failed: reference count should greater than 0\n");
    // The file entry belongs to assertions taken during a script call. One that is declined must
    // leave no file behind.
    EXPECT_FALSE(fileExists(dirs.writable + "/error.log"));
}

TEST_F(AssertionTest, DuringAScriptCallTheAssertionIsLoggedToFileAndRaised)
{
    run("function __G__TRACKBACK__(message) lastError = message; return message end");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run("result = nativeAssert('bad thing'); return 1"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "taken by the scripts, so not logged";
    // Compared in full, which also shows that Lua puts no source position in front of the message.
    EXPECT_EQ(global("lastError"), "ASSERT FAILED ON LUA EXECUTE: bad thing");
    // The error leaves the statement before its assignment happens, so the global was never set.
    EXPECT_EQ(global("result"), "<nil>") << "the binding did not carry on";
    EXPECT_EQ(lua_gettop(L), 0);

    const std::string log = readFile(dirs.writable + "/error.log");
    EXPECT_EQ(log.rfind("bad thing \n memoryinfo: ", 0), 0u) << log;
    // The empty line at the end separates an entry from the one appended after it.
    EXPECT_EQ(log.substr(log.size() - 2), "\n\n");

    // A script may catch it like any error; the depth is back to 0 afterwards.
    EXPECT_EQ(run("ok, message = pcall(nativeAssert, 'caught'); return 2"), 2);
    EXPECT_EQ(global("message"), "ASSERT FAILED ON LUA EXECUTE: caught");
    EXPECT_FALSE(stack->handleAssert("after"));
}

// Whether the stand-in engine call below is still at work.
bool g_engineCallAtWork = false;

// An engine call that meets an assertion and goes on to its failure value, with work after it
// (freeing what it made), then answers.
int lua_refusedThenWorking(lua_State* L)
{
    g_engineCallAtWork = true;
    // Returns here instead of jumping out, so the lines below still run. The error is raised once
    // this function has returned.
    assertFromNative(luaL_optstring(L, 1, "refused"));
    assertFromNative("and refused again");
    // Cleared as the last piece of work, so a listener that sees true must have been run from
    // inside the call.
    g_engineCallAtWork = false;
    // The script never gets this value: the pending error takes its place, and pcall returns false
    // with the first assertion's message.
    lua_pushstring(L, "failure value");
    return 1;
}

// What the error log asks of its listeners (the game host asks the scripts for their call
// stack, and a script may change anything there) waits until the engine call that met the
// assertion has returned: no listener runs while the call still works. Each entry is written
// before its listeners hear of it, in the order the assertions were met, and the first is the
// call's error.
TEST_F(AssertionTest, TheErrorLogsListenersHearOfItsEntriesOnceTheRefusedCallHasReturned)
{
    // Created before the director is used, so that objects autoreleased on the way land in it. It
    // is deleted last, after the director has been ended and its main loop has turned once more.
    auto* pool = new AutoreleasePool("assertion listeners");
    Director* director = Director::getInstance();
    director->getEventDispatcher()->setEnabled(true);
    struct Heard
    {
        bool atWork;
        std::string log;
    };
    std::vector<Heard> heard;
    EventListenerCustom* listener = director->getEventDispatcher()->addCustomEventListener(
        "write_lua_callstack", [this, &heard](EventCustom*) {
            // Reads the file at the moment of the event, so the recorded text shows which entries
            // had been written by then.
            heard.push_back({g_engineCallAtWork, readFile(dirs.writable + "/error.log")});
            // A handler the listener calls empties the Lua stack when it is done.
            stack->clean();
        });
    lua_register(L, "refusedThenWorking", lua_refusedThenWorking);
    // The listener clears the Lua stack while the error is still on its way, so the message has to
    // survive that and reach pcall intact.
    EXPECT_EQ(run("ok, message = pcall(refusedThenWorking, 'refused here'); return 1"), 1);
    EXPECT_EQ(global("ok"), "false");
    EXPECT_EQ(global("message"), "ASSERT FAILED ON LUA EXECUTE: refused here");
    ASSERT_EQ(heard.size(), 2u);
    for (const Heard& h : heard) {
        EXPECT_FALSE(h.atWork) << "a listener ran while the engine call was still at work";
    }
    EXPECT_EQ(heard[0].log.rfind("refused here \n memoryinfo: ", 0), 0u) << heard[0].log;
    // The second assertion is met before any listener runs, yet its entry is not in the file when
    // the first listener call reads it: entries are written and announced one after the other.
    EXPECT_EQ(heard[0].log.find("and refused again"), std::string::npos) << heard[0].log;
    EXPECT_NE(heard[1].log.find("and refused again \n memoryinfo: "), std::string::npos) << heard[1].log;
    // The listener captures the local vector and this test, so it has to go before the test
    // returns.
    director->getEventDispatcher()->removeEventListener(listener);
    director->end();
    director->mainLoop();
    delete pool;
}

TEST_F(LuaStackTest, KeyHolderKeepsCopiesOnlyForCompleteArguments)
{
    // Built without init(): setting and clearing the key needs no Lua state, and neither may the
    // release at the end.
    auto* inspectable = new InspectableStack();
    inspectable->setXXTEAKeyAndSign("key", 3, "sign", 4);
    EXPECT_TRUE(inspectable->keyHolder());
    EXPECT_TRUE(inspectable->holdsCopies());
    EXPECT_EQ(inspectable->lengths(), std::make_pair(3, 4));
    // Frees both copies but does not touch the flag, so the flag alone does not tell whether a key
    // is still there to read.
    inspectable->cleanupXXTEAKeyAndSign();
    EXPECT_TRUE(inspectable->keyHolder()) << "cleanup leaves the flag";
    EXPECT_FALSE(inspectable->holdsCopies());
    // A missing sign makes the pair incomplete: neither half is kept, and the flag that cleanup
    // had left set is now cleared.
    inspectable->setXXTEAKeyAndSign("key", 3, nullptr, 0);
    EXPECT_FALSE(inspectable->keyHolder());
    EXPECT_FALSE(inspectable->holdsCopies());
    // Copies still held when the stack dies are freed with it (the leak check sees them).
    inspectable->setXXTEAKeyAndSign("key", 3, "sign", 4);
    inspectable->release();
}

} // namespace
} // namespace lyra::test
