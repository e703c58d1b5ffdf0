// A change of a file the client rewrites, made while another process holds the file's lock
// and is stopped (SIGSTOP, a debugger): the change neither hangs the process nor is lost. It
// is seen at once by the process that made it, and reaches the file, once and in order, at
// the file's next write, at the frames' retry or at the end of the run.
#include "GameTestSupport.h"

#include "common/HangWatchdog.h"
#include "common/SecondProcess.h"
#include "common/StoppedLockHolder.h"
#include "game/Interface/CShareInterface.h"
#include "game/Interface/PPKit.h"
#include "game/Interface/ShareKit.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"
#include "services/CLocalNotifications.h"
#include "services/CUDID.h"
#include "services/DeviceStandIns.h"

#include <csignal>
#include <functional>
#include <memory>
#include <tuple>

using namespace game::test;
using lyra::test::fileExists;
using lyra::test::readFile;
using lyra::test::writeFile;

namespace {

class KeptFileChangesTest : public GameTest
{
protected:
    void TearDown() override
    {
        lyra::file_replace_detail::setLongestLockWait(-1);
        lyra::file_replace_detail::allowUnnamedTemporaries(true);
        GameTest::TearDown();
    }
};

enum class Then
{
    NEXT_WRITE, // the next change of the same file
    RETRY,      // the director's frames: without waiting
    END,        // the orderly end of the run: waiting for the lock
};

struct KeptCase
{
    const char* file;
    std::function<std::string()> path;
    std::string before;
    std::function<void()> change;
    // The process that made the change sees it.
    std::function<bool()> seen;
    Then then;
    std::function<void()> nextWrite;
    // What the file must hold once written (no file: "absent").
    std::string after;
    // Written whole with nothing read first, its lock is only taken where temporaries are
    // made by name.
    bool namedTemporaries = false;
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool scheduledBodies(const std::vector<std::string>& bodies)
{
    std::vector<std::string> now;
    for (const LocalNotification& notification : CLocalNotifications::ScheduledNotifications()) {
        now.push_back(notification.alertBody);
    }
    return now == bodies;
}

std::string keychainItem()
{
    return device_services::Folder() + "keychain/kept.item";
}

std::string keychainValue()
{
    const auto item = KeychainHelper::load("kept.item");
    return item && item->count("id") ? item->at("id") : std::string("(none)");
}

// The sharing kit's authorisation list as the game writes it: (title, type, user name) each.
std::string authList(const std::vector<std::tuple<std::string, int, std::string>>& entries)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<array>\n";
    for (const auto& entry : entries) {
        xml += "\t<dict>\n\t\t<key>title</key>\n\t\t<string>" + std::get<0>(entry) +
               "</string>\n\t\t<key>type</key>\n\t\t<integer>" + std::to_string(std::get<1>(entry)) +
               "</integer>\n\t\t<key>username</key>\n\t\t<string>" + std::get<2>(entry) + "</string>\n\t</dict>\n";
    }
    return xml + "</array>\n</plist>\n";
}

bool authListHolds(const std::string& text)
{
    std::string bytes;
    bool exists = false;
    return lyra::readChangedFile(CShareInterface::AuthListPath(), bytes, exists) && exists &&
           bytes.find(text) != std::string::npos;
}

TEST_F(KeptFileChangesTest, AChangeMadeWhileAStoppedProcessHoldsTheLockIsSeenAndWrittenLater)
{
    CLocalNotifications* notifications = CLocalNotifications::GetSharedLocalNotifi();
    notifications->ClearAllNotifi();
    const std::vector<KeptCase> cases = {
        // Changed twice while held: the second change keeps at once too.
        {"notifications.txt", [] { return device_services::Folder() + "notifications.txt"; }, "0 0 earlier\n",
         [=] {
             notifications->SetNotifications(150, "kept", "10");
             notifications->SetNotifications(160, "kept too", "10");
         },
         [] { return scheduledBodies({"earlier", "kept", "kept too"}); }, Then::NEXT_WRITE,
         [=] { notifications->SetNotifications(250, "after", "10"); }, ""},
        {"auth.txt", [] { return share_kit::Folder() + "auth.txt"; }, "1 weibo\n22 wechat\n",
         [] { share_kit::cancelAuth(1); },
         [] { return !share_kit::hasAuthorized(1) && share_kit::hasAuthorized(22); }, Then::RETRY, nullptr,
         "22 wechat\n"},
        {"state.txt", [] { return PPKit::folder() + "state.txt"; }, "login_state 0\n",
         [] { PPKit::shared().setLoginState(1); }, [] { return PPKit::shared().loginState() == 1; }, Then::END,
         nullptr, "login_state 1\n"},
        // Deleted, then saved again: both kept, and applied in that order.
        {"keychain item", keychainItem, "id\told\n",
         [] {
             KeychainHelper::deleteData("kept.item");
             KeychainHelper::save("kept.item", {{"id", "new"}});
         },
         [] { return keychainValue() == "new"; }, Then::END, nullptr, "id\tnew\n"},
        {"keychain item deleted", keychainItem, "id\told\n", [] { KeychainHelper::deleteData("kept.item"); },
         [] { return keychainValue() == "(none)"; }, Then::RETRY, nullptr, "absent"},
        // Another process's entry, written before, stays beside this one's.
        {"authListCache.plist", [] { return CShareInterface::AuthListPath(); }, authList({{"Twitter", 11, "other"}}),
         [] { CShareInterface::GetSharedInterface()->userInfoUpdateHandler(1, "mine"); },
         [] { return authListHolds("<string>mine</string>") && authListHolds("<string>other</string>"); },
         Then::RETRY, nullptr, authList({{"Twitter", 11, "other"}, {"新浪微博", 1, "mine"}})},
        {"badge.txt", [] { return device_services::Folder() + "badge.txt"; }, "3\n",
         [=] { notifications->ClearIconBadegNmber(); }, [] { return CLocalNotifications::BadgeNumber() == 0; },
         Then::END, nullptr, "0\n", true},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = c.path();
        writeFile(path, c.before);
        lyra::file_replace_detail::allowUnnamedTemporaries(!c.namedTemporaries);
        // No change waits for the holder: a wait would outlast the watchdog.
        lyra::file_replace_detail::setLongestLockWait(600000);
        lyra::test::StoppedLockHolder holder(path);
        ASSERT_TRUE(holder.ready());
        {
            lyra::test::HangWatchdog watchdog(30);
            c.change();
        }
        EXPECT_TRUE(c.seen()) << "the process sees its own change";
        EXPECT_EQ(readFile(path), c.before) << "nothing written under another's lock";
        EXPECT_TRUE(lyra::hasKeptChanges(path));

        holder.resume();
        const int status = holder.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        lyra::file_replace_detail::setLongestLockWait(-1);

        switch (c.then) {
        case Then::NEXT_WRITE:
            c.nextWrite();
            break;
        case Then::RETRY:
            EXPECT_TRUE(lyra::writeKeptChanges(false).empty());
            break;
        case Then::END:
            EXPECT_TRUE(lyra::writeKeptChanges(true).empty());
            break;
        }
        EXPECT_FALSE(lyra::hasKeptChanges(path));
        lyra::file_replace_detail::allowUnnamedTemporaries(true);
        const std::string written = fileExists(path) ? readFile(path) : std::string("absent");
        if (c.then == Then::NEXT_WRITE) {
            // Each change once, in the order made.
            EXPECT_EQ(occurrences(written, " earlier\n"), 1u) << written;
            EXPECT_EQ(occurrences(written, " kept\n"), 1u) << written;
            EXPECT_EQ(occurrences(written, " kept too\n"), 1u) << written;
            EXPECT_EQ(occurrences(written, " after\n"), 1u) << written;
            EXPECT_LT(written.find(" kept\n"), written.find(" kept too\n")) << written;
            EXPECT_LT(written.find(" kept too\n"), written.find(" after\n")) << written;
            EXPECT_TRUE(scheduledBodies({"earlier", "kept", "kept too", "after"}));
        } else {
            EXPECT_EQ(written, c.after);
            EXPECT_TRUE(c.seen()) << "and sees the file as written";
        }
    }
    notifications->ClearAllNotifi();
}

} // namespace

