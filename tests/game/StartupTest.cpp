// The game's start-up: the application delegate's launch order (registrations, the
// configuration script, the account addresses, then "launch" once), the account addresses
// chosen by the channel, background and foreground with "system_var2", and the runner
// itself on bundles made by the test (start-up order, exit status 3 on script failures; the
// runner as a developer's tool is tested in RunnerTest.cpp).
#include <gtest/gtest.h>

#include "AppDelegate.h"
#include "GameTestSupport.h"
#include "RunnerSupport.h"
#include "GUI/CUISystem.h"
#include "game/Global.h"
#include "game/Interface/CCrossPlatform.h"
#include "network/CHttpLoginAndRegist.h"

#include "audio/AudioFixtures.h"
#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDOpenALDevice.h"
#include "base/Director.h"
#include "base/ScriptSupport.h"
#include "base/UserDefault.h"
#include "platform/GLView.h"
#include "platform/Image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace game::test;
using namespace lyra;

namespace {

// A configuration script that records the order of what happens, with a launch function.
const char* const kRecordingConfig = "order = order or {}\n"
                                     "order[#order + 1] = 'gameconfig:' .. type(CallFunManager)\n"
                                     "function G_GetConfig(key)\n"
                                     "  order[#order + 1] = 'config:' .. key\n"
                                     "  return 'http://server/' .. key\n"
                                     "end\n"
                                     "function G_Is91Platform() return false end\n"
                                     "function G_IsPPPlatform() return false end\n"
                                     "function G_IsTBTPlatform() return false end\n"
                                     "function G_IsJYPlatform() return false end\n"
                                     "function G_IsYDPlatform() return false end\n"
                                     "function G_IsYDAPPPlatform() return false end\n"
                                     "function launch() order[#order + 1] = 'launch' end\n";

// Fixture for the tests that bring the game up inside the test process. They leave process-wide
// objects behind, so what one test made must be gone before the next one starts.
class StartupTest : public GameTest
{
protected:
    // Runs after each test, including one that an ASSERT cut short, so it must cope both with a
    // Global still there and with one that deleting the application has already removed.
    void TearDown() override
    {
        CHttpLoginAndRegist::ReleaseLARObj();
        // The pointer is kept, the singleton cleared, and the object deleted last, so nothing can
        // fetch a Global that is being destroyed. When none is left, g is null and the delete does
        // nothing.
        Global* g = Global::getSingletonPtr();
        Global::setSingletonPtr(nullptr);
        delete g;
    }
};

TEST_F(StartupTest, LaunchRegistersRunsTheConfigurationThenLaunchOnce)
{
    // The script must be in the bundle before the launch that runs it. Its order table is kept if
    // it already exists, so a second run would show as one more gameconfig entry instead of wiping
    // the record.
    lyra::test::writeFile(dirs.bundle + "/publicscript/gameconfig.lua", kRecordingConfig);
    // Made on the heap because the test deletes it halfway, to check what its end takes down.
    auto* app = new AppDelegate();
    EXPECT_EQ(app, Application::getInstance());
    EXPECT_TRUE(app->applicationDidFinishLaunching());
    // The entry gameconfig:table shows that CallFunManager was registered before the script ran.
    // The two address lookups follow, and launch comes last, so it can count on both addresses.
    EXPECT_EQ("gameconfig:table,config:loginsvraddres,config:gamesvraddres,launch", evalLua("table.concat(order, ',')"));
    EXPECT_NE(nullptr, Global::getSingletonPtr());
    EXPECT_EQ(LuaEngine::getInstance(), ScriptEngineManager::getInstance()->getScriptEngine());
    EXPECT_EQ(Director::Projection::_2D, Director::getInstance()->getProjection());
    GLView* view = Director::getInstance()->getOpenGLView();
    // An ASSERT, since the lines below dereference the view.
    ASSERT_NE(nullptr, view) << "a view is made when the director has none";
    EXPECT_EQ(960.0f, view->getDesignResolutionSize().width);
    EXPECT_EQ(640.0f, view->getDesignResolutionSize().height);
    EXPECT_EQ(ResolutionPolicy::EXACT_FIT, view->getResolutionPolicy());
    // The recording script answers false for every channel, so the plain login template is chosen:
    // the looked-up address, then the query with its placeholders still unfilled.
    EXPECT_EQ("http://server/loginsvraddres?a=%s&hashcode=%s&user=%s&pwd=%s&time=%d&key=%s",
              CHttpLoginAndRegist::GetLARObj()->GetLoginUrl());

    // A second configuration step registers again but does not run the script again.
    CCrossPlatform::LoadGameConfig();
    // Six entries now: the four from the launch and two more address lookups. A second run of the
    // script or of launch would add a gameconfig or launch entry.
    EXPECT_EQ("gameconfig:table,config:loginsvraddres,config:gamesvraddres,launch,config:loginsvraddres,"
              "config:gamesvraddres",
              evalLua("table.concat(order, ',')"));

    // Fetched so that a CUISystem is there when the application is deleted; otherwise the null
    // check on it below would prove nothing. The audio engine is brought up for the same teardown.
    CUISystem::getInstance();
    LyraAudio::SimpleAudioEngine::getInstance();
    // Everything the application set up is expected to go with it: the checks below find no
    // Global, no CUISystem and no current Application.
    delete app;
    EXPECT_EQ(nullptr, Global::getSingletonPtr());
    EXPECT_EQ(nullptr, CUISystem::getSingletonPtr());
    EXPECT_EQ(nullptr, Application::getInstance());
}

// Each row makes one channel function answer true, or none, and checks which login template
// initAddress builds, that no second one is built, and that the game server's address stays the
// same.
TEST_F(StartupTest, AccountAddressesFollowTheChannel)
{
    struct Row
    {
        const char* channel; // the channel function answering true ("" for none)
        // A pointer to the getter for this channel's template, called on the row's own client as
        // (client.*row.url)().
        const std::string& (CHttpLoginAndRegist::*url)() const;
        const char* expected;
    };
    // The part after "A:" is the key that was asked for, so a row checks the key as well as the
    // query: 91 and PP have keys of their own, the others share loginsvraddres. Both YD functions
    // lead to the same getter.
    const Row rows[] = {
        {"G_Is91Platform", &CHttpLoginAndRegist::Get91LoginUrl,
         "A:91loginsvraddres?a=login&hashcode=%s&appid=%s&user=%s&sessionid=%s&key=%s"},
        {"G_IsJYPlatform", &CHttpLoginAndRegist::GetJYLoginUrl,
         "A:loginsvraddres?a=login&hashcode=%s&user=%s&sessionid=%s&key=%s"},
        {"G_IsPPPlatform", &CHttpLoginAndRegist::GetPPLoginUrl,
         "A:pploginsvraddres?a=login&hashcode=%s&appid=%s&user=%s&token_key=%s&key=%s"},
        {"G_IsTBTPlatform", &CHttpLoginAndRegist::GetTBTLoginUrl,
         "A:loginsvraddres?a=login&hashcode=%s&user=%s&token=%s&time=%d&key=%s"},
        {"", &CHttpLoginAndRegist::GetLoginUrl, "A:loginsvraddres?a=%s&hashcode=%s&user=%s&pwd=%s&time=%d&key=%s"},
        {"G_IsYDPlatform", &CHttpLoginAndRegist::GetYDLoginUrl,
         "A:loginsvraddres?a=login&hashcode=%s&appid=%s&user=%s&usertoken=%s&key=%s"},
        {"G_IsYDAPPPlatform", &CHttpLoginAndRegist::GetYDLoginUrl,
         "A:loginsvraddres?a=login&hashcode=%s&appid=%s&user=%s&usertoken=%s&key=%s"},
    };
    for (const Row& row : rows) {
        // The lookup gives its own key back behind "A:", so the address built tells which key was
        // asked for.
        runLua("function G_GetConfig(key) return 'A:' .. key end");
        // All six functions are defined anew for each row, so a true from the row before can't
        // linger. For G_IsJYPlatform that one returns true and the other five false; the empty
        // channel matches no name, so all six return false.
        for (const char* name : {"G_Is91Platform", "G_IsPPPlatform", "G_IsTBTPlatform", "G_IsJYPlatform",
                                 "G_IsYDPlatform", "G_IsYDAPPPlatform"}) {
            runLua(std::string("function ") + name + "() return " + (std::string(name) == row.channel ? "true" : "false") +
                   " end");
        }
        // A new client for each row: templates left from an earlier channel would otherwise be
        // counted below.
        CHttpLoginAndRegist client;
        client.initAddress();
        EXPECT_EQ(row.expected, (client.*row.url)()) << row.channel;
        // Expected in every row, because the game server's address doesn't depend on the channel.
        EXPECT_EQ("A:gamesvraddres?a=loginserver&platform=%s&server=%s&user=%s&hash=%s&key=%s",
                  client.GetGameServerUrl());
        // Counts the login templates that aren't empty. The row's own getter was checked above, so
        // a count of 1 means the other five getters gave nothing; a channel that also filled the
        // plain template would make it 2.
        int built = 0;
        for (auto url : {&CHttpLoginAndRegist::GetLoginUrl, &CHttpLoginAndRegist::Get91LoginUrl,
                         &CHttpLoginAndRegist::GetYDLoginUrl, &CHttpLoginAndRegist::GetJYLoginUrl,
                         &CHttpLoginAndRegist::GetPPLoginUrl, &CHttpLoginAndRegist::GetTBTLoginUrl}) {
            built += (client.*url)().empty() ? 0 : 1;
        }
        EXPECT_EQ(1, built) << "exactly one login template, for " << row.channel;
    }
}

// Sends the application to the background and back three times and checks whether the music plays
// afterwards. Going to the background must silence it each time; only the return depends on the
// key.
TEST_F(StartupTest, ForegroundResumesTheMusicUnlessSystemVar2IsSet)
{
    // Real music through the audio engine, mixed on a loopback device.
    ASSERT_TRUE(lyra::test::soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind::LOOPBACK));
    // The loopback kind is chosen before the engine is fetched and starts to play, so that the
    // music goes to that device.
    LyraAudio::CDOpenALDevice::setKind(LyraAudio::CDOpenALDevice::Kind::LOOPBACK);
    const std::string tone = dirs.writable + "/tone.wav";
    ASSERT_TRUE(lyra::test::writeWithSndfile(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 44100 * 4, 0.5));
    AppDelegate app;
    LyraAudio::SimpleAudioEngine* audio = LyraAudio::SimpleAudioEngine::getInstance();
    // Looped, so that the tone can't run out during the three rounds and be taken for a pause.
    audio->playBackgroundMusic(tone.c_str(), true);
    // Without music playing at this point, the check that the background silences it would pass
    // for nothing.
    ASSERT_TRUE(audio->isBackgroundMusicPlaying());
    // Only the null backend was tried: no sound server's client library (which starts
    // threads of its own) came into the process.
    EXPECT_EQ(lyra::test::readFile("/proc/self/maps").find("libpulse"), std::string::npos);
    // One trip to the background and back: whether the key is written first, the value it gets,
    // and whether the music should play on return.
    struct Case
    {
        bool setKey;
        bool value;
        bool playingAfter;
    };
    // The order matters, because a key once written stays written: the round without a key has to
    // come first to test the default. The last round writes false over true and shows that the
    // music comes back.
    const Case cases[] = {{false, false, true}, {true, true, false}, {true, false, true}};
    for (const Case& c : cases) {
        if (c.setKey) {
            UserDefault::getInstance()->setBoolForKey("system_var2", c.value);
        }
        app.applicationDidEnterBackground();
        EXPECT_FALSE(audio->isBackgroundMusicPlaying());
        app.applicationWillEnterForeground();
        EXPECT_EQ(c.playingAfter, audio->isBackgroundMusicPlaying()) << "key set " << c.setKey << " to " << c.value;
        // After the round with the key set to true the music is still paused. It is resumed by
        // hand so that the next round starts with music playing again.
        if (!audio->isBackgroundMusicPlaying()) {
            audio->resumeBackgroundMusic();
        }
    }
    // The engine is ended while the application, a local, still exists; the audio pointer must not
    // be used after this.
    LyraAudio::SimpleAudioEngine::end();
}

