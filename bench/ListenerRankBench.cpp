// Ranking scene-graph listeners at scale: a running scene of N nodes, each with a listener of
// its own at scene-graph priority (N / 100 layers of 100 nodes), where something changes
// before each event, so every dispatch ranks the listeners again: one node's local Z order
// (its layer's subtree ranked again), a listener that came and went, a listener added to a
// node (the one added the event before taken away: both put into or out of their places),
// a node moved to another layer (that layer's subtree ranked again, the node's listener
// taken in), or the local Z orders of 100 nodes all over the scene (more than are followed
// one by one: every listener ranked again). Measured at N and at 4 N in the same run, against a
// plain std::sort of N and 4 N keys of the same kind (the nodes' drawing ranks, shuffled) as
// the baseline: the growth of one against the growth of the other per four times the nodes.
// N log N grows x4.6 from 2,500 to 10,000; the goal is at most that for the ranking again. A
// full ranking walks every node, so it is set against a bare walk of the same scene, which
// reads of each node only its children and orders.
//
// Reported per benchmark (the argument is N), each the least of its measures, per event, with
// _ms_n, _ms_4n and _growth (4 N over N): change_ after one node's local Z order changed;
// came_ after a listener came and went; added_ after a listener was added and the one before
// removed; moved_ after a node moved to another layer; full_ after 100 nodes' local Z orders
// changed; sort_ms_n and sort_growth, the baseline's; walk_ms_n and walk_growth, the bare
// walk's; nlogn_growth, 4 log 4N / log N. The first event of each kind is left out of its
// measure, as the first ranking is: after another kind of change it may rank everything.
//
//     cmake --build build --target listener_rank_bench && build/bench/listener_rank_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <sys/time.h>
#include <time.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"

namespace listener_rank_bench {

constexpr int kPerLayer = 100;
constexpr int kEvents = 40;
// Nodes changed at once for a full ranking: more than the dispatcher follows one by one (64).
constexpr size_t kManyChanged = 100;

struct Stage
{
    lyra::Scene* scene = nullptr;
    std::vector<lyra::Node*> layers;
    std::vector<lyra::Node*> nodes;
};

enum class Change
{
    ZOrder,
    CameAndWent,
    Added,
    Moved,
    Many,
};

// A scene of `count` listening nodes, made the running scene.
void build(Stage& stage, int count)
{
    // Each frame 1/60 s after the one before: a frame too close to the last is skipped.
    static int64_t clockMicros = 0;
    lyra::Director::setTimeSource([](struct timeval* tv) {
        clockMicros += 16667;
        tv->tv_sec = static_cast<time_t>(clockMicros / 1000000);
        tv->tv_usec = static_cast<suseconds_t>(clockMicros % 1000000);
        return 0;
    });
    lyra::Director* director = lyra::Director::getInstance();
    lyra::EventDispatcher* dispatcher = director->getEventDispatcher();
    dispatcher->setEnabled(true);
    stage.scene = lyra::Scene::create();
    stage.nodes.clear();
    stage.layers.clear();
    const int layers = count / kPerLayer;
    const int perLayer = kPerLayer;
    for (int l = 0; l < layers; ++l) {
        lyra::Node* layer = lyra::Node::create();
        stage.scene->addChild(layer, l % 7);
        stage.layers.push_back(layer);
        for (int i = 0; i < perLayer; ++i) {
            lyra::Node* node = lyra::Node::create();
            layer->addChild(node, (i * 37) % 11);
            auto* listener = lyra::EventListenerCustom::create("rank", [](lyra::EventCustom* event) { event->stopPropagation(); });
            dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
            stage.nodes.push_back(node);
        }
    }
    if (director->getRunningScene() == nullptr) {
        director->runWithScene(stage.scene);
    } else {
        director->replaceScene(stage.scene);
    }
    director->mainLoop();
    director->mainLoop();
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
}

// This thread's processor time in milliseconds: steadier than the wall clock on a shared
// machine.
double cpuMillis()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Milliseconds per event, each after one change of the kind. The first listener called stops
// the event: what is measured is the ranking.
double eventMillis(Stage& stage, Change change)
{
    lyra::EventDispatcher* dispatcher = lyra::Director::getInstance()->getEventDispatcher();
    // Another sequence at each measure: the same moves again would put nodes where they are.
    static unsigned measures = 0;
    std::mt19937 pick(7 + measures++);
    std::uniform_int_distribution<size_t> which(0, stage.nodes.size() - 1);
    std::uniform_int_distribution<size_t> layerOf(0, stage.layers.size() - 1);
    lyra::EventListenerCustom* added = nullptr;
    auto once = [&]() {
        lyra::Node* node = stage.nodes[which(pick)];
        switch (change) {
        case Change::ZOrder:
            node->setLocalZOrder(node->getLocalZOrder() + 1);
            break;
        case Change::CameAndWent: {
            auto* passing = lyra::EventListenerCustom::create("rank", [](lyra::EventCustom*) {});
            dispatcher->addEventListenerWithSceneGraphPriority(passing, node);
            dispatcher->removeEventListener(passing);
            break;
        }
        case Change::Added:
            if (added != nullptr) {
                dispatcher->removeEventListener(added);
            }
            added = lyra::EventListenerCustom::create("rank", [](lyra::EventCustom*) {});
            dispatcher->addEventListenerWithSceneGraphPriority(added, node);
            break;
        case Change::Many: {
            // More than the dispatcher follows one by one, all different, over the whole scene.
            const size_t first = which(pick);
            const size_t stride = stage.nodes.size() / kManyChanged;
            for (size_t k = 0; k < kManyChanged; ++k) {
                lyra::Node* changed = stage.nodes[(first + k * stride) % stage.nodes.size()];
                changed->setLocalZOrder(changed->getLocalZOrder() + 1);
            }
            break;
        }
        case Change::Moved: {
            // Another layer than its own: its listener ranks elsewhere.
            size_t l = layerOf(pick);
            if (stage.layers[l] == node->getParent()) {
                l = (l + 1) % stage.layers.size();
            }
            lyra::Node* layer = stage.layers[l];
            node->retain();
            node->removeFromParentAndCleanup(false);
            layer->addChild(node, static_cast<int>(which(pick) % 11));
            node->release();
            break;
        }
        }
        dispatcher->dispatchCustomEvent("rank");
    };
    // The first ranking after the build, or the first of this kind after the others.
    once();
    const double start = cpuMillis();
    for (int e = 0; e < kEvents; ++e) {
        once();
    }
    const double millis = (cpuMillis() - start) / kEvents;
    if (added != nullptr) {
        dispatcher->removeEventListener(added);
    }
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    return millis;
}

// Milliseconds per plain sort of `count` shuffled keys, the baseline.
double sortMillis(int count)
{
    std::vector<int> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        keys[static_cast<size_t>(i)] = i;
    }
    std::mt19937 shuffle(11);
    double total = 0;
    for (int e = 0; e < kEvents; ++e) {
        std::shuffle(keys.begin(), keys.end(), shuffle);
        const double start = cpuMillis();
        std::sort(keys.begin(), keys.end(), [](int a, int b) { return a > b; });
        total += cpuMillis() - start;
        benchmark::DoNotOptimize(keys.data());
    }
    return total / kEvents;
}

