#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "common/HangWatchdog.h"
#include "common/SecondProcess.h"
#include "common/StoppedLockHolder.h"
#include "platform/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

std::vector<std::string> entriesOf(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class FileReplaceTest : public ::testing::Test
{
protected:
    ScratchDir scratch;
    const std::string target = scratch / "notes.txt";
};

// Whether this file system makes temporaries without a name: where it does not, replace takes
// the way of named temporaries under the target's lock whatever the test asks.
bool unnamedTemporariesWorkIn(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return ::access("/proc/self/fd", X_OK) == 0;
}

// Run both ways: with temporaries made without a name (true), and as on a system that cannot
// make them (false: named temporaries, the target's lock taken by every writer).
class FileReplaceBothWaysTest : public FileReplaceTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam() && !unnamedTemporariesWorkIn(scratch.path())) {
            GTEST_SKIP() << "no temporaries without a name here";
        }
        file_replace_detail::allowUnnamedTemporaries(GetParam());
    }
    void TearDown() override { file_replace_detail::allowUnnamedTemporaries(true); }
    bool unnamed() const { return GetParam(); }
    // What a write leaves beside `name`: nothing, or its lock file.
    std::vector<std::string> beside(std::vector<std::string> names, const std::string& name) const
    {
        if (!unnamed()) {
            names.push_back(name + ".lock");
            std::sort(names.begin(), names.end());
        }
        return names;
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, FileReplaceBothWaysTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Unnamed") : std::string("Named");
                         });

// A writer of the way without a lock, by hand, stopped where the test needs it: its temporary
// made without a name and flocked, filled, then given its name.
int namedUnnamedTemporary(const std::string& temporary, const std::string& bytes)
{
    const size_t slash = temporary.find_last_of('/');
    const int fd = ::open(temporary.substr(0, slash).c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 ||
        ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 ? fd : -1;
}

TEST_P(FileReplaceBothWaysTest, ReplacesWholeAndLeavesOnlyTheFile)
{
    std::string reason;
    ASSERT_TRUE(replaceFile(target, "first", FileLock::kKeepMode, &reason)) << reason;
    EXPECT_EQ(readFile(target), "first");
    EXPECT_EQ(modeOf(target), 0644u);
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    ASSERT_TRUE(replaceFile(target, std::string("se\0cond", 7)));
    EXPECT_EQ(readFile(target), std::string("se\0cond", 7));
    EXPECT_EQ(modeOf(target), 0640u) << "a rewrite keeps the mode of the file it replaces";
    ASSERT_TRUE(replaceFile(target, "", 0600));
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(entriesOf(scratch.path()), beside({"notes.txt"}, "notes.txt"));

    FileLock lock(target);
    std::string bytes = "stale";
    bool exists = true;
    ASSERT_TRUE(lock.read(bytes, exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(bytes, "");
    FileLock missing(scratch / "absent");
    ASSERT_TRUE(missing.read(bytes, exists));
    EXPECT_FALSE(exists);
}

TEST_P(FileReplaceBothWaysTest, AFailedReplaceSaysWhyAndLeavesTheTargetAsItWas)
{
    struct Case
    {
        std::string target;
        std::string reasonStart;
    };
    writeFile(scratch / "a-file", "x");
    makeDirs(scratch / "a-directory");
    writeFile(scratch / "kept", "old");
    ::mkfifo((scratch / "locked-fifo.lock").c_str(), 0600);
    const std::string noDirectory = unnamed() ? "cannot create a temporary in " + (scratch / "no-such-directory")
                                              : "cannot open the lock " + (scratch / "no-such-directory/file.lock");
    const std::vector<Case> cases = {
        {scratch / "no-such-directory/file", noDirectory},
        {scratch / "a-file/under-a-file", unnamed() ? "cannot create a temporary in " : "cannot open the lock "},
        {scratch / "a-directory", "cannot rename over the target"},
        {"", "no file named"},
    };
    HangWatchdog watchdog(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string reason;
        EXPECT_FALSE(replaceFile(c.target, "new", FileLock::kKeepMode, &reason));
        EXPECT_EQ(reason.compare(0, c.reasonStart.size(), c.reasonStart), 0) << reason;
    }
    // Only the way with the lock opens a lock file.
    std::string reason;
    EXPECT_EQ(replaceFile(scratch / "locked-fifo", "new", FileLock::kKeepMode, &reason), unnamed()) << reason;
    EXPECT_EQ(readFile(scratch / "kept"), "old");
    // Nothing half-made is left behind by any of them.
    std::vector<std::string> left = {"a-directory", "a-file", "kept", "locked-fifo.lock"};
    if (unnamed()) {
        left.push_back("locked-fifo");
    } else {
        left.push_back("a-directory.lock");
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entriesOf(scratch.path()), left);
    EXPECT_TRUE(entriesOf(scratch / "a-directory").empty());

    FileLock fifo(scratch / "locked-fifo");
    EXPECT_FALSE(fifo.isHeld());
    std::string bytes;
    bool exists = false;
    ::mkfifo((scratch / "pipe").c_str(), 0600);
    EXPECT_FALSE(FileLock(scratch / "pipe").read(bytes, exists)) << "never waits on a FIFO";
}

TEST_F(FileReplaceTest, TemporariesAreKnownByTheirNames)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"notes.txt.tmp.1234.00ff3a", true},
        {"notes.txt.tmp.1.a", true},
        {"notes.txt.tmp.1234.", false},
        {"notes.txt.tmp..ab", false},
        {"notes.txt.tmp.12x.ab", false},
        {"notes.txt.tmp.12.abg", false},
        {"notes.txt.tmp.12.ab.png", false},
        {"notes.txt.lock", false},
        {"notes.txt", false},
        {"other.txt.tmp.1234.ab", false},
        {"xnotes.txt.tmp.1234.ab", false},
        {"notes.txt.XXXXXX", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isTemporaryName("notes.txt", c.first), c.second) << c.first;
    }
    EXPECT_FALSE(isTemporaryName("", ".tmp.1.a"));
}

