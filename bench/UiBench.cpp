// Idle frames of a widget screen: 300 widgets in nested layouts (a vertical box of 10
// horizontal boxes, each holding 3 vertical boxes of 10 widgets), visited frame after frame
// with nothing changed, against the same tree built from plain nodes in the same run. The
// layouts lay out once; afterwards an idle frame only walks the tree (each widget refits its
// renderers, each layout checks its dirty flag). Goal: widgets_us / nodes_us <= 1.5.
//
// Reported per iteration (one idle frame of each tree): widgets_us, nodes_us and ratio.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target ui_bench && build-bench/bench/ui_bench
#include <benchmark/benchmark.h>

#include <chrono>

#include "2d/Node.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "math/Mat4.h"
#include "ui/UIHBox.h"
#include "ui/UIVBox.h"
#include "ui/UIWidget.h"

namespace ui_bench {

constexpr int kRows = 10;
constexpr int kColumns = 3;
constexpr int kPerColumn = 10;

lyra::Node* widgetScreen()
{
    auto* root = lyra::ui::VBox::create(lyra::Size(960, 640));
    for (int r = 0; r < kRows; ++r) {
        auto* row = lyra::ui::HBox::create(lyra::Size(960, 64));
        root->addChild(row);
        for (int c = 0; c < kColumns; ++c) {
            auto* column = lyra::ui::VBox::create(lyra::Size(320, 64));
            row->addChild(column);
            for (int i = 0; i < kPerColumn; ++i) {
                auto* w = lyra::ui::Widget::create();
                w->setContentSize(lyra::Size(30, 6));
                column->addChild(w);
            }
        }
    }
    return root;
}

lyra::Node* nodeScreen()
{
    auto* root = lyra::Node::create();
    root->setContentSize(lyra::Size(960, 640));
    for (int r = 0; r < kRows; ++r) {
        auto* row = lyra::Node::create();
        row->setPosition(0, 640 - 64.0f * (r + 1));
        root->addChild(row);
        for (int c = 0; c < kColumns; ++c) {
            auto* column = lyra::Node::create();
            column->setPosition(320.0f * c, 0);
            row->addChild(column);
            for (int i = 0; i < kPerColumn; ++i) {
                auto* n = lyra::Node::create();
                n->setContentSize(lyra::Size(30, 6));
                n->setPosition(15, 61 - 6.0f * i);
                column->addChild(n);
            }
        }
    }
    return root;
}

double visitMicros(lyra::Node* root, lyra::Renderer* renderer)
{
    const auto start = std::chrono::steady_clock::now();
    root->visit(renderer, lyra::Mat4::IDENTITY, 0);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_IdleFrameWidgetsAgainstNodes(benchmark::State& state)
{
    lyra::Director* director = lyra::Director::getInstance();
    lyra::Renderer* renderer = director->getRenderer();
    lyra::Node* widgets = widgetScreen();
    lyra::Node* nodes = nodeScreen();
    widgets->retain();
    nodes->retain();
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    // The first visit lays the boxes out; the measured frames are idle.
    visitMicros(widgets, renderer);
    visitMicros(nodes, renderer);
    double widgetTotal = 0;
    double nodeTotal = 0;
    for (auto _ : state) {
        widgetTotal += visitMicros(widgets, renderer);
        nodeTotal += visitMicros(nodes, renderer);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["widgets_us"] = widgetTotal / n;
    state.counters["nodes_us"] = nodeTotal / n;
    state.counters["ratio"] = nodeTotal > 0 ? widgetTotal / nodeTotal : 0;
    widgets->release();
    nodes->release();
}
BENCHMARK(BM_IdleFrameWidgetsAgainstNodes)->MinTime(1.0);

} // namespace ui_bench

BENCHMARK_MAIN();
