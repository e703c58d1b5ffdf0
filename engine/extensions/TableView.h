// A scroll view that shows a long list of rows while keeping only the visible ones alive. A
// data source says how many rows there are, how large each is and which cell shows a row; a
// delegate hears touches, highlights and recycling. Rows scrolled out of sight give their
// cells to a free list from which the data source takes them again (dequeueCell).
//
// The table follows its cells: a cell in use that leaves the container, or a free cell put
// anywhere, whoever moved it, is dropped from the table's lists and is the script's from then
// on: never handed out, recycled or reported touched by the table again; its row gets a cell
// of its own at the next layout pass (a scroll or a reload).
//
// Ownership: the table retains the cells in use (also children of the container), the free
// cells and the cell under the finger; the data source and the delegate are not retained
// (their owner keeps them alive while the table exists). Without a data source the table has
// no rows. Main thread only.
#pragma once

#include "extensions/ScrollView.h"
#include "extensions/TableViewCell.h"

#include <set>
#include <vector>

namespace lyra {
namespace extension {

class TableView;

class TableViewDelegate : public ScrollViewDelegate
{
public:
    // point: the touch inside the row, reduced modulo the row's size; lives for the call.
    virtual void tableCellTouched(TableView* table, TableViewCell* cell, const Vec2* point) = 0;
    virtual void tableCellHighlight(TableView*, TableViewCell*) {}
    virtual void tableCellUnhighlight(TableView*, TableViewCell*) {}
    virtual void tableCellWillRecycle(TableView*, TableViewCell*) {}
};

class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx)
    {
        (void)idx;
        return cellSizeForTable(table);
    }
    virtual Size cellSizeForTable(TableView*) { return Size::ZERO; }
    // Null gives the row no cell.
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableView : public ScrollView, public ScrollViewDelegate
{
public:
    enum class VerticalFillOrder
    {
        TOP_DOWN = 0,
        BOTTOM_UP = 1,
    };

    // The most rows a table takes. The table keeps a position per row and asks its data source
    // for every row's size on each reload, so a count from a script or from server data past
    // this (far more than a player can scroll through) is refused as a whole, with a log line:
    // the table then shows no rows.
    static constexpr ssize_t kMaxCellCount = 100000;
    // A row count as a table takes it: 0 for a negative count, and 0 for one past
    // kMaxCellCount, which is logged under `who`.
    static ssize_t acceptedCellCount(ssize_t count, const char* who);

    static TableView* create(TableViewDataSource* dataSource, Size size);
    static TableView* create(TableViewDataSource* dataSource, Size size, Node* container);

    TableView();
    ~TableView() override;

    bool initWithViewSize(Size size, Node* container = nullptr);

    TableViewDataSource* getDataSource() { return _dataSource; }
    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    TableViewDelegate* getDelegate() { return _tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { _tableViewDelegate = delegate; }

    void setVerticalFillOrder(VerticalFillOrder order);
    VerticalFillOrder getVerticalFillOrder() const { return _vordering; }

    // Indexes -1 or past the row count are ignored.
    void updateCellAtIndex(ssize_t idx);
    void insertCellAtIndex(ssize_t idx);
    void removeCellAtIndex(ssize_t idx);
    // true: back to the start of the content; false: the content's bottom-left corner stays.
    void reloadData(bool resetOffset = true);
    // The oldest free cell, autoreleased; null when none is free.
    TableViewCell* dequeueCell();
    // The cell in use for the row, or null.
    TableViewCell* cellAtIndex(ssize_t idx);

    // The layout pass.
    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* view) override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // For tests and tools: cells in use and free now.
    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }
    const Vector<TableViewCell*>& getFreeCells() const { return _cellsFreed; }

    void _updateCellPositions();
    void _updateContentSize();
    Vec2 _offsetFromIndex(ssize_t index);
    Vec2 __offsetFromIndex(ssize_t index);
    ssize_t _indexFromOffset(Vec2 offset);
    ssize_t __indexFromOffset(Vec2 offset);
    void _setIndexForCell(ssize_t index, TableViewCell* cell);
    void _addCellIfNecessary(TableViewCell* cell);
    void _moveCellOutOfSight(TableViewCell* cell);

protected:
    friend class TableViewCell;

    // A listed cell's parent changed: dropped from the lists unless it is where they say.
    void cellMoved(TableViewCell* cell);
    // Marks the cell as listed here, shown or free.
    void listCell(TableViewCell* cell, bool shown);

    // The cells listed and the one touched: a cell off the container is still kept.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    // The data source's row count, 0 for none, a negative count or one past kMaxCellCount.
    ssize_t cellCount();
    Size cellSize(ssize_t idx);
    void setTouchedCell(TableViewCell* cell);
    // Sorts the used list by row when it changed.
    void sortUsedCells();
    // The index set again from the cells in use.
    void rebuildIndices();

    TableViewCell* _touchedCell;
    // The touch that highlighted _touchedCell.
    Touch::Identity _cellTouch;
    VerticalFillOrder _vordering;
    std::set<ssize_t> _indices;
    std::vector<float> _vCellsPositions;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewDataSource* _dataSource;
    TableViewDelegate* _tableViewDelegate;
    Direction _oldDirection;
    bool _isUsedCellsDirty;
    // The last count refused, so that the log line comes once per count, not once per pass.
    ssize_t _refusedCount = 0;
};

} // namespace extension
} // namespace lyra