// A temporary is a live writer's while its process holds it open (with its flock); once that
// process is killed, the next write of the same file (or a start that asks) removes it, and
// only it.
TEST_P(FileReplaceBothWaysTest, DeadWritersTemporariesGoAndALiveWritersStay)
{
    const std::string live = target + ".tmp.77.feed";
    const std::string dead = target + ".tmp.78.dead";
    const std::string stranger = target + ".tmp.note";
    writeFile(dead, "a killed writer's copy");
    writeFile(stranger, "not ours");
    SecondProcess writer([&](SecondProcess& self) {
        const int fd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ::flock(fd, LOCK_EX);
        self.say('w');
        self.hear(); // killed here
    });
    ASSERT_TRUE(writer.hear());

    EXPECT_EQ(removeDeadTemporaries(target), 1);
    EXPECT_FALSE(fileExists(dead));
    EXPECT_TRUE(fileExists(live));
    ASSERT_TRUE(replaceFile(target, "one"));
    EXPECT_TRUE(fileExists(live)) << "a live writer's temporary is kept";

    writer.kill();
    writer.wait();
    ASSERT_TRUE(replaceFile(target, "two"));
    EXPECT_FALSE(fileExists(live));
    EXPECT_EQ(entriesOf(scratch.path()), beside({"notes.txt", "notes.txt.tmp.note"}, "notes.txt"));
    EXPECT_EQ(readFile(target), "two");

    // While another process holds the lock, the holder does the removing where writers make
    // named temporaries; where they cannot, no lock is needed to know a dead writer's.
    writeFile(dead, "again");
    SecondProcess holder([&](SecondProcess& self) {
        FileLock lock(target);
        self.say('l');
        self.hear();
    });
    ASSERT_TRUE(holder.hear());
    EXPECT_EQ(removeDeadTemporaries(target), unnamed() ? 1 : 0);
    EXPECT_EQ(fileExists(dead), !unnamed());
    holder.say('g');
    holder.wait();
    EXPECT_EQ(removeDeadTemporaries(target), unnamed() ? 0 : 1);
}

