// The runner as a game developer's tool, run on bundles: keys from an input script reach the
// scripts' keyboard listeners and a layer's keypad handler, Lua errors are reported once each
// and end the run with status 4, engine messages of a script's call name its line and count
// as well, a release of what the engine holds is refused, a bundle that cannot start is
// refused with status 2, bundles keep their default writable directories apart, missing
// files are named, a one-frame run draws its scene, the run's end exits and cleans up the
// scenes while the scripts can hear it, and the README's first bundle plays.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include "platform/Image.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace runner_test {

using game::test::RunResult;
using game::test::runRunner;

// The start-up functions a bundle answers, so that nothing but the case's own text runs.
const char* const kQuietStartup = "function G_Is91Platform() return false end\n"
                                  "function G_IsPPPlatform() return false end\n"
                                  "function G_IsTBTPlatform() return false end\n"
                                  "function G_IsJYPlatform() return false end\n"
                                  "function G_IsYDPlatform() return false end\n"
                                  "function G_IsYDAPPPlatform() return false end\n"
                                  "function G_GetConfig(key) return '' end\n"
                                  "local function say(text) io.write('got ', text, '\\n') io.flush() end\n";

// Lines of the text that start with the prefix, the prefix taken off.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string writeBundle(const lyra::test::ScratchDir& scratch, const std::string& launchBody)
{
    const std::string bundle = scratch / "bundle";
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          std::string(kQuietStartup) + "function launch()\n" + launchBody + "\nend\n");
    return bundle;
}

// The input script's touches, in whole view points, reach the scripts' listeners at those
// points (y turned up), written out in full: no fraction of a point on the way (a script testing
// x >= 100 at a button's edge, a replay compared by position).
TEST(RunnerInput, TouchesArriveAtTheWholePointsTheInputScriptGives)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    local scene = ly.Scene:create()
    local listener = ly.EventListenerTouchOneByOne:create()
    for kind, name in pairs({ [40] = 'began', [41] = 'moved', [42] = 'ended' }) do
        listener:registerScriptHandler(function(touch)
            local p = touch:getLocation()
            say(string.format('%s %.17g %.17g', name, p.x, p.y))
            return true
        end, kind)
    end
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    ly.Director:getInstance():runWithScene(scene))");
    const std::string input = scratch / "touches.txt";
    lyra::test::writeFile(input, "2 touch began 1 100 100\n3 touch moved 1 333 17\n4 touch ended 1 960 0\n"
                                 "5 touch began 2 0 640\n6 touch ended 2 479 321\n");
    const RunResult run = runRunner(scratch, bundle, 8, "--input '" + input + "'");
    EXPECT_EQ(0, run.status) << run.err;
    for (const char* line : {"got began 100 540\n", "got moved 333 623\n", "got ended 960 640\n", "got began 0 0\n",
                             "got ended 479 319\n"}) {
        EXPECT_EQ(1u, occurrences(run.out, line)) << line << run.out;
    }
}

TEST(RunnerKeys, InputScriptKeysReachKeyboardListenersAndTheKeypadHandler)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    local scene = ly.Scene:create()
    local layer = ly.Layer:create()
    scene:addChild(layer)
    local keys = ly.EventListenerKeyboard:create()
    keys:registerScriptHandler(function(code, event) say('pressed ' .. code .. ' ' .. tolua.type(event)) end, 38)
    keys:registerScriptHandler(function(code, event) say('released ' .. code .. ' ' .. tolua.type(event)) end, 39)
    layer:getEventDispatcher():addEventListenerWithSceneGraphPriority(keys, layer)
    layer:registerScriptKeypadHandler(function(name) say('keypad ' .. name) end)
    layer:setKeyboardEnabled(true)
    ly.Director:getInstance():runWithScene(scene))");
    const std::string input = scratch / "keys.txt";
    lyra::test::writeFile(input, "2 key left press\n2 key left release\n"
                                 "3 key right press\n3 key up repeat\n3 key down release\n"
                                 "4 key escape press\n4 key escape release\n"
                                 "5 key f10 release\n5 key menu press\n"
                                 "6 key a press\n6 key 257 release\n"
                                 // The digit keys by their names, as the README lists them.
                                 "7 key 4 press\n7 key 0 release\n");
    const RunResult run = runRunner(scratch, bundle, 8, "--input '" + input + "'");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    std::vector<std::string> keyLines;
    for (const std::string& line : linesAfter(run.out, "got ")) {
        if (line.rfind("pressed", 0) == 0 || line.rfind("released", 0) == 0) {
            keyLines.push_back(line);
        }
    }
    // Escape is the back key, F10 and Menu the menu key, the arrows the directional pad; a
    // repeat is a press, other keys keep their window code.
    std::vector<std::string> expected;
    for (const char* key : {"pressed 156", "released 156", "pressed 157", "pressed 158", "released 159", "pressed 7",
                            "released 7", "released 15", "pressed 15", "pressed 65", "released 257", "pressed 52",
                            "released 48"}) {
        expected.push_back(std::string(key) + " ly.EventKeyboard");
    }
    EXPECT_EQ(expected, keyLines)
        << run.out;
    EXPECT_EQ((std::vector<std::string>{"backClicked", "menuClicked"}), linesAfter(run.out, "got keypad "))
        << "back on Escape's release, menu on F10's release; presses call nothing";
    EXPECT_EQ(std::string::npos, run.err.find("Lua error")) << run.err;
}

TEST(RunnerKeys, AKeyTheWindowCannotProduceIsRefusedWithItsLine)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, "");
    const std::string input = scratch / "keys.txt";
    lyra::test::writeFile(input, "# keys\n2 key left press\n3 key hyper press\n");
    const RunResult run = runRunner(scratch, bundle, 2, "--input '" + input + "'");
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find("--input line 3: the window has no key named 'hyper'")) << run.err;
    EXPECT_FALSE(lyra::test::fileExists(scratch / "out/frame.png")) << "the engine never started";
}

