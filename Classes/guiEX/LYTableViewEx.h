// The game's scrolling list: cells of per-index sizes, made only while on screen and recycled
// through a queue of free cells; one selected cell reported to the delegate on every change; an
// adjust mode in which a drag ends on the cell at the view's centre (or its neighbour in the
// direction of the last move) and scrolls it there; taps reported with the point reduced to the
// cell's size so that the owner can find which region of the cell was hit.
//
// Positions are sums of the sizes of all preceding cells. The table keeps the sizes and their
// running sums (of lists up to kMaxKeptRows long), so that a scroll notice costs no more on a
// long list than on a short one; it asks the data source again for every size when it reloads,
// inserts or removes a row, when the number of rows changes and on invalidateCellSizes, and for
// a row's own size each time it places that row's cell (updateCellAtIndex). The sums are the
// same float additions in the same order as adding the sizes afresh. The data source and
// delegate are not retained; both lists of cells retain theirs. Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include <memory>
#include <set>
#include <vector>

#include "base/Vector.h"
#include "extensions/ScrollView.h"
#include "extensions/TableViewCell.h"

namespace lyra {
namespace extension {

// The table, named ahead for its interfaces.
class TableViewCell; class LYTableViewEx;

enum LYViewVerticalFillOrder
{
    kLYTableViewFillTopDown = 0,
    kLYTableViewFillBottomUp = 1,
};

class LYTableViewExDataSource
{
public:
    virtual Size cellSizeForTable(LYTableViewEx* table, unsigned int idx) = 0;
    // Never null; a cell either new or from dequeueCell, with its content size set.
    virtual TableViewCell* tableCellAtIndex(LYTableViewEx* table, unsigned int idx) = 0;
    virtual unsigned int numberOfCellsInTableView(LYTableViewEx* table) = 0;
    virtual Size totalSizeForTable(LYTableViewEx* table) = 0;
    virtual Size maxCellSizeForTable(LYTableViewEx* table) = 0;

protected:
    ~LYTableViewExDataSource() = default;
};

class LYTableViewExDelegate : public ScrollViewDelegate
{
public:
    // point: the touch in the container reduced by the cell's size.
    virtual void tableCellTouched(LYTableViewEx* table, TableViewCell* cell, Vec2* point) = 0;
    virtual void tableCellSelected(LYTableViewEx* table, TableViewCell* cell, TableViewCell* oldCell) = 0;
};

class LYTableViewEx : public ScrollView, public ScrollViewDelegate
{
public:
    // A drag in adjust mode steps to the neighbouring cell when the view's centre lies at least
    // this far from the selected cell's centre and the last move was at least kStepMove.
    static constexpr float kStepDistance = 20.0f;
    static constexpr float kStepMove = 3.0f;
    // Up to this many rows the table keeps their sizes (12 bytes a row); longer lists are summed
    // row by row on each question, as far as it reaches.
    static constexpr unsigned int kMaxKeptRows = 1u << 20;

    static LYTableViewEx* create(LYTableViewExDataSource* dataSource, Size size);
    static LYTableViewEx* create(LYTableViewExDataSource* dataSource, Size size, Node* container);

    LYTableViewEx() = default;
    ~LYTableViewEx() override;

    bool initWithViewSize(Size size, Node* container = nullptr);

    void setDataSource(LYTableViewExDataSource* source)
    {
        _dataSource = source;
        invalidateCellSizes();
    }
    LYTableViewExDataSource* getDataSource() { return _dataSource; }
    void setDelegate(LYTableViewExDelegate* delegate) { _tableViewDelegate = delegate; }
    LYTableViewExDelegate* getDelegate() { return _tableViewDelegate; }
    TableViewCell* getSelectedCell() { return _selectedCell; }
    void setAdjustCellPosition(bool adjust) { _adjustCellPosition = adjust; }
    bool isAdjustCellPosition() const { return _adjustCellPosition; }
    void moveCellByStep(bool step) { _moveCellByStep = step; }
    void resetOldDirection() { _oldDirection = -1; }

    void setVerticalFillOrder(LYViewVerticalFillOrder order);
    LYViewVerticalFillOrder getVerticalFillOrder() { return _vordering; }

    void reloadData();
    // The data source's sizes changed in a way the table cannot see (same number of rows, no
    // reload): the next placement or lookup asks for all of them again.
    void invalidateCellSizes() { _cellSizesKnown = false; ++_cellSizesGeneration; }
    TableViewCell* cellAtIndex(unsigned int idx);
    // The oldest free cell, autoreleased; null when none is free.
    TableViewCell* dequeueCell();
    void updateCellAtIndex(unsigned int idx);
    void insertCellAtIndex(unsigned int idx);
    void removeCellAtIndex(unsigned int idx);

    void setSelectedCell(TableViewCell* cell);
    void forceSelectCell(TableViewCell* cell);
    void setSelectedCell(unsigned int idx, bool animated);
    void selecteCell(unsigned int idx, bool animated);
    void adjustCellPosition(bool animated);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* view) override;

    // What tests and owners look at.
    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }
    const Vector<TableViewCell*>& getFreeCells() const { return _cellsFreed; }
    const std::set<long>* getOnScreenIndices() const { return _indices.get(); }

    void _updateContentSize();
    TableViewCell* _cellWithIndex(unsigned int idx);
    void _moveCellOutOfSight(TableViewCell* cell);
    void _setIndexForCell(unsigned int idx, TableViewCell* cell);
    void _addCellIfNecessary(TableViewCell* cell);
    Vec2 __offsetFromIndex(unsigned int idx);
    Vec2 _offsetFromIndex(unsigned int idx);
    int __indexFromOffset(Vec2 offset);
    int _indexFromOffset(Vec2 offset);

protected:
    // Sets the selected cell and reports it; without a delegate the selection falls back to null.
    void reportSelection(TableViewCell* cell, TableViewCell* oldCell);
    void holdSelected(TableViewCell* cell);
    // The cells in use from position `from` on get `delta` added to their index, the on-screen
    // set following them.
    void renumberFrom(ssize_t from, int delta);
    bool isHorizontal() const { return _direction == Direction::HORIZONTAL; }
    float lengthAlongAxis(const Size& size) const { return isHorizontal() ? size.width : size.height; }
    // Brings the kept sizes and running sums up to date for `count` rows; false when there are
    // too many rows to keep (or no data source).
    bool refreshCellOffsets(unsigned int count);
    // Asks again for the size of one row; a change moves the rows after it.
    void refreshCellSize(unsigned int idx);

    LYViewVerticalFillOrder _vordering = kLYTableViewFillBottomUp;
    std::unique_ptr<std::set<long>> _indices;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    LYTableViewExDataSource* _dataSource = nullptr;
    LYTableViewExDelegate* _tableViewDelegate = nullptr;
    int _oldDirection = -1;
    TableViewCell* _selectedCell = nullptr;
    bool _adjustCellPosition = false;
    bool _moveCellByStep = false;
    bool _isUsedCellsDirty = false;
    // The data source's sizes and, along the axis, _cellOffsets[k] = the sum of the first k of
    // them (one entry more than sizes); entries from _cellOffsetsValid on are stale.
    std::vector<Size> _cellSizes;
    std::vector<float> _cellOffsets;
    size_t _cellOffsetsValid = 0;
    // The first row whose length along the axis is negative or not a number: the sums up to it
    // never decrease and can be searched by halving; past it they are walked in order.
    size_t _firstDescent = 0;
    bool _cellOffsetsHorizontal = false;
    bool _cellSizesKnown = false;
    unsigned int _cellSizesGeneration = 0;
};

} // namespace extension
} // namespace lyra

