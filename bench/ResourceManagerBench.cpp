// The resource manager's per-frame tick with 1,000 records against the same frames of a
// manager without records, in the same run: idle frames (nothing queued, no second gathered)
// and the sweeping frame (every record looked at, none due). The "ratio" counter is the
// time with records over the time without.
#include <benchmark/benchmark.h>

#include "game/CResourceManager.h"

#include <chrono>
#include <string>

namespace {

constexpr int kRecords = 1000;
constexpr int kFramesPerRun = 1000;

CResourceManager* filled(int records)
{
    auto* manager = new CResourceManager();
    for (int i = 0; i < records; ++i) {
        const std::string name = "res/texture_" + std::to_string(i) + ".png";
        manager->addAsset(name.c_str(), i % 3 == 0 ? CResourceManager::kTypeTexture : CResourceManager::kTypeSheet,
                          3600);
    }
    return manager;
}

template <class Frame> double timeFrames(CResourceManager* manager, Frame frame)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFramesPerRun; ++i) {
        frame(manager);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Frame> void compare(benchmark::State& state, Frame frame)
{
    CResourceManager::setClock([] { return 1000; });
    CResourceManager* empty = filled(0);
    CResourceManager* full = filled(kRecords);
    double baseline = 0;
    double measured = 0;
    for (auto _ : state) {
        baseline += timeFrames(empty, frame);
        measured += timeFrames(full, frame);
    }
    const double frames = static_cast<double>(state.iterations()) * kFramesPerRun;
    state.counters["empty_ns_per_frame"] = baseline * 1e9 / frames;
    state.counters["records_ns_per_frame"] = measured * 1e9 / frames;
    state.counters["ratio"] = baseline > 0 ? measured / baseline : 0;
    empty->release();
    full->release();
    CResourceManager::setClock(nullptr);
}

void BM_ResourceTickIdleFrame(benchmark::State& state)
{
    compare(state, [](CResourceManager* manager) { manager->tick(0.0f); });
}
BENCHMARK(BM_ResourceTickIdleFrame);

// One frame that completes the second, then the sweeping frame.
void BM_ResourceTickSweepingFrame(benchmark::State& state)
{
    compare(state, [](CResourceManager* manager) {
        manager->tick(1.0f);
        manager->tick(0.0f);
    });
}
BENCHMARK(BM_ResourceTickSweepingFrame);

} // namespace

BENCHMARK_MAIN();