TEST(RunnerHelp, HelpListsEveryOptionAndEveryInputScriptLine)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, "");
    const RunResult run = runRunner(scratch, bundle, 1, "--help");
    EXPECT_EQ(0, run.status) << run.err;
    for (const char* option : {"--frames N", "--out DIR", "--bundle DIR", "--writable DIR", "--window", "--input FILE",
                               "--stats", "--sound", "--every N", "--help"}) {
        EXPECT_NE(std::string::npos, run.out.find(std::string("  ") + option)) << option << "\n" << run.out;
    }
    for (const char* line : {"text", "mark", "unmark", "backspace", "key", "char", "accel", "touch", "alert",
                             "native"}) {
        EXPECT_NE(std::string::npos, run.out.find(std::string(" ") + line + " ")) << line << "\n" << run.out;
    }
    EXPECT_NE(std::string::npos, run.out.find("key 4 press")) << run.out;
    EXPECT_FALSE(lyra::test::fileExists(scratch / "out/frame.png")) << "the engine never started";
}

TEST(RunnerErrors, LuaErrorsAreReportedOnceEachAndEndTheRunWithStatusFour)
{
    struct Case
    {
        const char* what;
        const char* launchBody;
        const char* input;     // touches and keys, or null
        const char* message;   // the error's own text
        const char* function;  // a name the traceback shows
        int atLeast;           // times the error is raised
    };
    // The button sits at design (480, 320): touches at view (480, 320) hit it.
    const Case cases[] = {
        {"tap handler",
         "local scene = ly.Scene:create()\n"
         "local item = ly.MenuItemLabel:create(ly.Label:createWithSystemFont('Tap', 'WenQuanYi Micro Hei', 40))\n"
         "local function onTap() error('tap handler failed') end\n"
         "item:registerScriptTapHandler(function() onTap() end)\n"
         "local menu = ly.Menu:create(item)\n"
         "scene:addChild(menu)\n"
         "ly.Director:getInstance():runWithScene(scene)",
         "3 touch began 1 480 320\n4 touch ended 1 480 320\n6 touch began 1 480 320\n7 touch ended 1 480 320\n",
         "tap handler failed", "onTap", 2},
        {"scheduled function, every frame",
         "local function tick() local t = nil; return t.field end\n"
         "ly.Director:getInstance():getScheduler():scheduleScriptFunc(function() tick() end, 0, false)",
         nullptr, "attempt to index local 't'", "tick", 5},
        {"CallFunc action",
         "local scene = ly.Scene:create()\n"
         "local node = ly.Node:create()\n"
         "scene:addChild(node)\n"
         "local function finish() error('callfunc failed') end\n"
         "node:runAction(ly.Sequence:create(ly.DelayTime:create(0.05), ly.CallFunc:create(function() finish() end)))\n"
         "ly.Director:getInstance():runWithScene(scene)",
         nullptr, "callfunc failed", "finish", 1},
        {"keyboard listener",
         "local scene = ly.Scene:create()\n"
         "local keys = ly.EventListenerKeyboard:create()\n"
         "keys:registerScriptHandler(function(code) error('key ' .. code .. ' failed') end, 39)\n"
         "scene:getEventDispatcher():addEventListenerWithFixedPriority(keys, 1)\n"
         "ly.Director:getInstance():runWithScene(scene)",
         "3 key escape release\n4 key escape release\n", "key 7 failed", "function", 2},
        {"DequeueEvent, from a refused connection",
         "local function handle(event) error('event ' .. event .. ' failed') end\n"
         "function DequeueEvent(event) handle(event) end\n"
         "sNetWork:connect('127.0.0.1', 1)",
         nullptr, "event 1004 failed", "handle", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = writeBundle(scratch, c.launchBody);
        std::string extra;
        if (c.input) {
            lyra::test::writeFile(scratch / "input.txt", c.input);
            extra = "--input '" + (scratch / "input.txt") + "'";
        }
        const RunResult run = runRunner(scratch, bundle, 40, extra);
        EXPECT_EQ(4, run.status) << run.out << run.err;
        EXPECT_EQ(1u, occurrences(run.err, "lyra: Lua error: ")) << "one report per message and place\n" << run.err;
        EXPECT_EQ(1u, occurrences(run.err, "stack traceback:")) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.function)) << "the traceback shows the way in\n" << run.err;
        // The count at exit: "<n> x <message>".
        const std::vector<std::string> counts = linesAfter(run.err, "lyra:   ");
        ASSERT_EQ(1u, counts.size()) << run.err;
        EXPECT_GE(std::atoi(counts[0].c_str()), c.atLeast) << counts[0];
        EXPECT_NE(std::string::npos, counts[0].find(c.message)) << counts[0];
        EXPECT_TRUE(lyra::test::fileExists(scratch / "out/frame.png")) << "the run goes on to its end";
    }
}

