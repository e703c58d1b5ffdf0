// The network library's queues: a consumer draining a batch of queued items from the swap
// queue (one lock per batch) against the blocking queue polled item by item (one lock per
// item) as the baseline of the same run; and the game host's polled event queue with many
// producer threads feeding it. The "ratio" counter is baseline time over measured time.
#include <benchmark/benchmark.h>

#include "BaseLib/ThreadSafeBlockQueue.h"
#include "BaseLib/ThreadSafeSwapQueue.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 1000;

double drainBlockQueue()
{
    VTBaseLib::ThreadSafeBlockQueue<int> queue;
    for (int i = 0; i < kBatch; ++i) {
        queue.Enqueue(i);
    }
    const auto start = std::chrono::steady_clock::now();
    int item = 0;
    long sum = 0;
    while (queue.Dequeue(item, 0) == 0) {
        sum += item;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double drainSwapQueue()
{
    VTBaseLib::ThreadSafeSwapQueue<int> queue;
    for (int i = 0; i < kBatch; ++i) {
        queue.Enqueue(i);
    }
    const auto start = std::chrono::steady_clock::now();
    int item = 0;
    long sum = 0;
    while (queue.Dequeue(item) == 0) {
        sum += item;
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DrainBatch(benchmark::State& state)
{
    double baseline = 0;
    double measured = 0;
    for (auto _ : state) {
        baseline += drainBlockQueue();
        measured += drainSwapQueue();
    }
    state.counters["block_ns_per_item"] = baseline * 1e9 / (static_cast<double>(state.iterations()) * kBatch);
    state.counters["swap_ns_per_item"] = measured * 1e9 / (static_cast<double>(state.iterations()) * kBatch);
    state.counters["ratio"] = measured > 0 ? baseline / measured : 0;
}
BENCHMARK(BM_DrainBatch);

// Producers on other threads, the consumer polling as the game loop does.
void BM_ManyProducersPolledConsumer(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    constexpr int kPerProducer = 10000;
    for (auto _ : state) {
        VTBaseLib::ThreadSafeBlockQueue<int> queue;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&queue] {
                for (int i = 0; i < kPerProducer; ++i) {
                    queue.Enqueue(i);
                }
            });
        }
        int taken = 0;
        int item = 0;
        while (taken < producers * kPerProducer) {
            if (queue.Dequeue(item, 0) == 0) {
                ++taken;
            }
        }
        for (auto& t : threads) {
            t.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}
BENCHMARK(BM_ManyProducersPolledConsumer)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