// What any walk in drawing order reads: each node's children (sorted as drawn) and orders.
size_t bareWalk(lyra::Node* node)
{
    node->sortAllChildren();
    size_t count = 1;
    for (lyra::Node* child : node->getChildren()) {
        count += bareWalk(child) + (child->getLocalZOrder() < 0 ? 1 : 0);
    }
    return count;
}

// Milliseconds per bare walk of the stage's scene, the full ranking's baseline.
double walkMillis(Stage& stage)
{
    double least = 1e300;
    for (int e = 0; e < kEvents; ++e) {
        const double start = cpuMillis();
        benchmark::DoNotOptimize(bareWalk(stage.scene));
        least = std::min(least, cpuMillis() - start);
    }
    return least;
}

// The least of a few measures: the one the machine's other work disturbed least.
struct Least
{
    double value = 1e300;
    void take(double v) { value = v < value ? v : value; }
};

void BM_RankListenersAtNAndFourN(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Stage small;
    Stage large;
    constexpr int kKinds = 5;
    const Change kinds[kKinds] = {Change::ZOrder, Change::CameAndWent, Change::Added, Change::Moved, Change::Many};
    const char* const names[kKinds] = {"change", "came", "added", "moved", "full"};
    Least smallOf[kKinds], largeOf[kKinds], sortSmall, sortLarge, walkSmall, walkLarge;
    build(small, n);
    for (auto _ : state) {
        for (int k = 0; k < kKinds; ++k) {
            smallOf[k].take(eventMillis(small, kinds[k]));
        }
        sortSmall.take(sortMillis(n));
        walkSmall.take(walkMillis(small));
    }
    build(large, 4 * n);
    for (int i = 0; i < state.iterations(); ++i) {
        for (int k = 0; k < kKinds; ++k) {
            largeOf[k].take(eventMillis(large, kinds[k]));
        }
        sortLarge.take(sortMillis(4 * n));
        walkLarge.take(walkMillis(large));
    }
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    for (int k = 0; k < kKinds; ++k) {
        const std::string name = names[k];
        state.counters[name + "_ms_n"] = smallOf[k].value;
        state.counters[name + "_ms_4n"] = largeOf[k].value;
        state.counters[name + "_growth"] = largeOf[k].value / smallOf[k].value;
    }
    state.counters["sort_ms_n"] = sortSmall.value;
    state.counters["sort_growth"] = sortLarge.value / sortSmall.value;
    state.counters["walk_ms_n"] = walkSmall.value;
    state.counters["walk_growth"] = walkLarge.value / walkSmall.value;
    state.counters["nlogn_growth"] = 4.0 * std::log(4.0 * n) / std::log(static_cast<double>(n));
}
BENCHMARK(BM_RankListenersAtNAndFourN)->Arg(2500)->Arg(10000)->Iterations(12)->Unit(benchmark::kMillisecond);

} // namespace listener_rank_bench

BENCHMARK_MAIN();