// What is called about a failure and fails itself: the scripts' error handler raising, and the
// scripts' call stack, asked for after an assertion is logged, tripping another (a function the
// host calls by name: that assertion is logged, an engine message at its line, and the hook
// goes on). Each failure is reported once, beside the error it came from, and the run ends in
// time with status 4.
TEST(RunnerErrors, AReporterThatFailsIsReportedOnceAndNotAskedAgain)
{
    struct Case
    {
        const char* what;
        const char* script;   // the bundle's gameconfig.lua after the start-up functions; the
                              // reporter fails on the line marked "-- fails"
        const char* failure;  // how its failure is told
        const char* original; // the error it was told of
        size_t luaErrors;     // how many Lua errors are reported
    };
    const Case cases[] = {
        {"a raising __G__TRACKBACK__",
         "function __G__TRACKBACK__(msg) error('reporter failed: ' .. msg) end -- fails\n"
         "function launch()\n"
         "  ly.Director:getInstance():runWithScene(ly.Scene:create())\n"
         "  ly.Director:getInstance():getScheduler():scheduleScriptFunc(function() error('tick failed') end, 0, false)\n"
         "end\n",
         "__G__TRACKBACK__ raised an error of its own: ", "tick failed", 2},
        {"a call stack that trips an assertion",
         "local scene\n"
         "function _G_GET_CALLSTACK()\n"
         "  local n = ly.Node:create() scene:addChild(n) scene:addChild(n) -- fails\n"
         "  return debug.traceback()\n"
         "end\n"
         "function launch()\n"
         "  scene = ly.Scene:create()\n"
         "  ly.Director:getInstance():runWithScene(scene)\n"
         "  ly.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
         "    local n = ly.Node:create() scene:addChild(n) scene:addChild(n)\n"
         "  end, 0, false)\n"
         "end\n",
         "lyra: engine message during a script call at ", "lyra: Lua error: ASSERT FAILED ON LUA EXECUTE: child already added",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        const std::string script = std::string(kQuietStartup) + c.script;
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", script);
        const std::string failingLine = std::to_string(
            std::count(script.begin(), script.begin() + static_cast<long>(script.find("-- fails")), '\n') + 1);
        // A run that never ends is killed: the fault this case is about.
        const RunResult run = runRunner(scratch, bundle, 6, "", 120);
        const std::string shown = run.err.substr(0, 4000);
        EXPECT_EQ(4, run.status) << run.out << shown;
        EXPECT_EQ(c.luaErrors, occurrences(run.err, "lyra: Lua error: ")) << "the error and the reporter's, once each\n"
                                                                      << shown;
        EXPECT_NE(std::string::npos, run.err.find(c.failure)) << shown;
        EXPECT_NE(std::string::npos, run.err.find("gameconfig.lua\"]:" + failingLine)) << shown;
        EXPECT_NE(std::string::npos, run.err.find(c.original)) << shown;
        EXPECT_LT(run.err.size(), 8000u) << "the reports stay short";
        EXPECT_TRUE(lyra::test::fileExists(scratch / "out/frame.png")) << "the run goes on to its end";
    }
}

// The scripts' call-stack hook is asked for after each refused call only when the bundle
// defines it: without it a refusal prints nothing about the hook, and says all it says
// otherwise (its error to the script, its entry in the error log).
TEST(RunnerErrors, ARefusalWithoutTheCallStackHookSaysNothingOfTheHook)
{
    struct Case
    {
        const char* what;
        const char* hook;  // the bundle's hook, or nothing
        int status;        // the run's status
        const char* said;  // on standard output, from the script's own look at the refusal
        const char* stack; // in the error log after the entry, or nothing
    };
    const char* const refusal = "  local n = ly.Node:create() scene:addChild(n) scene:addChild(n)\n";
    const Case cases[] = {
        {"no hook, the script catches the refusal", "", 0, "got refused: ", ""},
        {"no hook, the refusal ends the tick", "", 4, "", ""},
        {"a hook, the script catches the refusal", "function _G_GET_CALLSTACK() return 'hook stack' end\n", 0,
         "got refused: ", "hook stack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        const bool caught = c.said[0] != '\0';
        lyra::test::writeFile(
            bundle + "/publicscript/gameconfig.lua",
            std::string(kQuietStartup) + c.hook + "local scene\nfunction launch()\n  scene = ly.Scene:create()\n" +
                "  ly.Director:getInstance():runWithScene(scene)\n"
                "  local id\n"
                "  id = ly.Director:getInstance():getScheduler():scheduleScriptFunc(function()\n"
                "  ly.Director:getInstance():getScheduler():unscheduleScriptEntry(id)\n" +
                (caught ? std::string("  local ok, message = pcall(function()\n") + refusal +
                              "  end)\n  say('refused: ' .. tostring(message))\n"
                        : std::string(refusal)) +
                "  end, 0, false)\nend\n");
        const RunResult run = runRunner(scratch, bundle, 4);
        EXPECT_EQ(c.status, run.status) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("_G_GET_CALLSTACK")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("error running function")) << run.out;
        const std::string told = std::string(c.said) + "ASSERT FAILED ON LUA EXECUTE: child already added";
        EXPECT_NE(std::string::npos, (caught ? run.out : run.err).find(told)) << run.out << run.err;
        const std::string log = lyra::test::readFile(scratch / "writable/error.log");
        EXPECT_NE(std::string::npos, log.find("child already added. It can't be added again \n")) << log;
        EXPECT_EQ(c.stack[0] != '\0', log.find("hook stack") != std::string::npos) << log;
    }
}

// A start-up that cannot call "launch" says why: the script that should define it did not
// load (its error told at its line), or it loaded without defining it.
TEST(RunnerErrors, AStartUpWithoutLaunchSaysWhyItIsMissing)
{
    struct Case
    {
        const char* what;
        const char* script;
        std::vector<std::string> said; // on standard error
    };
    const Case cases[] = {
        {"a syntax error", "function launch()\n  local x = = 1\nend\n",
         {"gameconfig.lua\"]:10: unexpected symbol near '='",
          "lyra: publicscript/gameconfig.lua did not load (its error is above), so it defined no global "
          "function \"launch\" to call\n"}},
        {"no launch", "function start() end\n", {"lyra: the bundle defines no global function \"launch\"\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", std::string(kQuietStartup) + c.script);
        const RunResult run = runRunner(scratch, bundle, 1);
        EXPECT_EQ(3, run.status) << run.out << run.err;
        for (const std::string& text : c.said) {
            EXPECT_NE(std::string::npos, run.err.find(text)) << text << "\n" << run.err;
        }
        EXPECT_NE(std::string::npos,
                  run.out.find("error running function:attempt to call a nil value (no global function 'launch')\n"))
            << run.out;
    }
}

TEST(RunnerErrors, ARunWithoutErrorsEndsWithStatusZero)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, "ly.Director:getInstance():runWithScene(ly.Scene:create())\n"
                                                    "local ok = pcall(error, 'caught by the script itself')\n"
                                                    "say('caught ' .. tostring(not ok))");
    const RunResult run = runRunner(scratch, bundle, 5);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("got caught true")) << run.out;
    EXPECT_EQ(std::string::npos, run.err.find("Lua error")) << "an error a script catches is its own\n" << run.err;
}

