// The game's extended table view over a data source and delegate of the test: positions in both
// fill orders, the index at an offset, taps reduced to the cell, the adjust mode's snapping and
// stepping after a drag, the selection rule, inserts and removals keeping one cell per row, and
// recycling that keeps the cell nodes to the visible range; with delegates that reach back into
// the table or release it in the middle of a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "2d/LayerTestSupport.h"
#include "base/AutoreleasePool.h"
#include "base/Log.h"
#include "base/Touch.h"
#include "extensions/TableView.h"
#include "guiEX/LYTableViewEx.h"
#include "guiEX/TableViewN.h"
#include "GUI/TableViewExLayer.h"
#include "GUI/TableViewLayer.h"
#include "GUI/TableViewNLayer.h"
#include "GameTestSupport.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "base/LyArray.h"
#include "util/CallFunManager.h"
#include <tolua++.h>

namespace game_table_view_test {

using lyra::Size;
using lyra::Vec2;
using lyra::extension::LYTableViewEx;
using lyra::extension::LYTableViewExDataSource;
using lyra::extension::LYTableViewExDelegate;
using lyra::extension::ScrollView;
using lyra::extension::TableViewCell;

// kScreenH is also used by the fixture's at() to turn a y measured from the bottom into one
// measured from the top, so it must stay the height given to startHeadlessScene; otherwise the
// touches would land on other rows.
constexpr int kScreenW = 320;
constexpr int kScreenH = 240;

// Cells of per-index sizes along a direction; cells dequeued when possible.
class Sizes : public LYTableViewExDataSource
{
public:
    // The horizontal flag only steers totalSizeForTable, which does not ask the table for its
    // direction. It must therefore agree with the direction given to the table, or the content
    // would be summed along the wrong axis.
    explicit Sizes(std::vector<Size> cellSizes, bool horizontal = false)
        : sizes(std::move(cellSizes)), _horizontal(horizontal)
    {
    }

    Size cellSizeForTable(LYTableViewEx*, unsigned int idx) override
    {
        // Tests read this counter before and after a call and use the difference, so it is not
        // reset anywhere.
        ++sizeCalls;
        // An index past the last row answers a zero size instead of reading outside the vector.
        // The kept positions test relies on this, as it asks for positions up to two rows past the
        // end.
        return idx < sizes.size() ? sizes[idx] : Size::ZERO;
    }
    TableViewCell* tableCellAtIndex(LYTableViewEx* table, unsigned int idx) override
    {
        ++cellCalls;
        // A cell is made only when the table has none to give back, so `made` counts the nodes
        // created over the table's whole life and shows whether recycling works.
        TableViewCell* cell = table->dequeueCell();
        if (cell == nullptr) {
            cell = TableViewCell::create();
            ++made;
        }
        // A recycled cell still carries the size of the row it served before, so the size is set
        // on both paths, after the choice between old and new.
        cell->setContentSize(idx < sizes.size() ? sizes[idx] : Size::ZERO);
        // Handing the same cell out again overwrites its entry, so the map names the latest row
        // each cell was given for.
        handedOut[cell] = idx;
        return cell;
    }
    unsigned int numberOfCellsInTableView(LYTableViewEx*) override { return static_cast<unsigned int>(sizes.size()); }
    Size totalSizeForTable(LYTableViewEx*) override
    {
        // Lengths are summed along the direction and the largest is taken across it. Vertical rows
        // of 100x10, 100x20 and 100x30 give 100x60.
        Size total;
        for (const Size& s : sizes) {
            if (_horizontal) {
                total.width += s.width;
                total.height = std::max(total.height, s.height);
            } else {
                total.height += s.height;
                total.width = std::max(total.width, s.width);
            }
        }
        return total;
    }
    Size maxCellSizeForTable(LYTableViewEx*) override { return Size::ZERO; }

    std::vector<Size> sizes;
    int made = 0;
    long sizeCalls = 0;
    long cellCalls = 0;
    // The cells handed out and for which rows, since the owner last cleared it.
    std::map<TableViewCell*, unsigned int> handedOut;

private:
    bool _horizontal;
};

// Records the delegate calls as text, in the order they come, so that a test can compare a whole
// sequence at once. In the selection lines -2 stands for a null cell: the first selection of row 3
// reads "selected 3 from -2".
class Calls : public LYTableViewExDelegate
{
public:
    void scrollViewDidScroll(ScrollView*) override { ++scrolls; }
    void tableCellTouched(LYTableViewEx* table, TableViewCell* cell, Vec2* point) override
    {
        log.push_back("touched " + std::to_string(cell->getIdx()));
        // The point is copied because the table passes a pointer, and the test reads the value
        // only after the report has returned.
        touchedPoint = *point;
    }
    void tableCellSelected(LYTableViewEx* table, TableViewCell* cell, TableViewCell* oldCell) override
    {
        log.push_back("selected " + std::to_string(cell ? cell->getIdx() : -2) + " from " +
                      std::to_string(oldCell ? oldCell->getIdx() : -2));
        // The hook runs last, after the line is logged, because it may reload or release the
        // table. Neither the table nor the two cells are touched after it returns.
        if (onSelected) {
            onSelected(table);
        }
    }

    std::vector<std::string> log;
    Vec2 touchedPoint;
    int scrolls = 0;
    // Lets a test act in the middle of a selection report, for instance reload the table or drop a
    // reference to it. While it is empty, a selection is only logged.
    std::function<void(LYTableViewEx*)> onSelected;
};

std::vector<Size> uniform(int count, Size size) { return std::vector<Size>(static_cast<size_t>(count), size); }

class GameTableViewTest : public lyra::test::ClockedDirectorTest
{
protected:
    GameTableViewTest() : ClockedDirectorTest("game table view tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests may
        // use the scene without checking it again.
        ASSERT_NE(startHeadlessScene(kScreenW, kScreenH, 2), nullptr);
    }

    // Builds a table that is loaded and on screen. Direction and delegate are set before
    // reloadData, so the first placement already uses them. The delegate may be null. A test that
    // needs another setting before the first load, such as the adjust mode, has to build its table
    // by hand.
    LYTableViewEx* make(LYTableViewExDataSource* source, Size view, Calls* calls = nullptr,
                        ScrollView::Direction direction = ScrollView::Direction::VERTICAL)
    {
        LYTableViewEx* table = LYTableViewEx::create(source, view);
        table->setDirection(direction);
        table->setDelegate(calls);
        table->resetOldDirection();
        table->reloadData();
        scene->addChild(table);
        return table;
    }

    // A touch at a world point (origin bottom left).
    lyra::Touch* at(float x, float y)
    {
        // The y axis is flipped: 47 points above the bottom becomes 240 - 47 = 193 from the top.
        // The same touch object with id 0 is updated and returned on each call, so a series of
        // calls acts as one finger moving.
        _touch.setTouchInfo(0, x, kScreenH - y);
        return &_touch;
    }

    static std::vector<float> positionsY(LYTableViewEx* table, int count)
    {
        std::vector<float> ys;
        for (int i = 0; i < count; ++i) {
            TableViewCell* cell = table->cellAtIndex(static_cast<unsigned int>(i));
            // A row without a cell on screen gives -1, which lies outside the positions expected
            // by the tests here, so a missing cell shows up as a mismatch instead of a null
            // access.
            ys.push_back(cell ? cell->getPosition().y : -1.0f);
        }
        return ys;
    }

    // Every row on screen has exactly one cell, and the on-screen set names exactly them.
    static void expectOneCellPerRow(LYTableViewEx* table)
    {
        // Inserting a row a second time reports false, which catches two cells claiming one row.
        // Comparing the finished set with the table's own set then catches rows that only one side
        // knows.
        std::set<long> seen;
        for (TableViewCell* cell : table->getUsedCells()) {
            EXPECT_TRUE(seen.insert(static_cast<long>(cell->getIdx())).second) << "row " << cell->getIdx();
        }
        EXPECT_EQ(seen, *table->getOnScreenIndices());
    }

