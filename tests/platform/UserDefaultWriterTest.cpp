// The user defaults' scheduled write, done on a thread of its own: the frame that starts it only
// hands over a copy of the changes, and a later frame's end takes its outcome in.
#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "base/UserDefault.h"
#include "common/HangWatchdog.h"
#include "common/SecondProcess.h"
#include "platform/FileReplace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace lyra::test {
namespace {

// What the write hook saw, and the gate that holds the writer until the test opens it.
struct Writes
{
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool open = true;
    std::thread::id lastThread;
};
Writes s_writes;

void heldWrite()
{
    std::unique_lock<std::mutex> lock(s_writes.mutex);
    ++s_writes.started;
    s_writes.lastThread = std::this_thread::get_id();
    s_writes.changed.notify_all();
    s_writes.changed.wait(lock, [] { return s_writes.open; });
}

// The text of the value the store's XML holds for the key ("" without it).
std::string storedText(const std::string& xml, const std::string& key)
{
    const size_t at = xml.find("<key>" + key + "</key>");
    const size_t open = at == std::string::npos ? at : xml.find('>', xml.find('<', at + key.size() + 11));
    const size_t close = open == std::string::npos ? open : xml.find('<', open);
    return close == std::string::npos ? std::string() : xml.substr(open + 1, close - open - 1);
}

class UserDefaultWriterTest : public ::testing::Test
{
protected:
    DeviceDirs dirs;
    const std::string storeFile = dirs.writable + "/UserDefault.plist";

    void SetUp() override
    {
        UserDefault::destroyInstance();
        UserDefault::setCachesDirectory(dirs.scratch() / "caches");
        {
            std::lock_guard<std::mutex> lock(s_writes.mutex);
            s_writes.started = 0;
            s_writes.open = true;
        }
        UserDefault::setWriteHookForTesting(heldWrite);
    }
    void TearDown() override
    {
        openTheGate();
        UserDefault::destroyInstance();
        UserDefault::setWriteHookForTesting(nullptr);
        UserDefault::setLockedWriteHookForTesting(nullptr);
        UserDefault::setCachesDirectory("");
    }

    UserDefault* defaults() { return UserDefault::getInstance(); }