// --check-nodes turns on the frame-end check of every node's running state: a run through
// scene changes (a fade, a push and a pop, spaced apart) checks every frame's end and finds
// nothing; without the option nothing is checked; --help names it with the exit statuses.
TEST(RunnerChecks, TheNodeCheckOptionChecksEveryFrameEndOfTheRun)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    local director = ly.Director:getInstance()
    local function scene(name)
        local s = ly.Scene:create()
        local child = ly.Node:create()
        child:addChild(ly.Sprite:create())
        s:addChild(child)
        s:setName(name)
        return s
    end
    director:runWithScene(scene('first'))
    local frame = 0
    director:getScheduler():scheduleScriptFunc(function()
        frame = frame + 1
        if frame == 3 then director:replaceScene(ly.TransitionFade:create(0.1, scene('faded'))) end
        if frame == 15 then director:pushScene(scene('pushed')) end
        if frame == 20 then director:popScene() end
        if frame == 25 then say('on ' .. director:getRunningScene():getName()) end
    end, 0, false)
)");
    const RunResult run = runRunner(scratch, bundle, 30, "--check-nodes");
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_NE(std::string::npos, run.out.find("got on faded")) << run.out;
    const std::vector<std::string> summary = linesAfter(run.err, "lyra: node check: ");
    ASSERT_EQ(1u, summary.size()) << run.err;
    EXPECT_GE(std::atoi(summary[0].c_str()), 29) << summary[0];
    EXPECT_NE(std::string::npos, summary[0].find("frame end(s) checked, 0 engine invariant(s) broken")) << summary[0];

    const RunResult unchecked = runRunner(scratch, bundle, 3);
    EXPECT_EQ(0, unchecked.status) << unchecked.err;
    EXPECT_EQ(std::string::npos, unchecked.err.find("node check")) << unchecked.err;

    const std::string help = scratch / "help.txt";
    const int status = std::system(("'" + std::string(LYRA_RUNNER) + "' --help > '" + help + "' 2> /dev/null").c_str());
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string text = lyra::test::readFile(help);
    for (const char* said : {"[--check-nodes]", "--check-nodes   check every node", "exit status:", "4 script errors"}) {
        EXPECT_NE(std::string::npos, text.find(said)) << said << "\n" << text;
    }
}

TEST(RunnerBundle, BundlesWithoutAWritableOptionKeepTheirFilesApart)
{
    // Two bundles of the same directory name, run one after the other with the default
    // writable directory: the first writes a note and an update of a file both ship (where
    // the updater installs it, the writable directory's Resources/); the second must see
    // neither.
    lyra::test::ScratchDir scratch;
    const std::string dataHome = scratch / "xdg";
    const char* const writeBody = R"(
    local files = ly.FileUtils:getInstance()
    local writable = files:getWritablePath()
    say('writable ' .. writable)
    os.execute("mkdir -p '" .. writable .. "Resources/publicscript'")
    for _, entry in ipairs({{'note.txt', 'from the first'}, {'Resources/publicscript/hello.txt', 'the first one update'}}) do
        local file = io.open(writable .. entry[1], 'w')
        file:write(entry[2])
        file:close()
    end)";
    const char* const readBody = R"(
    local files = ly.FileUtils:getInstance()
    local writable = files:getWritablePath()
    say('writable ' .. writable)
    local note = io.open(writable .. 'note.txt', 'r')
    say('note ' .. (note and note:read('*a') or 'absent'))
    if note then note:close() end
    say('hello ' .. files:getStringFromFile('publicscript/hello.txt')))";
    std::vector<std::string> writables;
    std::vector<std::string> logs;
    int index = 0;
    for (const char* body : {writeBody, readBody}) {
        const std::string bundle = scratch / (std::string(index == 0 ? "first" : "second") + "/game");
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                              std::string(kQuietStartup) + "function launch()\n" + body + "\nend\n");
        lyra::test::writeFile(bundle + "/publicscript/hello.txt", index == 0 ? "the first one" : "the second one");
        const RunResult run = game::test::runRunnerWithDefaultWritable(scratch, bundle, dataHome, 2);
        EXPECT_EQ(0, run.status) << run.out << run.err;
        const std::vector<std::string> said = linesAfter(run.out, "got writable ");
        ASSERT_EQ(1u, said.size()) << run.out << run.err;
        writables.push_back(said[0]);
        // Said at start-up, before the scripts run.
        const std::string announced = "writable directory " + said[0];
        EXPECT_NE(std::string::npos, run.out.find(announced)) << run.out;
        EXPECT_LT(run.out.find(announced), run.out.find("got writable ")) << run.out;
        logs.push_back(run.out);
        ++index;
    }
    EXPECT_NE(writables[0], writables[1]);
    for (const std::string& writable : writables) {
        EXPECT_EQ(0u, writable.rfind(dataHome + "/lyra/game-", 0)) << "named after the bundle's directory: " << writable;
    }
    EXPECT_EQ((std::vector<std::string>{"absent"}), linesAfter(logs[1], "got note ")) << logs[1];
    EXPECT_EQ((std::vector<std::string>{"the second one"}), linesAfter(logs[1], "got hello ")) << logs[1];
}