    lyra::Touch _touch;
};

// Bottom up, the heights 10, 20 and 30 start at the sums 0, 10 and 30. Top down, a row sits at
// content height minus the rows before it minus its own height: 60-0-10 = 50, 60-10-20 = 30,
// 60-30-30 = 0. The new places are expected right after the order changes, without a reload by the
// test.
TEST_F(GameTableViewTest, PlacesCellsOfTheirOwnSizesInBothFillOrders)
{
    Sizes source({Size(100, 10), Size(100, 20), Size(100, 30)});
    LYTableViewEx* table = make(&source, Size(100, 60));
    EXPECT_EQ(table->getVerticalFillOrder(), lyra::extension::kLYTableViewFillBottomUp);
    EXPECT_EQ(positionsY(table, 3), (std::vector<float>{0, 10, 30}));

    table->setVerticalFillOrder(lyra::extension::kLYTableViewFillTopDown);
    EXPECT_EQ(positionsY(table, 3), (std::vector<float>{50, 30, 0}));
    for (TableViewCell* cell : table->getUsedCells()) {
        EXPECT_EQ(cell->getAnchorPoint(), Vec2(0, 0));
    }
}

TEST_F(GameTableViewTest, IndexAtAnOffsetBelongsToTheEarlierCellOnABoundary)
{
    Sizes source({Size(100, 10), Size(100, 20), Size(100, 30)});
    LYTableViewEx* table = make(&source, Size(100, 60));
    // The rows end at 10, 30 and 60, and the answer is the first row whose end reaches the offset.
    // So 10 belongs to row 0, 10.5 to row 1 and 30 still to row 1. Offsets below zero give row 0,
    // and those past the end give the last row.
    const struct
    {
        float y;
        int index;
    } cases[] = {{10.0f, 0}, {10.5f, 1}, {60.0f, 2}, {1000.0f, 2}, {-5.0f, 0}, {0.0f, 0}, {30.0f, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(table->_indexFromOffset(Vec2(0, c.y)), c.index) << "y " << c.y;
    }
    Sizes none({});
    LYTableViewEx* empty = make(&none, Size(100, 60));
    // The two functions differ on an empty list: the one with two underscores says -1 for no row,
    // while the other gives 0. A caller of the second therefore has to check the row count itself.
    EXPECT_EQ(empty->__indexFromOffset(Vec2(0, 5)), -1);
    EXPECT_EQ(empty->_indexFromOffset(Vec2(0, 5)), 0);
}

// Runs the calls that place, refresh, shift or select rows against a source with no rows. None of
// them may ask for a cell, and even the explicit change of offset must not reach the delegate as a
// scroll.
TEST_F(GameTableViewTest, AnEmptySourcePlacesNothingAndTellsTheDelegateNothing)
{
    Sizes source({});
    Calls calls;
    LYTableViewEx* table = make(&source, Size(100, 60), &calls);
    table->setContentOffset(Vec2(0, -20));
    table->reloadData();
    table->updateCellAtIndex(0);
    table->insertCellAtIndex(0);
    table->removeCellAtIndex(0);
    // The suffix makes this the overload that takes a row index; a bare 0 could also convert to
    // the cell pointer taken by the other overload.
    table->setSelectedCell(0u, false);
    EXPECT_TRUE(table->getUsedCells().empty());
    EXPECT_EQ(calls.scrolls, 0);
    EXPECT_EQ(source.cellCalls, 0);
}

// The reported point is the remainder of the container point by the cell size, not a point
// measured inside the cell's bounds. With cells of 100x40, (130, 47) hits row 1 and becomes (30,
// 7), although y 47 lies above the 40 points the cell covers.
TEST_F(GameTableViewTest, ATapReportsTheContainerPointReducedByTheCellSize)
{
    Sizes source(uniform(5, Size(100, 40)), true);
    Calls calls;
    LYTableViewEx* table = make(&source, Size(250, 60), &calls, ScrollView::Direction::HORIZONTAL);
    // With the container at the origin, the touch coordinates used below are also container
    // coordinates, so the expected remainders can be worked out directly.
    ASSERT_EQ(table->getContainer()->getPosition(), Vec2(0, 0));
    ASSERT_TRUE(table->onTouchBegan(at(130, 47), nullptr));
    table->onTouchEnded(at(130, 47), nullptr);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"touched 1"}));
    EXPECT_EQ(calls.touchedPoint, Vec2(30, 7));
    EXPECT_TRUE(table->getHeldTouches().empty());
    EXPECT_FALSE(table->isDragging());
}

// Row 1 spans x 100 to 100.5. The plain remainder of 100.25 by 0.5 would be 0.25, but 0 is
// expected: a cell this narrow has to count as having no width. The other axis still gives 47 - 40
// = 7.
TEST_F(GameTableViewTest, ATapOnACellOfZeroSizeReportsZeroOnThatAxis)
{
    Sizes source({Size(100, 40), Size(0.5f, 40), Size(100, 40)}, true);
    Calls calls;
    LYTableViewEx* table = make(&source, Size(250, 60), &calls, ScrollView::Direction::HORIZONTAL);
    ASSERT_TRUE(table->onTouchBegan(at(100.25f, 47), nullptr));
    table->onTouchEnded(at(100.25f, 47), nullptr);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"touched 1"}));
    EXPECT_EQ(calls.touchedPoint, Vec2(0, 7));
}

TEST_F(GameTableViewTest, AdjustModeStepsToTheNeighbourOnlyAfterALongEnoughLastMove)
{
    // Rows of 60 in a view 120 high: row 3 spans 180..240 and is centred with the container at
    // -150; a drag of 21 points and then the last move leaves the view's centre 25 (or 23)
    // points below it.
    const struct
    {
        float lastMove;
        long selected;
    } cases[] = {{4.0f, 2}, {2.0f, 3}};
    // The container ends at -125 or -127, which puts the view's centre at 185 or 187 in the
    // content. Both lie inside row 3 (180 to 240), so the place alone would keep row 3. Only the
    // length of the last move, 4 against 2, makes the first case step on to row 2.
    for (const auto& c : cases) {
        Sizes source(uniform(10, Size(100, 60)));
        Calls calls;
        LYTableViewEx* table = make(&source, Size(100, 120), &calls);
        table->setAdjustCellPosition(true);
        table->setContentOffset(Vec2(0, -150));
        // The row is selected after the offset is set, because a row must be on screen to be
        // selected. It is already centred there, so the container stays at -150, and the log is
        // cleared so that it holds only what the drag causes.
        table->selecteCell(3, false);
        ASSERT_EQ(table->getContainer()->getPosition(), Vec2(0, -150));
        calls.log.clear();

        ASSERT_TRUE(table->onTouchBegan(at(50, 60), nullptr));
        // The first move only leaves the dead zone; the container follows from there.
        table->onTouchMoved(at(50, 70), nullptr);
        table->onTouchMoved(at(50, 91), nullptr);
        table->onTouchMoved(at(50, 91 + c.lastMove), nullptr);
        ASSERT_TRUE(table->isTouchMoved());
        EXPECT_NEAR(table->getContainer()->getPosition().y, -129.0f + c.lastMove, 0.2f);
        table->onTouchEnded(at(50, 91 + c.lastMove), nullptr);

        ASSERT_NE(table->getSelectedCell(), nullptr);
        EXPECT_EQ(table->getSelectedCell()->getIdx(), c.selected) << "last move " << c.lastMove;
        // Returning to row 3 is no new selection and is not reported, while the step to row 2 is
        // reported once.
        EXPECT_EQ(calls.log.size(), c.selected == 3 ? 0u : 1u);
        EXPECT_TRUE(table->getHeldTouches().empty());
        EXPECT_FALSE(table->isDragging());
        EXPECT_FALSE(table->isTouchMoved());
        // The centring is animated: it takes 0.15 s, and no glide follows.
        for (int i = 0; i < 30; ++i) {
            director->mainLoop();
        }
        // Row 2 has its centre at 150 and row 3 at 210, so the container must rest at 60 - 150 =
        // -90 or 60 - 210 = -150, where 60 is half the view.
        const float centreY = static_cast<float>(c.selected) * 60.0f + 30.0f;
        EXPECT_FLOAT_EQ(table->getContainer()->getPosition().y, 60.0f - centreY) << "last move " << c.lastMove;
        // The table was given pointers to this pass's source and delegate, which end with the loop
        // body, so it leaves the scene before they do.
        table->removeFromParent();
    }
}

// The table is built without make(), because the adjust mode has to be on before the first
// reloadData for the first placement to select a cell.
TEST_F(GameTableViewTest, AdjustModeSelectsAndCentresTheFirstPlacedCell)
{
    Sizes source(uniform(10, Size(100, 60)));
    Calls calls;
    LYTableViewEx* table = LYTableViewEx::create(&source, Size(100, 120));
    table->setDelegate(&calls);
    table->setAdjustCellPosition(true);
    table->reloadData();
    ASSERT_NE(table->getSelectedCell(), nullptr);
    EXPECT_EQ(calls.log.front(), "selected " + std::to_string(table->getSelectedCell()->getIdx()) + " from -2");
    // Rows are 60 high, so the centre is 30 above the cell's position. Row 0 at y 0 would want the
    // container at 60 - 30 = 30, which the upper bound cuts to 24. The lower bound is 120 - 600 -
    // 24 = -504.
    const float centre = table->getSelectedCell()->getPosition().y + 30.0f;
    // Centred, within the insets (20% of the view past the content).
    const float wanted = std::max(std::min(60.0f - centre, 24.0f), -480.0f - 24.0f);
    EXPECT_FLOAT_EQ(table->getContainer()->getPosition().y, wanted);
}

// Compares the ways to select a row. selecteCell and forceSelectCell report even when the row is
// already selected, while setSelectedCell with the row held stays silent and only moves the list.
TEST_F(GameTableViewTest, SelectionRules)
{
    Sizes source(uniform(10, Size(100, 60)));
    Calls calls;
    LYTableViewEx* table = make(&source, Size(100, 120), &calls);
    table->setContentOffset(Vec2(0, -150));
    table->selecteCell(3, false);
    table->selecteCell(3, false);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"selected 3 from -2", "selected 3 from 3"}));
    calls.log.clear();
    table->setContentOffset(Vec2(0, -140));
    // Row 3 is already selected, so there is no report, yet the list is still brought back from
    // -140 to the centred -150.
    table->setSelectedCell(3u, false);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_EQ(table->getContainer()->getPosition(), Vec2(0, -150));
    table->forceSelectCell(table->getSelectedCell());
    EXPECT_EQ(calls.log, (std::vector<std::string>{"selected 3 from 3"}));
    // At -150 the view shows the content from 150 to 270, while row 9 spans 540 to 600. It has no
    // cell, so the selection stays on row 3.
    table->setSelectedCell(9u, false);  // not on screen
    EXPECT_EQ(table->getSelectedCell()->getIdx(), 3);

    // Without a delegate the table holds no selection: selecting row 2 leaves nothing selected,
    // and row 3 is dropped as well. Passing a cell directly ends the same way.
    table->setDelegate(nullptr);
    table->selecteCell(2, false);
    EXPECT_EQ(table->getSelectedCell(), nullptr);
    table->setSelectedCell(table->cellAtIndex(4));
    EXPECT_EQ(table->getSelectedCell(), nullptr);
}