// Picks the scripts' own marks out of the runner's output, in order. Text before the mark is
// dropped, lines without it are skipped, and a line gives at most one step; 5 is the length of
// "step ", so "step config gamesvraddres" becomes "config gamesvraddres".
std::vector<std::string> stepLines(const std::string& out)
{
    std::vector<std::string> steps;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("step ");
        if (at != std::string::npos) {
            steps.push_back(line.substr(at + 5));
        }
    }
    return steps;
}

// Here the runner is given a whole bundle and judged by its exit status, its output and the frame
// it leaves, with the order read from the lines the scripts print.
TEST(Runner, StartsTheBundleInOrder)
{
    // A new directory for each run, so a frame.png found in it can only come from that run.
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    // The channel functions are defined before the require, and launch comes only from the
    // required script. The step "entry" must therefore fall after "gameconfig" and before the
    // first address lookup.
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "io.write('step gameconfig CallFunManager=' .. type(CallFunManager) .. '\\n')\n"
                          "function G_GetConfig(key) io.write('step config ' .. key .. '\\n') return '' end\n"
                          "for _, name in ipairs({'G_Is91Platform', 'G_IsPPPlatform', 'G_IsTBTPlatform',\n"
                          "    'G_IsJYPlatform', 'G_IsYDPlatform', 'G_IsYDAPPPlatform'}) do\n"
                          "  _G[name] = function() return false end\n"
                          "end\n"
                          "require 'script/entry'\n");
    lyra::test::writeFile(bundle + "/script/entry.lua",
                          "io.write('step entry\\n')\n"
                          "function launch() io.write('step launch\\n') io.flush() end\n");
    const RunResult run = runRunner(scratch, bundle);
    EXPECT_EQ(0, run.status) << run.err;
    // The whole list is compared, so an extra, missing or repeated step fails as much as a wrong
    // order. The empty addresses the script returns are no error: the status above is 0.
    EXPECT_EQ((std::vector<std::string>{"gameconfig CallFunManager=table", "entry", "config loginsvraddres",
                                        "config gamesvraddres", "launch"}),
              stepLines(run.out))
        << run.out;
    EXPECT_TRUE(lyra::test::fileExists(scratch / "out/frame.png"));
}