TEST(RunnerErrors, EngineMessagesDuringScriptCallsNameTheScriptLineAndCount)
{
    // One mistake a frame, from a scheduled function (the host's script call) and from the
    // game's own event handler (a plain protected call of the game's); each line of the
    // script that makes one carries its marker.
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    local scene = ly.Scene:create()
    local held = ly.Node:create()
    scene:addChild(held)
    ly.Director:getInstance():runWithScene(scene)
    local frame = 0
    local steps = {
        function() scene:addChild(nil) end, -- nil child
        function() local node = ly.Node:create() scene:addChild(node) scene:addChild(node) end, -- twice
        function() local node = ly.Node:create() node:retain() node:release() node:release() end, -- pooled
        function() held:release() end, -- parented
        function() sNetWork:connect('127.0.0.1', 1) end,
    }
    function DequeueEvent(event)
        local node = ly.Node:create() scene:addChild(node) scene:addChild(node) -- from the game
    end
    ly.Director:getInstance():getScheduler():scheduleScriptFunc(function()
        frame = frame + 1
        if steps[frame] then steps[frame]() end
        if frame == #steps + 4 then say('still here ' .. held:getReferenceCount()) end
    end, 0, false))");
    const std::string script = lyra::test::readFile(bundle + "/publicscript/gameconfig.lua");
    auto lineOf = [&script](const std::string& marker) {
        const size_t at = script.find(marker);
        return at == std::string::npos ? -1 : static_cast<int>(std::count(script.begin(), script.begin() + at, '\n')) + 1;
    };
    const RunResult run = runRunner(scratch, bundle, 30);
    EXPECT_EQ(4, run.status) << run.out << run.err;
    EXPECT_TRUE(lyra::test::fileExists(scratch / "out/frame.png")) << "the run goes on to its end";
    EXPECT_EQ(1u, occurrences(run.out, "got still here 1\n")) << "the refused releases freed nothing\n"
                                                               << run.out << run.err;
    const std::string log = run.out + run.err;
    for (const char* marker : {"-- nil child", "-- twice", "-- pooled", "-- parented", "-- from the game"}) {
        // As Lua names the chunk: [string "publicscript/gameconfig.lua"]:<line>.
        const std::string where = "gameconfig.lua\"]:" + std::to_string(lineOf(marker));
        EXPECT_NE(std::string::npos, log.find(where)) << marker << " at " << where << "\n" << log;
        // Each counts at the end of the run, with its place.
        bool counted = false;
        for (const std::string& line : linesAfter(run.err, "lyra:   ")) {
            counted = counted || line.find(where) != std::string::npos;
        }
        EXPECT_TRUE(counted) << marker << "\n" << run.err;
    }
    // The engine's own messages stay as they were; a nil child is a refused call, told with the
    // forms addChild takes.
    EXPECT_NE(std::string::npos, run.out.find("ly.Node:addChild takes (ly.Node (not nil))")) << run.out;
    EXPECT_NE(std::string::npos, log.find("child already added. It can't be added again")) << log;
}

TEST(RunnerBundle, ABundleThatCannotStartIsRefusedBeforeTheEngineStarts)
{
    lyra::test::ScratchDir scratch;
    const std::string missing = scratch / "no-such-bundle";
    const std::string empty = scratch / "empty";
    lyra::test::makeDirs(empty + "/publicscript");
    lyra::test::writeFile(empty + "/script/main.lua", "function launch() end\n");
    struct Case
    {
        std::string bundle;
        std::string message;
    };
    const Case cases[] = {
        {missing, "lyra: the bundle directory " + missing + "/ does not exist"},
        {empty, "lyra: the bundle directory " + empty + "/ holds no publicscript/gameconfig.lua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        const RunResult run = runRunner(scratch, c.bundle, 1);
        EXPECT_EQ(2, run.status);
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_EQ(std::string::npos, run.out.find("ran ")) << run.out;
        EXPECT_FALSE(lyra::test::fileExists(scratch / "out/frame.png"));
    }
}

TEST(RunnerFiles, MissingPicturesFontsPropertyListsSoundsAndMapsAreNamedOnce)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    say('map ' .. tostring(ly.TMXTiledMap:create('res/missing.tmx')))
    say('map again ' .. tostring(ly.TMXTiledMap:create('res/missing.tmx')))
    say('fast map ' .. tostring(lyexp.TMXTiledMap:create('res/missing-fast.tmx')))
    ly.TMXTiledMap:create('res/outside.tmx')
    say('sprite ' .. tostring(ly.Sprite:create('res/missing.png')))
    say('again ' .. tostring(ly.Sprite:create('res/missing.png')))
    say('font ' .. tostring(ly.Label:createWithTTF('x', 'fonts/missing.ttf', 20)))
    local list = ly.FileUtils:getInstance():getValueMapFromFile('res/missing.plist')
    say('list ' .. type(list) .. ' ' .. tostring(next(list or {})))
    local audio = ly.SimpleAudioEngine:getInstance()
    say('effect ' .. audio:playEffect('res/missing.wav') .. ' ' .. audio:playEffect('res/missing.wav'))
    audio:preloadEffect('res/missing-too.wav')
    audio:playMusic('res/missing.ogg', false)
    ly.Director:getInstance():runWithScene(ly.Scene:create()))");
    lyra::test::writeFile(bundle + "/res/present.txt", "not a picture");
    // A map whose second tileset lives in a file of its own that is not there.
    lyra::test::writeFile(bundle + "/res/outside.tmx",
                          "<?xml version=\"1.0\"?>\n<map version=\"1.0\" orientation=\"orthogonal\" width=\"1\" "
                          "height=\"1\" tilewidth=\"8\" tileheight=\"8\">\n<tileset firstgid=\"1\" name=\"here\" "
                          "tilewidth=\"8\" tileheight=\"8\"/>\n<tileset firstgid=\"2\" source=\"gone.tsx\"/>\n"
                          "</map>\n");
    const RunResult run = runRunner(scratch, bundle, 2);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(1u, occurrences(run.out, "lyra: file not found: res/missing.tmx\n")) << run.out;
    EXPECT_EQ(1u, occurrences(run.out, "lyra: file not found: res/missing-fast.tmx\n")) << run.out;
    const std::vector<std::string> notFound = linesAfter(run.out, "lyra: file not found: ");
    EXPECT_EQ(1, std::count_if(notFound.begin(), notFound.end(), [](const std::string& name) {
                  return name.size() > 12 && name.compare(name.size() - 12, 12, "res/gone.tsx") == 0;
              })) << run.out;
    EXPECT_EQ(1u, occurrences(run.out, "lyra: file not found: res/missing.png\n")) << run.out;
    EXPECT_EQ(1u, occurrences(run.out, "lyra: file not found: fonts/missing.ttf\n")) << run.out;
    EXPECT_EQ(1u, occurrences(run.out, "lyra: file not found: res/missing.plist\n")) << run.out;
    for (const char* sound : {"res/missing.wav", "res/missing-too.wav", "res/missing.ogg"}) {
        EXPECT_EQ(1u, occurrences(run.out, std::string("lyra: file not found: ") + sound + "\n")) << run.out;
    }
    // The failure values stay what they were (an effect that cannot load answers the mute id).
    for (const char* line : {"got map nil", "got map again nil", "got fast map nil", "got sprite nil", "got again nil", "got font nil", "got list table nil",
                             "got effect 267312043 267312043"}) {
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
    }
}

