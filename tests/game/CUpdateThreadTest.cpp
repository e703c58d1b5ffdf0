// The script downloader's threads: every report runs on the main thread, and a downloader
// destroyed while its transfer runs stops it, waits for its thread and reports nothing more.
#include "UpdateTestSupport.h"

#include "common/HangWatchdog.h"

#include "auto/lua_qorlin_auto.hpp"
#include "base/Director.h"
#include "network/CUpdate.h"

#include "update/UpdateRules.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace game::test;

namespace {

std::thread::id g_cupdateMainThread;

int onMainThread(lua_State* L)
{
    lua_pushboolean(L, std::this_thread::get_id() == g_cupdateMainThread);
    return 1;
}

class CUpdateThreadTest : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        register_all_qorlin(luaState());
        g_cupdateMainThread = std::this_thread::get_id();
        lua_register(luaState(), "on_main", onMainThread);
        runLua("function update_file_download_suc(name, size) record('suc ' .. size .. ' ' .. tostring(on_main())) end\n"
               "function update_re_check() record('error ' .. tostring(on_main())) end\n"
               "progress_on_main = true\n"
               "function update_set_filepercent(p, n) progress_on_main = progress_on_main and on_main() end\n"
               "function named(path, flag) record('named ' .. flag .. ' ' .. tostring(on_main())) end");
    }
};

TEST_F(CUpdateThreadTest, ReportsRunOnTheMainThread)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/big.bin", std::string(300000, 'b'));
    server.put("Resources/a.txt", "aaa");
    runLua("u = CUpdate:GetInstance()\nu:Init()\n"
           "u:DownLoadFile_thread('" + doc("big.bin") + "', '" + server.base() + "Resources/big.bin', 'named')");
    ASSERT_TRUE(pump([&] { return recordedHas("named 1 true"); }));
    EXPECT_EQ("suc 300000 true,named 1 true", recorded());
    EXPECT_EQ("true", evalLua("progress_on_main"));
    EXPECT_EQ(100, CUpdate::LastPercent());
    runLua("calls = {}\nu:DownloadFilelist({'a.txt', 'nothere.txt'}, '" + server.base() + "', '" + doc("list/") + "')");
    ASSERT_TRUE(pump([&] { return recordedHas("error true"); }));
    EXPECT_EQ("suc 3 true,error true", recorded());
}

TEST_F(CUpdateThreadTest, DestroyedWhileATransferRunsStopsAndStaysSilent)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/stalled.txt", "never");
    server.always("stall", "/Resources/stalled.txt");
    {
        auto update = std::make_unique<CUpdate>();
        update->setDelegate(new UpdateEngineDelegate());
        update->Init();
        update->DownLoadFile_thread(doc("stalled.txt"), server.base() + "Resources/stalled.txt", "named");
        // Wait until the request is on the server, then destroy the downloader mid-transfer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (server.resourceRequests().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto before = std::chrono::steady_clock::now();
        update.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    }
    pump([] { return false; }, 0.2);
    EXPECT_EQ("", recorded());
    EXPECT_FALSE(lyra::test::fileExists(doc("stalled.txt")));
    EXPECT_FALSE(copyBesideLeft(doc("stalled.txt")));
}

// A director ended and another started while a transfer runs: the reports reach the new one.
TEST_F(CUpdateThreadTest, ReportsReachTheDirectorRunningWhenTheTransferEnds)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/late.txt", "late");
    server.always("slow:0.5", "/Resources/late.txt");
    auto update = std::make_unique<CUpdate>();
    update->setDelegate(new UpdateEngineDelegate());
    update->Init();
    update->DownLoadFile_thread(doc("late.txt"), server.base() + "Resources/late.txt", "named");
    lyra::Director::getInstance()->end();
    lyra::Director::getInstance()->mainLoop();
    ASSERT_EQ(nullptr, lyra::Director::peekInstance());
    // The pump runs the next director's scheduler.
    ASSERT_TRUE(pump([&] { return recordedHas("named 1 true"); }));
    EXPECT_EQ("suc 4 true,named 1 true", recorded());
}

