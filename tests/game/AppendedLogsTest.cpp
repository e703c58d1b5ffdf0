// The files the client keeps in its writable directory, as two processes on one writable
// directory (the game started twice) and killed writers leave them: every log entry whole, on
// a line of its own; every rewritten file keeps both processes' changes; no dead writer's
// temporary stays.
#include <gtest/gtest.h>

#include "GameTestSupport.h"
#include "game/Global.h"
#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/StoreKit.h"
#include "services/AnalyticsClients.h"
#include "services/CLocalNotifications.h"
#include "services/DeviceStandIns.h"

#include "platform/AppendLog.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"
#include "platform/Image.h"
#include "platform/linux/FrameCapture.h"
#include "platform/FileUtils.h"
#include "platform/LYFileLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace game::test;

namespace {

struct Appender
{
    const char* log; // below the writable directory
    std::function<void(const std::string& text)> append;
};

std::vector<Appender> appenders()
{
    return {
        {"error.log", [](const std::string& text) { sGlobal()->WriteErrorLog(text.c_str()); }},
        {"scripts.log", [](const std::string& text) { lyra::LYFileLog(text.c_str(), "scripts.log"); }},
        {"analytics/analytics.log", [](const std::string& text) { analytics::Report(text); }},
        {"device/device.log", [](const std::string& text) { device_services::Log(text); }},
        {"device/openedurls.txt", [](const std::string& text) { device_services::OpenURL(text); }},
    };
}

// The lines of the log holding the letter, and how many of them are the written text whole
// (the letter repeated, then whatever the log puts after each entry's text on its line).
struct Census
{
    int whole = 0;
    int torn = 0;
};

Census census(const std::string& log, char letter, size_t length)
{
    Census counted;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(letter) == std::string::npos) {
            continue;
        }
        const size_t run = line.find_first_not_of(letter);
        const bool whole = line.size() >= length && (run == length || (run == std::string::npos && line.size() == length)) &&
                           line.find(letter, length) == std::string::npos;
        ++(whole ? counted.whole : counted.torn);
    }
    return counted;
}

class AppendedLogsTest : public GameTest
{
protected:
    void TearDown() override
    {
        lyra::append_log::setMaxLogBytesForTesting(0);
        GameTest::TearDown();
    }
    std::string path(const char* log) const { return dirs.writable + "/" + log; }
};

