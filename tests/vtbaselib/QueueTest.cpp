// The two thread-safe queues: order, polling and timed waits, no ownership of pointed-to
// items, and many producers at once with nothing lost or delivered twice.
#include <gtest/gtest.h>

#include "BaseLib/ThreadSafeBlockQueue.h"
#include "BaseLib/ThreadSafeSwapQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace VTBaseLib;

namespace {

// A timeout of 0 is a poll. The 500 ms bound would expose a call that waits, and 42 must survive
// because a failed Dequeue may not write to its output.
TEST(ThreadSafeBlockQueue, PollOnEmptyAnswersOneAtOnceAndLeavesOutAlone)
{
    ThreadSafeBlockQueue<int> queue;
    int out = 42;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, queue.Dequeue(out, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(42, out);
}

// Only an upper bound is checked, as the wait may end soon after it starts when the next second is
// near. The 2500 ms leave slack for a busy machine.
TEST(ThreadSafeBlockQueue, TimedWaitEndsWithOneWhenNothingComes)
{
    ThreadSafeBlockQueue<int> queue;
    int out = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, queue.Dequeue(out, 1));
    // The deadline is a whole calendar second ahead, so the wait lasts up to one second.
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(7, out);
}

TEST(ThreadSafeBlockQueue, WaitingConsumerWakesForAnItem)
{
    ThreadSafeBlockQueue<int> queue;
    std::thread producer([&] {
        // The delay gives the main thread time to be waiting inside Dequeue before the item
        // arrives. The 10 second limit there bounds the test if the wake-up is lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.Enqueue(5);
    });
    int out = 0;
    EXPECT_EQ(0, queue.Dequeue(out, 10));
    EXPECT_EQ(5, out);
    producer.join();
}

TEST(ThreadSafeQueues, KeepFirstInFirstOutOrder)
{
    ThreadSafeBlockQueue<int> block;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(0, block.Enqueue(i));
    }
    std::vector<int> out;
    int item = 0;
    // The block queue answers 0 for an item and 1 when empty, so a poll drains it without waiting
    // at the end.
    while (block.Dequeue(item, 0) == 0) {
        out.push_back(item);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3}), out);

    // The swap queue: the consumer takes 1, then 4 and 5 arrive, then it goes on.
    ThreadSafeSwapQueue<int> swap;
    for (int i = 1; i <= 3; ++i) {
        swap.Enqueue(i);
    }
    out.clear();
    // Items 2 and 3 are still queued when 4 and 5 arrive. A queue that served new arrivals ahead
    // of what it already held would give 1, 4, 5, 2, 3.
    ASSERT_EQ(0, swap.Dequeue(item));
    out.push_back(item);
    swap.Enqueue(4);
    swap.Enqueue(5);
    while (swap.Dequeue(item) == 0) {
        out.push_back(item);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), out);
    EXPECT_TRUE(swap.Empty());
}

TEST(ThreadSafeSwapQueue, EmptyDequeueAnswersMinusOne)
{
    ThreadSafeSwapQueue<int> queue;
    int out = 9;
    EXPECT_EQ(-1, queue.Dequeue(out));
    // Asked twice to show that a failed Dequeue leaves the queue usable and still empty; the item
    // added next is delivered normally.
    EXPECT_EQ(-1, queue.Dequeue(out));
    EXPECT_EQ(9, out);
    queue.Enqueue(1);
    EXPECT_FALSE(queue.Empty());
    EXPECT_EQ(0, queue.Dequeue(out));
    EXPECT_EQ(1, out);
}

// Tracks how many instances exist through a counter owned by the test, which has to outlive them.
struct Counted
{
    explicit Counted(int* live) : live(live) { ++*live; }
    ~Counted() { --*live; }
    int* live;
};

