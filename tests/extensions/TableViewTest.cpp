// The table view over a data source and delegate of the test: cell positions, the layout pass
// and recycling, reloads keeping the top or the bottom, taps reported with the point inside
// the row, inserts and removals, bad indexes, and the clip read back as pixels.
#include "ExtensionTestSupport.h"

#include "2d/LayerColor.h"
#include "base/Log.h"
#include "extensions/TableView.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using extension::ScrollView;
using extension::TableView;
using extension::TableViewCell;
using extension::TableViewDataSource;
using extension::TableViewDelegate;

// Rows of one size each (or per row), cells dequeued when possible, each with a colour layer.
class Rows : public TableViewDataSource
{
public:
    Rows(ssize_t count, Size size) : sizes(static_cast<size_t>(count), size) {}

    Size tableCellSizeForIndex(TableView*, ssize_t idx) override
    {
        return idx >= 0 && static_cast<size_t>(idx) < sizes.size() ? sizes[static_cast<size_t>(idx)]
                                                                   : Size::ZERO;
    }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (cell) {
            ++dequeued;
        } else {
            cell = TableViewCell::create();
            ++made;
            const Size size = tableCellSizeForIndex(table, idx);
            cell->addChild(LayerColor::create(colour, size.width, size.height));
        }
        return cell;
    }
    ssize_t numberOfCellsInTableView(TableView*) override { return static_cast<ssize_t>(sizes.size()); }

    std::vector<Size> sizes;
    Color4B colour = Color4B(255, 0, 0, 255);
    int made = 0;
    int dequeued = 0;
};

class Calls : public TableViewDelegate
{
public:
    void scrollViewDidScroll(ScrollView*) override { log.push_back("scroll"); }
    void tableCellTouched(TableView* table, TableViewCell* cell, const Vec2* point) override
    {
        log.push_back("touched " + std::to_string(cell->getIdx()));
        touchedPoint = *point;
        if (onTouched) {
            onTouched(table, cell);
        }
    }
    void tableCellHighlight(TableView*, TableViewCell* cell) override
    {
        log.push_back("highlight " + std::to_string(cell->getIdx()));
    }
    void tableCellUnhighlight(TableView*, TableViewCell* cell) override
    {
        log.push_back("unhighlight " + std::to_string(cell->getIdx()));
    }
    void tableCellWillRecycle(TableView*, TableViewCell*) override { ++recycled; }

    // The log without the scroll lines.
    std::vector<std::string> cellCalls() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log) {
            if (line != "scroll") {
                out.push_back(line);
            }
        }
        return out;
    }

    std::vector<std::string> log;
    Vec2 touchedPoint;
    int recycled = 0;
    std::function<void(TableView*, TableViewCell*)> onTouched;
};

class TableViewTest : public ExtensionDirectorTest
{
protected:
    static constexpr float kOriginX = 20;
    static constexpr float kOriginY = 10;

    TableView* makeTable(Rows& rows, Size viewSize)
    {
        TableView* table = TableView::create(&rows, viewSize);
        table->setDelegate(&calls);
        table->setPosition(Vec2(kOriginX, kOriginY));
        scene->addChild(table);
        runFrames(1);
        return table;
    }