// Twelve rows of 20 fill 240 points. A view of 110 at offset 0 touches rows 0 to 5, the last only
// in part, which gives the six cells expected at the start and again after the removal and the
// next scroll.
TEST_F(GameTableViewTest, InsertAndRemoveKeepOneCellPerRow)
{
    Sizes source(uniform(12, Size(100, 20)));
    LYTableViewEx* table = make(&source, Size(100, 110));
    table->setContentOffset(Vec2(0, 0));
    ASSERT_EQ(table->getUsedCells().size(), 6);
    // The pointer is kept to show that a removal moves the existing cell down one row instead of
    // making a new one: the cell of row 3 becomes row 2 and goes to 2 * 20 = 40, while the removed
    // cell waits in the free queue.
    TableViewCell* formerThree = table->cellAtIndex(3);
    ASSERT_NE(formerThree, nullptr);
    table->removeCellAtIndex(2);
    EXPECT_EQ(table->getFreeCells().size(), 1);
    EXPECT_EQ(table->cellAtIndex(2), formerThree);
    EXPECT_FLOAT_EQ(formerThree->getPosition().y, 40.0f);
    expectOneCellPerRow(table);
    // The next scroll fills the vacated last row once, and nothing twice.
    table->setContentOffset(Vec2(0, 0));
    expectOneCellPerRow(table);
    EXPECT_EQ(table->getUsedCells().size(), 6);

    // The source grows before the table is told, since the table asks the source for its row count
    // and for the new row's cell.
    source.sizes.push_back(Size(100, 20));
    table->insertCellAtIndex(1);
    expectOneCellPerRow(table);
    table->setContentOffset(Vec2(0, -5));
    expectOneCellPerRow(table);

    // Thirteen rows exist, so 99 is out of range, and -1 converts to the largest unsigned index.
    // All three calls must leave the cells as they are.
    table->removeCellAtIndex(99);
    table->insertCellAtIndex(static_cast<unsigned int>(-1));
    table->updateCellAtIndex(99);
    expectOneCellPerRow(table);
}

// Row heights run from 20 to 50. A view of 120 holds at most six whole rows, and a partly shown
// row at either end makes eight. The bound of 16 nodes in use and waiting must hold along all 2000
// rows, so nodes may not pile up with the distance scrolled.
TEST_F(GameTableViewTest, ScrollingALongListKeepsCellNodesToTheVisibleRange)
{
    std::vector<Size> sizes;
    for (int i = 0; i < 2000; ++i) {
        sizes.push_back(Size(100, 20 + (i * 7) % 31));
    }
    Sizes source(sizes);
    LYTableViewEx* table = make(&source, Size(100, 120));
    const float low = table->minContainerOffset().y;
    for (float y = low; y <= 0.0f; y += 37.0f) {
        table->setContentOffset(Vec2(0, y));
        EXPECT_LE(table->getUsedCells().size(), 8);
        EXPECT_LE(table->getUsedCells().size() + table->getFreeCells().size(), 16);
    }
    EXPECT_LE(source.made, 16);
    expectOneCellPerRow(table);
}

// The position of a cell and the index at an offset, summed afresh from the data source's sizes
// the way the table always has: the reference the table's kept sums must equal exactly.
Vec2 freshOffsetOf(LYTableViewEx* table, Sizes& source, unsigned int idx)
{
    const bool horizontal = table->getDirection() == ScrollView::Direction::HORIZONTAL;
    Vec2 offset(0.0f, 0.0f);
    // The sizes are added in row order and as floats on purpose. Float addition depends on the
    // order, and the kept positions are compared for exact equality, so another order here could
    // differ in the last bit.
    for (unsigned int k = 0; k < idx; ++k) {
        const Size size = k < source.sizes.size() ? source.sizes[k] : Size::ZERO;
        if (horizontal) {
            offset.x += size.width;
        } else {
            offset.y += size.height;
        }
    }
    // Top down, the row's own height is taken off too, because a position is the cell's lower
    // edge. With heights 10, 20 and 30, row 1 gives 60 - 10 - 20 = 30. An index past the end has a
    // zero size and sits at the end of the sum.
    if (table->getVerticalFillOrder() == lyra::extension::kLYTableViewFillTopDown) {
        const Size size = idx < source.sizes.size() ? source.sizes[idx] : Size::ZERO;
        offset.y = table->getContainer()->getContentSize().height - offset.y - size.height;
    }
    return offset;
}

// Walks the rows, adding up their ends, and answers the first row whose end reaches the target.
// With heights 10, 20 and 30, a target of 10.5 passes row 0 at 10 and stops at row 1, whose end is
// 30. The offset is passed by value because the top-down order turns it over first.
int freshIndexAt(LYTableViewEx* table, Sizes& source, Vec2 offset)
{
    const bool horizontal = table->getDirection() == ScrollView::Direction::HORIZONTAL;
    if (table->getVerticalFillOrder() == lyra::extension::kLYTableViewFillTopDown) {
        offset.y = table->getContainer()->getContentSize().height - offset.y;
    }
    const unsigned int count = static_cast<unsigned int>(source.sizes.size());
    if (count == 0) {
        return 0;
    }
    const float target = horizontal ? offset.x : offset.y;
    float sum = 0.0f;
    for (unsigned int k = 0; k < count; ++k) {
        // This check matters at the first row: a target of zero or less is already reached and
        // gives row 0 before any size is added. With negative sizes it changes the result. For
        // target -3 and a first size of -5, adding first would give -5 and walk on.
        if (sum < target) {
            sum += horizontal ? source.sizes[k].width : source.sizes[k].height;
        }
        if (sum >= target) {
            return static_cast<int>(k);
        }
    }
    // Reached by a target past the end of all rows, and also by NaN, for which both comparisons
    // are false. Both give the last row.
    return static_cast<int>(count - 1);
}