// Neither case defines the channel functions, and the first leaves out G_GetConfig too. Functions
// that are absent must pass in silence, while one that is there and raises must be reported.
TEST(Runner, OptionalStartupFunctionsLeftOutSayNothingAndAFailingOnePrintsALineOfItsOwn)
{
    struct Case
    {
        const char* what;
        const char* gameconfig;
        size_t messages; // "error running function:" lines expected
        int status;      // a Lua error during start-up ends the run with 3
    };
    const Case cases[] = {
        {"all left out", "", 0, 0},
        // Asked for the login and the game server's addresses.
        {"G_GetConfig raises", "function G_GetConfig(key) error('no address for ' .. key) end\n", 2, 3},
    };
    for (const Case& c : cases) {
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        // Every case gets the same launch behind its own text, so that the last check can tell
        // whether start-up went on after the errors.
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                              std::string(c.gameconfig) + "function launch() io.write('step launch\\n') end\n");
        const RunResult run = runRunner(scratch, bundle, 1);
        EXPECT_EQ(c.status, run.status) << c.what << "\n" << run.err;
        std::vector<std::string> lines;
        // The output is split into lines because the checks below are about where in a line the
        // message stands, which a search of the whole text wouldn't show.
        std::istringstream text(run.out);
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        size_t messages = 0;
        for (const std::string& line : lines) {
            // A message must start its line, so it can't be stuck behind other output. The second
            // search, from at + 1, catches two messages run together on one line, which would
            // otherwise count as one.
            const size_t at = line.find("error running function:");
            if (at != std::string::npos) {
                ++messages;
                EXPECT_EQ(0u, at) << c.what << ": a line of its own: " << line;
                EXPECT_EQ(line.find("error running function:", at + 1), std::string::npos) << c.what << ": " << line;
                EXPECT_NE(line.find("no address for "), std::string::npos) << c.what << ": " << line;
            }
        }
        EXPECT_EQ(c.messages, messages) << c.what << "\n" << run.out;
        // The whole line has to match, so launch ran and no message was mixed into its line, even
        // after both lookups raised.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "step launch"), lines.end()) << c.what << "\n" << run.out;
    }
}

