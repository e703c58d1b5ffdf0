// Calling global Lua functions by name: every overload's arguments, every result kind, the
// stack left empty, missing and failing functions; CallFunManager and its script class; the
// UTF-8 / GB2312 / GBK converters.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "util/CallFunManager.h"
#include "util/CallLuaFun.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace game::test;

namespace {

// Defines a global Lua function, args, that records its argument count with the type and text of
// each argument and returns the count. Called with true and "t" it records "2[boolean:true
// string:t]" and returns 2, so a test can check what reached Lua through recorded() and what came
// back through the result.
class CallLuaFunTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        // select('#', ...) counts trailing nils too, which the length of a table need not. The
        // extra parentheses cut select(i, ...) to one value, as it returns every argument from the
        // i-th on.
        runLua("function args(...)\n"
               "  local n = select('#', ...)\n"
               "  local parts = {}\n"
               "  for i = 1, n do parts[i] = type((select(i, ...))) .. ':' .. tostring((select(i, ...))) end\n"
               "  record(n .. '[' .. table.concat(parts, ' ') .. ']')\n"
               "  return n\n"
               "end");
    }
    // The tests expect 0 here after a call by name: anything higher means the call left a result,
    // an error value or an argument behind.
    static int stackTop() { return lua_gettop(luaState()); }
};

TEST_F(CallLuaFunTest, EveryOverloadPushesItsArgumentsInOrder)
{
    struct Case
    {
        // Every row wraps its own call, because the overload is chosen at compile time from the
        // argument types.
        std::function<LuaFunReturnValue()> call;
        const char* expected;
    };
    // The types matter as much as the values: true has to arrive as a boolean and "1" as a string,
    // not as a number. An empty vector equals a call without arguments. The lowest int is written
    // as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {[] { return CallLuaFun("args", LUA_RETURN_INT); }, "0[]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, true, "t"); }, "2[boolean:true string:t]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, std::vector<std::string>{"a", "b", "c"}); },
         "3[string:a string:b string:c]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, std::vector<std::string>{}); }, "0[]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, "one"); }, "1[string:one]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, "one", "two"); }, "2[string:one string:two]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, "1", "2", "3"); }, "3[string:1 string:2 string:3]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, -7); }, "1[number:-7]"},
        {[] { return CallLuaFun("args", LUA_RETURN_INT, 2147483647, -2147483647 - 1); },
         "2[number:2147483647 number:-2147483648]"},
    };
    for (const Case& c : cases) {
        // Empties the record, so that recorded() holds this row's call alone.
        runLua("calls = {}");
        const LuaFunReturnValue result = c.call();
        EXPECT_EQ(c.expected, recorded());
        // The first character of the expected record is the argument count, which args also
        // returns. For "3[string:a string:b string:c]" both are 3. This works while a row has
        // fewer than ten arguments.
        EXPECT_EQ(std::string(c.expected).substr(0, 1), std::to_string(result.i));
        EXPECT_EQ(0, stackTop());
    }
}