// Puts 300 random rows through 120 random steps for each combination of direction, fill order and
// sign of the sizes. After every step it compares the table's kept positions and index search with
// sums made afresh. The comparison is exact, because a small drift would move cells or shift the
// answer on a boundary.
TEST_F(GameTableViewTest, KeptPositionsEqualFreshSumsThroughSizeChanges)
{
    struct Case
    {
        const char* what;
        ScrollView::Direction direction;
        lyra::extension::LYViewVerticalFillOrder order;
        bool negativeSizes;
    };
    const Case cases[] = {
        {"vertical, bottom up", ScrollView::Direction::VERTICAL, lyra::extension::kLYTableViewFillBottomUp, false},
        {"vertical, top down", ScrollView::Direction::VERTICAL, lyra::extension::kLYTableViewFillTopDown, false},
        {"horizontal", ScrollView::Direction::HORIZONTAL, lyra::extension::kLYTableViewFillBottomUp, false},
        {"both directions", ScrollView::Direction::BOTH, lyra::extension::kLYTableViewFillBottomUp, false},
        {"some sizes negative", ScrollView::Direction::VERTICAL, lyra::extension::kLYTableViewFillBottomUp, true},
        {"some sizes negative, top down", ScrollView::Direction::VERTICAL, lyra::extension::kLYTableViewFillTopDown,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed seed makes each case start from the same sequence, so a failing step comes
        // back on the next run.
        std::mt19937 random(69);
        // Fractional sizes and zeros, so that float rounding and ties on boundaries show.
        auto anySize = [&]() {
            std::uniform_int_distribution<int> pick(0, 9);
            std::uniform_real_distribution<float> length(0.0f, 80.0f);
            // Kind 0 gives a zero width, kind 1 a zero height, and kind 2 turns both lengths
            // negative in the cases that allow it. The other kinds are plain sizes between 0 and
            // 80.
            const int kind = pick(random);
            float a = kind == 0 ? 0.0f : length(random);
            float b = kind == 1 ? 0.0f : length(random);
            if (c.negativeSizes && kind == 2) {
                a = -a;
                b = -b;
            }
            return Size(a, b);
        };
        std::vector<Size> sizes;
        for (int i = 0; i < 300; ++i) {
            sizes.push_back(anySize());
        }
        Sizes source(sizes, c.direction == ScrollView::Direction::HORIZONTAL);
        LYTableViewEx* table = make(&source, Size(90, 110), nullptr, c.direction);
        // make() has already loaded the rows in the default order, so they are loaded again once
        // the order of this case is set.
        table->setVerticalFillOrder(c.order);
        table->reloadData();

        auto expectFreshNumbers = [&](int step, bool heightChangedAfterPlacing) {
            const unsigned int count = static_cast<unsigned int>(source.sizes.size());
            // The loop goes past the last row on purpose: the positions at count, count + 1 and
            // count + 2 must also match, where the reference adds zero sizes.
            for (unsigned int idx = 0; idx <= count + 2; ++idx) {
                const Vec2 kept = table->_offsetFromIndex(idx);
                const Vec2 fresh = freshOffsetOf(table, source, idx);
                // A fatal assertion inside a lambda only leaves the lambda, so the step loop
                // checks HasFatalFailure itself after each call.
                ASSERT_TRUE(kept.x == fresh.x && kept.y == fresh.y)
                    << "step " << step << " cell " << idx << ": " << kept.x << "," << kept.y << " against "
                    << fresh.x << "," << fresh.y;
            }
            // Cells placed by this step sit where the fresh sums put them (those placed earlier
            // keep their places until they are placed again, with either way of summing).
            for (TableViewCell* cell : table->getUsedCells()) {
                // handedOut is cleared at the start of a step, so a cell missing here was placed
                // earlier and is skipped. A cell whose index differs from the row it was handed
                // out for was shifted by an insert or removal afterwards, and is skipped too.
                const auto placed = source.handedOut.find(cell);
                if (heightChangedAfterPlacing || placed == source.handedOut.end() ||
                    static_cast<unsigned int>(cell->getIdx()) != placed->second) {
                    continue;
                }
                const Vec2 fresh = freshOffsetOf(table, source, placed->second);
                const Vec2 at = cell->getPosition();
                ASSERT_TRUE(at.x == fresh.x && at.y == fresh.y) << "step " << step << " placed cell " << cell->getIdx()
                                                                << ": " << at.x << "," << at.y << " against "
                                                                << fresh.x << "," << fresh.y;
            }
            // Offsets on every boundary, just either side of it, and off both ends.
            const bool horizontal = c.direction == ScrollView::Direction::HORIZONTAL;
            const bool topDown = !horizontal && c.order == lyra::extension::kLYTableViewFillTopDown;
            const float height = table->getContainer()->getContentSize().height;
            // Beside zero and values far off both ends, NaN is asked as well. Comparisons with it
            // are false, so a search written another way, for instance by halving, could easily
            // answer a different row.
            std::vector<float> targets = {0.0f, -3.0f, 1.0e9f, -1.0e9f, std::nanf("")};
            float sum = 0.0f;
            for (unsigned int k = 0; k < count; ++k) {
                sum += horizontal ? source.sizes[k].width : source.sizes[k].height;
                const float v = topDown ? height - sum : sum;
                targets.push_back(v);
                // The neighbouring float on either side of a row's end tells a "less than" from a
                // "less or equal" in the search: the end itself belongs to the earlier row.
                targets.push_back(std::nextafter(v, 1.0e30f));
                targets.push_back(std::nextafter(v, -1.0e30f));
            }
            for (float t : targets) {
                // The other axis gets 7 so that a search reading the wrong coordinate is likely to
                // give a different row.
                const Vec2 offset = c.direction == ScrollView::Direction::HORIZONTAL ? Vec2(t, 7.0f) : Vec2(7.0f, t);
                ASSERT_EQ(table->_indexFromOffset(offset), freshIndexAt(table, source, offset))
                    << "step " << step << " offset " << t;
            }
        };

        // Step -1 marks the state after the first load, before any operation has run.
        expectFreshNumbers(-1, false);
        for (int step = 0; step < 120; ++step) {
            source.handedOut.clear();
            std::uniform_int_distribution<int> pickOp(0, 5);
            const unsigned int count = static_cast<unsigned int>(source.sizes.size());
            // This needs at least one row, since count - 1 would wrap at zero. A step removes one
            // row at most, so 120 steps on 300 rows leave 180 or more.
            std::uniform_int_distribution<unsigned int> pickIdx(0, count - 1);
            const int op = pickOp(random);
            SCOPED_TRACE(op);
            switch (op) {
            case 0: {
                // A fling step somewhere in the content.
                const Vec2 low = table->minContainerOffset();
                std::uniform_real_distribution<float> f(0.0f, 1.0f);
                table->setContentOffset(Vec2(low.x * f(random), low.y * f(random)));
                break;
            }
            case 1: {
                // A row changes its size and the owner refreshes that row.
                const unsigned int idx = pickIdx(random);
                source.sizes[idx] = anySize();
                table->updateCellAtIndex(idx);
                break;
            }
            case 2: {
                // Several rows change and the owner reloads.
                for (int i = 0; i < 5; ++i) {
                    source.sizes[pickIdx(random)] = anySize();
                }
                table->reloadData();
                break;
            }
            case 3: {
                const unsigned int idx = pickIdx(random);
                // The source changes first and the table is told second, here and in the removal
                // below. The index is drawn from the rows that exist, so the new row goes in front
                // of one of them and not after the last.
                source.sizes.insert(source.sizes.begin() + idx, anySize());
                table->insertCellAtIndex(idx);
                break;
            }
            case 4: {
                const unsigned int idx = pickIdx(random);
                source.sizes.erase(source.sizes.begin() + idx);
                table->removeCellAtIndex(idx);
                break;
            }
            case 5: {
                // More rows than before, told only by the count.
                source.sizes.push_back(anySize());
                // Setting the offset the table already has produces a scroll notice without moving
                // anything. That notice is the table's only chance to see that the count has
                // grown.
                table->setContentOffset(table->getContentOffset());
                break;
            }
            }
            // An insert places its cell against the content height from before the insert, and
            // with index 0 at the top that height is part of the position.
            expectFreshNumbers(step, op == 3 && c.order == lyra::extension::kLYTableViewFillTopDown);
            // A failure stays recorded for the whole test, so after it the remaining cases each
            // stop at their first step instead of printing a long run of further mismatches.
            if (HasFatalFailure()) {
                break;
            }
        }
        table->removeFromParent();
    }
}

TEST_F(GameTableViewTest, AScrollNoticeAsksOnlyTheSizesOfTheCellsItPlaces)
{
    // As in the stock table view, a notice costs the same near the end of a long list as near
    // its start: sizes are asked once when the rows are loaded, then once per cell placed.
    std::vector<Size> sizes;
    for (int i = 0; i < 5000; ++i) {
        sizes.push_back(Size(100, 20 + (i * 7) % 31));
    }
    for (auto order : {lyra::extension::kLYTableViewFillBottomUp, lyra::extension::kLYTableViewFillTopDown}) {
        Sizes source(sizes);
        LYTableViewEx* table = make(&source, Size(100, 120));
        table->setVerticalFillOrder(order);
        table->reloadData();
        // One notice is spent before counting starts, so that the sizes asked while loading do not
        // fall into the first measured step.
        table->setContentOffset(table->getContentOffset());
        const float low = table->minContainerOffset().y;
        long notices = 0;
        long worst = 0;
        for (float y = low; y <= 0.0f; y += 37.0f) {
            const long sizeCallsBefore = source.sizeCalls;
            const long cellCallsBefore = source.cellCalls;
            table->setContentOffset(Vec2(0, y));
            const long asked = source.sizeCalls - sizeCallsBefore;
            const long placed = source.cellCalls - cellCallsBefore;
            // Compares what one notice asks with what it places. If positions were summed again
            // from the start, the number of sizes asked would grow with the distance into the
            // list, while the cells placed stay few.
            EXPECT_LE(asked, placed) << "offset " << y;
            worst = std::max(worst, asked);
            ++notices;
        }
        // Confirms that the loop really ran over the list. The heights average about 35, so 5000
        // rows make about 175000 points, which is roughly 4700 steps of 37.
        EXPECT_GT(notices, 3000);
        EXPECT_LE(worst, 8);
        expectOneCellPerRow(table);
        table->removeFromParent();
    }
}

TEST_F(GameTableViewTest, ListsTooLongToKeepAreSummedAsFarAsEachQuestionReaches)
{
    std::vector<Size> sizes;
    // The loop includes the limit itself, so the list is one row longer than the table keeps sums
    // for. The added quarter point gives the sums a fraction.
    for (unsigned int i = 0; i <= LYTableViewEx::kMaxKeptRows; ++i) {
        sizes.push_back(Size(100, static_cast<float>(20 + (i * 7) % 31) + 0.25f));
    }
    Sizes source(sizes);
    LYTableViewEx* table = make(&source, Size(100, 120));
    for (unsigned int idx : {0u, 1u, 7u, 500u}) {
        const long before = source.sizeCalls;
        const Vec2 at = table->_offsetFromIndex(idx);
        // Finding the start of row idx may ask for the sizes before it and nothing more: row 0
        // costs no question at all, and row 7 at most seven.
        EXPECT_LE(source.sizeCalls - before, static_cast<long>(idx));
        EXPECT_EQ(at.y, freshOffsetOf(table, source, idx).y) << "cell " << idx;
    }
    // The first row is 20.25 high, so 20.25 is its end and still row 0, while 20.5 is in row 1. At
    // about 35 points a row, 10000 is reached after some 284 rows, well within the bound of 1000
    // questions.
    for (float y : {-1.0f, 0.0f, 20.25f, 20.5f, 333.0f, 10000.0f}) {
        const long before = source.sizeCalls;
        EXPECT_EQ(table->_indexFromOffset(Vec2(0, y)), freshIndexAt(table, source, Vec2(0, y))) << "offset " << y;
        EXPECT_LE(source.sizeCalls - before, 1000);
    }
}

// The delegate reloads the table, takes it out of the scene and drops the test's own reference,
// all while selecteCell is still running. The table has to stay usable until its own call returns.
TEST_F(GameTableViewTest, ADelegateThatReleasesTheTableDuringASelectionLeavesNothingInUseFreed)
{
    Sizes source(uniform(10, Size(100, 60)));
    Calls calls;
    LYTableViewEx* table = make(&source, Size(100, 120), &calls);
    // This is the reference that the delegate gives back below. The table pointer must not be used
    // after the selection.
    table->retain();
    int released = 0;
    calls.onSelected = [&](LYTableViewEx* t) {
        t->reloadData();
        t->removeFromParent();
        // Counting makes sure that the test's single reference is released once, even if the
        // selection were reported again.
        if (released++ == 0) {
            t->release();
        }
    };
    table->setContentOffset(Vec2(0, -150));
    table->selecteCell(3, true);
    EXPECT_EQ(released, 1);
    // The selection was asked for with animation, so some frames are run afterwards to let
    // anything still scheduled for the table come up.
    for (int i = 0; i < 20; ++i) {
        director->mainLoop();
    }
}

// A cell whose destructor reaches back into the engine, as script-bound nodes do.
class ReenteringCell : public TableViewCell
{
public:
    // The counter belongs to the source, so the source must outlive the cells that write to it.
    explicit ReenteringCell(int* destroyed) : _destroyed(destroyed) {}
    ~ReenteringCell() override
    {
        if (lyra::Scene* scene = lyra::Director::getInstance()->getRunningScene()) {
            scene->getChildrenCount();
        }
        ++*_destroyed;
    }

private:
    int* _destroyed;
};

class ReenteringCells : public Sizes
{
public:
    ReenteringCells() : Sizes(uniform(40, Size(100, 20))) {}
    TableViewCell* tableCellAtIndex(LYTableViewEx* table, unsigned int idx) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (cell == nullptr) {
            // The cell is made by hand with new, init and autorelease, because
            // TableViewCell::create() would build the base class, without the destructor this test
            // is about.
            cell = new ReenteringCell(&destroyed);
            cell->init();
            cell->autorelease();
        }
        cell->setContentSize(Size(100, 20));
        return cell;
    }
    int destroyed = 0;
};