namespace {

// A device identifier made while a stopped process holds the keychain item's lock, then one
// another process makes and stores once the holder has gone: the kept one, written later, never
// replaces the one stored meanwhile, which that process (and any later run) has given out; this
// run goes on giving out its own.
TEST_F(KeptFileChangesTest, AnIdentifierMadeWhileTheItemIsHeldNeverReplacesOneStoredMeanwhile)
{
    lyra::test::makeDirs(device_services::Folder() + "keychain");
    const std::string path = device_services::Folder() + "keychain/" + CUDID::kKey;
    ::unlink(path.c_str());
    // Forked first, so that it knows nothing of this process's kept change.
    lyra::test::SecondProcess other([](lyra::test::SecondProcess& self) {
        self.hear();
        self.say(CUDID::GetUDID().size() == 36 ? 'w' : 'x');
    });
    lyra::file_replace_detail::setLongestLockWait(600000);
    lyra::test::StoppedLockHolder holder(path);
    ASSERT_TRUE(holder.ready());
    std::string mine;
    {
        lyra::test::HangWatchdog watchdog(30);
        mine = CUDID::GetUDID();
    }
    EXPECT_EQ(mine.size(), 36u);
    EXPECT_TRUE(lyra::hasKeptChanges(path));
    holder.resume();
    EXPECT_EQ(holder.wait(), 0);
    lyra::file_replace_detail::setLongestLockWait(-1);
    other.say('g');
    ASSERT_EQ(other.hear(), 'w');
    EXPECT_EQ(other.wait(), 0);
    const std::string theirs = readFile(path);
    ASSERT_EQ(theirs.find(mine), std::string::npos) << theirs;

    EXPECT_TRUE(lyra::writeKeptChanges(false).empty());
    EXPECT_FALSE(lyra::hasKeptChanges(path));
    EXPECT_EQ(readFile(path), theirs);
    // This run's callers have its own: it keeps answering that one.
    EXPECT_EQ(mine, CUDID::GetUDID());
    EXPECT_EQ(readFile(path), theirs);
}

} // namespace