// A refused call made every frame: its engine line is said once on standard output, then how
// many times it came again (before the next different line, or at the end of the run), while
// standard error and the end summary say it once with its count, as before.
TEST(RunnerOutput, ALineRepeatedEveryFrameIsSaidOnceWithItsCount)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    local scene = ly.Scene:create()
    local node = ly.Node:create()
    scene:addChild(node)
    local frames = 0
    node:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        node:setPosition('left', 'top')
        if frames == 5 then
            ly.Sprite:create('res/missing.png')
        end
        if frames == 8 then say('eight') end
    end, 0)
    ly.Director:getInstance():runWithScene(scene))");
    const RunResult run = runRunner(scratch, bundle, 12);
    const std::string refusal = "ly.Node:setPosition takes (Vec2) or (number, number), not (string, string); the call "
                                "is refused and answers nothing";
    // Standard output as the lines that tell, the refusal's as "refusal".
    std::vector<std::string> told;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        if (line.find(refusal) != std::string::npos) {
            told.push_back(line.rfind("lyra: lua: [string ", 0) == 0 ? "refusal" : line);
        } else if (line.rfind("lyra: last line", 0) == 0 || line.rfind("lyra: file not found", 0) == 0 ||
                   line.rfind("got ", 0) == 0) {
            told.push_back(line);
        } else if (line.rfind("lyra: played ", 0) == 0) {
            told.push_back("played");
        }
    }
    // The game's own line does not break a run of repeats: only a different engine line does.
    const std::vector<std::string> expected = {"refusal",
                                               "lyra: last line repeated 4 more times",
                                               "lyra: file not found: res/missing.png",
                                               "refusal",
                                               "got eight",
                                               "lyra: last line repeated 5 more times",
                                               "played"};
    EXPECT_EQ(expected, told) << run.out;
    // Standard error: once when it first came, and the summary's count of all eleven (from the second frame on).
    EXPECT_EQ(1u, occurrences(run.err, "lyra: engine message during a script call at ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("lyra:   11 x " + refusal)) << run.err;
    EXPECT_EQ(4, run.status) << run.err;
}

// Stale nodes asked for a value and given one every frame: four refused calls in turn, none
// right after itself. Each is printed at most three times on standard output, and the times it
// came after that are said before the run's last line; standard error says each once, and its
// summary counts them all.
TEST(RunnerOutput, LinesInTurnArePrintedAtMostThreeTimesThenCounted)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    local scene = ly.Scene:create()
    local stale = { ly.Node:create(), ly.Node:create() }
    scene:scheduleUpdateWithPriorityLua(function()
        for _, node in ipairs(stale) do
            node:getTag()
            node:setTag(1)
        end
    end, 0)
    ly.Director:getInstance():runWithScene(scene))");
    const RunResult run = runRunner(scratch, bundle, 12);
    // The refusals as printed, by their text after "lyra: "; and the last lines.
    std::map<std::string, size_t> printed;
    std::vector<std::string> counted;
    std::string last;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("lyra: lua: ", 0) == 0) {
            ++printed[line.substr(6)];
        } else if (line.rfind("lyra: printed 3 times, then ", 0) == 0) {
            counted.push_back(line);
        }
        last = line;
    }
    ASSERT_EQ(2u, printed.size()) << "a get and a set, the same for either node\n" << run.out;
    for (const auto& entry : printed) {
        // Two nodes, each asked once a frame from the second frame on: 22 times each.
        EXPECT_EQ(3u, entry.second) << entry.first << "\n" << run.out;
        EXPECT_NE(counted.end(), std::find(counted.begin(), counted.end(),
                                           "lyra: printed 3 times, then 19 more times: " + entry.first))
            << entry.first << "\n" << run.out;
    }
    EXPECT_EQ(2u, counted.size()) << run.out;
    EXPECT_EQ(0u, last.rfind("lyra: played 12 frames", 0)) << "the counts come before the last line\n" << run.out;
    EXPECT_EQ(2u, occurrences(run.err, "lyra: engine message during a script call at ")) << run.err;
    EXPECT_EQ(1u, occurrences(run.err, "lyra:   22 x ly.Node:getTag")) << run.err;
    EXPECT_EQ(1u, occurrences(run.err, "lyra:   22 x ly.Node:setTag")) << run.err;
    EXPECT_EQ(4, run.status) << run.err;
}