// Three ways for start-up to fail: launch raises, the configuration script raises before it has
// defined launch, or the script runs through but defines no launch.
TEST(Runner, StartupScriptFailuresEndWithStatusThree)
{
    struct Case
    {
        const char* what;
        const char* gameconfig;
        const char* expectedError;
    };
    const Case cases[] = {
        {"launch raises", "function launch() local t = nil; return t.field end\n", "attempt to index local 't'"},
        {"configuration raises", "error('configuration broken')\nfunction launch() end\n", "configuration broken"},
        {"no launch", "value = 1\n", "no global function \"launch\""},
    };
    for (const Case& c : cases) {
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", c.gameconfig);
        const RunResult run = runRunner(scratch, bundle, 2);
        EXPECT_EQ(3, run.status) << c.what << "\n" << run.err;
        // Searched for as a part of the error output, so further messages may stand beside it.
        // When the configuration raises, for instance, launch is never defined either.
        EXPECT_NE(std::string::npos, run.err.find(c.expectedError)) << c.what << "\n" << run.err;
        EXPECT_TRUE(lyra::test::fileExists(scratch / "out/frame.png")) << c.what << ": start-up goes on";
    }
}

// The error is raised one call below launch. The message itself doesn't contain the word "inner",
// so finding that name shows that the traceback reaches the function that raised.
TEST(Runner, ErrorsCarryTheLuaTraceback)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "local function inner() error('deep failure') end\n"
                          "function launch() inner() end\n");
    const RunResult run = runRunner(scratch, bundle, 1);
    EXPECT_EQ(3, run.status);
    EXPECT_NE(std::string::npos, run.err.find("deep failure")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("stack traceback:")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("inner")) << run.err;
    // The short message goes to the standard output, while the traceback is looked for in the
    // error output above.
    EXPECT_NE(std::string::npos, run.out.find("error running function:")) << run.out;
}