// Leaves cells both in use and in the free queue, then drops the table, so that destructors which
// call into the engine run while the table takes its lists apart. The reload inside the selection
// report adds more traffic between the two lists.
TEST_F(GameTableViewTest, CellsWhoseDestructorsReEnterGoWithTheTable)
{
    ReenteringCells source;
    Calls calls;
    LYTableViewEx* table = make(&source, Size(100, 110), &calls);
    calls.onSelected = [](LYTableViewEx* t) { t->reloadData(); };
    // At -300 the view shows the content from 300 to 410. Row 20 starts at 400, so it is on screen
    // and can be selected.
    table->setContentOffset(Vec2(0, -300));
    table->selecteCell(20, false);
    table->setContentOffset(Vec2(0, 0));
    ASSERT_FALSE(table->getFreeCells().empty());
    table->removeFromParent();
    // Emptying the pool drops the references that autorelease still holds, so the destructors run
    // here, while the source and its counter exist.
    lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_GT(source.destroyed, 0);
}

} // namespace game_table_view_test

// --- The extended table layer, with handlers written in Lua -----------------------------------

namespace game_table_view_test {

class TableViewExLayerTest : public GameTableViewTest
{
protected:
    void SetUp() override
    {
        lyra::LuaEngine::getInstance();
        register_all_qorlin(game::test::luaState());
        luaopen_lua_qorlin_manual(game::test::luaState());
        // record() keeps each entry as text, and recorded() joins them with semicolons and empties
        // the list, so a reading holds only what came since the last one. The bindings are
        // registered before this, and before the base SetUp builds the scene.
        game::test::runLua("calls = {}\n"
                           "function record(text) calls[#calls + 1] = tostring(text) end\n"
                           "function recorded() local t = table.concat(calls, ';') calls = {} return t end");
        GameTableViewTest::SetUp();
    }

    static std::string recorded() { return game::test::evalLua("recorded()"); }

    // A CallFunManager index for a Lua function given as text.
    static int index(const std::string& function)
    {
        // The index goes through a Lua global, because evalLua hands results back as text. Some
        // layer calls take this index and others the handler that CallFunManager::getFunction
        // returns for it, so check which one a call expects.
        game::test::runLua("lastIndex = CallFunManager:setFunction(" + function + ")");
        return std::stoi(game::test::evalLua("lastIndex"));
    }

    static lyra::Vector<lyra::Node*> nodes(int count, Size size)
    {
        lyra::Vector<lyra::Node*> list;
        for (int i = 0; i < count; ++i) {
            lyra::Node* node = lyra::Node::create();
            node->setContentSize(size);
            list.pushBack(node);
        }
        return list;
    }
};

// With three nodes of 100x40 the content is 120 high in a view of 100, so the list can be dragged;
// one node of 40 fits and cannot. Rows run top down, which puts row i at 120 - 40 - 40i, that is
// 80 for row 0 and 40 for row 1.
TEST_F(TableViewExLayerTest, ArrayModeSizesTheListFromItsNodes)
{
    TableViewExLayer* layer = TableViewExLayer::create(nodes(3, Size(100, 40)), 1, Size(200, 100), 0, false);
    ASSERT_NE(layer, nullptr);
    LYTableViewEx* table = layer->getTableView();
    EXPECT_EQ(TableViewExLayer::getTableview(layer), table);
    EXPECT_EQ(layer->totalSizeForTable(table), Size(100, 120));
    EXPECT_EQ(layer->maxCellSizeForTable(table), Size(100, 40));
    EXPECT_TRUE(table->isTouchMoveable());
    EXPECT_EQ(table->getVerticalFillOrder(), lyra::extension::kLYTableViewFillTopDown);
    ASSERT_GE(table->getUsedCells().size(), 2);
    for (TableViewCell* cell : table->getUsedCells()) {
        EXPECT_EQ(cell->getTag(), TableViewExLayer::kArrayCellTag);
        EXPECT_EQ(cell->getContentSize(), Size(100, 40));
        EXPECT_EQ(cell->getChildrenCount(), 1);
        EXPECT_FLOAT_EQ(cell->getPosition().y, 80.0f - 40.0f * static_cast<float>(cell->getIdx()));
    }

    TableViewExLayer* single = TableViewExLayer::create(nodes(1, Size(100, 40)), 1, Size(200, 100), 0, false);
    EXPECT_FALSE(single->getTableView()->isTouchMoveable());
    lyra::Node* slider = lyra::Node::create();
    slider->setContentSize(Size(8, 80));
    single->setSliderNode(slider, 5.0f);
    // The single row fits the view, so there is nothing to scroll and the slider is hidden.
    EXPECT_FALSE(slider->isVisible());

    TableViewExLayer* none = TableViewExLayer::create(lyra::Vector<lyra::Node*>(), 1, Size(200, 100), 0, false);
    EXPECT_EQ(none->totalSizeForTable(none->getTableView()), Size::ZERO);
    EXPECT_EQ(none->cellSizeForTable(none->getTableView(), 0), Size::ZERO);
    EXPECT_EQ(none->getNumberOfCells(), 0);
}

TEST_F(TableViewExLayerTest, ANewCellArrayOfTheSameLengthPlacesRowsByTheNewSizes)
{
    TableViewExLayer* layer = TableViewExLayer::create(nodes(6, Size(100, 40)), 1, Size(200, 100), 0, false);
    ASSERT_NE(layer, nullptr);
    LYTableViewEx* table = layer->getTableView();
    const float height = table->getContainer()->getContentSize().height;
    ASSERT_FLOAT_EQ(height, 240.0f);
    // In a height of 240, row 3 starts at 240 - 120 - 40 = 80. After the array is replaced the
    // container still has its old height, but the rows count 25 each, which gives 240 - 75 - 25 =
    // 140.
    EXPECT_FLOAT_EQ(table->_offsetFromIndex(3).y, height - 3 * 40.0f - 40.0f);
    // No reload and no new count: the rows still take the new nodes' sizes at the next placement.
    layer->setCellArray(nodes(6, Size(100, 25)));
    EXPECT_FLOAT_EQ(table->_offsetFromIndex(3).y, height - 3 * 25.0f - 25.0f);
    // This point is 60 below the top. The new rows end at 25, 50 and 75, so it belongs to row 2;
    // with the old rows of 40 it would be row 1.
    EXPECT_EQ(table->_indexFromOffset(Vec2(0, height - 60.0f)), 2);
}

// Only two nodes exist, yet index 5 still gets a cell, just an empty one, and a size of 100x40
// like the others. A null slider adds no child to the layer.
TEST_F(TableViewExLayerTest, AnIndexWithoutANodeGivesACellWithoutAChild)
{
    TableViewExLayer* layer = TableViewExLayer::create(nodes(2, Size(100, 40)), 1, Size(200, 100), 0, false);
    TableViewCell* cell = layer->tableCellAtIndex(layer->getTableView(), 5);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getChildrenCount(), 0);
    EXPECT_EQ(layer->cellSizeForTable(layer->getTableView(), 5), Size(100, 40));
    layer->setSliderNode(nullptr, 5.0f);
    EXPECT_EQ(layer->getChildByTag(TableViewExLayer::kSliderTag), nullptr);
}

