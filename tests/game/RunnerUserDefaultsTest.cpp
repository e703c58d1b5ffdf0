// What a game saves the obvious way (a set, no flush) is there at the next run after the
// runner's last frame (the scripts ending the director: tests/scripting/lua/user_defaults.lua).
#include <gtest/gtest.h>

#include "RunnerSupport.h"
#include "common/StoppedLockHolder.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <utility>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace game::test {
namespace {

std::vector<std::string> savedLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        const size_t at = line.find("saved ");
        if (at != std::string::npos) {
            lines.push_back(line.substr(at + 6));
        }
    }
    return lines;
}

TEST(RunnerUserDefaults, ValuesSetWithoutAFlushAreThereAtTheNextRun)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    // Each run says what the earlier one saved, then saves values of its own without a flush
    // and lets the runner end after its three frames.
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "function launch()\n"
                          "  local defaults = ly.UserDefault:getInstance()\n"
                          "  io.write('saved runs=' .. defaults:getIntegerForKey('runs') ..\n"
                          "           ' best=' .. defaults:getIntegerForKey('best', -1) .. '\\n')\n"
                          "  defaults:setIntegerForKey('runs', defaults:getIntegerForKey('runs') + 1)\n"
                          "  defaults:setIntegerForKey('best', 4213)\n"
                          "  io.flush()\n"
                          "end\n");
    const std::vector<std::string> expected = {"runs=0 best=-1", "runs=1 best=4213"};
    for (const std::string& line : expected) {
        const RunResult run = runRunner(scratch, bundle, 3);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(std::vector<std::string>{line}, savedLines(run.out)) << run.out;
    }
}

// A key set in every frame, none flushed: the store writes them a second of frames after the
// first one not yet written, so at any moment up to a second of them is only in memory.
constexpr char kKeyEveryFrame[] = "local defaults = ly.UserDefault:getInstance()\n"
                                  "local frame = 0\n"
                                  "function launch()\n"
                                  "  local scheduler = ly.Director:getInstance():getScheduler()\n"
                                  "  scheduler:scheduleScriptFunc(function()\n"
                                  "    frame = frame + 1\n"
                                  "    defaults:setIntegerForKey('frame' .. frame, frame)\n"
                                  "    if frame == 90 then io.write('ready\\n') io.flush() end\n"
                                  "  end, 0, false)\n"
                                  "end\n";

// The number in the runner's "played N frames" line; -1 without one.
long framesPlayed(const std::string& out)
{
    const size_t at = out.find("played ");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 7);
}

// SIGTERM (a service manager), SIGHUP (a closed terminal), SIGINT (Ctrl-C) end the run as its
// last frame would: every value the scripts set is on the disk, the last second's included,
// and the runner then ends by the signal it was sent.
TEST(RunnerUserDefaults, ASignalEndsTheRunInOrderAndEveryValueSetIsWritten)
{
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", kKeyEveryFrame);
        RunnerProcess runner(scratch, bundle, 100000000);
        ASSERT_TRUE(runner.waitForOutput("ready\n")) << runner.out() << runner.err();
        runner.signal(signal);
        const int status = runner.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << runner.err();
        const std::string out = runner.out();
        EXPECT_NE(out.find("asked the run to end; it ends in order"), std::string::npos) << out;
        const long played = framesPlayed(out);
        ASSERT_GT(played, 90) << out;
        const std::string store = lyra::test::readFile(scratch / "writable/UserDefault.plist");
        // The frames drew a key each but the first, which the director skips (a zero step).
        long written = 0;
        while (store.find("<key>frame" + std::to_string(written + 1) + "</key>") != std::string::npos) {
            ++written;
        }
        EXPECT_GE(written, played - 1) << out;
        EXPECT_EQ(store.find("<key>frame" + std::to_string(written + 1) + "</key>"), std::string::npos);
    }
}