// Each script ends the director by its own means well before the frames asked for are played. The
// run must stop there, with 0 when nothing went wrong and 4 when a script had raised earlier.
TEST(Runner, AScriptThatEndsTheDirectorEndsTheRunWithItsStatus)
{
    // Put in front of each case. It answers the start-up lookups without errors, so the status
    // depends on the case alone, and its local director is what the case's functions use.
    const std::string preamble = "function G_GetConfig(key) return '' end\n"
                                 "for _, name in ipairs({'G_Is91Platform', 'G_IsPPPlatform', 'G_IsTBTPlatform',\n"
                                 "    'G_IsJYPlatform', 'G_IsYDPlatform', 'G_IsYDAPPPlatform'}) do\n"
                                 "  _G[name] = function() return false end\n"
                                 "end\n"
                                 "local director = ly.Director:getInstance()\n";
    struct Case
    {
        const char* what;
        const char* script;
        int status;
    };
    // The scheduled functions have an interval of 0 and so run in each frame, counting frames
    // themselves. In the case with the error, frame 2 raises and frame 3 still ends the director:
    // the function must go on being called after its error.
    const Case cases[] = {
        {"at launch", "function launch() director:endToLua() io.write('step ended\\n') end\n", 0},
        {"from a scheduled function",
         "function launch()\n"
         "  local frames = 0\n"
         "  director:getScheduler():scheduleScriptFunc(function()\n"
         "    frames = frames + 1\n"
         "    if frames == 3 then director:endToLua() io.write('step ended\\n') end\n"
         "  end, 0, false)\n"
         "end\n",
         0},
        {"after a Lua error",
         "function launch()\n"
         "  local frames = 0\n"
         "  director:getScheduler():scheduleScriptFunc(function()\n"
         "    frames = frames + 1\n"
         "    if frames == 2 then error('late failure') end\n"
         "    if frames == 3 then director:endToLua() io.write('step ended\\n') end\n"
         "  end, 0, false)\n"
         "end\n",
         4},
        // Popping the only scene ends the director as endToLua does: the run stops after that
        // frame, the scene hearing its exit and cleanup first.
        {"by popping the last scene",
         "function launch()\n"
         "  local scene = ly.Scene:create()\n"
         "  scene:registerScriptHandler(function(event)\n"
         "    if event.name == 'cleanup' then io.write('step ended\\n') end\n"
         "  end)\n"
         "  director:runWithScene(scene)\n"
         "  local frames = 0\n"
         "  director:getScheduler():scheduleScriptFunc(function()\n"
         "    frames = frames + 1\n"
         "    if frames == 3 then director:popScene() end\n"
         "  end, 0, false)\n"
         "end\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", preamble + c.script);
        // Ten frames are asked for, but the cases end at launch or in the third frame, so a run
        // that ignored the end would play on and write its frame.
        const RunResult run = runRunner(scratch, bundle, 10);
        EXPECT_EQ(c.status, run.status) << run.err;
        // Exactly one step: the end was reached, and reached once.
        EXPECT_EQ(std::vector<std::string>{"ended"}, stepLines(run.out)) << run.out;
        // The run has no last frame to write: that is said as such, not as a frame that failed
        // (the status a frame not written gives is 1).
        EXPECT_NE(std::string::npos, run.out.find("then the scripts ended the director; no last frame to write"))
            << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("NOT written")) << run.out;
        // The file's absence backs up the message: nothing was written after the director ended.
        EXPECT_FALSE(lyra::test::fileExists(scratch / "out/frame.png"));
        // A sanitizer's report carries this word. The check means something only when the runner
        // is built with one; otherwise it just holds.
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
    }
}