namespace {

// The end of the run with two files held back by stopped processes: it waits once, for both
// together, within one bound, says so, and answers both with how many changes each kept.
TEST_F(KeptFileChangesTest, TheEndWaitsOnceForEveryFileHeldBack)
{
    CLocalNotifications* notifications = CLocalNotifications::GetSharedLocalNotifi();
    notifications->ClearAllNotifi();
    const std::string schedule = device_services::Folder() + "notifications.txt";
    const std::string state = PPKit::folder() + "state.txt";
    lyra::file_replace_detail::setLongestLockWait(300);
    lyra::test::StoppedLockHolder scheduleHolder(schedule);
    lyra::test::StoppedLockHolder stateHolder(state);
    ASSERT_TRUE(scheduleHolder.ready() && stateHolder.ready());
    notifications->SetNotifications(150, "one", "10");
    notifications->SetNotifications(160, "two", "10");
    PPKit::shared().setLoginState(1);
    testing::internal::CaptureStdout();
    const std::vector<lyra::UnwrittenChanges> left = lyra::writeKeptChanges(true);
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].target, schedule);
    EXPECT_EQ(left[0].changes, 2u);
    EXPECT_EQ(left[1].target, state);
    EXPECT_EQ(left[1].changes, 1u);
    for (const lyra::UnwrittenChanges& file : left) {
        EXPECT_TRUE(file.kept);
        EXPECT_NE(file.reason.find("another process"), std::string::npos) << file.reason;
    }
    EXPECT_EQ(occurrences(said, "waiting up to"), 1u) << said;
    EXPECT_NE(said.find("waiting up to 300 ms for another process to let go of the lock of " + schedule + ", " + state),
              std::string::npos)
        << said;
    scheduleHolder.kill();
    stateHolder.kill();
    scheduleHolder.wait();
    stateHolder.wait();
    lyra::file_replace_detail::setLongestLockWait(-1);
    EXPECT_TRUE(lyra::writeKeptChanges(true).empty());
    notifications->ClearAllNotifi();
}

