#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "common/HangWatchdog.h"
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
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// A second process driven step by step through two pipes, without any timing: the child
// says a byte when it has reached a step, and waits for one from the parent to go on.
class SecondProcess
{
public:
    explicit SecondProcess(const std::function<void(SecondProcess&)>& body)
    {
        if (::pipe(_toChild) != 0 || ::pipe(_toParent) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::close(_toChild[1]);
            ::close(_toParent[0]);
            _inChild = true;
            body(*this);
            ::_exit(0);
        }
        ::close(_toChild[0]);
        ::close(_toParent[1]);
    }
    ~SecondProcess()
    {
        if (_pid > 0 && !_reaped) {
            ::kill(_pid, SIGKILL);
            wait();
        }
        ::close(_inChild ? _toChild[0] : _toChild[1]);
        ::close(_inChild ? _toParent[1] : _toParent[0]);
    }
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    // Either side: send a byte to the other, or wait for one (false when the other side is gone).
    void say(char c) { (void)!::write(_inChild ? _toParent[1] : _toChild[1], &c, 1); }
    bool hear()
    {
        char c;
        return ::read(_inChild ? _toChild[0] : _toParent[0], &c, 1) == 1;
    }

    void kill() { ::kill(_pid, SIGKILL); }
    // The child's wait status.
    int wait()
    {
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _reaped = true;
        return status;
    }

private:
    int _toChild[2] = {-1, -1};
    int _toParent[2] = {-1, -1};
    pid_t _pid = -1;
    bool _inChild = false;
    bool _reaped = false;
};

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

TEST_F(FileReplaceTest, ReplacesWholeAndLeavesOnlyTheFileAndItsLock)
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
    EXPECT_EQ(entriesOf(scratch.path()), (std::vector<std::string>{"notes.txt", "notes.txt.lock"}));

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

TEST_F(FileReplaceTest, AFailedReplaceSaysWhyAndLeavesTheTargetAsItWas)
{
    struct Case
    {
        std::string target;
        std::string reasonStart;
    };
    writeFile(scratch / "a-file", "x");
    makeDirs(scratch / "a-directory");
    writeFile(scratch / "kept", "old");
    ::mkfifo((scratch / "fifo.lock").c_str(), 0600);
    const std::vector<Case> cases = {
        {scratch / "no-such-directory/file",
         "cannot open the lock " + (scratch / "no-such-directory/file.lock")},
        {scratch / "a-file/under-a-file", "cannot open the lock "},
        {scratch / "a-directory", "cannot rename over the target"},
        {scratch / "fifo", "cannot open the lock " + (scratch / "fifo.lock")},
        {"", "no file named"},
    };
    HangWatchdog watchdog(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string reason;
        EXPECT_FALSE(replaceFile(c.target, "new", FileLock::kKeepMode, &reason));
        EXPECT_EQ(reason.compare(0, c.reasonStart.size(), c.reasonStart), 0) << reason;
    }
    EXPECT_EQ(readFile(scratch / "kept"), "old");
    // Nothing half-made is left behind by any of them.
    EXPECT_EQ(entriesOf(scratch.path()),
              (std::vector<std::string>{"a-directory", "a-directory.lock", "a-file", "fifo.lock", "kept"}));
    EXPECT_TRUE(entriesOf(scratch / "a-directory").empty());

    FileLock fifo(scratch / "fifo");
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
TEST_F(FileReplaceTest, DeadWritersTemporariesGoAndALiveWritersStay)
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
    EXPECT_EQ(entriesOf(scratch.path()),
              (std::vector<std::string>{"notes.txt", "notes.txt.lock", "notes.txt.tmp.note"}));
    EXPECT_EQ(readFile(target), "two");

    // While another process holds the lock, the holder does the removing.
    writeFile(dead, "again");
    SecondProcess holder([&](SecondProcess& self) {
        FileLock lock(target);
        self.say('l');
        self.hear();
    });
    ASSERT_TRUE(holder.hear());
    EXPECT_EQ(removeDeadTemporaries(target), 0);
    EXPECT_TRUE(fileExists(dead));
    holder.say('g');
    holder.wait();
    EXPECT_EQ(removeDeadTemporaries(target), 1);
}

// The lock is between processes, waited for, and let go of by the kernel when its holder is
// killed; read-change-replace under it loses no change of either side.
TEST_F(FileReplaceTest, TheLockIsBetweenProcessesAndDiesWithItsHolder)
{
    SecondProcess holder([&](SecondProcess& self) {
        FileLock lock(target);
        self.say(lock.isHeld() ? 'y' : 'n');
        self.hear(); // killed here
    });
    ASSERT_TRUE(holder.hear());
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
    ASSERT_TRUE(other.hear());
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

} // namespace
} // namespace lyra::test