// Without nodes, the size comes from the arguments: ten cells of 80 make 800. The view of 300
// shows cells 0 to 3, the last in part, so the create handler must have been called for both ends
// of that range.
TEST_F(TableViewExLayerTest, HandlerModeFillsCellsThroughTheCreateHandler)
{
    const int create = index("function(cell, i) record('fill ' .. i .. ' ' .. tolua.type(cell)) end");
    TableViewExLayer* layer = TableViewExLayer::createEx2(create, 10, 0, Size(300, 60), 0, Size(80, 60));
    ASSERT_NE(layer, nullptr);
    LYTableViewEx* table = layer->getTableView();
    EXPECT_EQ(layer->getCellCreateHandler(), CallFunManager::getFunction(create));
    EXPECT_EQ(layer->totalSizeForTable(table), Size(800, 60));
    EXPECT_EQ(table->getContainer()->getContentSize(), Size(800, 60));
    for (TableViewCell* cell : table->getUsedCells()) {
        EXPECT_EQ(cell->getContentSize(), Size(80, 60));
    }
    const std::string calls = recorded();
    // The cell is pushed as "ly.Node"; the engine gives an object its own registered type.
    EXPECT_NE(calls.find("fill 0 ly.TableViewCell"), std::string::npos) << calls;
    EXPECT_NE(calls.find("fill 3 ly.TableViewCell"), std::string::npos) << calls;

    // Without a cell size the layer has nothing to multiply, so four rows still come to a total of
    // zero.
    TableViewExLayer* unsized = TableViewExLayer::createEx(create, 4, 1, Size(300, 60), 0, nullptr);
    EXPECT_EQ(unsized->totalSizeForTable(unsized->getTableView()), Size::ZERO);
}

TEST_F(TableViewExLayerTest, NumberOfCellsSwitchesTouchMovingAlongTheDirection)
{
    TableViewExLayer* layer = TableViewExLayer::createEx2(0, 2, 1, Size(200, 100), 0, Size(100, 30));
    LYTableViewEx* table = layer->getTableView();
    const Size content = table->getContainer()->getContentSize();
    const struct
    {
        int count;
        bool moving;
    } cases[] = {{5, true}, {3, false}, {4, true}};
    // Rows of 30 in a view of 100: five make 150 and four make 120, so both can be dragged, while
    // three make 90 and cannot. The container keeps its size throughout, since setting the count
    // does not reload the list.
    for (const auto& c : cases) {
        layer->setNumberOfCell(c.count);
        EXPECT_EQ(table->isTouchMoveable(), c.moving) << c.count;
    }
    EXPECT_EQ(table->getContainer()->getContentSize(), content);
}

// The point (30, 7) lies in both regions, and the one registered first answers. (90, 7) lies in
// neither and calls nothing, while (60, 7) is only in the second. The null region must not disturb
// this.
TEST_F(TableViewExLayerTest, TapsCallTheFirstRegionThatHoldsTheReducedPoint)
{
    TableViewExLayer* layer = TableViewExLayer::create(nodes(3, Size(100, 40)), 1, Size(200, 100), 0, false);
    const int a = CallFunManager::getFunction(index("function(i) record('A ' .. i) end"));
    const int b = CallFunManager::getFunction(index("function(i) record('B ' .. i) end"));
    lyra::Rect first(0, 0, 50, 50);
    lyra::Rect second(20, 0, 50, 50);
    layer->registScriptEvent(&first, a);
    layer->registScriptEvent(&second, b);
    layer->registScriptEvent(nullptr, b);
    TableViewCell* cell = layer->getTableView()->cellAtIndex(1);
    ASSERT_NE(cell, nullptr);
    Vec2 point(30, 7);
    layer->tableCellTouched(layer->getTableView(), cell, &point);
    Vec2 outside(90, 7);
    layer->tableCellTouched(layer->getTableView(), cell, &outside);
    EXPECT_EQ(recorded(), "A 1");
    EXPECT_EQ(layer->getScriptEventHandle(Vec2(60, 7)), b);
}

// A first selection carries no old index or old cell, so the script reads nil for both. The second
// names row 2 as the old one, and row 40 does not exist and reaches no handler.
TEST_F(TableViewExLayerTest, SelectionsReachTheScriptHandlerAsATable)
{
    const int handler = index("function(t) record(t.name .. ' ' .. t.idx .. ' ' .. tolua.type(t.cell) .. ' ' .. "
                              "tostring(t.oldidx) .. ' ' .. (t.oldCell and tolua.type(t.oldCell) or 'none')) end");
    TableViewExLayer* layer = TableViewExLayer::create(nodes(6, Size(100, 40)), 1, Size(200, 200), handler, false);
    EXPECT_EQ(layer->getScriptHandler(), CallFunManager::getFunction(handler));
    layer->setSelectCell(2, false);
    layer->setSelectCell(3, false);
    layer->setSelectCell(40, false);
    EXPECT_EQ(recorded(), "select 2 ly.TableViewCell nil none;select 3 ly.TableViewCell 2 ly.TableViewCell");
}

TEST_F(TableViewExLayerTest, TheIndicatorFollowsTheOffset)
{
    TableViewExLayer* layer = TableViewExLayer::create(nodes(10, Size(100, 40)), 1, Size(300, 200), 0, false);
    LYTableViewEx* table = layer->getTableView();
    lyra::Node* slider = lyra::Node::create();
    slider->setContentSize(Size(8, 200));
    lyra::Node* thumb = lyra::Node::create();
    thumb->setContentSize(Size(8, 20));
    // The thumb is added under its tag before the slider is handed over, so that it gets its first
    // position at that moment.
    slider->addChild(thumb, 0, TableViewExLayer::kSliderThumbTag);
    layer->setSliderNode(slider, 5.0f);
    // The slider stands inside the right edge at 300 - 8 - 5 = 287 and at half the view's height.
    // The thumb is 20 high on a track of 200, so its centre runs from 190 at the top of the list
    // to 10 at the end.
    EXPECT_EQ(slider->getPosition(), Vec2(287, 100));
    EXPECT_EQ(slider->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_FLOAT_EQ(thumb->getPosition().y, 190.0f);
    table->setContentOffset(table->maxContainerOffset());
    EXPECT_FLOAT_EQ(thumb->getPosition().y, 10.0f);

    // Content no larger than the view: the thumb stays where it is.
    TableViewExLayer* fits = TableViewExLayer::createEx2(0, 2, 1, Size(300, 200), 0, Size(100, 30));
    lyra::Node* slider2 = lyra::Node::create();
    slider2->setContentSize(Size(8, 200));
    lyra::Node* thumb2 = lyra::Node::create();
    thumb2->setPosition(Vec2(1, 2));
    slider2->addChild(thumb2, 0, TableViewExLayer::kSliderThumbTag);
    // The count rises to 20, but the container keeps the height of the two rows it was loaded
    // with, 60 in a view of 200. The odd position (1, 2) would reveal any write to the thumb.
    fits->setNumberOfCell(20);
    fits->setSliderNode(slider2, 5.0f);
    EXPECT_EQ(thumb2->getPosition(), Vec2(1, 2));
}

// The handler clears its own registration, reloads the list and removes the layer while it is
// being called. The layer and the Lua function must both last until the call is over.
TEST_F(TableViewExLayerTest, HandlersMayReplaceThemselvesReloadAndReleaseTheLayer)
{
    TableViewExLayer* layer = TableViewExLayer::create(nodes(6, Size(100, 40)), 1, Size(200, 200), 0, false);
    layer->retain();
    scene->addChild(layer);
    game::test::runLua("victim = nil");
    lua_State* L = game::test::luaState();
    // The script gets the layer through a global and sets that to nil at the end, so that the
    // script does not hold on to it.
    tolua_pushusertype(L, layer, "TableViewExLayer");
    lua_setglobal(L, "victim");
    const int handler = index(
        "function(t) record('sel ' .. t.idx) victim:registScriptHandler(0) "
        "victim:getTableView():reloadData() victim:removeFromParent() victim = nil end");
    layer->registScriptHandler(CallFunManager::getFunction(handler));
    layer->release();
    // The scene holds the layer; the handler takes it out and the last reference goes with it.
    layer->setSelectCell(2, false);
    EXPECT_EQ(recorded(), "sel 2");
    for (int i = 0; i < 3; ++i) {
        director->mainLoop();
    }
}

} // namespace game_table_view_test

// --- The stock table layer --------------------------------------------------------------------