// A writer without a lock names its temporary only once it holds its flock: killed after
// that, its temporary is known as dead by the next write, and while it lives its temporary
// is never taken from it, whatever other writers do meanwhile.
TEST_F(FileReplaceTest, TemporariesNamedUnderTheirFlockNeedNoLockFile)
{
    if (!unnamedTemporariesWorkIn(scratch.path())) {
        GTEST_SKIP() << "no temporaries without a name here";
    }
    const std::string killed = target + ".tmp.79.dead";
    SecondProcess dying([&](SecondProcess& self) {
        self.say(namedUnnamedTemporary(killed, "a killed writer's copy") >= 0 ? 'n' : 'x');
        self.hear(); // killed here
    });
    ASSERT_EQ(dying.hear(), 'n');
    ASSERT_TRUE(replaceFile(target, "one"));
    EXPECT_TRUE(fileExists(killed)) << "a live writer's temporary is kept";
    dying.kill();
    dying.wait();
    std::string reason;
    ASSERT_TRUE(replaceFile(target, "two", FileLock::kKeepMode, &reason)) << reason;
    EXPECT_EQ(entriesOf(scratch.path()), (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(readFile(target), "two");

    const std::string live = target + ".tmp.80.11fe";
    const std::string childs(100000, 'c');
    SecondProcess writer([&](SecondProcess& self) {
        const int fd = namedUnnamedTemporary(live, childs);
        self.say(fd >= 0 ? 'n' : 'x');
        self.hear();
        self.say(::fsync(fd) == 0 && ::rename(live.c_str(), target.c_str()) == 0 ? 'r' : 'x');
    });
    ASSERT_EQ(writer.hear(), 'n');
    const std::string parents(50000, 'p');
    ASSERT_TRUE(replaceFile(target, parents));
    EXPECT_EQ(removeDeadTemporaries(target), 0);
    EXPECT_TRUE(fileExists(live));
    EXPECT_EQ(readFile(target), parents);
    writer.say('g');
    EXPECT_EQ(writer.hear(), 'r') << "the live writer's rename found its temporary";
    writer.wait();
    EXPECT_EQ(readFile(target), childs);
    EXPECT_EQ(entriesOf(scratch.path()), (std::vector<std::string>{"notes.txt"}));
}

// The lock is between processes, waited for, and let go of by the kernel when its holder is
// killed; read-change-replace under it loses no change of either side.
// A holder stopped while it holds the lock (SIGSTOP, a debugger) holds up no other process for
// ever: the wait ends at its bound with the lock not held, said busy, and nothing replaced;
// once the holder is gone the lock is taken again.
TEST_F(FileReplaceTest, AWaitForALockAStoppedProcessHoldsEnds)
{
    writeFile(target, "before");
    file_replace_detail::setLongestLockWait(50);
    StoppedLockHolder holder(target);
    ASSERT_TRUE(holder.ready());
    {
        HangWatchdog watchdog(30);
        const FileLock waited(target);
        EXPECT_FALSE(waited.isHeld());
        EXPECT_TRUE(waited.busy());
        EXPECT_NE(waited.failure().find("another process has held the lock"), std::string::npos)
            << waited.failure();
        std::string reason;
        EXPECT_FALSE(waited.replace("after", FileLock::kKeepMode, &reason));
        EXPECT_EQ(reason, waited.failure());
        std::string bytes;
        bool exists = false;
        EXPECT_TRUE(waited.read(bytes, exists)) << "the file is read as it is";
        EXPECT_EQ(bytes, "before");
    }
    holder.kill();
    holder.wait();
    file_replace_detail::setLongestLockWait(-1);
    const FileLock again(target);
    EXPECT_TRUE(again.isHeld());
    EXPECT_FALSE(again.busy());
    EXPECT_TRUE(again.replace("after"));
    EXPECT_EQ(readFile(target), "after");
}

// Whether the process has the file open (its descriptors, as /proc shows them).
bool hasOpen(pid_t pid, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& name : entriesOf(fds)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + name).c_str(), target, sizeof(target));
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) {
            return true;
        }
    }
    return false;
}

