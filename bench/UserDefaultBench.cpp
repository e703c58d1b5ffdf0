// The user defaults' frames against the store's size: a value set in every frame, with the
// scheduled write due at every frame's end (the worst case: a write starts whenever none is
// under way), against the same frames with no write due (the baseline of the same run), and
// the write itself done on the frame's thread (a flush: what a frame cost when the scheduled
// write was done there). The store holds one value of the given size besides the small ones.
// "ratio" is the scheduled frames' time over the baseline's; "longest_over_flush" the longest
// scheduled frame over the flush.
#include <benchmark/benchmark.h>

#include "base/UserDefault.h"
#include "platform/linux/FileUtilsLinux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kFramesPerRun = 120;

struct Frames
{
    double total = 0;
    double longest = 0;
};

template <class Frame> Frames timeFrames(Frame frame)
{
    Frames frames;
    for (int i = 0; i < kFramesPerRun; ++i) {
        const auto start = std::chrono::steady_clock::now();
        frame(i);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames.total += took;
        frames.longest = std::max(frames.longest, took);
    }
    return frames;
}

void BM_UserDefaultFramesAgainstStoreSize(benchmark::State& state)
{
    char pattern[] = "/tmp/lyra-userdefault-bench-XXXXXX";
    const std::string directory = ::mkdtemp(pattern);
    lyra::FileUtilsLinux::setWritableDirectory(directory);
    lyra::UserDefault* defaults = lyra::UserDefault::getInstance();
    defaults->setStringForKey("big", std::string(static_cast<size_t>(state.range(0)), 'x'));
    for (int i = 0; i < 100; ++i) {
        defaults->setIntegerForKey(("small" + std::to_string(i)).c_str(), i);
    }
    defaults->flush();

    Frames baseline;
    Frames scheduled;
    double flushes = 0;
    for (auto _ : state) {
        const Frames idle = timeFrames([&](int i) {
            defaults->setIntegerForKey("frame", i);
            lyra::UserDefault::directorFrameEnded(0.0f);
        });
        const Frames writing = timeFrames([&](int i) {
            defaults->setIntegerForKey("frame", i);
            lyra::UserDefault::directorFrameEnded(1.0f);
        });
        defaults->setIntegerForKey("frame", -1);
        const auto start = std::chrono::steady_clock::now();
        defaults->flush();
        flushes += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        baseline.total += idle.total;
        baseline.longest = std::max(baseline.longest, idle.longest);
        scheduled.total += writing.total;
        scheduled.longest = std::max(scheduled.longest, writing.longest);
    }
    const double frames = static_cast<double>(state.iterations()) * kFramesPerRun;
    state.counters["baseline_us_per_frame"] = baseline.total * 1e6 / frames;
    state.counters["scheduled_us_per_frame"] = scheduled.total * 1e6 / frames;
    state.counters["longest_scheduled_frame_us"] = scheduled.longest * 1e6;
    state.counters["flush_us"] = flushes * 1e6 / static_cast<double>(state.iterations());
    state.counters["ratio"] = baseline.total > 0 ? scheduled.total / baseline.total : 0;
    state.counters["longest_over_flush"] =
        flushes > 0 ? scheduled.longest / (flushes / static_cast<double>(state.iterations())) : 0;

    lyra::UserDefault::destroyInstance();
    std::error_code ec;
    std::filesystem::remove_all(directory, ec);
}
BENCHMARK(BM_UserDefaultFramesAgainstStoreSize)
    ->Arg(0)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
