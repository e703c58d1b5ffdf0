// The game's extended table view against the engine's stock table view over the same 10,000
// cells of varied heights, each pass one scroll notice of a fling that runs from the start of
// the content to its end (37 points a notice, then over again). Both views keep the cells'
// positions as running sums of their sizes and find the rows in view by halving, so a notice
// costs the same near the end as near the start (the extended view once summed every earlier
// size on each placement and lookup: some 150 times the stock view's time). Reports the
// data-source calls per notice and the cells made, which stay bounded by the visible range and
// the free queue.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "base/AutoreleasePool.h"
#include "extensions/TableView.h"
#include "guiEX/LYTableViewEx.h"

namespace gametableview_bench {

constexpr int kCells = 10000;
constexpr float kStep = 37.0f;

lyra::Size heightOf(long idx) { return lyra::Size(300, static_cast<float>(24 + (idx * 7) % 41)); }

class ExCells : public lyra::extension::LYTableViewExDataSource
{
public:
    lyra::Size cellSizeForTable(lyra::extension::LYTableViewEx*, unsigned int idx) override
    {
        ++calls;
        return heightOf(idx);
    }
    lyra::extension::TableViewCell* tableCellAtIndex(lyra::extension::LYTableViewEx* table, unsigned int idx) override
    {
        ++calls;
        lyra::extension::TableViewCell* cell = table->dequeueCell();
        if (cell == nullptr) {
            cell = lyra::extension::TableViewCell::create();
            ++made;
        }
        cell->setContentSize(heightOf(idx));
        return cell;
    }
    unsigned int numberOfCellsInTableView(lyra::extension::LYTableViewEx*) override
    {
        ++calls;
        return kCells;
    }
    lyra::Size totalSizeForTable(lyra::extension::LYTableViewEx*) override
    {
        float total = 0;
        for (long i = 0; i < kCells; ++i) {
            total += heightOf(i).height;
        }
        return lyra::Size(300, total);
    }
    lyra::Size maxCellSizeForTable(lyra::extension::LYTableViewEx*) override { return lyra::Size(300, 64); }

    long calls = 0;
    long made = 0;
};

class StockCells : public lyra::extension::TableViewDataSource
{
public:
    lyra::Size tableCellSizeForIndex(lyra::extension::TableView*, ssize_t idx) override
    {
        ++calls;
        return heightOf(idx);
    }
    lyra::extension::TableViewCell* tableCellAtIndex(lyra::extension::TableView* table, ssize_t idx) override
    {
        ++calls;
        lyra::extension::TableViewCell* cell = table->dequeueCell();
        if (cell == nullptr) {
            cell = lyra::extension::TableViewCell::create();
            ++made;
        }
        cell->setContentSize(heightOf(idx));
        return cell;
    }
    ssize_t numberOfCellsInTableView(lyra::extension::TableView*) override
    {
        ++calls;
        return kCells;
    }

    long calls = 0;
    long made = 0;
};

// One fling step: from the start of the content towards its end, and over again.
template <typename Table>
float nextOffset(Table* table, float y)
{
    const float low = table->minContainerOffset().y;
    y += kStep;
    if (y > 0.0f) {
        y = low;
    }
    return y;
}

void BM_ExtendedViewFling(benchmark::State& state)
{
    ExCells cells;
    auto* table = lyra::extension::LYTableViewEx::create(&cells, lyra::Size(300, 600));
    table->retain();
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    float y = table->minContainerOffset().y;
    cells.calls = 0;
    long live = 0;
    for (auto _ : state) {
        y = nextOffset(table, y);
        table->setContentOffset(lyra::Vec2(0, y));
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
        live = std::max<long>(live, table->getUsedCells().size() + table->getFreeCells().size());
    }
    state.counters["calls_per_notice"] =
        benchmark::Counter(static_cast<double>(cells.calls), benchmark::Counter::kAvgIterations);
    state.counters["made"] = static_cast<double>(cells.made);
    state.counters["max_cells"] = static_cast<double>(live);
    table->release();
}
BENCHMARK(BM_ExtendedViewFling);

void BM_StockViewFling(benchmark::State& state)
{
    StockCells cells;
    auto* table = lyra::extension::TableView::create(&cells, lyra::Size(300, 600));
    table->retain();
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    float y = table->minContainerOffset().y;
    cells.calls = 0;
    long live = 0;
    for (auto _ : state) {
        y = nextOffset(table, y);
        table->setContentOffset(lyra::Vec2(0, y));
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
        live = std::max<long>(live, table->getUsedCells().size() + table->getFreeCells().size());
    }
    state.counters["calls_per_notice"] =
        benchmark::Counter(static_cast<double>(cells.calls), benchmark::Counter::kAvgIterations);
    state.counters["made"] = static_cast<double>(cells.made);
    state.counters["max_cells"] = static_cast<double>(live);
    table->release();
}
BENCHMARK(BM_StockViewFling);

} // namespace gametableview_bench
BENCHMARK_MAIN();
