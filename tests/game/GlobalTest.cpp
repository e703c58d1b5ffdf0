// The game host Global: its 0.1 s game loop on the director's scheduler, host events
// routed to the scripts in order (also from many threads at once), the custom events it
// listens to, the error log and running script files.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "game/CResourceManager.h"
#include "game/Global.h"

#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <map>
#include <thread>
#include <vector>

using namespace game::test;
using namespace lyra;

namespace {

class GlobalTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        runLua("function DequeueEvent(t) record(t) end\n"
               "function create_exit_dialog() record('exit') end\n"
               "function login_1_new_app() record('newapp') end");
        // Without a view the director keeps its dispatcher off; these tests have none.
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
        // A fresh host, whose loop's clock starts below: one an earlier test of the process
        // made would be somewhere inside its 0.1 s.
        deleteGlobal();
        global = sGlobal();
        // The scheduler's first update after scheduling only starts the timer's clock.
        tick(0.0f);
    }
    void TearDown() override { deleteGlobal(); }
    static void deleteGlobal()
    {
        Global* g = Global::getSingletonPtr();
        Global::setSingletonPtr(nullptr);
        delete g;
    }
    static void tick(float seconds) { Director::getInstance()->getScheduler()->update(seconds); }
    // Ends the director and starts the next, as the game restarting one does.
    static void restartDirector()
    {
        Director::getInstance()->end();
        Director::getInstance()->mainLoop();
        ASSERT_EQ(nullptr, Director::peekInstance());
        // What the frame loop does after every pass: the old director's objects are gone.
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::getInstance()->getEventDispatcher()->setEnabled(true);
        // Its first update runs what was posted while none ran; the next starts the clocks.
        tick(0.0f);
        tick(0.0f);
    }
    static std::string errorLog(const lyra::test::DeviceDirs& dirs)
    {
        return lyra::test::readFile(dirs.writable + "/error.log");
    }

    Global* global = nullptr;
};

TEST_F(GlobalTest, LoopRunsEveryTenthOfASecond)
{
    EXPECT_EQ(global, sGlobal());
    global->AddEvent(5, 0);
    tick(0.05f);
    EXPECT_EQ("", recorded()) << "nothing before the first 0.1 s";
    tick(0.05f);
    EXPECT_EQ("5", recorded());
    global->AddEvent(6, 0);
    tick(0.09f);
    EXPECT_EQ("5", recorded());
    tick(0.02f);
    EXPECT_EQ("5,6", recorded());
}

// The host outlives a director (the game restarts one): its loop and its resource manager's
// tick go on with the next director, the manager's pause included, and the host can still be
// deleted afterwards.
TEST_F(GlobalTest, TheLoopAndTheResourceTickGoOnWithTheNextDirector)
{
    CResourceManager* resources = global->GetResourceManager();
    auto restart = [] { restartDirector(); };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        restart();
        global->AddEvent(round, 0);
        resources->addAssetToPreload("unknown-type.bin", 7, 5, 0);
        tick(0.1f);
        EXPECT_EQ(round == 1 ? "1" : "1,2", recorded());
        EXPECT_EQ(0u, resources->getPreloadCount());
    }

    resources->setInvalid(false);
    restart();
    resources->addAssetToPreload("unknown-type.bin", 7, 5, 0);
    tick(0.1f);
    EXPECT_EQ(1u, resources->getPreloadCount()) << "still paused";
    resources->setInvalid(true);
    // Paused since before this director took it: its clock starts now.
    tick(0.0f);
    tick(0.1f);
    EXPECT_EQ(0u, resources->getPreloadCount());

    deleteGlobal();
    tick(0.2f);
    EXPECT_EQ("1,2", recorded());
}