namespace game_table_view_test {

using TableViewLayerTest = TableViewExLayerTest;

lyra::__Array* nodeArray(int count, Size size)
{
    lyra::__Array* array = lyra::__Array::create();
    for (int i = 0; i < count; ++i) {
        lyra::Node* node = lyra::Node::create();
        node->setContentSize(size);
        array->addObject(node);
    }
    return array;
}

// Dragging is allowed only when the content is longer than the view. Four rows of 50 are exactly
// 200 and stay fixed, while five make 250 and move. Across, three cells make 300 in a view of 250
// and move, while two make 200 and do not.
TEST_F(TableViewLayerTest, TouchMovingFollowsTheContentAlongTheDirection)
{
    const struct
    {
        int count;
        int direction;
        Size cell;
        Size view;
        bool moving;
    } cases[] = {
        {4, 1, Size(100, 50), Size(100, 200), false},
        {5, 1, Size(100, 50), Size(100, 200), true},
        {3, 0, Size(100, 50), Size(250, 50), true},
        {2, 0, Size(100, 50), Size(250, 50), false},
    };
    for (const auto& c : cases) {
        TableViewLayer* layer = TableViewLayer::create(nodeArray(c.count, c.cell), c.direction, c.view, c.cell);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->getTableView()->isTouchMoveable(), c.moving) << c.count << " dir " << c.direction;
        EXPECT_EQ(layer->getNumberOfCells(), c.count);
        EXPECT_EQ(TableViewLayer::getTableview(layer), layer->getTableView());
    }
    // Along the direction: ten cells 100 wide pass a view 300 wide, two do not.
    TableViewLayer* horizontal = TableViewLayer::createEx(0, 0, Size(300, 100), Size(100, 60), 1);
    horizontal->setNumberOfCell(10);
    EXPECT_TRUE(horizontal->getTableView()->isTouchMoveable());
    horizontal->setNumberOfCell(2);
    EXPECT_FALSE(horizontal->getTableView()->isTouchMoveable());
}

// Handlers are kept by event type, and registering a type again replaces the one before. A type
// without a handler answers 0. The handler receives the type as its argument, which is why the
// recorded text ends in 0 for a scroll and 1 for a zoom.
TEST_F(TableViewLayerTest, EventHandlersByTypeAndTheCellCreateHandler)
{
    const int create = index("function(cell, i) record('fill ' .. i) end");
    TableViewLayer* layer = TableViewLayer::createEx(create, 1, Size(100, 100), Size(100, 40), 6);
    EXPECT_NE(recorded().find("fill 0"), std::string::npos);
    const int h1 = CallFunManager::getFunction(index("function(t) record('h1 ' .. t) end"));
    const int h2 = CallFunManager::getFunction(index("function(t) record('h2 ' .. t) end"));
    const int zoom = CallFunManager::getFunction(index("function(t) record('zoom ' .. t) end"));
    layer->registerEventScriptHandler(h1, 0);
    layer->registerEventScriptHandler(h2, 0);
    layer->registerEventScriptHandler(zoom, 1);
    EXPECT_EQ(layer->getScriptHandler(0), h2);
    EXPECT_EQ(layer->getScriptHandler(5), 0);
    layer->getTableView()->setContentOffset(Vec2(0, -10));
    const std::string scrolls = recorded();
    // Heard before and after the view places cells; the replaced handler hears nothing.
    EXPECT_EQ(scrolls.rfind("h2 0;", 0), 0u) << scrolls;
    EXPECT_EQ(scrolls.substr(scrolls.size() - 5), ";h2 0") << scrolls;
    EXPECT_EQ(scrolls.find("h1"), std::string::npos) << scrolls;
    layer->scrollViewDidZoom(layer->getTableView());
    EXPECT_EQ(recorded(), "zoom 1");
    layer->unregisterAllScriptHandler();
    EXPECT_EQ(layer->getScriptHandler(0), 0);
    EXPECT_EQ(layer->getScriptHandler(1), 0);

    // A null array, or the one held, changes nothing.
    lyra::__Array* cells = nodeArray(3, Size(100, 40));
    layer->setCellArray(cells);
    EXPECT_EQ(layer->getNumberOfCells(), 3);
    layer->setCellArray(nullptr);
    EXPECT_EQ(layer->getNumberOfCells(), 3);
}

TEST_F(TableViewLayerTest, ArrayModeFillsCellsAndReportsMissingNodes)
{
    TableViewLayer* layer = TableViewLayer::create(nodeArray(3, Size(100, 40)), 1, Size(100, 200), Size(100, 40));
    for (TableViewCell* cell : layer->getTableView()->getUsedCells()) {
        EXPECT_EQ(cell->getChildrenCount(), 1);
    }
    // The row count is held apart from the array, so it can exceed the three nodes. A row without
    // a node still gets a cell, but an empty one.
    layer->setNumberOfCell(5);
    TableViewCell* cell = layer->tableCellAtIndex(layer->getTableView(), 4);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getChildrenCount(), 0);

    TableViewLayer* empty = TableViewLayer::create(nullptr, 1, Size(100, 200), Size(100, 40));
    EXPECT_EQ(empty->getNumberOfCells(), 0);
    EXPECT_TRUE(empty->getTableView()->getUsedCells().empty());
}

} // namespace game_table_view_test

// --- The two-size table view -------------------------------------------------------------------

namespace game_table_view_test {

using lyra::extension::TableViewN;

// Serves as data source and delegate at once, so questions and reports meet in one object.
// `content` is the size given to the cell node; it is kept apart from the normal and selected
// sizes, which describe the place a row takes.
class TwoSizes : public lyra::extension::TableViewNDataSource, public lyra::extension::TableViewNDelegate
{
public:
    TwoSizes(unsigned int n, Size normalSize, Size selectedSize, Size contentSize)
        : count(n), normal(normalSize), selected(selectedSize), content(contentSize)
    {
    }

    Size cellSizeForTable(TableViewN*, unsigned int) override { return normal; }
    TableViewCell* tableCellAtIndex(TableViewN* table, unsigned int) override
    {
        TableViewCell* cell = table->dequeueCell();
        if (cell == nullptr) {
            cell = TableViewCell::create();
        }
        cell->setContentSize(content);
        return cell;
    }
    unsigned int numberOfCellsInTableView(TableViewN*) override { return count; }
    Size totalSizeForTable(TableViewN* table) override
    {
        const bool horizontal = table->getDirection() == ScrollView::Direction::HORIZONTAL;
        return horizontal ? Size(normal.width * count, normal.height) : Size(normal.width, normal.height * count);
    }
    Size maxCellSizeForTable(TableViewN*) override { return selected; }
    Size normalCellSizeForTable(TableViewN*) override { return normal; }
    Size selectedCellSizeForTable(TableViewN*) override { return selected; }

    void tableCellTouched(TableViewN*, TableViewCell*, Vec2*) override {}
    void tableCellSelected(TableViewN*, TableViewCell* cell, TableViewCell*) override
    {
        log.push_back("selected " + std::to_string(cell ? cell->getIdx() : -2));
    }
    void tableCellMovedInSelected(TableViewN*, TableViewCell* cell) override
    {
        log.push_back("grows " + std::to_string(cell->getIdx()));
    }

    unsigned int count;
    Size normal;
    Size selected;
    Size content;
    std::vector<std::string> log;
};

using TableViewNTest = GameTableViewTest;

TEST_F(TableViewNTest, CellsGrowNearTheSelectedPlace)
{
    TwoSizes source(10, Size(100, 80), Size(150, 120), Size(100, 80));
    TableViewN* table = TableViewN::create(&source, Size(400, 120));
    table->setDirection(ScrollView::Direction::HORIZONTAL);
    table->setDelegate(&source);
    table->setSelectIndex(0);
    table->resetOldDirection();
    table->reloadData();
    scene->addChild(table);

    // The scale falls evenly from 1.5 to 1 over one normal width of 100. Cell 2 starts at 200, so
    // offset -200 puts it on the selected place at 150 / 100 = 1.5. Fifty points to either side
    // give 1.25, and a hundred give 1.
    const struct
    {
        float offset;
        float scale;
    } cases[] = {{-200.0f, 1.5f}, {-150.0f, 1.25f}, {-250.0f, 1.25f}, {-100.0f, 1.0f}, {-300.0f, 1.0f}};
    for (const auto& c : cases) {
        table->setContentOffset(Vec2(c.offset, 0));
        TableViewCell* cell = table->cellAtIndex(2);
        ASSERT_NE(cell, nullptr);
        EXPECT_FLOAT_EQ(cell->getScaleX(), c.scale) << c.offset;
        EXPECT_FLOAT_EQ(cell->getScaleY(), c.scale) << c.offset;
    }

    // One notice each time a cell leaves its normal scale.
    source.log.clear();
    table->setContentOffset(Vec2(-180, 0));
    table->setContentOffset(Vec2(-190, 0));
    table->setContentOffset(Vec2(-210, 0));
    // At -180, -190 and -210 the cell stays larger than normal, so only the first step counts.
    // Going to -300 brings it back to scale 1, and the return to -200 is a second growth.
    EXPECT_EQ(std::count(source.log.begin(), source.log.end(), "grows 2"), 1);
    table->setContentOffset(Vec2(-300, 0));
    table->setContentOffset(Vec2(-200, 0));
    EXPECT_EQ(std::count(source.log.begin(), source.log.end(), "grows 2"), 2);
}

// Rows before the selected one take the normal height, so index 3 starts at 3 * 80 = 240, while
// the rectangle itself has the selected size.
TEST_F(TableViewNTest, SelectedRectangleAndInsets)
{
    TwoSizes source(10, Size(200, 80), Size(200, 120), Size(200, 80));
    TableViewN* table = TableViewN::create(&source, Size(200, 300));
    table->setSelectIndex(3);
    EXPECT_EQ(table->getSelectedRect(), lyra::Rect(0, 240, 200, 120));
    table->setSelectIndex(0);
    EXPECT_EQ(table->getSelectedRect(), lyra::Rect(0, 0, 200, 120));

    TwoSizes wide(10, Size(100, 80), Size(150, 120), Size(100, 80));
    TableViewN* horizontal = TableViewN::create(&wide, Size(400, 120));
    horizontal->setDirection(ScrollView::Direction::HORIZONTAL);
    horizontal->setSelectedRect(lyra::Rect(0, 0, 150, 120));
    horizontal->setContentSize(Size(1000, 120));
    // The lower limit is set by the selected rectangle and not by the view: 150 - 1000 = -850 lets
    // the last cell reach that rectangle, where the view's width would stop the list at 400 - 1000
    // = -600.
    EXPECT_FLOAT_EQ(horizontal->getMinInset().x, -850.0f);
    EXPECT_EQ(horizontal->getMaxInset(), Vec2(0, 0));
}

TEST_F(TableViewNTest, AdjustModeSelectsTheSelectIndexWhenItsCellIsPlaced)
{
    TwoSizes source(10, Size(100, 80), Size(150, 120), Size(100, 80));
    TableViewN* table = TableViewN::create(&source, Size(400, 120));
    table->setDirection(ScrollView::Direction::HORIZONTAL);
    table->setDelegate(&source);
    table->setAdjustCellPosition(true);
    table->setSelectIndex(2);
    table->resetOldDirection();
    table->reloadData();
    ASSERT_NE(table->getSelectedCell(), nullptr);
    EXPECT_EQ(table->getSelectedCell()->getIdx(), 2);
    EXPECT_EQ(source.log.front(), "selected 2");
    // Minus two normal widths of 100, so row 2 is brought into place by the first load alone.
    EXPECT_FLOAT_EQ(table->getContentOffset().x, -200.0f);
    // Out-of-range work does nothing.
    table->removeCellAtIndex(40);
    table->updateCellAtIndex(static_cast<unsigned int>(-1));
    table->removeCellAtIndex(3);
    std::set<long> seen;
    for (TableViewCell* cell : table->getUsedCells()) {
        EXPECT_TRUE(seen.insert(static_cast<long>(cell->getIdx())).second);
    }
    EXPECT_EQ(seen, *table->getOnScreenIndices());
}

} // namespace game_table_view_test

