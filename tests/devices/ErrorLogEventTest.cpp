// The error log's announcement to the game host: "write_lua_callstack" after each entry of
// "error.log", and only for that file.
#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "platform/FileFixtures.h"
#include "platform/LYFileLog.h"

#include <string>
#include <vector>

namespace lyra::test {
namespace {

// Checks that writing to error.log dispatches a custom event once the entry can be read from the
// file, and that the event goes out even if the write fails. The fixture's listener stores the
// file's content in seen and then appends a line, so the size of seen counts the announcements and
// its strings show what a listener finds.
class ErrorLogEvent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _pool = new AutoreleasePool("error-log");
        director = Director::getInstance();
        director->getEventDispatcher()->setEnabled(true);
        // Like the game host's listener: it reads the log and appends the call stack to it.
        director->getEventDispatcher()->addCustomEventListener("write_lua_callstack", [this](EventCustom* event) {
            seen.push_back(readFile(dirs.writable + "/error.log"));
            EXPECT_EQ(event->getUserData(), nullptr);
            if (!seen.back().empty()) {
                writeFile(dirs.writable + "/error.log", seen.back() + "stack traceback\n");
            }
        });
    }
    void TearDown() override
    {
        // The director is ended and given one more loop while the pool still exists; the pool goes
        // last.
        director->end();
        director->mainLoop();
        delete _pool;
    }

    DeviceDirs dirs;
    Director* director = nullptr;
    std::vector<std::string> seen;

private:
    AutoreleasePool* _pool = nullptr;
};

TEST_F(ErrorLogEvent, ListenersFindTheEntryWrittenAndOnlyErrorLogAnnounces)
{
    EXPECT_TRUE(LYFileLog("first", nullptr));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].rfind("first \n memoryinfo: ", 0), 0u);
    EXPECT_EQ(seen[0].back(), '\n');

    EXPECT_TRUE(LYFileLog("second", "error.log"));
    ASSERT_EQ(seen.size(), 2u);
    // The traceback line comes right before the second entry, so the log was appended to and the
    // listener's own write was kept.
    EXPECT_NE(seen[1].find("stack traceback\nsecond \n memoryinfo: "), std::string::npos);

    EXPECT_TRUE(LYFileLog("third", "debug.log"));
    EXPECT_FALSE(LYFileLog("", nullptr));
    EXPECT_FALSE(LYFileLog(nullptr, "error.log"));
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ErrorLogEvent, AnUnwritableLogStillAnnouncesAndReportsTheFailure)
{
    // A directory at the log's path makes it impossible to open the file for writing.
    makeDirs(dirs.writable + "/error.log");
    EXPECT_FALSE(LYFileLog("fourth", nullptr));
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace
} // namespace lyra::test