// --sound where no device opens: said once on standard output with the library's reason, the
// library's own lines kept off standard error unless ALSOFT_LOGLEVEL asks for them, and effects
// answer the mute id. The failure is forced without any device: ALSA given an empty
// configuration, which defines no device at all, or a back-end that does not exist.
TEST(RunnerSound, NoSoundDeviceIsSaidOnceWithoutTheLibrarysNoise)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(scratch, R"(
    lyra_test_audio = ly.SimpleAudioEngine:getInstance()
    lyra_test_audio:preloadEffect('res/click.wav')
    say('effect ' .. lyra_test_audio:playEffect('res/click.wav') .. ' ' .. lyra_test_audio:playEffect('res/click.wav'))
    lyra_test_audio:playMusic('res/click.wav', false)
    ly.Director:getInstance():runWithScene(ly.Scene:create()))");
    lyra::test::writeFile(bundle + "/res/click.wav", lyra::test::readFile(std::string(LYRA_DEMO_BUNDLE) + "/res/click.wav"));
    const std::string emptyConfiguration = scratch / "asound.conf";
    lyra::test::writeFile(emptyConfiguration, "");
    struct Case
    {
        std::string environment;
        std::string why;
        bool libraryLines;
    };
    const Case cases[] = {
        {"ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH='" + emptyConfiguration + "'",
         "ALCplaybackAlsa_open: Could not open playback device 'default': No such file or directory", false},
        {"ALSOFT_DRIVERS=lyra-no-such-back-end", "OpenAL Soft's back-ends \"lyra-no-such-back-end\" opened none",
         false},
        {"ALSOFT_LOGLEVEL=1 ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH='" + emptyConfiguration + "'",
         "OpenAL Soft's back-ends \"alsa\" opened none", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const RunResult run = runRunner(scratch, bundle, 2, "--sound", 0, "-u ALSOFT_LOGLEVEL " + c.environment);
        EXPECT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ(1u, occurrences(run.out, "lyra: sound is off")) << run.out;
        EXPECT_NE(std::string::npos,
                  run.out.find("lyra: sound is off: no sound device could be opened (" + c.why +
                               "); sounds play nothing and playEffect answers the mute id 267312043\n"))
            << run.out;
        EXPECT_NE(std::string::npos, run.out.find("got effect 267312043 267312043\n")) << run.out;
        EXPECT_EQ(c.libraryLines, run.err.find("AL lib:") != std::string::npos) << run.err;
        EXPECT_EQ(c.libraryLines, run.err.find("ALSA lib") != std::string::npos) << run.err;
    }
}

// The colour at a design point (origin bottom left) of a 960 × 640 frame.
std::vector<int> pixelAt(const lyra::Image& frame, int x, int y)
{
    const int width = frame.getWidth();
    const int height = frame.getHeight();
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (static_cast<size_t>(width) * height);
    const unsigned char* p = frame.getData() + (static_cast<size_t>(height - 1 - y) * width + x) * bytes;
    return {p[0], p[1], p[2]};
}

// Within what the view's RGB565 surface keeps of a colour (8 steps of red and blue, 4 of green).
bool near(const std::vector<int>& colour, const std::vector<int>& expected)
{
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(colour[i] - expected[i]) > (i == 1 ? 4 : 8)) {
            return false;
        }
    }
    return true;
}

TEST(RunnerFrames, OneFrameDrawsTheDemoScene)
{
    lyra::test::ScratchDir scratch;
    const RunResult run = runRunner(scratch, LYRA_DEMO_BUNDLE, 1);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("lyra: played 1 frame, drawn; last frame written to ")) << run.out;
    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    ASSERT_EQ(960, frame.getWidth());
    ASSERT_EQ(640, frame.getHeight());
    // The backdrop's first colour beside the gems, the band's blue at the bottom, the red gem
    // (design (240, 440)) and the title's warm ink.
    EXPECT_TRUE(near(pixelAt(frame, 900, 330), {20, 28, 60}));
    const std::vector<int> band = pixelAt(frame, 900, 20);
    EXPECT_TRUE(band[2] > 60 && band[0] < 30) << band[0] << "," << band[1] << "," << band[2];
    const std::vector<int> gem = pixelAt(frame, 240, 440);
    EXPECT_TRUE(gem[0] > 150 && gem[1] < 120) << gem[0] << "," << gem[1] << "," << gem[2];
    int fill = 0;
    for (int y = 556; y <= 604; ++y) {
        for (int x = 270; x <= 690; ++x) {
            const std::vector<int> c = pixelAt(frame, x, y);
            fill += (c[0] > 200 && c[1] > 150 && c[2] < 160) ? 1 : 0;
        }
    }
    EXPECT_GT(fill, 500) << "title fill pixels";
}

