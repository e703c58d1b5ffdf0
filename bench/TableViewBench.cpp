// The table view's layout pass while it scrolls: a table of 10,000 rows against one of 100
// rows of the same size, each pass one scroll step of 7 points (back and forth across the
// whole content), with a data source that takes recycled cells first. A pass costs a binary
// search over the row positions, so the long table should stay within twice the short one.
// Reports the cells made and dequeued.
#include <benchmark/benchmark.h>

#include "base/AutoreleasePool.h"
#include "extensions/TableView.h"

namespace {

using namespace lyra;
using namespace lyra::extension;

class BenchRows : public TableViewDataSource
{
public:
    explicit BenchRows(ssize_t rows) : _rows(rows) {}
    Size tableCellSizeForIndex(TableView*, ssize_t) override { return Size(300, 40); }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t) override
    {
        if (TableViewCell* cell = table->dequeueCell()) {
            ++dequeued;
            return cell;
        }
        ++made;
        return TableViewCell::create();
    }
    ssize_t numberOfCellsInTableView(TableView*) override { return _rows; }

    long made = 0;
    long dequeued = 0;

private:
    ssize_t _rows;
};

void BM_TableLayoutPassWhileScrolling(benchmark::State& state)
{
    BenchRows rows(state.range(0));
    TableView* table = TableView::create(&rows, Size(300, 600));
    table->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    const float top = table->minContainerOffset().y;
    float y = top;
    float step = 7;
    for (auto _ : state) {
        y += step;
        if (y > 0 || y < top) {
            step = -step;
            y += 2 * step;
        }
        table->setContentOffset(Vec2(0, y));
        // The cells taken from the free list were autoreleased by the dequeue.
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
    state.counters["made"] = static_cast<double>(rows.made);
    state.counters["dequeued"] = static_cast<double>(rows.dequeued);
    state.counters["rows"] = static_cast<double>(state.range(0));
    table->release();
}
BENCHMARK(BM_TableLayoutPassWhileScrolling)->Arg(100)->Arg(10000);

} // namespace
BENCHMARK_MAIN();