// Two processes appending long entries to the same log at once: each entry is one write, so
// none is torn apart by the other's.
TEST_F(AppendedLogsTest, LongEntriesOfTwoProcessesNeverTear)
{
    constexpr int kEntries = 20;
    constexpr size_t kLength = 20000;
    // Past what the two processes write: every entry stays in the bounded logs too.
    lyra::append_log::setMaxLogBytesForTesting(4 * kEntries * kLength);
    for (const Appender& appender : appenders()) {
        SCOPED_TRACE(appender.log);
        int go[2];
        ASSERT_EQ(0, pipe(go));
        pid_t writers[2];
        const char letters[2] = {'x', 'z'};
        for (int i = 0; i < 2; ++i) {
            writers[i] = fork();
            if (writers[i] == 0) {
                ::close(go[1]);
                pollfd start = {go[0], POLLIN, 0};
                if (::poll(&start, 1, 20000) != 1) {
                    _exit(97);
                }
                const std::string text(kLength, letters[i]);
                for (int n = 0; n < kEntries; ++n) {
                    appender.append(text);
                }
                _exit(0);
            }
            ASSERT_GT(writers[i], 0);
        }
        // Both start together.
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t writer : writers) {
            int status = -1;
            waitpid(writer, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const std::string log = lyra::test::readFile(path(appender.log));
        for (const char letter : letters) {
            const Census counted = census(log, letter, kLength);
            EXPECT_EQ(kEntries, counted.whole) << letter;
            EXPECT_EQ(0, counted.torn) << letter;
        }
    }
}

// The logs that say what the device's stand-ins were called for (the store's among them) are
// kept bounded: an entry that would take one past its bound starts it afresh, the one before
// kept as "<log>.1" (replacing the older); every entry stays whole, the newest ones all kept.
TEST_F(AppendedLogsTest, TheStandInsLogsAreKeptUnderTheirBound)
{
    constexpr size_t kBound = 1000;
    constexpr int kEntries = 40;
    lyra::append_log::setMaxLogBytesForTesting(kBound);
    const std::vector<Appender> logs = {
        {"storekit/storekit.log", [](const std::string& text) { store_kit::logCall(text); }},
        {"analytics/analytics.log", [](const std::string& text) { analytics::Report(text); }},
        {"device/device.log", [](const std::string& text) { device_services::Log(text); }},
        {"device/openedurls.txt", [](const std::string& text) { device_services::OpenURL(text); }},
    };
    for (const Appender& log : logs) {
        SCOPED_TRACE(log.log);
        for (int i = 0; i < kEntries; ++i) {
            log.append("entry " + std::to_string(i) + " " + std::string(80, 'x'));
        }
        const std::string now = lyra::test::readFile(path(log.log));
        const std::string before = lyra::test::readFile(path(log.log) + ".1");
        EXPECT_LE(now.size(), kBound);
        EXPECT_LE(before.size(), kBound);
        EXPECT_GT(before.size() + now.size(), kBound);
        // The newest entries run on from the old log into the new one, each once and whole.
        const std::string both = before + now;
        size_t at = 0;
        for (int i = kEntries - 12; i < kEntries; ++i) {
            const std::string entry = "entry " + std::to_string(i) + " " + std::string(80, 'x') + "\n";
            const size_t found = both.find(entry, at);
            ASSERT_NE(found, std::string::npos) << i << "\n" << both;
            EXPECT_EQ(both.find(entry, found + 1), std::string::npos) << i;
            at = found + entry.size();
        }
        EXPECT_EQ(both.back(), '\n');
    }
}

// A writer killed in the middle of an entry leaves a line without its end: the next entry,
// this process's or the next start's, begins on a line of its own.
TEST_F(AppendedLogsTest, AnEntryAfterATornLineBeginsALineOfItsOwn)
{
    for (const Appender& appender : appenders()) {
        SCOPED_TRACE(appender.log);
        const std::string file = path(appender.log);
        lyra::test::makeDirs(file.substr(0, file.rfind('/')));
        lyra::test::writeFile(file, "whole\ntorn xxxx");
        appender.append("zzzz");
        std::istringstream lines(lyra::test::readFile(file));
        std::vector<std::string> read;
        for (std::string line; std::getline(lines, line);) {
            read.push_back(line);
        }
        ASSERT_GE(read.size(), 3u);
        EXPECT_EQ("whole", read[0]);
        EXPECT_EQ("torn xxxx", read[1]);
        EXPECT_EQ(0u, read[2].find("zzzz")) << read[2];
    }
}

// Two processes scheduling notifications at once: the schedule is read afresh, changed and
// replaced under its lock, so each keeps all of its own.
TEST_F(AppendedLogsTest, NotificationsScheduledByTwoProcessesAreAllKept)
{
    constexpr int kEach = 60;
    CCrossPlatform::ClearAllNotifi();
    int go[2];
    ASSERT_EQ(0, pipe(go));
    pid_t writers[2];
    for (int i = 0; i < 2; ++i) {
        writers[i] = fork();
        if (writers[i] == 0) {
            ::close(go[1]);
            pollfd start = {go[0], POLLIN, 0};
            if (::poll(&start, 1, 20000) != 1) {
                _exit(97);
            }
            for (int n = 0; n < kEach; ++n) {
                // Ids of their own: each process keeps one entry per id.
                CCrossPlatform::SetNotifications(100 + (n % 50), "process " + std::to_string(i) + " #" + std::to_string(n),
                                                 std::to_string(60 + n));
            }
            // A change the other's lock held back is kept, not waited for; the end of a run
            // writes it, as here.
            _exit(lyra::writeKeptChangesAtTheEnd().empty() ? 0 : 98);
        }
        ASSERT_GT(writers[i], 0);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t writer : writers) {
        int status = -1;
        waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Each process replaced its ids 100 to 109 once (their first entries cancelled): 50 each.
    int kept[2] = {0, 0};
    for (const LocalNotification& notification : CLocalNotifications::ScheduledNotifications()) {
        for (int i = 0; i < 2; ++i) {
            kept[i] += notification.alertBody.rfind("process " + std::to_string(i) + " #", 0) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(50, kept[0]);
    EXPECT_EQ(50, kept[1]);
    CCrossPlatform::ClearAllNotifi();
}

// The temporaries of files written by renaming a complete copy in: a killed writer leaves one,
// named so that its owner knows it, and the next write of the same file removes it.
TEST_F(AppendedLogsTest, ADeadWritersTemporaryGoesAtTheNextWriteOfTheFile)
{
    const std::vector<uint8_t> pixel = {10, 20, 30, 255};
    struct Case
    {
        const char* file;
        std::function<bool(const std::string& path)> write;
    };
    const Case cases[] = {
        {"shot.png",
         [&pixel](const std::string& path) {
             auto* image = new lyra::Image();
             const bool ok = image->initWithRawData(pixel.data(), 4, 1, 1, 8) && image->saveToFile(path, false);
             image->release();
             return ok;
         }},
        {"cap.png", [&pixel](const std::string& path) { return lyra::FrameCapture::writePNG(path, 1, 1, pixel); }},
        {"device/notifications.txt",
         [](const std::string&) {
             CCrossPlatform::SetNotifications(150, "again", "60");
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = path(c.file);
        lyra::test::makeDirs(file.substr(0, file.rfind('/')));
        // A writer killed with its temporary written: the process is gone, the temporary stays.
        const pid_t writer = fork();
        if (writer == 0) {
            const lyra::FileLock lock(file);
            const std::string dead = file + ".tmp." + std::to_string(::getpid()) + ".0123456789abcdef";
            const int fd = ::open(dead.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ::flock(fd, LOCK_EX);
            if (fd < 0 || ::write(fd, "half", 4) != 4) {
                _exit(97);
            }
            ::kill(::getpid(), SIGKILL);
        }
        ASSERT_GT(writer, 0);
        int status = -1;
        waitpid(writer, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        const auto temporaries = [&] {
            int count = 0;
            const std::string name = file.substr(file.rfind('/') + 1);
            for (const auto& entry : std::filesystem::directory_iterator(file.substr(0, file.rfind('/')))) {
                count += lyra::isTemporaryName(name, entry.path().filename().string()) ? 1 : 0;
            }
            return count;
        };
        ASSERT_EQ(1, temporaries());
        EXPECT_TRUE(c.write(file));
        EXPECT_EQ(0, temporaries());
        EXPECT_TRUE(lyra::test::fileExists(file));
    }
}

// An entry past the bound is cut to it and says so, never split over writes.
TEST(AppendLog, EntriesPastTheBoundAreCutAndSaySo)
{
    const std::string shortEntry = lyra::append_log::boundedEntry("short", 64);
    EXPECT_EQ("short\n", shortEntry);
    const std::string cut = lyra::append_log::boundedEntry(std::string(100, 'y'), 64);
    EXPECT_EQ(64u, cut.size());
    EXPECT_EQ(std::string(64 - std::string(" [cut: 100 bytes in all]\n").size(), 'y') + " [cut: 100 bytes in all]\n", cut);
    // Never inside a character: "é" is two bytes.
    std::string accented;
    for (int i = 0; i < 40; ++i) {
        accented += "\xC3\xA9";
    }
    const std::string kept = lyra::append_log::boundedEntry(accented, 50);
    const size_t text = kept.find(" [cut: 80 bytes in all]\n");
    ASSERT_NE(std::string::npos, text);
    EXPECT_EQ(0u, text % 2);
    EXPECT_LE(kept.size(), 50u);
}

} // namespace