TEST_F(CallLuaFunTest, ResultKindsConvertTheTopOfTheStack)
{
    // One function supplies a value of every type the conversions are tried on. A name it does not
    // know, such as 'many', falls through to the last line and returns three values.
    runLua("function give(kind)\n"
           "  if kind == 'float' then return 2.5 end\n"
           "  if kind == 'false' then return false end\n"
           "  if kind == 'zero' then return 0 end\n"
           "  if kind == 'userdata' then return io.stdout end\n"
           "  if kind == 'int' then return 42 end\n"
           "  if kind == 'numeric text' then return '12' end\n"
           "  if kind == 'text' then return 'hello' end\n"
           "  if kind == 'table' then return {1, 2, 3} end\n"
           "  if kind == 'cfunction' then return print end\n"
           "  if kind == 'thread' then return coroutine.create(function() end) end\n"
           "  if kind == 'nil' then return nil end\n"
           "  return 'a', 'b', 'c'\n"
           "end");
    EXPECT_FLOAT_EQ(2.5f, CallLuaFun("give", LUA_RETURN_FLOAT, "float").f);
    EXPECT_FALSE(CallLuaFun("give", LUA_RETURN_BOOL, "false").b);
    EXPECT_TRUE(CallLuaFun("give", LUA_RETURN_BOOL, "zero").b) << "0 is a true value in Lua";
    EXPECT_FALSE(CallLuaFun("give", LUA_RETURN_BOOL, "nil").b);
    EXPECT_NE(nullptr, CallLuaFun("give", LUA_RETURN_USERDATA, "userdata").p);
    // A value of the wrong type converts to null or 0 instead of failing: a number is no userdata,
    // and further down 'hello' is no integer. Text that reads as a number does convert, so '12'
    // gives 12.
    EXPECT_EQ(nullptr, CallLuaFun("give", LUA_RETURN_USERDATA, "int").p);
    EXPECT_EQ(42, CallLuaFun("give", LUA_RETURN_INT, "int").i);
    EXPECT_EQ(12, CallLuaFun("give", LUA_RETURN_INT, "numeric text").i);
    EXPECT_EQ(0, CallLuaFun("give", LUA_RETURN_INT, "text").i);
    // The same kind measures both types: the characters of 'hello' are 5, the elements of {1, 2,
    // 3} are 3.
    EXPECT_EQ(5, CallLuaFun("give", LUA_RETURN_LENGTH, "text").i);
    EXPECT_EQ(3, CallLuaFun("give", LUA_RETURN_LENGTH, "table").i);
    EXPECT_NE(nullptr, CallLuaFun("give", LUA_RETURN_CFUNCTION, "cfunction").p);
    EXPECT_NE(nullptr, CallLuaFun("give", LUA_RETURN_THREAD, "thread").p);
    // The pointer kind answers in cp, not in p as the userdata, C function and thread kinds do.
    EXPECT_NE(nullptr, CallLuaFun("give", LUA_RETURN_POINTER, "table").cp);
    EXPECT_EQ(nullptr, CallLuaFun("give", LUA_RETURN_POINTER, "nil").cp);

    // A string result is a std::string on the heap that belongs to the caller, so the unique_ptr
    // takes it over and deletes it. It is a copy and does not depend on the Lua value that was on
    // the stack.
    std::unique_ptr<std::string> text(CallLuaFun("give", LUA_RETURN_STRING, "text").s);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ("hello", *text);
    // A number has a text form and converts to "42"; nil and a table have none and give null,
    // which leaves nothing to delete.
    std::unique_ptr<std::string> number(CallLuaFun("give", LUA_RETURN_STRING, "int").s);
    ASSERT_NE(nullptr, number);
    EXPECT_EQ("42", *number);
    EXPECT_EQ(nullptr, CallLuaFun("give", LUA_RETURN_STRING, "nil").s) << "no text to copy";
    EXPECT_EQ(nullptr, CallLuaFun("give", LUA_RETURN_STRING, "table").s);

    // No result wanted: true, and whatever the function returned is gone.
    EXPECT_TRUE(CallLuaFun("give", LUA_RETURN_NONE, "many").b);
    EXPECT_EQ(0, stackTop());
    // A kind outside the table leaves the result zero but still cleans up.
    LuaFunReturnValue other = CallLuaFun("give", static_cast<LuaFunReturnType>(12), "int");
    EXPECT_EQ(0, other.i);
    EXPECT_EQ(0, stackTop());
}

// The error is printed, and the call answers the failure value of the kind asked for: its
// error value is no answer of the function (read as a boolean it would be true).
TEST_F(CallLuaFunTest, MissingAndFailingFunctionsPrintTheErrorAndAnswerTheFailureValue)
{
    runLua("function boom() error('boom here') end");
    // Standard output is captured because the error is printed there and is not handed to the
    // caller.
    testing::internal::CaptureStdout();
    std::unique_ptr<std::string> message(CallLuaFun("no_such_function", LUA_RETURN_STRING).s);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, printed.find("error running function:"));
    EXPECT_NE(std::string::npos, printed.find("attempt to call a nil value"));
    EXPECT_EQ('\n', printed.back()) << "a line of its own";
    // The first newline is also the last character, so the whole error takes exactly one line.
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    // The streamed *message is evaluated only when the check fails, that is when the pointer is
    // not null, so it does not dereference null.
    EXPECT_EQ(nullptr, message) << *message;

    // This second capture spans all the calls up to the one for boom's string, so that their lines
    // can be counted together.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CallLuaFun("no_such_function", LUA_RETURN_BOOL).b);
    EXPECT_FALSE(CallLuaFun("boom", LUA_RETURN_BOOL).b);
    EXPECT_EQ(0, CallLuaFun("boom", LUA_RETURN_INT).i);
    EXPECT_EQ(0, CallLuaFun("boom", LUA_RETURN_LENGTH).i) << "not the length of the message";
    EXPECT_FLOAT_EQ(0.0f, CallLuaFun("boom", LUA_RETURN_FLOAT).f);
    EXPECT_EQ(nullptr, CallLuaFun("boom", LUA_RETURN_POINTER).cp);
    EXPECT_FALSE(CallLuaFun("boom", LUA_RETURN_NONE).b);
    std::unique_ptr<std::string> boom(CallLuaFun("boom", LUA_RETURN_STRING).s);
    const std::string more = testing::internal::GetCapturedStdout();
    // Eight calls, eight lines, each ended.
    EXPECT_EQ(8, std::count(more.begin(), more.end(), '\n')) << more;
    EXPECT_EQ('\n', more.back()) << more;
    EXPECT_EQ(nullptr, boom) << *boom;
    EXPECT_NE(std::string::npos, more.find("boom here"));
    EXPECT_EQ(0, stackTop());
}