    static std::vector<ssize_t> usedRows(TableView* table)
    {
        std::vector<ssize_t> out;
        for (TableViewCell* cell : table->getUsedCells()) {
            out.push_back(cell->getIdx());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    static bool noDuplicates(TableView* table)
    {
        const std::vector<ssize_t> rows = usedRows(table);
        return std::set<ssize_t>(rows.begin(), rows.end()).size() == rows.size();
    }

    Calls calls;
};

TEST_F(TableViewTest, ATopDownTableStartsWithItsFirstRowsAtTheTop)
{
    Rows rows(10, Size(100, 50));
    TableView* table = TableView::create(&rows, Size(100, 200));
    EXPECT_EQ(table->getDirection(), ScrollView::Direction::VERTICAL);
    EXPECT_EQ(table->getVerticalFillOrder(), TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_TRUE(table->getContentSize().equals(Size(100, 500)));
    EXPECT_FLOAT_EQ(table->getContentOffset().y, -300);
    // The row that touches the lower edge is included.
    EXPECT_EQ(usedRows(table), (std::vector<ssize_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(table->cellAtIndex(0)->getPosition().equals(Vec2(0, 450)));
    EXPECT_TRUE(table->cellAtIndex(4)->getPosition().equals(Vec2(0, 250)));
    EXPECT_EQ(table->cellAtIndex(5), nullptr);
    EXPECT_EQ(table->cellAtIndex(-1), nullptr);

    // Bottom-up: row 0 at the container's origin, and a reload puts the offset to the top.
    table->setVerticalFillOrder(TableView::VerticalFillOrder::BOTTOM_UP);
    EXPECT_TRUE(table->cellAtIndex(0) == nullptr || table->cellAtIndex(0)->getPosition().equals(Vec2(0, 0)));
    EXPECT_FLOAT_EQ(table->getContentOffset().y, -300);
    EXPECT_TRUE(noDuplicates(table));

    // A horizontal table lays rows along x and starts at the left.
    Rows columns(6, Size(40, 80));
    TableView* row = TableView::create(&columns, Size(100, 80));
    row->setDirection(ScrollView::Direction::HORIZONTAL);
    row->reloadData();
    EXPECT_TRUE(row->getContentSize().equals(Size(240, 80)));
    EXPECT_TRUE(row->getContentOffset().equals(Vec2(0, 0)));
    EXPECT_EQ(usedRows(row), (std::vector<ssize_t>{0, 1, 2}));
    EXPECT_TRUE(row->cellAtIndex(2)->getPosition().equals(Vec2(80, 0)));
}

TEST_F(TableViewTest, EachLayoutPassTellsTheDelegateTwice)
{
    Rows rows(10, Size(100, 50));
    TableView* table = makeTable(rows, Size(100, 100));
    calls.log.clear();
    table->setContentOffset(Vec2(0, -250));
    EXPECT_EQ(calls.log, (std::vector<std::string>{"scroll", "scroll"}));
    // The window runs from 250 to 350 in the container; rows touching its edges count.
    EXPECT_EQ(usedRows(table), (std::vector<ssize_t>{2, 3, 4}));
}

TEST_F(TableViewTest, ScrollingByTouchKeepsOnlyTheVisibleRowsAlive)
{
    Rows rows(30, Size(100, 20));
    TableView* table = makeTable(rows, Size(100, 100));
    EXPECT_EQ(rows.made, 5);
    // Drag the content up, row by row: the first 25 points count as moved at once.
    float y = kOriginY + 10;
    touchDown(1, kOriginX + 50, y);
    for (int step = 0; step < 30; ++step) {
        y += 13;
        if (y > kOriginY + 95) {
            touchUp(1, kOriginX + 50, y - 13);
            y = kOriginY + 10;
            touchDown(1, kOriginX + 50, y);
        } else {
            touchMove(1, kOriginX + 50, y);
        }
        EXPECT_LE(table->getUsedCells().size(), 7);
        EXPECT_TRUE(noDuplicates(table));
        runFrames(1);
    }
    touchUp(1, kOriginX + 50, y);
    runFrames(60);
    EXPECT_GT(table->getContentOffset().y, -480 + 100);
    EXPECT_LE(rows.made, 7);
    EXPECT_GT(rows.dequeued, 10);
    EXPECT_GT(calls.recycled, 10);
    EXPECT_TRUE(noDuplicates(table));
    // Every cell is either in use or free; none is lost.
    EXPECT_EQ(table->getUsedCells().size() + table->getFreeCells().size(), static_cast<size_t>(rows.made));
}

TEST_F(TableViewTest, ATapReportsThePointInsideTheRow)
{
    Rows rows(10, Size(100, 50));
    TableView* table = makeTable(rows, Size(100, 100));
    // Row 3 (container y 300 to 350) shown at the bottom of the view.
    table->setContentOffset(Vec2(0, -300));
    calls.log.clear();
    touchDown(1, kOriginX + 10, kOriginY + 20);
    touchUp(1, kOriginX + 10, kOriginY + 20);
    EXPECT_EQ(calls.cellCalls(), (std::vector<std::string>{"highlight 3", "unhighlight 3", "touched 3"}));
    EXPECT_NEAR(calls.touchedPoint.x, 10, 0.01f);
    EXPECT_NEAR(calls.touchedPoint.y, 20, 0.01f);

    // A drag past the threshold unhighlights and touches nothing.
    calls.log.clear();
    touchDown(2, kOriginX + 10, kOriginY + 20);
    touchMove(2, kOriginX + 10, kOriginY + 45);
    touchUp(2, kOriginX + 10, kOriginY + 45);
    EXPECT_EQ(calls.cellCalls(), (std::vector<std::string>{"highlight 3", "unhighlight 3"}));

    // A row narrower than a point reports 0 along that axis.
    runFrames(30);
    table->setContentOffset(Vec2(0, -300));
    rows.sizes[3] = Size(0.5f, 50);
    calls.log.clear();
    touchDown(3, kOriginX + 10, kOriginY + 20);
    touchUp(3, kOriginX + 10, kOriginY + 20);
    EXPECT_EQ(calls.cellCalls().back(), "touched 3");
    EXPECT_FLOAT_EQ(calls.touchedPoint.x, 0);
}

TEST_F(TableViewTest, AHandlerMayReloadTheTableUnderTheTouchedCell)
{
    Rows rows(10, Size(100, 50));
    TableView* table = makeTable(rows, Size(100, 100));
    table->setContentOffset(Vec2(0, -300));
    int reloads = 0;
    calls.onTouched = [&reloads](TableView* t, TableViewCell*) {
        ++reloads;
        t->reloadData(true);
        t->removeFromParentAndCleanup(true);
    };
    table->retain();
    runFrames(1);
    touchDown(1, kOriginX + 10, kOriginY + 20);
    touchUp(1, kOriginX + 10, kOriginY + 20);
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(noDuplicates(table));
    table->release();
    runFrames(2);
}

TEST_F(TableViewTest, ReloadsKeepTheBottomOrGoBackToTheTop)
{
    Rows rows(10, Size(100, 50));
    TableView* table = makeTable(rows, Size(100, 100));
    table->setContentOffset(Vec2(0, -200));
    EXPECT_EQ(usedRows(table), (std::vector<ssize_t>{4, 5}));
    // Four rows appended: the offset and so the content's bottom stay, the rows shown move
    // down the list by four.
    rows.sizes.resize(14, Size(100, 50));
    table->reloadData(false);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, -200);
    EXPECT_EQ(usedRows(table), (std::vector<ssize_t>{8, 9, 10}));
    table->reloadData(true);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, 100 - 700);
    EXPECT_EQ(usedRows(table), (std::vector<ssize_t>{0, 1, 2}));
    EXPECT_TRUE(table->cellAtIndex(0)->getPosition().equals(Vec2(0, 650)));
}

TEST_F(TableViewTest, InsertsAndRemovalsKeepOneCellPerRow)
{
    Rows rows(10, Size(100, 50));
    TableView* table = makeTable(rows, Size(100, 200));
    ASSERT_EQ(usedRows(table), (std::vector<ssize_t>{0, 1, 2, 3, 4}));

    rows.sizes.pop_back();
    table->removeCellAtIndex(2);
    EXPECT_TRUE(noDuplicates(table));
    EXPECT_EQ(usedRows(table), (std::vector<ssize_t>{0, 1, 2, 3}));
    EXPECT_TRUE(table->getContentSize().equals(Size(100, 450)));
    table->setContentOffset(table->getContentOffset());
    EXPECT_TRUE(noDuplicates(table));
    for (ssize_t row : usedRows(table)) {
        EXPECT_TRUE(table->cellAtIndex(row)->getPosition().equals(Vec2(0, 450 - 50 * (row + 1))))
            << "row " << row;
    }

    rows.sizes.push_back(Size(100, 50));
    const int made = rows.made;
    table->insertCellAtIndex(1);
    EXPECT_TRUE(noDuplicates(table));
    EXPECT_EQ(rows.made + rows.dequeued > made, true);
    EXPECT_TRUE(table->getContentSize().equals(Size(100, 500)));
    for (ssize_t row : usedRows(table)) {
        EXPECT_TRUE(table->cellAtIndex(row)->getPosition().equals(Vec2(0, 500 - 50 * (row + 1))))
            << "row " << row;
    }

    // Bad indexes change nothing.
    const std::vector<ssize_t> before = usedRows(table);
    for (ssize_t idx : {ssize_t(-1), ssize_t(10), ssize_t(99)}) {
        table->updateCellAtIndex(idx);
        table->insertCellAtIndex(idx);
        table->removeCellAtIndex(idx);
    }
    EXPECT_EQ(usedRows(table), before);
}

TEST_F(TableViewTest, WithoutADataSourceATableHasNoRows)
{
    TableView* table = TableView::create(nullptr, Size(100, 100));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->getContentSize().equals(Size::ZERO));
    table->reloadData();
    table->updateCellAtIndex(0);
    table->setContentOffset(Vec2(0, -10));
    EXPECT_TRUE(table->getUsedCells().empty());
    EXPECT_EQ(table->dequeueCell(), nullptr);
    // A data source that answers no cell leaves the row empty.
    class NoCells : public TableViewDataSource
    {
    public:
        TableViewCell* tableCellAtIndex(TableView*, ssize_t) override { return nullptr; }
        ssize_t numberOfCellsInTableView(TableView*) override { return 3; }
        Size cellSizeForTable(TableView*) override { return Size(100, 40); }
    } none;
    table->setDataSource(&none);
    table->reloadData();
    EXPECT_TRUE(table->getContentSize().equals(Size(100, 120)));
    EXPECT_TRUE(table->getUsedCells().empty());
    table->setDataSource(nullptr);
}

// A row count past the table's limit (from a script or from server data) is refused as a
// whole, with a log line: the table shows no rows and asks nothing about any of them.
TEST_F(TableViewTest, ARowCountPastTheLimitIsRefusedWithoutAskingForAnyRow)
{
    class Counted : public TableViewDataSource
    {
    public:
        Size tableCellSizeForIndex(TableView*, ssize_t) override
        {
            ++sizes;
            return Size(100, 1);
        }
        TableViewCell* tableCellAtIndex(TableView*, ssize_t) override
        {
            ++cells;
            return TableViewCell::create();
        }
        ssize_t numberOfCellsInTableView(TableView*) override { return count; }
        ssize_t count = 0;
        long sizes = 0;
        long cells = 0;
    } rows;
    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    TableView* table = TableView::create(&rows, Size(100, 100));
    scene->addChild(table);
    struct Case
    {
        ssize_t count;
        bool accepted;
    };
    for (const Case c : {Case{TableView::kMaxCellCount + 1, false}, Case{2000000000, false},
                         Case{TableView::kMaxCellCount, true}, Case{3, true}}) {
        rows.count = c.count;
        rows.sizes = 0;
        rows.cells = 0;
        lines.clear();
        table->reloadData();
        runFrames(1);
        bool logged = false;
        for (const std::string& line : lines) {
            logged = logged || line.find("rows refused") != std::string::npos;
        }
        if (!c.accepted) {
            // Fatal: the old table went on to ask for every one of two billion rows.
            ASSERT_EQ(rows.sizes, 0) << c.count;
            EXPECT_EQ(rows.cells, 0) << c.count;
            EXPECT_TRUE(table->getUsedCells().empty()) << c.count;
            EXPECT_TRUE(logged) << c.count;
        } else {
            EXPECT_GE(rows.sizes, c.count) << c.count;
            EXPECT_GT(rows.cells, 0) << c.count;
            EXPECT_FALSE(logged) << c.count;
        }
    }
    setLogSink(nullptr);
    table->removeFromParent();
}

TEST_F(TableViewTest, RowsOutsideTheViewAreNotDrawn)
{
    Rows rows(10, Size(100, 50));
    TableView* table = makeTable(rows, Size(100, 60));
    table->setContentOffset(Vec2(0, -420));
    const std::vector<uint8_t> pixels = drawFrame();
    const Pixel red = {255, 0, 0, 255};
    const Pixel clear = {0, 0, 0, 255};
    EXPECT_EQ(at(pixels, int(kOriginX), int(kOriginY)), red);
    EXPECT_EQ(at(pixels, int(kOriginX) + 99, int(kOriginY) + 59), red);
    // The rows above and below (cells exist there, partly) are cut at the view's edges.
    EXPECT_EQ(at(pixels, int(kOriginX) + 50, int(kOriginY) + 60), clear);
    EXPECT_EQ(at(pixels, int(kOriginX) + 50, int(kOriginY) - 1), clear);
    EXPECT_EQ(at(pixels, int(kOriginX) + 100, int(kOriginY) + 30), clear);
}

} // namespace
} // namespace lyra::test