    void closeTheGate()
    {
        std::lock_guard<std::mutex> lock(s_writes.mutex);
        s_writes.open = false;
    }
    void openTheGate()
    {
        std::lock_guard<std::mutex> lock(s_writes.mutex);
        s_writes.open = true;
        s_writes.changed.notify_all();
    }
    // Waits (a minute at most) until `count` writes have started; the thread of the last one.
    std::thread::id waitForWrites(int count)
    {
        std::unique_lock<std::mutex> lock(s_writes.mutex);
        s_writes.changed.wait_for(lock, std::chrono::minutes(1), [&] { return s_writes.started >= count; });
        EXPECT_GE(s_writes.started, count);
        return s_writes.lastThread;
    }
    // Frames of no time, until `done` holds (a minute at most).
    template <typename Done> bool framesUntil(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            UserDefault::directorFrameEnded(0.0f);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool framesUntilTheStoreHolds(const std::string& text)
    {
        return framesUntil([&] { return fileExists(storeFile) && readFile(storeFile).find(text) != std::string::npos; });
    }
};

// Values set reach the disk without a flush: a second of frames after the first change not
// yet written (changes in between go in the same write), and at the end of the run.
TEST_F(UserDefaultWriterTest, ValuesSetReachTheDiskOnTheStoresScheduleAndAtTheEnd)
{
    defaults()->setIntegerForKey("best", 42);
    UserDefault::directorFrameEnded(0.5f);
    EXPECT_FALSE(fileExists(storeFile));
    defaults()->setIntegerForKey("best", 41);
    UserDefault::directorFrameEnded(0.25f);
    EXPECT_FALSE(fileExists(storeFile));
    UserDefault::directorFrameEnded(0.25f);
    EXPECT_TRUE(framesUntilTheStoreHolds("<integer>41</integer>"));

    defaults()->setStringForKey("name", "Ann");
    UserDefault::destroyInstance();
    ScratchDir elsewhere;
    FileUtilsLinux::setWritableDirectory(elsewhere.path());
    defaults()->getBoolForKey("switch to the other store");
    FileUtilsLinux::setWritableDirectory(dirs.writable);
    EXPECT_EQ(defaults()->getIntegerForKey("best"), 41);
    EXPECT_EQ(defaults()->getStringForKey("name"), "Ann");
}

// The frame that starts the scheduled write does not do it: it is done on another thread while
// the frames go on. A value set again meanwhile stays pending and goes in the next write; a key
// another process wrote meanwhile is taken into this process's view once the outcome is in.
TEST_F(UserDefaultWriterTest, TheScheduledWriteIsDoneOffTheFrameAndKeepsWhatIsSetMeanwhile)
{
    HangWatchdog watchdog(120);
    // Another process of the game, forked before this one sets anything.
    SecondProcess other([](SecondProcess& self) {
        UserDefault::setWriteHookForTesting(nullptr);
        self.hear();
        UserDefault* theirs = UserDefault::getInstance();
        theirs->setStringForKey("theirs", "T");
        self.say(theirs->flush() ? 'y' : 'n');
    });
    defaults()->setIntegerForKey("level", 1);
    defaults()->setIntegerForKey("coins", 10);
    closeTheGate();
    UserDefault::directorFrameEnded(1.0f);
    EXPECT_NE(waitForWrites(1), std::this_thread::get_id()) << "written on the frame's thread";

    // The frames go on while the write is held: reads and sets answer at once.
    defaults()->setIntegerForKey("level", 2);
    defaults()->setIntegerForKey("gems", 5);
    UserDefault::directorFrameEnded(1.0f);
    EXPECT_EQ(defaults()->getIntegerForKey("level"), 2);
    EXPECT_EQ(defaults()->getIntegerForKey("coins"), 10);

    // The other process writes a key of its own meanwhile.
    other.say('g');
    ASSERT_EQ(other.hear(), 'y');
    EXPECT_EQ(other.wait(), 0);

    openTheGate();
    ASSERT_TRUE(framesUntilTheStoreHolds("<key>coins</key>"));
    const std::string first = readFile(storeFile);
    EXPECT_EQ(storedText(first, "level"), "1") << first;
    EXPECT_EQ(first.find("<key>gems</key>"), std::string::npos) << first;
    EXPECT_NE(first.find("<key>theirs</key>"), std::string::npos) << first;

    // The outcome taken in: the other process's key is seen, this one's newer values kept, and
    // they reach the disk a second of frames later.
    EXPECT_TRUE(framesUntil([this] { return defaults()->getStringForKey("theirs") == "T"; }));
    EXPECT_EQ(defaults()->getIntegerForKey("level"), 2);
    UserDefault::directorFrameEnded(1.0f);
    EXPECT_NE(waitForWrites(2), std::this_thread::get_id());
    ASSERT_TRUE(framesUntilTheStoreHolds("<key>gems</key>"));
    const std::string second = readFile(storeFile);
    EXPECT_EQ(storedText(second, "level"), "2") << second;
    EXPECT_NE(second.find("<key>theirs</key>"), std::string::npos) << second;

    // A flush writes on its caller's thread, after any write under way.
    defaults()->setIntegerForKey("level", 3);
    EXPECT_TRUE(defaults()->flush());
    EXPECT_EQ(waitForWrites(3), std::this_thread::get_id());
    EXPECT_EQ(storedText(readFile(storeFile), "level"), "3");
}

// The end of the run with a scheduled write under way: it waits for that write and writes what
// was set after it began; nothing is lost.
TEST_F(UserDefaultWriterTest, TheEndWithAWriteUnderWayLosesNothing)
{
    HangWatchdog watchdog(120);
    defaults()->setIntegerForKey("first", 1);
    closeTheGate();
    UserDefault::directorFrameEnded(1.0f);
    waitForWrites(1);
    defaults()->setIntegerForKey("second", 2);
    // Opened while the end waits for the write under way, or just before.
    std::thread opener([this] { openTheGate(); });
    UserDefault::destroyInstance();
    opener.join();
    const std::string written = readFile(storeFile);
    EXPECT_NE(written.find("<key>first</key>"), std::string::npos) << written;
    EXPECT_NE(written.find("<key>second</key>"), std::string::npos) << written;
}

// A copy of the process forked while the scheduled write holds the store's lock (a script that
// forks through the FFI): the copy's flush answers at once (the lock is its parent's, held), and
// the copy keeps no lock of its parent's, so the parent's next write finds the lock free while
// the copy lives. The copy's changes are its own, written by its own flush.
TEST_F(UserDefaultWriterTest, AForkedCopyNeitherWaitsForItsParentsWriteNorKeepsItsLock)
{
    HangWatchdog watchdog(120);
    UserDefault::setWriteHookForTesting(nullptr);
    UserDefault::setLockedWriteHookForTesting(heldWrite);
    defaults()->setIntegerForKey("level", 1);
    closeTheGate();
    UserDefault::directorFrameEnded(1.0f);
    waitForWrites(1);
    SecondProcess copy([](SecondProcess& self) {
        UserDefault::setLockedWriteHookForTesting(nullptr);
        // A flush that never returns ends the copy, which the parent hears as nothing said.
        ::alarm(20);
        UserDefault* mine = UserDefault::getInstance();
        mine->setIntegerForKey("copy", 2);
        self.say(mine->flush() ? 'y' : 'n');
        self.hear();
        self.say(mine->flush() ? 'y' : 'n');
        self.hear();
    });
    EXPECT_EQ(copy.hear(), 'n') << "the copy's flush, while its parent's write holds the lock";
    openTheGate();
    UserDefault::setLockedWriteHookForTesting(nullptr);
    // Waits for the write under way, which then lets go of the lock.
    EXPECT_TRUE(defaults()->flush());
    {
        const FileLock lock = FileLock::tryLock(storeFile);
        EXPECT_TRUE(lock.isHeld()) << "the live copy holds its parent's lock: " << lock.failure();
    }
    copy.say('g');
    EXPECT_EQ(copy.hear(), 'y') << "the copy writes its own change";
    copy.say('g');
    const int status = copy.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    defaults()->setIntegerForKey("level", 3);
    EXPECT_TRUE(defaults()->flush());
    const std::string written = readFile(storeFile);
    EXPECT_EQ(storedText(written, "level"), "3") << written;
    EXPECT_EQ(storedText(written, "copy"), "2") << written;
}

} // namespace
} // namespace lyra::test