TEST(Runner, ALoopPassAskedForInsideAFrameIsRefusedAndTheEndComesAtTheLoopsNextPass)
{
    // endToLua, then a pass of the loop, from each place a frame calls a script from: the pass
    // purged the director under the frame (and the runner's loop) that still used it.
    const std::string preamble = "function G_GetConfig(key) return '' end\n"
                                 "for _, name in ipairs({'G_Is91Platform', 'G_IsPPPlatform', 'G_IsTBTPlatform',\n"
                                 "    'G_IsJYPlatform', 'G_IsYDPlatform', 'G_IsYDAPPPlatform'}) do\n"
                                 "  _G[name] = function() return false end\n"
                                 "end\n"
                                 "local director = ly.Director:getInstance()\n"
                                 "local function quit()\n"
                                 "  director:endToLua()\n"
                                 "  director:mainLoop()\n"
                                 "  io.write('step ended\\n')\n"
                                 "end\n"
                                 "function launch()\n"
                                 "  local scene = ly.Scene:create()\n"
                                 "  director:runWithScene(scene)\n";
    // A script here is only the rest of launch's body: the preamble opens the function and runs a
    // scene, and the closing "end" is added when the file is written.
    struct Case
    {
        const char* what;
        const char* script;
    };
    // Each script takes care to quit only once: the scheduled function removes its own entry
    // first, and the draw handler, called again with each drawing, keeps a done flag. The CallFunc
    // waits 0.05 seconds so that it runs inside a frame, not in launch.
    const Case cases[] = {
        {"a scheduled function",
         "  local id\n"
         "  id = director:getScheduler():scheduleScriptFunc(function()\n"
         "    director:getScheduler():unscheduleScriptEntry(id)\n"
         "    quit()\n"
         "  end, 0, false)\n"},
        {"a touch listener",
         "  local listener = ly.EventListenerTouchOneByOne:create()\n"
         "  listener:registerScriptHandler(function() quit() return true end, 40)\n"
         "  director:getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)\n"},
        {"a CallFunc", "  scene:runAction(ly.Sequence:create(ly.DelayTime:create(0.05), ly.CallFunc:create(quit)))\n"},
        {"a draw handler",
         "  local node, done = ly.GLNode:create(), false\n"
         "  node:registerScriptDrawHandler(function() if not done then done = true quit() end end)\n"
         "  scene:addChild(node)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", preamble + c.script + "end\n");
        const std::string input = scratch / "touch.txt";
        // Written for all the cases, though only the touch listener needs it. The touch has to
        // come before the 10 frames are over.
        lyra::test::writeFile(input, "4 touch began 1 100 100\n");
        const RunResult run = runRunner(scratch, bundle, 10, "--input '" + input + "'");
        // The refusal is the script's mistake, told at its line; the end it asked for comes.
        EXPECT_EQ(4, run.status) << run.err;
        // The step is printed after the call to mainLoop, so it also shows that the refusal
        // returns to the script and doesn't cut quit() short.
        EXPECT_EQ(std::vector<std::string>{"ended"}, stepLines(run.out)) << run.out;
        EXPECT_NE(std::string::npos, run.err.find("Director::mainLoop: refused inside a frame under way")) << run.err;
        // The 9 is the ninth line of the script, the mainLoop call inside quit(). Adding or
        // removing a preamble line above that call changes the number.
        EXPECT_NE(std::string::npos, run.err.find("gameconfig.lua\"]:9")) << run.err;
        // Both outputs are searched, so the check doesn't depend on which of them the runner's
        // closing line goes to.
        EXPECT_NE(std::string::npos, (run.out + run.err).find("then the scripts ended the director")) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        // The undefined behaviour sanitizer words its reports this way, without the name looked
        // for above.
        EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
    }
}

// The same quit() as in the test before, called at the top of the configuration script, in launch
// and in a scene's cleanup. The refusal must name the stage it happened in, and the run must still
// come to its normal close.
TEST(Runner, AnEndAskedForOutsideEveryFrameWithALoopPassEndsTheRunInOrder)
{
    // endToLua, then a pass of the loop, where no frame is under way but the runner still holds
    // the director: the pass deleted it under the runner's start-up (or the scenes' end).
    const std::string preamble = "function G_GetConfig(key) return '' end\n"
                                 "for _, name in ipairs({'G_Is91Platform', 'G_IsPPPlatform', 'G_IsTBTPlatform',\n"
                                 "    'G_IsJYPlatform', 'G_IsYDPlatform', 'G_IsYDAPPPlatform'}) do\n"
                                 "  _G[name] = function() return false end\n"
                                 "end\n"
                                 "local director = ly.Director:getInstance()\n"
                                 "local function quit()\n"
                                 "  director:endToLua()\n"
                                 "  director:mainLoop()\n"
                                 "  io.write('step ended\\n')\n"
                                 "end\n";
    // Unlike in the test before, the preamble leaves launch alone, so each script defines it
    // itself and can also call quit() outside it.
    struct Case
    {
        const char* what;
        const char* script;
        const char* refusal;
        const char* last; // the runner's last line says
        std::vector<std::string> steps;
    };
    // In the case with a scene, "goes on true" means that the director fetched after the refused
    // pass is the very object the script already held. In the cleanup case all 4 frames have been
    // played before quit() is called, so the closing line counts them and doesn't speak of an
    // early end.
    const Case cases[] = {
        {"at the top of the configuration script", "quit()\nfunction launch() end\n",
         "refused during the game's start-up", "then the scripts ended the director", {"ended"}},
        {"in launch", "function launch() quit() end\n", "refused during the game's start-up",
         "then the scripts ended the director", {"ended"}},
        {"in launch, a scene running",
         "function launch()\n"
         "  director:runWithScene(ly.Scene:create())\n"
         "  quit()\n"
         "  io.write('step goes on ' .. tostring(rawequal(ly.Director:getInstance(), director)) .. '\\n')\n"
         "end\n",
         "refused during the game's start-up", "then the scripts ended the director", {"ended", "goes on true"}},
        {"in a scene's cleanup at the run's end",
         "function launch()\n"
         "  local scene = ly.Scene:create()\n"
         "  scene:registerScriptHandler(function(event) if event.name == 'cleanup' then quit() end end)\n"
         "  director:runWithScene(scene)\n"
         "end\n",
         "refused during the scenes' end", "played 4 frames", {"ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", preamble + c.script);
        // The 4 frames asked for are the ones the cleanup case expects in "played 4 frames";
        // change both together.
        const RunResult run = runRunner(scratch, bundle, 4);
        // The refusal is the script's mistake, told at its line; the end it asked for comes.
        EXPECT_EQ(4, run.status) << run.out << run.err;
        // In the first case this also shows that the configuration script runs on past the
        // refusal.
        EXPECT_EQ(c.steps, stepLines(run.out)) << run.out;
        EXPECT_NE(std::string::npos, run.err.find(std::string("Director::mainLoop: ") + c.refusal)) << run.err;
        // The ninth line of this preamble too is the mainLoop call, so the place is the same
        // whichever stage quit() is called from.
        EXPECT_NE(std::string::npos, run.err.find("gameconfig.lua\"]:9")) << run.err;
        EXPECT_NE(std::string::npos, (run.out + run.err).find(c.last)) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
    }
}

// A script ends the view in launch, and the run must still play every frame asked for on the
// device view it holds.
TEST(Runner, AGLViewEndedAtStartUpLeavesTheRunTheDeviceViewItHolds)
{
    // The GL view's end lets go of the device view, which the runner took up only after
    // start-up: it held a freed view.
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    // The method is reached as view['end'] because end is a reserved word in Lua and view:end()
    // wouldn't parse. The view is then passed by hand as the method's self.
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "function launch()\n"
                          "  local view = ly.Director:getInstance():getOpenGLView()\n"
                          "  view['end'](view)\n"
                          "  io.write('step ended\\n')\n"
                          "end\n");
    const RunResult run = runRunner(scratch, bundle, 4);
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(std::vector<std::string>{"ended"}, stepLines(run.out)) << run.out;
    // All 4 frames asked for, so ending the view didn't shorten the run.
    EXPECT_NE(std::string::npos, run.out.find("lyra: played 4 frames")) << run.out;
    EXPECT_EQ(std::string::npos, run.err.find("Sanitizer")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("runtime error")) << run.err;
}