// Files past the cap (nothing announces a size here): the transfer stops, reports its error
// once and leaves nothing behind.
TEST_F(CUpdateThreadTest, TransfersPastTheCapStopAndLeaveNothing)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/a.txt", "a");
    server.put("Resources/b.txt", "b");
    server.always("endless", "/Resources/a.txt");
    server.always("huge:" + std::to_string(CUpdate::kMaxTransferBytes + 1), "/Resources/b.txt");
    auto update = std::make_unique<CUpdate>();
    update->setDelegate(new UpdateEngineDelegate());
    for (const char* name : {"a.txt", "b.txt"}) {
        SCOPED_TRACE(name);
        runLua("calls = {}");
        update->Init();
        update->DownloadFilelist({name}, server.base(), doc("list/"));
        ASSERT_TRUE(pump([&] { return recordedHas("error true"); }, 60));
        pump([] { return false; }, 0.1);
        EXPECT_EQ("error true", recorded());
        EXPECT_FALSE(lyra::test::fileExists(doc("list/") + name));
        EXPECT_FALSE(copyBesideLeft(doc("list/") + name));
    }
}

TEST_F(CUpdateThreadTest, LinksUnderTheWritableDirectoryAreNotFollowed)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/ui/a.txt", "a");
    const std::string outside = dirs.writable + "/../outside";
    lyra::test::makeDirs(outside);
    lyra::test::writeFile(outside + "/mine.txt", "mine");
    lyra::test::makeDirs(doc("list"));
    ASSERT_EQ(0, symlink(outside.c_str(), doc("list/ui").c_str()));
    auto update = std::make_unique<CUpdate>();
    update->setDelegate(new UpdateEngineDelegate());
    update->Init();
    update->DownloadFilelist({"ui/a.txt", "ui/sub/a.txt"}, server.base(), doc("list/"));
    ASSERT_TRUE(pump([&] { return recordedHas("error true"); }));
    runLua("calls = {}");
    update->Init();
    update->DownLoadFile_thread(doc("list/ui/b.txt"), server.base() + "Resources/ui/a.txt", "named");
    ASSERT_TRUE(pump([&] { return recordedHas("error true"); }));
    pump([] { return false; }, 0.1);
    EXPECT_EQ("error true", recorded());
    std::error_code error;
    std::vector<std::string> seen;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(outside, error)) {
        seen.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{"mine.txt"}, seen);

    // Directories are the owner's to write, whatever the mask allows.
    const mode_t mask = umask(0);
    const bool made = CUpdate::CreateDirectory(doc("made"));
    umask(mask);
    ASSERT_TRUE(made);
    struct stat info;
    ASSERT_EQ(0, ::stat(doc("made").c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 0777);
}

// A FIFO where a transfer's file goes (beside its place, or the place a script asks the size
// of) is refused at once rather than waited on: the transfer reports its one error, and the
// main thread, which runs DownLoadFile_thread_pro itself, goes on.
TEST_F(CUpdateThreadTest, FifosWhereTheFilesGoAreRefusedWithoutWaiting)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/a.txt", "aaa");
    struct Case
    {
        const char* planted;
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        // Where a transfer's copy went before each had a name of its own: untouched, and the
        // transfer neither waits nor fails.
        {"pro.txt .part", "u:DownLoadFile_thread_pro(ROOT .. 'pro.txt', BASE .. 'Resources/a.txt', 'named')",
         "suc 3 true,named 1 true"},
        {"direct.txt .part", "record(tostring(u:download(ROOT .. 'direct.txt', BASE .. 'Resources/a.txt')))", "true"},
        {"sized.txt", "record('size ' .. u:GetFileSize(ROOT .. 'sized.txt'))", "size -1"},
    };
    runLua("ROOT = '" + doc("") + "'\nBASE = '" + server.base() + "'\nu = CUpdate:GetInstance()");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        runLua("calls = {}\nu:Init()");
        ASSERT_EQ(0, mkfifo(doc(c.planted).c_str(), 0600));
        {
            lyra::test::HangWatchdog watchdog(30);
            runLua(c.call);
            pump([] { return false; }, 0.2);
        }
        EXPECT_EQ(c.expected, recorded());
        struct stat info;
        ASSERT_EQ(0, lstat(doc(c.planted).c_str(), &info));
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        ::unlink(doc(c.planted).c_str());
    }
}