TEST(ThreadSafeQueues, DestroyingAQueueOfPointersFreesNothing)
{
    int live = 0;
    std::vector<std::unique_ptr<Counted>> owners;
    for (int i = 0; i < 3; ++i) {
        owners.emplace_back(new Counted(&live));
    }
    {
        ThreadSafeBlockQueue<Counted*> block;
        ThreadSafeSwapQueue<Counted*> swap;
        // Both queues get the same raw pointers while the unique_ptrs keep ownership. If either
        // queue deleted its items on leaving the block, the count would fall below 3.
        for (auto& owner : owners) {
            block.Enqueue(owner.get());
            swap.Enqueue(owner.get());
        }
    }
    EXPECT_EQ(3, live);
}

// Many producers, one or more consumers: every item arrives exactly once and each
// producer's items arrive in the order it sent them.
template <class Take> void checkStress(int producers, int perProducer, const std::vector<std::vector<int>>& taken)
{
    // Producer p sends p * perProducer + i, so an item is its own index here and dividing gives
    // its producer. With 5000 per producer, item 12345 is number 2345 of producer 2.
    std::vector<int> seen(static_cast<size_t>(producers * perProducer), 0);
    for (const auto& consumer : taken) {
        // Started afresh for each consumer, because the separate lists do not record how takes by
        // different consumers interleaved. The -1 lets item 0 pass as the first of producer 0.
        std::vector<int> lastOfProducer(static_cast<size_t>(producers), -1);
        for (int item : consumer) {
            ASSERT_GE(item, 0);
            ASSERT_LT(item, producers * perProducer);
            ++seen[static_cast<size_t>(item)];
            const int producer = item / perProducer;
            EXPECT_LT(lastOfProducer[static_cast<size_t>(producer)], item) << "order within one producer";
            lastOfProducer[static_cast<size_t>(producer)] = item;
        }
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        // A count of 0 means an item was lost and 2 that it was delivered twice.
        ASSERT_EQ(1, seen[i]) << "item " << i;
    }
}

TEST(ThreadSafeBlockQueue, ManyProducersAndConsumersLoseNothing)
{
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 5000;
    constexpr int kConsumers = 3;
    ThreadSafeBlockQueue<int> queue;
    // Counts takes rather than sends, starting at 40000, so consumers keep going until everything
    // has been received, even after the producers have finished.
    std::atomic<int> remaining{kProducers * kPerProducer};
    std::vector<std::vector<int>> taken(kConsumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        // The index is captured by value because the loop goes on changing c. Each consumer
        // appends only to its own vector, so the vectors need no lock.
        threads.emplace_back([&, c] {
            int item = 0;
            while (remaining.load() > 0) {
                // The timed wait lets a consumer notice that another one took the last item.
                // Waiting without a limit would leave it blocked and the join below would hang.
                if (queue.Dequeue(item, 1) == 0) {
                    taken[static_cast<size_t>(c)].push_back(item);
                    --remaining;
                }
            }
        });
    }
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue.Enqueue(p * kPerProducer + i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    checkStress<int>(kProducers, kPerProducer, taken);
    int item = 0;
    EXPECT_EQ(1, queue.Dequeue(item, 0));
}

TEST(ThreadSafeSwapQueue, ManyProducersOneConsumerLoseNothing)
{
    constexpr int kProducers = 8;
    constexpr int kPerProducer = 5000;
    ThreadSafeSwapQueue<int> queue;
    std::atomic<int> producersDone{0};
    std::vector<std::vector<int>> taken(1);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue.Enqueue(p * kPerProducer + i);
            }
            ++producersDone;
        });
    }
    std::thread consumer([&] {
        int item = 0;
        for (;;) {
            // Read before the Dequeue on purpose. If it were read after an empty answer, the last
            // producer could add an item and finish in between, and the consumer would stop with
            // that item still queued.
            const bool finished = producersDone.load() == kProducers;
            if (queue.Dequeue(item) == 0) {
                taken[0].push_back(item);
            } else if (finished) {
                break;
            }
        }
    });
    for (auto& t : producers) {
        t.join();
    }
    consumer.join();
    checkStress<int>(kProducers, kPerProducer, taken);
}

} // namespace