TEST_F(CallLuaFunTest, CallsStartFromAnEmptyStack)
{
    lua_State* L = luaState();
    // Two values are left on the stack on purpose. They must neither reach args as extra arguments
    // nor still be there after the call.
    lua_pushstring(L, "left over");
    lua_pushnumber(L, 5);
    CallLuaFun("args", LUA_RETURN_NONE, "x");
    EXPECT_EQ("1[string:x]", recorded());
    EXPECT_EQ(0, stackTop());
    // GetReturnValue converts whatever is on top of the stack without calling anything. With no
    // value there it answers null for a string and leaves the stack at 0.
    EXPECT_EQ(nullptr, GetReturnValue(LUA_RETURN_STRING).s) << "nothing to convert on an empty stack";
    EXPECT_EQ(0, stackTop());
}

// A script function the host calls by name may call the host again (here through the
// facade, which asks the scripts by name), also by way of a Lua listener the engine calls:
// every level counts against the one nesting bound, where the call is refused with the
// engine's message and the failure the host prints, instead of nesting until the stack
// overflows. The calls by name stay no script call for assertions: one raised under them
// alone is logged and the function goes on, under a script call it is a Lua error.
TEST_F(CallLuaFunTest, AFunctionCallingItselfThroughTheHostByNameIsRefusedAtTheNestingBound)
{
    register_all_qorlin(luaState());
    lyra::Director::getInstance()->getEventDispatcher()->setEnabled(true);
    std::vector<std::string> told;
    // Collects the engine's messages in a local vector held by reference, which is why the
    // observer is taken off again before the test ends.
    lyra::LuaStack::setEngineMessageObserver(
        [&told](const std::string& message, const std::string&) { told.push_back(message); });
    // The recursion runs from G_Is91Platform through again() and the facade's question back to
    // G_Is91Platform. depth rises on entry and falls only after again() has returned, so a level
    // left by an error would keep it above 0; deepest keeps the highest value reached.
    runLua("depth, deepest = 0, 0\n"
           "function G_Is91Platform()\n"
           "  depth = depth + 1\n"
           "  deepest = math.max(deepest, depth)\n"
           "  local answer = again()\n"
           "  depth = depth - 1\n"
           "  return answer\n"
           "end\n"
           "local dispatcher = ly.Director:getInstance():getEventDispatcher()\n"
           "listener = ly.EventListenerCustom:create('again', function() CCrossPlatform:Is91OpenPlatform() end)\n"
           "dispatcher:addEventListenerWithFixedPriority(listener, 1)\n"
           "byName = function() return CCrossPlatform:Is91OpenPlatform() end\n"
           "throughAListener = function() dispatcher:dispatchEvent(ly.EventCustom:new('again')) end");
    struct Case
    {
        const char* again;
        const char* deepest;
    };
    // Through a listener each level is two calls from native code.
    const Case cases[] = {{"byName", "200"}, {"throughAListener", "100"}};
    // The bound counts calls from native code, not levels of the script function. By name each
    // level costs one, which allows 200; through a listener it costs two, the listener and the
    // function, which allows 200 / 2 = 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.again);
        // again is a global looked up at each call, so assigning it here switches the route
        // without defining G_Is91Platform anew.
        runLua(std::string("depth, deepest = 0, 0\nagain = ") + c.again);
        told.clear();
        testing::internal::CaptureStdout();
        CallLuaFun("G_Is91Platform", LUA_RETURN_BOOL);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.deepest, evalLua("deepest"));
        EXPECT_EQ("0", evalLua("depth")) << "every level returned";
        // The refusal is told once, at the innermost call, and not again by each level that
        // returns after it. ASSERT guards the indexing below.
        ASSERT_EQ(1u, told.size());
        EXPECT_NE(std::string::npos, told[0].find("nest more than 200 levels deep"));
        EXPECT_NE(std::string::npos, printed.find("error running function:Lua functions called from the engine nest"))
            << printed;
        EXPECT_EQ(0, stackTop());
    }
    lyra::LuaStack::setEngineMessageObserver(nullptr);
    // The listener calls into the facade, so it is taken out of the dispatcher once both routes
    // have run.
    runLua("ly.Director:getInstance():getEventDispatcher():removeEventListener(listener)");

    // Answers the opposite of handleAssert: true means that the assertion was not turned into a
    // Lua error and the calling function may go on.
    lua_register(luaState(), "nativeAssert", [](lua_State* L) {
        const bool raised = lyra::LuaEngine::getInstance()->getStack()->handleAssert("by name");
        lua_pushboolean(L, raised ? 0 : 1);
        return 1;
    });
    runLua("function asserting() record(nativeAssert()) end");
    CallLuaFun("asserting", LUA_RETURN_NONE);
    EXPECT_EQ("true", recorded()) << "logged, and the function went on";
    runLua("calls = {}");
    // pcall would answer false if the assertion were raised as a Lua error, so "true" shows that
    // it was not. The facade's question below runs this function by name while executeString is
    // the script call around it.
    runLua("function G_IsAPPStorePlatform() record(pcall(nativeAssert)) end");
    lyra::LuaEngine::getInstance()->executeString("CCrossPlatform:IsAppStoreOpenPlatform()");
    EXPECT_EQ("true", recorded()) << "called by name from inside a script call: logged all the same";
}