TEST(Runner, DemoBundleBuildsItsSceneFromLuaAndItsButtonTakesTaps)
{
    // Two taps on the demo's button (design (480, 110); touches count y from the top).
    lyra::test::ScratchDir scratch;
    const std::string input = scratch / "taps.txt";
    // The button's y of 110 from the bottom is 640 - 110 = 530 from the top. Each tap is a began
    // and an ended at the same point, and the second starts well after the first has ended, so
    // they count as two.
    lyra::test::writeFile(input, "20 touch began 1 480 530\n22 touch ended 1 480 530\n"
                                 "40 touch began 1 480 530\n42 touch ended 1 480 530\n");
    // 60 frames leave time after the last touch, at 42, for the second tap's effects to be in the
    // final picture.
    const RunResult run = runRunner(scratch, LYRA_DEMO_BUNDLE, 60, "--input '" + input + "'");
    EXPECT_EQ(0, run.status) << run.err;
    for (const char* line : {"demo: sheet res/demo_sheet.plist: 12 frames", "demo: scene built from Lua",
                             "demo: button tapped 1 time(s)", "demo: button tapped 2 time(s)",
                             "demo: grid effect started: Waves on the gem row",
                             "demo: grid effect started: ShakyTiles3D on the gem row"}) {
        EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out << run.err;
    }
    EXPECT_EQ(std::string::npos, run.out.find("tapped 3")) << "one call per tap";
    // The drawing corner, and the snapshot of the scene saved at start where the log says.
    EXPECT_NE(std::string::npos, run.out.find("demo: drawing corner built")) << run.out;
    const std::string saved = "demo: snapshot saved to ";
    const size_t logged = run.out.find(saved);
    // Must stop the test here: with the line missing, the position would be npos and the path cut
    // from it would be meaningless.
    ASSERT_NE(std::string::npos, logged) << run.out << run.err;
    // The path runs from the end of the announcement to the end of that line. The count is the
    // newline's position less the path's start, so the newline stays out of the file name.
    const std::string path =
        run.out.substr(logged + saved.size(), run.out.find('\n', logged) - logged - saved.size());
    lyra::Image snapshot;
    // Loading the file proves more than that it exists: the snapshot must decode and have the full
    // design size.
    ASSERT_TRUE(snapshot.initWithImageFileThreadSafe(path)) << path;
    EXPECT_EQ(960, snapshot.getWidth());
    EXPECT_EQ(640, snapshot.getHeight());

    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    const int width = frame.getWidth();
    const int height = frame.getHeight();
    ASSERT_EQ(960, width);
    ASSERT_EQ(640, height);
    // Bytes per pixel, worked out from the data because the image may or may not have an alpha
    // channel: 960 * 640 is 614400 pixels, so 2457600 bytes give 4 and 1843200 give 3. Fewer than
    // 3 would make the colour reads below run into the next pixel.
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (static_cast<size_t>(width) * height);
    ASSERT_GE(bytes, 3u);
    // The colour at a design point (origin bottom left).
    auto at = [&](int x, int y) {
        // The image's rows start at the top while design points count from the bottom, so y is
        // turned over: y 200 is row 640 - 1 - 200 = 439, and the point (84, 200) is pixel 439 *
        // 960 + 84 = 421524.
        const unsigned char* p = frame.getData() + (static_cast<size_t>(height - 1 - y) * width + x) * bytes;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // The backdrop's colour as drawn (blending rounds it by a few steps).
    auto backdrop = [](const std::vector<int>& c, const std::vector<int>& expected) {
        // Each channel may be off by 4 at most: for an expected 18, 22 passes and 23 doesn't.
        for (size_t i = 0; i < 3; ++i) {
            if (std::abs(c[i] - expected[i]) > 4) {
                return false;
            }
        }
        return true;
    };
    // Second tap: the third backdrop colour. The tray (x 40..920, y 168..232) holds twelve
    // gems 76 points apart from x 84 on: the two oldest were pushed out, so blue and gold come
    // first, and the green of the second tap sits last, cut at the tray's right edge.
    EXPECT_TRUE(backdrop(at(900, 330), {18, 54, 44}));
    // The two colours are close in red (18 and 20) but 26 apart in green and 16 in blue, far more
    // than the tolerance, so this can't pass by rounding.
    EXPECT_FALSE(backdrop(at(900, 330), {20, 28, 60})) << "the first colour is gone";
    // The centre of the first gem. Gems are judged by which channels are strong and which weak,
    // not by exact values, since their shading varies.
    const std::vector<int> blue = at(84, 200);
    EXPECT_TRUE(blue[2] > 150 && blue[0] < 120) << blue[0] << "," << blue[1] << "," << blue[2];
    const std::vector<int> gold = at(160, 200);
    EXPECT_TRUE(gold[0] > 150 && gold[1] > 120 && gold[2] < 120) << gold[0] << "," << gold[1] << "," << gold[2];
    // Halfway between the first two gem centres, 84 and 160, where the frame shows between them.
    const std::vector<int> frameGreen = at(122, 200);
    EXPECT_TRUE(frameGreen[1] > 110 && frameGreen[0] < 80) << "the nine-slice frame between gems";
    // The twelfth gem is centred at 84 + 11 * 76 = 920, right on the tray's edge. So 910 must show
    // its green, and 926, which the uncut gem would cover, must show the backdrop.
    const std::vector<int> cut = at(910, 200);
    EXPECT_TRUE(cut[1] > 150 && cut[0] < 120) << "the last gem inside the edge: " << cut[0] << "," << cut[1];
    EXPECT_TRUE(backdrop(at(926, 200), {18, 54, 44})) << "the gem is cut at the edge";
    // These positions count from the tray's left edge at x 40: 44, 120 and 196 are 84, 160 and 236
    // in the design, the first two being the points sampled above.
    EXPECT_NE(std::string::npos, run.out.find("demo: tray: HBox placed 12 gems at x = 44, 120, 196")) << run.out;

    // The title (centred at (480, 580)) is inked in its warm fill colour and in its dark
    // outline or shadow; the band beside it is backdrop only.
    int fill = 0, dark = 0;
    // A box around the title's centre, 24 up and down and 210 to each side: 49 rows of 421 pixels,
    // 20629 in all. The minimum counts below are small beside that, as letters cover only part of
    // it.
    for (int y = 556; y <= 604; ++y) {
        for (int x = 270; x <= 690; ++x) {
            const std::vector<int> c = at(x, y);
            fill += (c[0] > 200 && c[1] > 150 && c[2] < 160) ? 1 : 0;
            // The backdrop can't be taken for outline here: its green of 54 is far above the limit
            // of 15, even with the tolerance.
            dark += (c[0] < 15 && c[1] < 15 && c[2] < 15) ? 1 : 0;
        }
    }
    EXPECT_GT(fill, 500) << "title fill pixels";
    EXPECT_GT(dark, 100) << "title outline and shadow pixels";
    // Fifteen samples, from x 700 to 798 in steps of 7, just right of the counted box. They show
    // that the title's ink doesn't spill out sideways.
    for (int x = 700; x < 800; x += 7) {
        EXPECT_TRUE(backdrop(at(x, 580), {18, 54, 44})) << "beside the title at x " << x;
    }
    // The counter label was rewritten by the second tap: light text ink at the bottom.
    int ink = 0;
    for (int y = 28; y <= 52; ++y) {
        for (int x = 380; x <= 580; ++x) {
            const std::vector<int> c = at(x, y);
            // Near-white only: all three channels must be above 180, which the dark backdrop never
            // reaches. This proves that there is ink, not what it spells.
            ink += (c[0] > 180 && c[1] > 180 && c[2] > 180) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 100) << "counter label pixels";
}

} // namespace
