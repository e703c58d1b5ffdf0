#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"

namespace lyra {
namespace {

TEST(LogTest, LongLinesAreCutAt16380CharactersAndEndWithALineFeed)
{
    const std::string text(20000, 'x');
    std::string sunk;
    setLogSink([&](const char* line) { sunk = line; });
    testing::internal::CaptureStdout();
    log("%s", text.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    setLogSink(nullptr);
    EXPECT_EQ(out, "lyra: " + std::string(16380, 'x') + "\n");
    EXPECT_EQ(sunk, std::string(16380, 'x') + "\n");
}

TEST(LogTest, BothNamesFormatTheSameWay)
{
    testing::internal::CaptureStdout();
    log("%d-%s", 7, "a");
    LYLog("%d-%s", 7, "a");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: 7-a\nlyra: 7-a\n");
}

// Folded (as the runner has it), a run of one line is said once and then counted; the count
// comes before the next different line, or when flushed. Unfolded, every line is printed.
TEST(LogTest, FoldedRepeatsAreSaidOnceThenCounted)
{
    std::vector<std::string> sunk;
    setLogSink([&sunk](const char* line) { sunk.push_back(line); });
    testing::internal::CaptureStdout();
    setLogRepeatsFolded(true);
    for (int i = 0; i < 5; ++i) {
        log("refused %d", 1);
    }
    log("other");
    log("other");
    log("refused %d", 1);
    flushLogRepeats();
    flushLogRepeats();
    log("refused %d", 1);
    log("last");
    log("last");
    log("last");
    setLogRepeatsFolded(false);
    log("plain");
    log("plain");
    const std::string out = testing::internal::GetCapturedStdout();
    setLogSink(nullptr);
    EXPECT_EQ(out, "lyra: refused 1\n"
                   "lyra: last line repeated 4 more times\n"
                   "lyra: other\n"
                   "lyra: last line repeated 1 more time\n"
                   "lyra: refused 1\n"
                   "lyra: refused 1\n"
                   "lyra: last\n"
                   "lyra: last line repeated 2 more times\n"
                   "lyra: plain\n"
                   "lyra: plain\n");
    EXPECT_EQ(sunk.size(), 14u) << "the sink gets every line";
}

// Folded, a line is printed at most three times in all, whatever comes between (two stale
// nodes refused in turn every frame); later ones are counted, and a flush says each with its
// count, once. The sink still gets every line.
TEST(LogTest, FoldedLinesArePrintedAtMostThreeTimesWhateverComesBetween)
{
    std::size_t sunk = 0;
    setLogSink([&sunk](const char*) { ++sunk; });
    testing::internal::CaptureStdout();
    setLogRepeatsFolded(true);
    for (int frame = 0; frame < 10; ++frame) {
        log("get refused");
        log("set refused");
    }
    log("set refused");
    log("once %d", 1);
    log("once %d", 1);
    flushLogRepeats();
    flushLogRepeats();
    log("get refused");
    flushLogRepeats();
    setLogRepeatsFolded(false);
    const std::string out = testing::internal::GetCapturedStdout();
    setLogSink(nullptr);
    EXPECT_EQ(out, "lyra: get refused\n"
                   "lyra: set refused\n"
                   "lyra: get refused\n"
                   "lyra: set refused\n"
                   "lyra: get refused\n"
                   "lyra: set refused\n"
                   "lyra: once 1\n"
                   "lyra: last line repeated 1 more time\n"
                   "lyra: printed 3 times, then 7 more times: get refused\n"
                   "lyra: printed 3 times, then 8 more times: set refused\n"
                   "lyra: printed 3 times, then 1 more time: get refused\n");
    EXPECT_EQ(sunk, 24u) << "the sink gets every line";
}

// Logging comes from worker threads (the loader, the network, the console) while the main
// thread connects and disconnects the sink: once setLogSink returns, the old sink is neither
// running nor called again, so whatever it refers to may go.
TEST(LogTest, ReplacingTheSinkWaitsForTheCallsInFlight)
{
    struct State
    {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    };
    auto state = std::make_shared<State>();
    setLogSink([state](const char*) {
        state->entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state->finished = true;
    });
    testing::internal::CaptureStdout();
    std::thread worker([] { log("from a worker"); });
    while (!state->entered) {
        std::this_thread::yield();
    }
    setLogSink(nullptr);
    EXPECT_TRUE(state->finished) << "the sink was replaced while it ran";
    worker.join();
    testing::internal::GetCapturedStdout();
}

TEST(LogTest, WorkersLogWhileTheSinkIsReplaced)
{
    constexpr int kWorkers = 4;
    constexpr int kLinesEach = 500;
    std::atomic<bool> stop{false};
    std::atomic<long> sunk{0};
    testing::internal::CaptureStdout();
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([w] {
            for (int i = 0; i < kLinesEach; ++i) {
                log("worker %d line %d", w, i);
            }
        });
    }
    std::thread replacer([&] {
        while (!stop) {
            // Big enough to live on the heap: a sink destroyed under a caller is a use of freed memory.
            auto payload = std::make_shared<std::vector<long>>(64, 1);
            setLogSink([payload, &sunk](const char*) { sunk += (*payload)[63]; });
        }
    });
    for (std::thread& worker : workers) {
        worker.join();
    }
    stop = true;
    replacer.join();
    setLogSink(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(sunk.load(), static_cast<long>(kWorkers) * kLinesEach);
}

// A sink that logs itself gets no second call for its own line (it would never end).
TEST(LogTest, ASinkThatLogsIsNotCalledAgainForItsOwnLines)
{
    std::vector<std::string> sunk;
    setLogSink([&sunk](const char* line) {
        sunk.push_back(line);
        log("echo %s", line);
    });
    testing::internal::CaptureStdout();
    log("one");
    const std::string out = testing::internal::GetCapturedStdout();
    setLogSink(nullptr);
    EXPECT_EQ(sunk, std::vector<std::string>{"one\n"});
    EXPECT_EQ(out, "lyra: one\nlyra: echo one\n\n");
}

// The lines are remembered for their count up to 4,096 different ones: a line first logged past
// that is printed every time it comes (a run of it right after itself is still folded). Run in a
// child, since the remembered lines last as long as the process.
TEST(LogTest, FoldedLinesPastTheRememberedOnesArePrintedEveryTime)
{
    EXPECT_EXIT(
        {
            setLogRepeatsFolded(true);
            for (int i = 0; i < 4096; ++i) {
                log("distinct %d", i);
            }
            testing::internal::CaptureStdout();
            for (int i = 0; i < 5; ++i) {
                log("late");
                log("later");
            }
            const std::string out = testing::internal::GetCapturedStdout();
            std::string expected;
            for (int i = 0; i < 5; ++i) {
                expected += "lyra: late\nlyra: later\n";
            }
            std::_Exit(out == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace lyra