// A function the host calls by name answers the same wherever the call is made: at start-up,
// or from an engine call a script made (the facade's channel question). An assertion met under it is logged and the function goes on to its own answer;
// a function that fails answers the failure value of the kind asked for, never its error.
TEST_F(CallLuaFunTest, AFunctionCalledByNameAnswersTheSameInsideAScriptCall)
{
    register_all_qorlin(luaState());
    // What a native operation that asks the scripts by name gets, as a Lua value.
    lua_register(luaState(), "askByName", [](lua_State* L) {
        // Both arguments are copied into strings first. Lua's own pointers hold only while the
        // values stay on the stack, and a call by name starts by emptying it.
        const std::string name = luaL_checkstring(L, 1);
        const std::string kind = luaL_checkstring(L, 2);
        if (kind == "bool") {
            // The answer is kept in a local and pushed afterwards: the call by name leaves the
            // stack empty, so the pushed value is the one result returned to Lua.
            const bool answer = CallLuaFun(name, LUA_RETURN_BOOL).b;
            lua_pushboolean(L, answer);
        } else if (kind == "int") {
            const int answer = CallLuaFun(name, LUA_RETURN_INT).i;
            lua_pushinteger(L, answer);
        } else {
            std::unique_ptr<std::string> answer(CallLuaFun(name, LUA_RETURN_STRING).s);
            // A null result, which stands for a failed call or a value without text, becomes nil,
            // so that a script can tell it from an empty string.
            if (answer) {
                lua_pushstring(L, answer->c_str());
            } else {
                lua_pushnil(L);
            }
        }
        return 1;
    });
    // refused() is there to meet an engine assertion. The three functions that call it go on to
    // return an answer of their own, whereas failing() raises a plain Lua error and has none.
    runLua("local function refused() ly.Node:create():removeChildByTag(-1) end\n"
           "function G_Is91Platform() refused() return false end\n"
           "function refusedThenText() refused() return 'text' end\n"
           "function refusedThenNumber() refused() return 7 end\n"
           "function failing() error('failed') end");
    struct Case
    {
        const char* name;
        const char* kind;
        const char* answer;
    };
    // The first three rows expect the function's own answer in spite of the assertion; the three
    // for failing expect the failure value of each kind: false, nil and 0.
    const Case cases[] = {
        {"G_Is91Platform", "bool", "false"}, {"refusedThenText", "text", "text"},
        {"refusedThenNumber", "int", "7"},   {"failing", "bool", "false"},
        {"failing", "text", "nil"},          {"failing", "int", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " for " + c.kind);
        const std::string ask = std::string("askByName('") + c.name + "', '" + c.kind + "')";
        // The output is captured only to keep the logged assertions and errors out of the test's
        // own; its text is not checked here.
        testing::internal::CaptureStdout();
        runLua("answer = " + ask);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.answer, evalLua("answer")) << "at start-up";
        // Reset between the two ways of asking: if the second call never assigned an answer, the
        // check would otherwise pass on the first one's value.
        runLua("answer = 'not asked'");
        testing::internal::CaptureStdout();
        // executeString makes this a script call, the setting in which an assertion raised
        // directly would be a Lua error. The call by name in between has to shield the function
        // from that.
        lyra::LuaEngine::getInstance()->executeString(("answer = " + ask).c_str());
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.answer, evalLua("answer")) << "from a script call";
        EXPECT_EQ(0, stackTop());
    }
    // The facade's own question, from a script call.
    runLua("asked = 'not asked'");
    testing::internal::CaptureStdout();
    // If the question raised an error, the assignment would not happen and asked would keep 'not
    // asked'. "false" therefore proves that G_Is91Platform got past its refused call to its
    // return.
    lyra::LuaEngine::getInstance()->executeString("asked = CCrossPlatform:Is91OpenPlatform()");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("false", evalLua("asked"));
}