// --- The two-size table layer ------------------------------------------------------------------

namespace game_table_view_test {

using TableViewNLayerTest = TableViewExLayerTest;

// Setters called before the view exists must store their values and do nothing else, and
// createTableView then uses them. The last count set before it is 6, which gives five normal
// widths and one selected: 5 * 100 + 150 = 650.
TEST_F(TableViewNLayerTest, AnEmptyLayerGetsItsViewLater)
{
    const int create = index("function(cell, i) record('fill ' .. i) end");
    const int handler = index("function(t) record(t.name .. ' ' .. t.idx .. ' ' .. tostring(t.oldidx)) end");
    TableViewNLayer* layer = TableViewNLayer::create();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTableView(), nullptr);
    layer->setNumberOfCell(2);
    layer->setSelectCell(0, false);
    layer->setCellSize(Size(100, 80), Size(150, 120));
    layer->registScriptCellCreateHandler(create);
    // This setter takes the CallFunManager index and converts it itself, unlike
    // registScriptHandler of the extended layer, which is given the converted handler.
    layer->registScriptHandler(handler);
    EXPECT_EQ(layer->getScriptHandler(), CallFunManager::getFunction(handler));
    layer->setNumberOfCell(6);
    EXPECT_TRUE(layer->createTableView(0, Size(400, 120)));
    lyra::extension::TableViewN* table = layer->getTableView();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(TableViewNLayer::getTableview(layer), table);
    EXPECT_EQ(layer->totalSizeForTable(table), Size(650, 120));
    EXPECT_EQ(layer->maxCellSizeForTable(table), Size(150, 120));
    EXPECT_EQ(table->getSelectIndex(), 0);
    ASSERT_NE(table->getSelectedCell(), nullptr);
    EXPECT_EQ(table->getSelectedCell()->getIdx(), 0);
    for (TableViewCell* cell : table->getUsedCells()) {
        EXPECT_EQ(cell->getContentSize(), Size(150, 120));
    }
    const std::string calls = recorded();
    EXPECT_NE(calls.find("fill 0"), std::string::npos) << calls;
    EXPECT_NE(calls.find("select 0 nil"), std::string::npos) << calls;
    EXPECT_NE(calls.find("movedin 0"), std::string::npos) << calls;

    // A cell on screen answers its displayed size, any other index the normal size.
    TableViewCell* first = table->cellAtIndex(1);
    ASSERT_NE(first, nullptr);
    first->setContentSize(Size(100, 80));
    first->setScale(1.2f);
    // The answer is the content size times the scale: 100 * 1.2 = 120 and 80 * 1.2 = 96. A row
    // without a cell, or a null table, falls back to the normal size.
    EXPECT_FLOAT_EQ(layer->cellSizeForTable(table, 1).width, 120.0f);
    EXPECT_FLOAT_EQ(layer->cellSizeForTable(table, 1).height, 96.0f);
    EXPECT_EQ(layer->cellSizeForTable(table, 9), Size(100, 80));
    EXPECT_EQ(layer->cellSizeForTable(nullptr, 1), Size(100, 80));

    table->setTouchMoveable(false);
    layer->setNumberOfCell(3);
    // Three rows take 2 * 100 + 150 = 350, less than the view of 400, and still dragging is
    // switched on. The other two layers would switch it off for content that fits.
    EXPECT_TRUE(table->isTouchMoveable());
}

// An index must be turned into a handler exactly once. If a factory converted it and then passed
// the result to a setter that converts too, the stored value would no longer equal
// getFunction(index).
TEST_F(TableViewNLayerTest, FactoriesConvertEachIndexOnce)
{
    const int handler = index("function(t) record(t.name) end");
    TableViewNLayer* layer = TableViewNLayer::create(nullptr, 1, Size(100, 200), handler, false);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getScriptHandler(), CallFunManager::getFunction(handler));
    EXPECT_EQ(layer->getNumberOfCells(), 0);

    const int create = index("function(cell, i) record('fill ' .. i) end");
    TableViewNLayer* handlerMode = TableViewNLayer::createEx2(create, 4, 1, Size(100, 200), handler, Size(100, 50));
    EXPECT_EQ(handlerMode->getCellCreateHandler(), CallFunManager::getFunction(create));
    EXPECT_EQ(handlerMode->getNumberOfCells(), 4);
    lyra::Rect area(0, 0, 10, 10);
    handlerMode->registScriptEvent(&area, handler);
    EXPECT_EQ(handlerMode->getScriptEventHandle(Vec2(5, 5)), CallFunManager::getFunction(handler));
}

// A row count past the engine table's limit, from a script's factory or setter, is refused as
// a whole with a log line: the layers would otherwise walk every row to size their lists.
TEST_F(TableViewNLayerTest, BothLayersRefuseARowCountPastTheLimit)
{
    std::vector<std::string> lines;
    lyra::setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    // The smallest count over the limit checks the boundary itself, and two billion would take
    // very long if a layer walked its rows before refusing.
    const int tooMany = static_cast<int>(lyra::extension::TableView::kMaxCellCount) + 1;
    for (const int count : {tooMany, 2000000000}) {
        TableViewExLayer* ex = TableViewExLayer::createEx2(0, count, 1, Size(200, 100), 0, Size(100, 30));
        TableViewNLayer* n = TableViewNLayer::createEx2(0, count, 1, Size(200, 100), 0, Size(100, 30));
        ASSERT_NE(ex, nullptr);
        ASSERT_NE(n, nullptr);
        // Fatal: past here the old layers walked two billion rows.
        ASSERT_EQ(ex->getNumberOfCells(), 0) << count;
        ASSERT_EQ(n->getNumberOfCells(), 0) << count;
        EXPECT_EQ(ex->totalSizeForTable(ex->getTableView()), Size::ZERO) << count;
        EXPECT_EQ(n->totalSizeForTable(n->getTableView()), Size::ZERO) << count;
        // A refusal leaves no rows at all instead of the last accepted count: after 3 rows the
        // refused count gives 0. Starting from 0 shows that it is refused and logged there as
        // well.
        for (const int accepted : {3, 0}) {
            ex->setNumberOfCell(accepted);
            n->setNumberOfCell(accepted);
            ex->setNumberOfCell(count);
            n->setNumberOfCell(count);
            EXPECT_EQ(ex->getNumberOfCells(), 0) << count;
            EXPECT_EQ(n->getNumberOfCells(), 0) << count;
        }
    }
    // The sink writes into a local vector, so it is taken off before the lines are read and before
    // the vector goes out of scope.
    lyra::setLogSink(nullptr);
    long refused = 0;
    for (const std::string& line : lines) {
        refused += line.find("rows refused") != std::string::npos ? 1 : 0;
    }
    // Two counts, two layers, and three refusals for each pair: one from the factory and two from
    // the setter.
    EXPECT_EQ(refused, 2 * 2 * 3);

    TableViewExLayer* fine = TableViewExLayer::createEx2(0, 7, 1, Size(200, 100), 0, Size(100, 30));
    EXPECT_EQ(fine->getNumberOfCells(), 7);
    // The limit itself is still accepted; refusal starts one above it.
    fine->setNumberOfCell(static_cast<int>(lyra::extension::TableView::kMaxCellCount));
    EXPECT_EQ(fine->getNumberOfCells(), lyra::extension::TableView::kMaxCellCount);
}

} // namespace game_table_view_test
