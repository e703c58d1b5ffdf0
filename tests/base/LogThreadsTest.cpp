// The log and the debug console are called from any thread: worker threads log while the
// main thread changes the forwarding switch, and every line must arrive whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/Console.h"
#include "base/Log.h"

namespace lyra {
namespace {

struct ListeningConsole : Console
{
    ListeningConsole() { _running = true; }
    ~ListeningConsole() override { _running = false; }
    void forward(bool on) { commandDebugmsg(-1, on ? "on" : "off"); }
    std::vector<std::string> takeLines()
    {
        std::lock_guard<std::mutex> lock(_DebugStringsMutex);
        return std::move(_DebugStrings);
    }
};

TEST(LogThreadsTest, LinesLoggedFromWorkerThreadsReachTheConsoleWhole)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    ListeningConsole console;
    console.forward(true);
    setLogSink([&console](const char* line) { console.log(line); });

    testing::internal::CaptureStdout();
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                log("worker %d line %d", t, i);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    setLogSink(nullptr);

    std::vector<std::string> lines = console.takeLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            expected.insert("worker " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        }
    }
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
    // Standard output got one whole prefixed line per call as well.
    EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), kThreads * kPerThread);
}

TEST(LogThreadsTest, ForwardingSwitchedWhileWorkersLogKeepsOnlyForwardedLines)
{
    ListeningConsole console;
    setLogSink([&console](const char* line) { console.log(line); });
    testing::internal::CaptureStdout();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) {
            log("tick");
        }
    });
    for (int i = 0; i < 200; ++i) {
        console.forward(i % 2 == 0);
    }
    console.forward(false);
    stop = true;
    worker.join();
    std::vector<std::string> lines = console.takeLines();
    log("after");
    testing::internal::GetCapturedStdout();
    setLogSink(nullptr);

    // Whatever was forwarded is whole; nothing arrives once forwarding is off.
    for (const std::string& line : lines) {
        EXPECT_EQ(line, "tick\n");
    }
    EXPECT_TRUE(console.takeLines().empty());
}

} // namespace
} // namespace lyra