// The host's and its resource manager's listeners follow the running director as their ticks
// do: the dispatcher of a restarted director, or one a director swaps in, reaches them; the
// one they left, and any once the host is deleted, no longer does.
TEST_F(GlobalTest, TheListenersGoOnWithTheNextDirector)
{
    CResourceManager* resources = global->GetResourceManager();
    // Whether anybody heard the events each listener exists for.
    auto heard = [](EventDispatcher* dispatcher, const std::string& sheet) {
        EventCustom askExit("app_ask_exit");
        const bool exit = dispatcher->dispatchEvent(&askExit);
        char* name = new char[sheet.size() + 1];
        std::memcpy(name, sheet.c_str(), sheet.size() + 1);
        EventCustom asset("addResourceAsset");
        asset.setUserData(name);
        const bool sheetHeard = dispatcher->dispatchEvent(&asset);
        // Left to the sender when nobody took it.
        delete[] static_cast<char*>(asset.getUserData());
        return std::string(exit ? "exit " : "") + (sheetHeard ? "sheet" : "");
    };
    EventDispatcher* ended = Director::getInstance()->getEventDispatcher();
    ended->retain();
    restartDirector();
    ended->setEnabled(true);
    EXPECT_EQ("exit sheet", heard(Director::getInstance()->getEventDispatcher(), "restarted.plist"));
    EXPECT_EQ("", heard(ended, "ended.plist"));
    ended->release();
    EXPECT_NE(nullptr, resources->getAsset("restarted.plist"));
    EXPECT_EQ(nullptr, resources->getAsset("ended.plist"));
    tick(0.1f);
    EXPECT_EQ("exit", recorded()) << "the restarted director's request reached the scripts";

    auto* swapped = new EventDispatcher();
    swapped->setEnabled(true);
    EventDispatcher* before = Director::getInstance()->getEventDispatcher();
    before->retain();
    Director::getInstance()->setEventDispatcher(swapped);
    swapped->release();
    EXPECT_EQ("exit sheet", heard(swapped, "swapped.plist"));
    EXPECT_EQ("", heard(before, "before.plist"));
    before->release();
    EXPECT_NE(nullptr, resources->getAsset("swapped.plist"));
    EXPECT_EQ(nullptr, resources->getAsset("before.plist"));

    deleteGlobal();
    EXPECT_EQ("", heard(swapped, "gone.plist"));
}

TEST_F(GlobalTest, EventsReachTheScriptsInOrderAndSomeTypesAreRouted)
{
    const int types[] = {1000, 10000, 1004, 10001, 10002, 11000, 100, 11001, 11002, 12000, 101, 1005, -3};
    for (int type : types) {
        global->AddEvent(type, 77);
    }
    tick(0.1f);
    EXPECT_EQ("1000,1004,10001,exit,newapp,1005,-3", recorded());
    tick(0.1f);
    EXPECT_EQ("1000,1004,10001,exit,newapp,1005,-3", recorded()) << "a tick with nothing queued calls nothing";
    EXPECT_EQ(nullptr, global->GetCurrentEvent());
}

TEST_F(GlobalTest, ExitRequestsRaisedBeforeATickAreAllDelivered)
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    for (int i = 0; i < 3; ++i) {
        dispatcher->dispatchCustomEvent("app_ask_exit");
    }
    dispatcher->dispatchCustomEvent("app_connect");
    dispatcher->dispatchCustomEvent("set_release_percent");
    EXPECT_EQ("", recorded());
    tick(0.1f);
    EXPECT_EQ("exit,exit,exit", recorded());
}

TEST_F(GlobalTest, FailingOrMissingScriptHandlersAreReportedAndTheLoopGoesOn)
{
    runLua("function DequeueEvent(t) if t == 2 then error('bad event') end record(t) end\n"
           "function __G__TRACKBACK__(m) record(tostring(m):match('bad event')) return m end");
    lua_State* L = luaState();
    lua_pushstring(L, "caller's value");
    global->AddEvent(1, 0);
    global->AddEvent(2, 0);
    global->AddEvent(3, 0);
    tick(0.1f);
    EXPECT_EQ("1,bad event,3", recorded()) << "the error reaches the scripts' handler";
    EXPECT_EQ(1, lua_gettop(L)) << "the delivery leaves the stack as it found it";
    lua_settop(L, 0);
    runLua("DequeueEvent = nil");
    global->AddEvent(4, 0);
    tick(0.1f);
    EXPECT_EQ("1,bad event,3", recorded());
    runLua("__G__TRACKBACK__ = nil");
}

TEST_F(GlobalTest, ManyProducersLoseNothing)
{
    runLua("events = {}\nfunction DequeueEvent(t) events[#events + 1] = t end");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kThreads; ++p) {
        producers.emplace_back([this, p] {
            for (int i = 0; i < kPerThread; ++i) {
                global->AddEvent(20000 + p * kPerThread + i, 0);
            }
        });
    }
    // The loop keeps ticking while the producers run.
    std::atomic<bool> done{false};
    for (int i = 0; i < 50 && !done; ++i) {
        tick(0.1f);
    }
    for (auto& t : producers) {
        t.join();
    }
    tick(0.1f);
    lua_State* L = luaState();
    lua_getglobal(L, "events");
    const int n = static_cast<int>(lua_objlen(L, -1));
    std::map<int, int> seen;
    std::vector<int> lastOfProducer(kThreads, -1);
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        const int type = static_cast<int>(lua_tointeger(L, -1)) - 20000;
        lua_pop(L, 1);
        ++seen[type];
        const int producer = type / kPerThread;
        ASSERT_GE(producer, 0);
        ASSERT_LT(producer, kThreads);
        EXPECT_LT(lastOfProducer[static_cast<size_t>(producer)], type);
        lastOfProducer[static_cast<size_t>(producer)] = type;
    }
    lua_pop(L, 1);
    EXPECT_EQ(kThreads * kPerThread, n);
    EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), seen.size());
    for (const auto& entry : seen) {
        ASSERT_EQ(1, entry.second) << "event " << entry.first;
    }
}