// What the end could not write (another process holds the lock of the store, of the
// notifications and of the purchases all along) is named, each file with how many changes, a
// purchase by its transaction, as the run's last lines; the status says the run lost data. The
// end waits once, for all the files together, and says so.
TEST(RunnerUserDefaults, WhatTheEndCouldNotWriteIsNamedLastAndTheStatusSaysDataWasLost)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    // The purchase's context goes into the store too: four values more.
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "function G_GetIsStopLoadingWhenWaitAppStore() return false end\n"
                          "function launch()\n"
                          "  local defaults = ly.UserDefault:getInstance()\n"
                          "  defaults:setIntegerForKey('best', 4213)\n"
                          "  defaults:setStringForKey('name', 'Ann')\n"
                          "  defaults:setBoolForKey('sound', true)\n"
                          "  CCrossPlatform:SetNotifications(7, 'come back', '60')\n"
                          "  CCrossPlatform:TopUpAppStore('A1', 'lyra.gold.60', 'S1')\n"
                          "end\n");
    lyra::test::makeDirs(scratch / "writable/device");
    ::chmod((scratch / "writable/device").c_str(), 0700);
    lyra::test::makeDirs(scratch / "writable/storekit");
    ::chmod((scratch / "writable/storekit").c_str(), 0700);
    const std::string store = scratch / "writable/UserDefault.plist";
    const std::string notifications = scratch / "writable/device/notifications.txt";
    const std::string transactions = scratch / "writable/storekit/transactions.json";
    lyra::test::StoppedLockHolder storeHolder(store);
    lyra::test::StoppedLockHolder notificationsHolder(notifications);
    lyra::test::StoppedLockHolder transactionsHolder(transactions);
    ASSERT_TRUE(storeHolder.ready() && notificationsHolder.ready() && transactionsHolder.ready());
    const RunResult run = runRunner(scratch, bundle, 6);
    EXPECT_EQ(5, run.status) << run.out << run.err;
    EXPECT_NE(run.out.find("waiting up to 2000 ms for another process to let go of the lock of "), std::string::npos)
        << run.out;
    std::vector<std::string> lines;
    std::istringstream text(run.err);
    for (std::string line; std::getline(text, line);) {
        // The sanitizer build's own report at exit is not the runner's.
        if (line.find_first_not_of('-') == std::string::npos && !line.empty()) {
            break;
        }
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 4u) << run.err;
    const std::vector<std::string> last(lines.end() - 4, lines.end());
    EXPECT_EQ(last[0], "lyra: the run lost data: 3 file(s) could not be written at its end:") << run.err;
    EXPECT_EQ(last[1].rfind("lyra:   " + notifications + ": 1 change(s) not written (another process", 0), 0u)
        << run.err;
    EXPECT_EQ(last[2].rfind("lyra:   " + transactions + ": 1 change(s) not written (another process", 0), 0u)
        << run.err;
    // Named by the identifier the store gave while the file's counter could not be read.
    EXPECT_NE(last[2].find("): the purchase T1-"), std::string::npos) << run.err;
    const std::string product = " of lyra.gold.60";
    EXPECT_EQ(last[2].compare(last[2].size() - product.size(), product.size(), product), 0) << run.err;
    EXPECT_EQ(last[3].rfind("lyra:   " + store + ": 7 change(s) not written (another process", 0), 0u) << run.err;
    EXPECT_FALSE(lyra::test::fileExists(store));
    EXPECT_FALSE(lyra::test::fileExists(transactions));
}

// A second signal while the end waits for a lock another process holds ends the runner at once,
// whichever it is (a service manager's SIGTERM, then Ctrl-C): by that second signal.
TEST(RunnerUserDefaults, ASecondSignalEndsTheRunAtOnce)
{
    const std::vector<std::pair<int, int>> cases = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGHUP}};
    for (const auto& [first, second] : cases) {
        SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                              "function launch()\n"
                              "  ly.UserDefault:getInstance():setIntegerForKey('best', 4213)\n"
                              "  io.write('ready\\n') io.flush()\n"
                              "end\n");
        lyra::test::makeDirs(scratch / "writable");
        lyra::test::StoppedLockHolder holder(scratch / "writable/UserDefault.plist");
        ASSERT_TRUE(holder.ready());
        RunnerProcess runner(scratch, bundle, 100000000);
        ASSERT_TRUE(runner.waitForOutput("ready\n")) << runner.out() << runner.err();
        runner.signal(first);
        EXPECT_TRUE(runner.waitForOutput("waiting up to")) << runner.out();
        runner.signal(second);
        const int status = runner.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == second) << status;
        EXPECT_EQ(runner.err().find("lost data"), std::string::npos) << runner.err();
    }
}