// A listed name may end like another's unfinished copy used to: both arrive whole.
TEST_F(CUpdateThreadTest, ListedNamesNeverMeetUnfinishedCopies)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/a.part", "the listed part file");
    server.put("Resources/a", "a");
    auto update = std::make_unique<CUpdate>();
    update->setDelegate(new UpdateEngineDelegate());
    update->Init();
    update->DownloadFilelist({"a.part", "a"}, server.base(), doc("list/"));
    ASSERT_TRUE(pump([&] { return recordedHas("suc 1 true") || recordedHas("error true"); }));
    EXPECT_EQ("suc 20 true,suc 1 true", recorded());
    EXPECT_EQ("the listed part file", lyra::test::readFile(doc("list/a.part")));
    EXPECT_EQ("a", lyra::test::readFile(doc("list/a")));
}

// A downloader whose calls on the calling thread stop sooner, so that the test stays short.
class ShortBoundUpdate : public CUpdate
{
public:
    ShortBoundUpdate() { m_callingThreadLimitMs = 1000; }
};

// The forms transferring on the calling (main) thread give up within their bound while a slow
// server still sends: fed 8 bytes a second, fast enough for the low-speed limit, the file
// would arrive whole, with status 200, only after 10 s. They fail as any failed transfer does.
TEST_F(CUpdateThreadTest, CallsOnTheMainThreadEndWhileASlowServerStillSends)
{
    UpdateServer server(dirs.writable + "/../server");
    server.put("Resources/a.txt", "aaa");
    server.put("Resources/slow.txt", std::string(81, 's'));
    const std::string slowUrl = server.base() + "Resources/slow.txt";
    ShortBoundUpdate update;
    update.setDelegate(new UpdateEngineDelegate());
    // The list DownLoadFilelist_thred fetches again, the first time at full speed.
    update.Init();
    update.DownloadFilelist({"a.txt", "slow.txt"}, server.base(), doc("list/"));
    ASSERT_TRUE(pump([&] { return recordedHas("suc 81 true") || recordedHas("error true"); }));
    ASSERT_EQ("suc 3 true,suc 81 true", recorded());
    std::error_code error;
    std::filesystem::remove_all(doc("list"), error);
    server.always("trickle:8", "/Resources/slow.txt");

    struct Case
    {
        const char* form;
        std::function<void()> call;
        std::string reports;
        std::string gone;
    };
    const Case cases[] = {
        {"download", [&] { EXPECT_FALSE(update.download(doc("slow.txt"), slowUrl)); }, "error true", doc("slow.txt")},
        {"DownLoadFile_thread_pro", [&] { update.DownLoadFile_thread_pro(doc("slow.txt"), slowUrl, "named"); },
         "error true", doc("slow.txt")},
        // The bound holds for the whole list: the fast file arrives and is reported.
        {"DownLoadFilelist_thred", [&] { update.DownLoadFilelist_thred(); }, "suc 3 true,error true",
         doc("list/slow.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        runLua("calls = {}");
        update.Init();
        c.call();
        ASSERT_TRUE(pump([&] { return recordedHas("error true") || recordedHas("suc 81 true"); }));
        pump([] { return false; }, 0.1);
        EXPECT_EQ(c.reports, recorded());
        EXPECT_FALSE(lyra::test::fileExists(c.gone));
        EXPECT_FALSE(copyBesideLeft(c.gone));
    }
    server.trickling("/Resources/slow.txt", true);
}

// A Lua-owned downloader is collected like any userdata; its collector releases it.
TEST_F(CUpdateThreadTest, ALuaOwnedDownloaderIsCollected)
{
    runLua("local mine = CUpdate:new()\nmine:Init()\nmine:ClearCurl()\nmine = nil\ncollectgarbage()\ncollectgarbage()");
    EXPECT_EQ("", recorded());
}

} // namespace