// The manager maps plain integers in both directions, so this test needs no Lua state. The first
// index is checked only as 1 or more, because functions stored earlier in the same process move it
// up.
TEST(CallFunManager, IndicesStartAtOneGrowAndAreNeverReused)
{
    const int first = CallFunManager::setFunction(1001);
    const int second = CallFunManager::setFunction(1002);
    EXPECT_GE(first, 1);
    EXPECT_EQ(first + 1, second);
    // Storing a function that is already there answers its old index and takes no new one.
    EXPECT_EQ(first, CallFunManager::setFunction(1001));
    EXPECT_EQ(1001, CallFunManager::getFunction(first));
    EXPECT_EQ(1002, CallFunManager::getFunction(second));
    EXPECT_EQ(second, CallFunManager::getIndex(1002));
    EXPECT_EQ(0, CallFunManager::getFunction(0));
    EXPECT_EQ(0, CallFunManager::getIndex(99999));
    // 0 answers everything unknown, here an index not yet given out. It cannot be mistaken for an
    // index, as these start at 1.
    EXPECT_EQ(0, CallFunManager::getFunction(second + 1));
}

TEST_F(CallLuaFunTest, ScriptClassParksFunctionsAndRefusesBadArguments)
{
    luaopen_lua_qorlin_manual(luaState());
    // In Lua, setFunction turns a function into an index, getFunction gives the number stored
    // under that index, and getIndex leads from this number back to the index. That closes the
    // circle from i1 through h1 to back.
    runLua("f1 = function() return 'one' end\n"
           "i1 = CallFunManager:setFunction(f1)\n"
           "i2 = CallFunManager:setFunction(function() end)\n"
           "h1 = CallFunManager:getFunction(i1)\n"
           "back = CallFunManager:getIndex(h1)\n"
           "none = CallFunManager:getFunction(0)");
    const int i1 = std::stoi(evalLua("i1"));
    EXPECT_GE(i1, 1);
    EXPECT_EQ(std::to_string(i1 + 1), evalLua("i2"));
    EXPECT_EQ(std::to_string(i1), evalLua("back"));
    EXPECT_EQ("0", evalLua("none"));
    // The script class and the host's static functions share one table: the number Lua got for i1
    // is the one C++ finds there.
    EXPECT_EQ(std::stoi(evalLua("h1")), CallFunManager::getFunction(i1));

    struct Case
    {
        const char* code;
        const char* function;
    };
    // (A value that is no function where the function goes is refused as every binding refuses
    // one, at the script's line, without raising: the Lua cases of call_refusals.lua.)
    runLua("ok, err = pcall(function() return CallFunManager:setFunction(42) end)");
    // A wrong value in the right place is refused without raising, so pcall succeeds and err is
    // nil. The rows below, whose calls have the wrong shape or a wrong index argument, do raise.
    EXPECT_EQ("true", evalLua("ok"));
    EXPECT_EQ("nil", evalLua("tostring(err)")) << "answers nothing";
    // In order: one argument too many, a dot for the colon so that the class itself is not passed,
    // text where an index belongs, and no argument at all.
    const Case cases[] = {
        {"CallFunManager:setFunction(f1, 2)", "setFunction"},
        {"CallFunManager.setFunction(f1)", "setFunction"},
        {"CallFunManager:getFunction('x')", "getFunction"},
        {"CallFunManager:getIndex()", "getIndex"},
    };
    for (const Case& c : cases) {
        runLua(std::string("ok, err = pcall(function() ") + c.code + " end)");
        EXPECT_EQ("false", evalLua("ok")) << c.code;
        // The message names the bound function, so a script author can see which call was wrong.
        EXPECT_NE(std::string::npos, evalLua("err").find(std::string("error in function '") + c.function + "'"))
            << c.code << ": " << evalLua("err");
    }
    EXPECT_EQ(0, stackTop());
}