// A value set to what the store holds already is no loss, though another process holds the
// store's lock all along: the run lost nothing and ends with status 0 at once, without waiting
// for the lock (the count of what is lost: UserDefaultTest).
TEST(RunnerUserDefaults, AValueTheDiskHoldsAlreadyIsNoLoss)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "function launch()\n"
                          "  local d = ly.UserDefault:getInstance()\n"
                          "  d:setIntegerForKey('best', 4213) d:setFloatForKey('ratio', 0.5)\n"
                          "end\n");
    const std::string store = scratch / "writable/UserDefault.plist";
    lyra::test::writeFile(store, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                 "<key>best</key><integer>4213</integer>\n<key>ratio</key><real>0.5</real>\n"
                                 "</dict>\n</plist>\n");
    lyra::test::StoppedLockHolder holder(store);
    ASSERT_TRUE(holder.ready());
    const RunResult run = runRunner(scratch, bundle, 3);
    EXPECT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ(run.err.find("lost data"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("waiting up to"), std::string::npos) << run.out;
}

// A write to standard output or error whose reader is gone (lyra ... | head) fails and the run
// goes on: the other stream says so once, the run ends in order (every value set is written)
// with the status it would have had.
TEST(RunnerUserDefaults, AClosedOutputIsSaidOnTheOtherAndTheRunEndsInOrder)
{
    struct Case
    {
        int closed;
        const char* said; // on the other stream
    };
    const std::vector<Case> cases = {
        {STDOUT_FILENO, "lyra: standard output cannot be written (its reader has closed it): its lines are dropped"},
        {STDERR_FILENO, "lyra: standard error cannot be written (its reader has closed it): its lines are dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        lyra::test::ScratchDir scratch;
        const std::string bundle = scratch / "bundle";
        lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                              "function launch()\n"
                              "  ly.UserDefault:getInstance():setIntegerForKey('best', 4213)\n"
                              "  io.write('to standard output\\n') io.flush()\n"
                              "  io.stderr:write('to standard error\\n')\n"
                              "end\n");
        const int closed = c.closed;
        RunnerProcess runner(scratch, bundle, 3, [closed] {
            int ends[2];
            if (::pipe(ends) == 0) {
                ::close(ends[0]);
                ::dup2(ends[1], closed);
                ::close(ends[1]);
            }
        });
        const int status = runner.wait();
        ASSERT_TRUE(WIFEXITED(status)) << status << runner.out() << runner.err();
        EXPECT_EQ(WEXITSTATUS(status), 0) << runner.out() << runner.err();
        const std::string other = c.closed == STDOUT_FILENO ? runner.err() : runner.out();
        const size_t said = other.find(c.said);
        EXPECT_NE(said, std::string::npos) << other;
        EXPECT_EQ(other.find(c.said, said + 1), std::string::npos) << "said once: " << other;
        const std::string written = lyra::test::readFile(scratch / "writable/UserDefault.plist");
        EXPECT_NE(written.find("<key>best</key>"), std::string::npos) << written;
    }
}

// Under a file size limit a write past it fails as on a full disk, with a line (EFBIG); the run
// goes on to its end, which names what it could not write.
TEST(RunnerUserDefaults, AWritePastTheFileSizeLimitFailsWithALineAndTheRunGoesOn)
{
#if defined(__SANITIZE_THREAD__)
    // A runner of the ThreadSanitizer build started under a small file size limit ends on SIGBUS
    // in the runtime's own shadow memory, in a static initialiser before main: the limit is
    // the runtime's to bear, not the runner's. The other builds run this case.
    GTEST_SKIP() << "the ThreadSanitizer runtime cannot start under a file size limit";
#endif
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "function launch()\n"
                          "  local defaults = ly.UserDefault:getInstance()\n"
                          "  defaults:setStringForKey('big', string.rep('x', 32768))\n"
                          "  defaults:flush()\n"
                          "  io.write('after the flush\\n')\n"
                          "end\n");
    RunnerProcess runner(scratch, bundle, 3, [] {
        const struct rlimit limit = {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const int status = runner.wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 5) << runner.err();
    const std::string out = runner.out();
    EXPECT_NE(out.find("the user defaults were not written to " + (scratch / "writable/UserDefault.plist") +
                       ": cannot write"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("File too large"), std::string::npos) << out;
    EXPECT_NE(out.find("after the flush"), std::string::npos) << out;
    EXPECT_NE(out.find("played 3 frames"), std::string::npos) << out;
    EXPECT_NE(runner.err().find("UserDefault.plist: 1 change(s) not written (cannot write"), std::string::npos)
        << runner.err();
}

} // namespace
} // namespace game::test
