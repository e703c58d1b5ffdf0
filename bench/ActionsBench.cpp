// Cost of running actions: 1,000 nodes, each with an endless there-and-back path (an eased
// move and its reverse in a sequence), stepped one frame at a time through the action
// manager, against the baseline of the same movement written straight into the nodes. The
// ratio of the two per-node times is the price of the action machinery.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "2d/Node.h"
#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionManager.h"
#include "actions/ActionProperty.h"
#include "actions/TweenFunction.h"
#include "base/AutoreleasePool.h"

namespace {

using namespace lyra;

constexpr int kNodes = 1000;
constexpr float kFrame = 1.0f / 60.0f;

struct Nodes
{
    Nodes()
    {
        for (int i = 0; i < kNodes; ++i) {
            Node* node = Node::create();
            node->retain();
            nodes.push_back(node);
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    ~Nodes()
    {
        for (Node* node : nodes) {
            node->release();
        }
    }
    std::vector<Node*> nodes;
};

// The path by hand: the same eased there-and-back movement, one setPosition per node.
void BM_PathWrittenDirectly(benchmark::State& state)
{
    Nodes all;
    float clock = 0;
    for (auto _ : state) {
        clock += kFrame;
        const float phase = std::fmod(clock, 2.0f);
        const float out = phase < 1 ? tweenfunc::sineEaseInOut(phase) : 1 - (phase - 1);
        for (Node* node : all.nodes) {
            node->setPosition(Vec2(100.0f * out, 0));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_PathWrittenDirectly);

void BM_PathRunByActions(benchmark::State& state)
{
    Nodes all;
    auto* manager = new ActionManager();
    for (Node* node : all.nodes) {
        ActionInterval* there = EaseSineInOut::create(MoveBy::create(1, Vec2(100, 0)));
        manager->addAction(RepeatForever::create(Sequence::create(there, MoveBy::create(1, Vec2(-100, 0)), nullptr)),
                           node, false);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    for (auto _ : state) {
        manager->update(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    manager->release();
}
BENCHMARK(BM_PathRunByActions);

} // namespace

BENCHMARK_MAIN();