TEST(RunnerFrames, TheDemoSwitchesScenesThroughTransitions)
{
    // The first switch starts 2.5 s in and slides for 1 s: frame 180 is half-way through it.
    lyra::test::ScratchDir scratch;
    const RunResult run = runRunner(scratch, LYRA_DEMO_BUNDLE, 180);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("demo: transition 1: TransitionSlideInL to the second scene (timer)"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("handed over")) << "still sliding";
    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    // The second scene's warm sky on the left, the main scene's backdrop on the right.
    const std::vector<int> sky = pixelAt(frame, 20, 600);
    EXPECT_TRUE(sky[0] > 200 && sky[2] < 120) << sky[0] << "," << sky[1] << "," << sky[2];
    // The main scene is crowded with widgets and the exact offset of the slide depends on when
    // the scene was built, so its backdrop is counted over a band, not read at one point.
    const auto backdropPixels = [&frame](int x0, int x1) {
        int count = 0;
        for (int y = 0; y < 640; y += 2) {
            for (int x = x0; x < x1; x += 2) {
                count += near(pixelAt(frame, x, y), {20, 28, 60}) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(backdropPixels(800, 960), 80 * 320 / 10) << "the main scene's backdrop on the right";
    EXPECT_EQ(backdropPixels(0, 300), 0) << "only the second scene on the left";

    lyra::test::ScratchDir later;
    const RunResult longer = runRunner(later, LYRA_DEMO_BUNDLE, 420);
    ASSERT_EQ(0, longer.status) << longer.err;
    for (const char* line : {"demo: transition 1: TransitionSlideInL handed over to the second scene",
                             "demo: transition 2: TransitionCrossFade to the main scene (timer)",
                             "demo: transition 2: TransitionCrossFade handed over to the main scene"}) {
        EXPECT_NE(std::string::npos, longer.out.find(line)) << line << "\n" << longer.out;
    }
}

TEST(RunnerFrames, TheDemoLogsItsParallaxSkyItsConsoleCommandAndTheClickOfATap)
{
    // tap.txt taps the demo's button first at frames 30 and 32.
    lyra::test::ScratchDir scratch;
    const RunResult run =
        runRunner(scratch, LYRA_DEMO_BUNDLE, 40, std::string("--input '") + LYRA_DEMO_BUNDLE + "/input/tap.txt'");
    ASSERT_EQ(0, run.status) << run.err;
    for (const char* line : {"demo: parallax sky: 2 layers of stars", "demo: console command demo added",
                             "demo: button tapped 1 time(s)"}) {
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
    }
    const std::vector<std::string> ids = linesAfter(run.out, "demo: click sound id ");
    ASSERT_EQ(1u, ids.size()) << run.out;
    EXPECT_FALSE(ids[0].empty());
    EXPECT_EQ(std::string::npos, ids[0].find_first_not_of("0123456789")) << "a sound id: " << ids[0];
}

TEST(RunnerFrames, TheDemoLogsTheMovementsItsArmaturePlays)
{
    // The robot bobs through its looping movement while it walks, and waves at the end of its
    // first stride (2.5 s): by frame 200 its wave has come and gone.
    lyra::test::ScratchDir scratch;
    const RunResult run = runRunner(scratch, LYRA_DEMO_BUNDLE, 200);
    ASSERT_EQ(0, run.status) << run.err;
    const std::vector<std::string> events = linesAfter(run.out, "demo: armature: ");
    const std::vector<std::string> expected = {"robot idle start", "robot idle loop complete",
                                               "robot idle loop complete", "robot wave start",
                                               "robot wave complete", "robot idle start"};
    EXPECT_EQ(expected, events) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("demo: armature res/armature/robot_v03.json: 2 movements, walking"))
        << run.out;
    EXPECT_EQ(std::string::npos, (run.out + run.err).find("not found: res/armature/"))
        << "every file of the armature is there";
}

TEST(RunnerReadme, TheFirstBundleWrittenFromTheReadmePlays)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = std::string(LYRA_TEST_BUNDLES) + "/hello";
    const RunResult run = runRunner(scratch, bundle, 20, "--input '" + bundle + "/input/play.txt'");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ((std::vector<std::string>{"missing picture gives nil", "launched", "tapped 1", "tapped 2",
                                        "marker at 500,300", "marker at 500,340", "backClicked"}),
              linesAfter(run.out, "hello: "))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("lyra: file not found: res/missing.png")) << run.out;
    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    EXPECT_TRUE(near(pixelAt(frame, 100, 100), {30, 90, 160})) << "the backdrop";
    EXPECT_TRUE(near(pixelAt(frame, 520, 360), {250, 200, 40})) << "the marker, moved right and up";
    EXPECT_TRUE(near(pixelAt(frame, 480, 320), {30, 90, 160})) << "not where it started";
}

// The run's end is the scenes' end: the running scene and the scene under it on the stack
// leave for good as a popped scene does, while the scripts can still hear it, so what a script
// kept for the game's life (a retained node) is let go in its "exit" or "cleanup" handler.
TEST(RunnerEnd, TheScenesExitAndCleanUpBeforeTheScriptsClose)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = writeBundle(
        scratch, "local director = ly.Director:getInstance()\n"
                 "local function scene(name)\n"
                 "    local s = ly.Scene:create()\n"
                 "    local kept = ly.Node:create()\n"
                 "    kept:retain()\n"
                 "    s:registerScriptHandler(function(event)\n"
                 "        say(name .. ' ' .. event.name)\n"
                 "        if event.name == 'cleanup' then\n"
                 "            kept:release()\n"
                 "            say(name .. ' let go of what it kept')\n"
                 "        end\n"
                 "    end)\n"
                 "    return s\n"
                 "end\n"
                 "director:runWithScene(scene('first'))\n"
                 "local scheduler = director:getScheduler()\n"
                 "local entry\n"
                 "entry = scheduler:scheduleScriptFunc(function()\n"
                 "    scheduler:unscheduleScriptEntry(entry)\n"
                 "    director:pushScene(scene('second'))\n"
                 "end, 0, false)");
    const RunResult run = runRunner(scratch, bundle, 6);
    EXPECT_EQ(0, run.status) << run.out << run.err;
    const std::vector<std::string> expected = {"first enter",
                                               "first enterTransitionFinish",
                                               "first exitTransitionStart",
                                               "first exit",
                                               "second enter",
                                               "second enterTransitionFinish",
                                               "second exit",
                                               "second cleanup",
                                               "second let go of what it kept",
                                               "first cleanup",
                                               "first let go of what it kept"};
    EXPECT_EQ(expected, linesAfter(run.out, "got ")) << run.out << run.err;
    // Each scene leaves once: the purge that follows finds nothing left to end.
    EXPECT_EQ(1u, occurrences(run.out, "got second exit\n")) << run.out;
}

} // namespace runner_test
