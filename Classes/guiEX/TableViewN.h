// A variant of the extended table view for lists whose cells have a normal size and grow to a
// selected size: a fixed rectangle of the view (the selected rectangle) marks the place of the
// selected cell; cells are scaled to the normal size when placed, and on every scroll the cells
// near the selected place are scaled smoothly between the normal and the selected size. A cell
// that starts to grow is reported to the delegate. Recycling, selection, adjust mode and taps
// work as in the extended view; the drag's reference point is the selected rectangle's centre.
//
// The data source and delegate are not retained; the selection holds its cell. Main thread only.
#pragma once

#include <memory>
#include <set>

#include "base/Vector.h"
#include "extensions/ScrollView.h"
#include "extensions/TableViewCell.h"
#include "guiEX/LYTableViewEx.h"

namespace lyra {
namespace extension {

// The view, named ahead for its interfaces.
class TableViewCell; class TableViewN;

class TableViewNDataSource
{
public:
    virtual Size cellSizeForTable(TableViewN* table, unsigned int idx) = 0;
    virtual TableViewCell* tableCellAtIndex(TableViewN* table, unsigned int idx) = 0;
    virtual unsigned int numberOfCellsInTableView(TableViewN* table) = 0;
    virtual Size totalSizeForTable(TableViewN* table) = 0;
    virtual Size maxCellSizeForTable(TableViewN* table) = 0;
    virtual Size normalCellSizeForTable(TableViewN* table) = 0;
    virtual Size selectedCellSizeForTable(TableViewN* table) = 0;

protected:
    ~TableViewNDataSource() = default;
};

class TableViewNDelegate : public ScrollViewDelegate
{
public:
    virtual void tableCellTouched(TableViewN* table, TableViewCell* cell, Vec2* point) = 0;
    virtual void tableCellSelected(TableViewN* table, TableViewCell* cell, TableViewCell* oldCell) = 0;
    // The cell starts to grow from its normal size.
    virtual void tableCellMovedInSelected(TableViewN* table, TableViewCell* cell) = 0;
};

class TableViewN : public ScrollView, public ScrollViewDelegate
{
public:
    using VerticalFillOrder = LYViewVerticalFillOrder;

    static constexpr float kStepDistance = 20.0f;
    static constexpr float kStepMove = 3.0f;

    static TableViewN* create(TableViewNDataSource* dataSource, Size size);
    static TableViewN* create(TableViewNDataSource* dataSource, Size size, Node* container);

    TableViewN() = default;
    ~TableViewN() override;

    bool initWithViewSize(Size size, Node* container = nullptr);

    void setDataSource(TableViewNDataSource* source) { _dataSource = source; }
    TableViewNDataSource* getDataSource() { return _dataSource; }
    void setDelegate(TableViewNDelegate* delegate) { _tableViewDelegate = delegate; }
    TableViewNDelegate* getDelegate() { return _tableViewDelegate; }
    TableViewCell* getSelectedCell() { return _selectedCell; }
    void setAdjustCellPosition(bool adjust) { _adjustCellPosition = adjust; }
    bool isAdjustCellPosition() const { return _adjustCellPosition; }
    void moveCellByStep(bool step) { _moveCellByStep = step; }
    void resetOldDirection() { _oldDirection = -1; }

    void setVerticalFillOrder(LYViewVerticalFillOrder order);
    LYViewVerticalFillOrder getVerticalFillOrder() { return _vordering; }

    void reloadData();
    TableViewCell* cellAtIndex(unsigned int idx);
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

    virtual int getSelectIndex() { return _selectIndex; }
    virtual void setSelectIndex(int index);
    virtual Rect getSelectedRect() { return _selectedRect; }
    virtual void setSelectedRect(Rect rect) { _selectedRect = rect; }

    // The container's size; the insets reach exactly from the content's end to the selected rectangle.
    void setContentSize(const Size& size) override;

    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }
    const Vector<TableViewCell*>& getFreeCells() const { return _cellsFreed; }
    const std::set<long>* getOnScreenIndices() const { return _indices.get(); }
    Vec2 getMinInset() const { return _minInset; }
    Vec2 getMaxInset() const { return _maxInset; }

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
    void reportSelection(TableViewCell* cell, TableViewCell* oldCell);
    void holdSelected(TableViewCell* cell);
    void renumberFrom(ssize_t from, int delta);
    void scaleCells();
    bool isHorizontal() const { return _direction == Direction::HORIZONTAL; }

    int _selectIndex = -1;
    Rect _selectedRect;
    LYViewVerticalFillOrder _vordering = kLYTableViewFillBottomUp;
    std::unique_ptr<std::set<long>> _indices;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewNDataSource* _dataSource = nullptr;
    TableViewNDelegate* _tableViewDelegate = nullptr;
    int _oldDirection = -1;
    TableViewCell* _selectedCell = nullptr;
    bool _adjustCellPosition = false;
    bool _moveCellByStep = false;
};

} // namespace extension
} // namespace lyra