// The lock file removed from outside while a process waits on it and another holds it: the
// one that made a new lock file at the name holds that one, and the waiter, once the old
// holder goes, takes the lock of a file nobody else opens any more. It must not be in while
// the new holder is: it finds its file gone from the name and waits on the new one.
TEST_F(FileReplaceTest, ALockTakenOnALockFileRemovedMeanwhileIsTakenAgainAtItsName)
{
    const std::string lockFile = target + ".lock";
    StoppedLockHolder first(target);
    ASSERT_TRUE(first.ready());
    // Long enough for the steps below; the waiter ends at it when all is well.
    file_replace_detail::setLongestLockWait(1000);
    SecondProcess waiter([&](SecondProcess& self) {
        self.hear();
        self.say('s');
        const FileLock lock(target);
        self.say(lock.isHeld() ? 'y' : lock.busy() ? 'b' : 'n');
        self.hear();
    });
    file_replace_detail::setLongestLockWait(-1);
    HangWatchdog watchdog(60);
    waiter.say('g');
    ASSERT_EQ(waiter.hear(), 's');
    while (!hasOpen(waiter.pid(), lockFile)) {
        ::usleep(1000);
    }
    ASSERT_EQ(::unlink(lockFile.c_str()), 0);
    StoppedLockHolder second(target);
    ASSERT_TRUE(second.ready());
    first.kill();
    first.wait();
    EXPECT_EQ(waiter.hear(), 'b') << "in while the holder of the lock file at the name is";
    second.kill();
    second.wait();
    waiter.kill();
    waiter.wait();
    EXPECT_TRUE(FileLock::tryLock(target).isHeld());
}

TEST_F(FileReplaceTest, TheLockIsBetweenProcessesAndDiesWithItsHolder)
{
    SecondProcess holder([&](SecondProcess& self) {
        FileLock lock(target);
        self.say(lock.isHeld() ? 'y' : 'n');
        self.hear(); // killed here
    });
    ASSERT_EQ(holder.hear(), 'y');
    {
        const FileLock busy = FileLock::tryLock(target);
        EXPECT_FALSE(busy.isHeld());
        EXPECT_FALSE(busy.replace("x"));
        EXPECT_FALSE(fileExists(target));
    }
    holder.kill();
    holder.wait();
    HangWatchdog watchdog(60);
    EXPECT_TRUE(FileLock(target).isHeld());

    constexpr int kRounds = 30;
    auto addLines = [&](const std::string& who) {
        for (int i = 0; i < kRounds; ++i) {
            FileLock lock(target);
            std::string bytes;
            bool exists = false;
            if (!lock.read(bytes, exists) || !lock.replace(bytes + who + std::to_string(i) + "\n")) {
                return false;
            }
        }
        return true;
    };
    SecondProcess other([&](SecondProcess& self) {
        self.hear();
        self.say(addLines("b") ? 'y' : 'n');
    });
    other.say('g');
    EXPECT_TRUE(addLines("a"));
    ASSERT_EQ(other.hear(), 'y');
    other.wait();
    const std::string all = "\n" + readFile(target);
    for (const char* who : {"a", "b"}) {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_NE(all.find(std::string("\n") + who + std::to_string(i) + "\n"), std::string::npos)
                << who << i;
        }
    }
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2 * kRounds + 1);
}

// A copy of the process forked while it holds a lock (a script that forks) holds none of it:
// once the process lets go, another takes it while the copy lives, and the copy's own lock
// object, which it still has, lets go of nothing of another file.
TEST_F(FileReplaceTest, AForkedCopyHoldsNoneOfItsParentsLocks)
{
    auto lock = std::make_unique<FileLock>(target);
    ASSERT_TRUE(lock->isHeld());
    SecondProcess copy([&](SecondProcess& self) {
        // The copy's own lock of another file, whose descriptor may get the number the
        // parent's had: the parent's object going here must leave it alone.
        const FileLock own(target + ".own");
        self.say(own.isHeld() ? 'y' : 'n');
        self.hear();
        lock.reset();
        self.say(FileLock::tryLock(target + ".own").busy() ? 'y' : 'n');
        self.hear();
    });
    EXPECT_EQ(copy.hear(), 'y');
    lock.reset();
    {
        const FileLock again = FileLock::tryLock(target);
        EXPECT_TRUE(again.isHeld()) << again.failure();
    }
    copy.say('g');
    EXPECT_EQ(copy.hear(), 'y') << "the copy's own lock is still held";
    copy.say('g');
    copy.wait();
}

} // namespace
} // namespace lyra::test