// u2a and a2u work with GB2312, u2g and g2u with the larger GBK. 喆 tells them apart: u2g gives its
// two GBK bytes while u2a gives an empty text. ASCII passes through unchanged.
TEST(TextConversion, BetweenUtf8AndTheChineseCodePages)
{
    // The bytes are spelled out as escapes, so the expected results do not depend on how the
    // compiler reads this source.
    const std::string zhongwen = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
    const std::string zhongwenGb = "\xD6\xD0\xCE\xC4";
    const std::string zhe = "\xE5\x96\x86";                      // 喆: in GBK, not in GB2312
    const std::string zheGbk = "\x86\xB4";
    struct Case
    {
        std::string (*convert)(const char*);
        std::string input;
        std::string expected;
        const char* what;
    };
    // A failed conversion gives an empty text and never the part converted so far: "ab" followed
    // by two invalid bytes yields "", not "ab". A character cut short at the end of the input
    // counts as a failure too.
    const Case cases[] = {
        {u2a, zhongwen, zhongwenGb, "u2a Chinese"},
        {a2u, zhongwenGb, zhongwen, "a2u Chinese"},
        {u2g, zhongwen, zhongwenGb, "u2g Chinese"},
        {g2u, zhongwenGb, zhongwen, "g2u Chinese"},
        {u2a, "plain ASCII 123", "plain ASCII 123", "u2a ASCII"},
        {g2u, "plain ASCII 123", "plain ASCII 123", "g2u ASCII"},
        {u2g, zhe, zheGbk, "u2g GBK-only character"},
        {g2u, zheGbk, zhe, "g2u GBK-only character"},
        {u2a, zhe, "", "u2a character outside GB2312"},
        {u2a, "ab\xFF\xFE", "", "u2a invalid UTF-8"},
        {u2g, "\xE4\xB8", "", "u2g incomplete UTF-8"},
        {g2u, "\xD6", "", "g2u incomplete GBK"},
        {a2u, "", "", "a2u empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, c.convert(c.input.c_str())) << c.what;
    }
    // A null input gives an empty text as well, so callers can pass on a missing string.
    EXPECT_EQ("", u2a(nullptr));
    EXPECT_EQ("", g2u(nullptr));
}

TEST(TextConversion, CodeConvertReportsFailuresAndTerminatesItsOutput)
{
    char output[8];
    // Filled with 'x' first, so that the zeros expected below can only come from code_convert. It
    // clears the buffer even when it then fails on an unknown code page.
    std::memset(output, 'x', sizeof output);
    EXPECT_EQ(-1, code_convert("no-such-code-page", "utf-8", "a", 1, output, sizeof output));
    EXPECT_EQ(std::string(8, '\0'), std::string(output, 8)) << "the output is zero-filled first";
    // 0 is success and -1 failure. Three characters and their zero fit easily in 8 bytes.
    EXPECT_EQ(0, code_convert("utf-8", "gbk", "abc", 3, output, sizeof output));
    EXPECT_STREQ("abc", output);
    // Eight ASCII characters would fill all 8 bytes and leave none for the zero, so the call is
    // refused; seven is the longest such text this buffer can take.
    EXPECT_EQ(-1, code_convert("utf-8", "gbk", "abcdefgh", 8, output, sizeof output))
        << "the output must keep room for its terminating zero";
    EXPECT_EQ(-1, code_convert("utf-8", "gbk", "abc", 3, nullptr, 0));
}

} // namespace