// The end of the run with a file held back whose kept change leaves it as it is (the file holds
// it already): nothing of it is lost, and the end does not wait for its lock.
TEST_F(KeptFileChangesTest, TheEndLosesNothingOfAFileThatHoldsItsKeptChangesAlready)
{
    lyra::test::ScratchDir scratch;
    const std::string target = scratch / "volume.txt";
    writeFile(target, "volume=3\n");
    lyra::test::StoppedLockHolder holder(target);
    ASSERT_TRUE(holder.ready());
    const auto setVolume = [](const char* line) {
        return [text = std::string(line)](std::string& bytes, bool& exists) {
            bytes = text;
            exists = true;
        };
    };
    bool kept = false;
    EXPECT_FALSE(lyra::changeFile(target, setVolume("volume=5\n"), lyra::EditReads::NOTHING,
                                  lyra::FileLock::kKeepMode, nullptr, &kept));
    EXPECT_TRUE(kept);
    EXPECT_FALSE(lyra::changeFile(target, setVolume("volume=3\n"), lyra::EditReads::NOTHING,
                                  lyra::FileLock::kKeepMode, nullptr, &kept));
    EXPECT_TRUE(kept);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(lyra::writeKeptChanges(true).empty());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("waiting up to"), std::string::npos) << said;
    EXPECT_FALSE(lyra::hasKeptChanges(target));
    holder.kill();
    holder.wait();
    EXPECT_EQ(readFile(target), "volume=3\n");
}

// The kept changes of a file grow with what was changed, not with time: the frames' retries
// while the lock stays held add none (the count the end says is the changes made), and a change
// that replaces the file whole lets go of the edits before it, which it makes irrelevant, while
// the count keeps them. The file once let go holds the last whole replace.
TEST_F(KeptFileChangesTest, KeptChangesGrowWithWhatWasChangedNotWithRetries)
{
    lyra::test::ScratchDir scratch;
    const std::string target = scratch / "badge.txt";
    lyra::test::StoppedLockHolder holder(target);
    ASSERT_TRUE(holder.ready());
    auto captured = std::make_shared<std::string>("first\n");
    const std::weak_ptr<std::string> watch = captured;
    bool kept = false;
    EXPECT_FALSE(lyra::changeFile(
        target,
        [captured](std::string& bytes, bool& exists) {
            bytes += *captured;
            exists = true;
        },
        lyra::EditReads::CONTENTS_OR_NONE, lyra::FileLock::kKeepMode, nullptr, &kept));
    ASSERT_TRUE(kept);
    captured.reset();
    const auto changesKept = [&target] {
        size_t changes = 0;
        for (const lyra::UnwrittenChanges& left : lyra::writeKeptChanges(false)) {
            changes += left.target == target ? left.changes : 0;
        }
        return changes;
    };
    for (int retry = 0; retry < 100; ++retry) {
        lyra::writeKeptChanges(false);
    }
    EXPECT_EQ(changesKept(), 1u);
    EXPECT_FALSE(watch.expired());
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(lyra::replaceFileKeeping(target, std::to_string(i) + "\n", lyra::FileLock::kKeepMode, nullptr,
                                              &kept));
        EXPECT_TRUE(kept);
    }
    EXPECT_TRUE(watch.expired()) << "an edit a later whole replace makes irrelevant is still kept";
    EXPECT_EQ(changesKept(), 21u);
    std::string bytes;
    bool exists = false;
    EXPECT_TRUE(lyra::readChangedFile(target, bytes, exists));
    EXPECT_EQ(bytes, "19\n");
    holder.kill();
    holder.wait();
    EXPECT_TRUE(lyra::writeKeptChanges(false).empty());
    EXPECT_EQ(readFile(target), "19\n");
}

} // namespace