TEST_F(GlobalTest, ErrorLogAppendsLines)
{
    global->WriteErrorLog(nullptr);
    EXPECT_FALSE(lyra::test::fileExists(dirs.writable + "/error.log"));
    global->WriteErrorLog("abc");
    EXPECT_EQ("abc \n", errorLog(dirs));
    global->WriteErrorLog("second");
    EXPECT_EQ("abc \nsecond \n", errorLog(dirs));

    const std::string huge(30000, 'h');
    global->WriteErrorLog(huge.c_str());
    const std::string log = errorLog(dirs);
    EXPECT_EQ(std::string("abc \nsecond \n").size() + Global::kErrorLogLineLimit - 1, log.size())
        << "a longer line is cut to its buffer";
    EXPECT_EQ(" [cut: 30002 bytes in all]\n", log.substr(log.size() - 27)) << "and says so";
}

TEST_F(GlobalTest, CallStackEventAppendsTheScriptsCallStack)
{
    runLua("function _G_GET_CALLSTACK() return 'stack: main > launch' end");
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("write_lua_callstack");
    EXPECT_EQ("stack: main > launch \n", errorLog(dirs));

    // A hook that is there but fails: its error is printed, and it gave no text to append (its
    // error message is no answer of the hook's).
    runLua("_G_GET_CALLSTACK = 5");
    testing::internal::CaptureStdout();
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("write_lua_callstack");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("error running function:attempt to call a number value")) << printed;
    const std::string log = errorLog(dirs);
    EXPECT_EQ("stack: main > launch \n", log) << "nothing appended";

    // No hook: nothing is called, printed or appended.
    runLua("_G_GET_CALLSTACK = nil");
    testing::internal::CaptureStdout();
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("write_lua_callstack");
    EXPECT_EQ("", testing::internal::GetCapturedStdout()) << "a bundle without the hook";
    EXPECT_EQ(log, errorLog(dirs)) << "a bundle without the hook";

    runLua("function _G_GET_CALLSTACK() return nil end");
    const size_t before = errorLog(dirs).size();
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("write_lua_callstack");
    EXPECT_EQ(before, errorLog(dirs).size()) << "no text, nothing appended";
}

TEST_F(GlobalTest, RunLuaRunsTheNamedScriptOnce)
{
    lyra::test::writeFile(dirs.bundle + "/scripts/probe.lua", "probe_runs = (probe_runs or 0) + 1\n");
    global->RunLua("scripts/probe");
    EXPECT_EQ("1", evalLua("probe_runs"));
    global->RunLua("scripts/probe");
    EXPECT_EQ("1", evalLua("probe_runs")) << "a script file runs once per name";
    global->RunLua(nullptr);
    const std::string longName(3000, 'n');
    global->RunLua(longName.c_str());
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), global->GetLuaEngine())
        << "the first use installs the Lua engine as the script engine";
    EXPECT_EQ(global->GetGameData(), global->GetGameData());
    EXPECT_EQ(global->GetNetWork(), global->GetNetWork());
    EXPECT_NE(nullptr, global->GetResourceManager());
}

TEST_F(GlobalTest, DestroyingWithQueuedEventsDetachesFromTheEngine)
{
    for (int i = 0; i < 10; ++i) {
        global->AddEvent(i, 0);
    }
    Global::setSingletonPtr(nullptr);
    delete global;
    tick(0.2f);
    Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("app_ask_exit");
    EXPECT_EQ("", recorded());
}

TEST_F(GlobalTest, DeletedFromInsideItsOwnEvent)
{
    // A listener added after Global's deletes it while the same event is being dispatched:
    // Global's destructor removes its listeners from inside the dispatch.
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    EventListenerCustom* killer = dispatcher->addCustomEventListener("app_ask_exit", [](EventCustom*) {
        Global* g = Global::getSingletonPtr();
        Global::setSingletonPtr(nullptr);
        delete g;
    });
    dispatcher->dispatchCustomEvent("app_ask_exit");
    dispatcher->removeEventListener(killer);
    EXPECT_EQ(nullptr, Global::getSingletonPtr());
    tick(0.2f);
    dispatcher->dispatchCustomEvent("app_ask_exit");
    EXPECT_EQ("", recorded());
}

} // namespace
