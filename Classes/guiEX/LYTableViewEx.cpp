/*
 * Implements a scrolling table that keeps cells just for the rows in view. A scroll notice turns
 * the content offset into a first and a last row, moves cells outside that range to the free queue
 * and asks the data source for the missing ones. Rows and positions are converted through kept
 * sizes and their running sums, which have to be invalidated when sizes change unseen. _cellsUsed,
 * _indices and the index stored in a cell describe the same rows and must change together. The end
 * of a touch reports a tap, or selects the cell at the view's centre.
 */
#include "guiEX/LYTableViewEx.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/RefGuard.h"
#include "base/Touch.h"

namespace lyra {
namespace extension {

namespace lytableviewex_detail {

// The remainder of a coordinate by a cell length, both truncated toward zero; a length that
// truncates to 0 has no remainder to report, so the point lies at 0 on that axis.
float reducedCoordinate(float value, float length)
{
    // Converting NaN or an infinity to an integer is undefined, so such input is turned away
    // before the casts.
    if (!std::isfinite(value) || !std::isfinite(length)) {
        return 0.0f;
    }
    // The clamp keeps the conversion within the integer range. With value 250.7 and length 100.2
    // the result is 250 % 100 = 50; a negative value keeps its sign, so -30 gives -30.
    const long long v = static_cast<long long>(std::max(std::min(value, 2.0e9f), -2.0e9f));
    const long long l = static_cast<long long>(std::max(std::min(length, 2.0e9f), -2.0e9f));
    // An integer remainder by 0 is undefined, and a length such as 0.6 does truncate to 0.
    if (l == 0) {
        return 0.0f;
    }
    return static_cast<float>(v % l);
}

} // namespace lytableviewex_detail

LYTableViewEx* LYTableViewEx::create(LYTableViewExDataSource* dataSource, Size size)
{
    return create(dataSource, size, nullptr);
}

// Building takes two stages because initialisation can fail. The table returned is autoreleased,
// so a caller that wants to keep it must retain it or add it to a parent.
LYTableViewEx* LYTableViewEx::create(LYTableViewExDataSource* dataSource, Size size, Node* container)
{
    auto* table = new LYTableViewEx();
    if (!table->initWithViewSize(size, container)) {
        // Deleted directly, since nothing has been handed to the autorelease pool yet.
        delete table;
        return nullptr;
    }
    table->autorelease();
    // The source has to be set before the size update, which returns at once without one.
    table->setDataSource(dataSource);
    table->_updateContentSize();
    return table;
}

LYTableViewEx::~LYTableViewEx()
{
    // With the set gone, _cellWithIndex finds nothing, so a call coming back from a cell's
    // clean-up gets null instead of a cell.
    _indices.reset();
    // Gives back the reference taken by holdSelected; the selected cell would leak otherwise.
    holdSelected(nullptr);
}

bool LYTableViewEx::initWithViewSize(Size size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container)) {
        return false;
    }
    // Lookups return null until this set exists, so initialisation has to succeed before the table
    // is used.
    _indices = std::make_unique<std::set<long>>();
    _tableViewDelegate = nullptr;
    _vordering = kLYTableViewFillBottomUp;
    setDirection(Direction::VERTICAL);
    // The table listens to its own scroll view, which is how scroll notices reach
    // scrollViewDidScroll. The qualified call is needed because setDelegate in this class stores
    // the owner's delegate instead.
    ScrollView::setDelegate(this);
    return true;
}

void LYTableViewEx::setVerticalFillOrder(LYViewVerticalFillOrder order)
{
    if (_vordering == order) {
        return;
    }
    _vordering = order;
    // Cells in use were positioned by the old order and must be placed again. With none in use,
    // the next scroll notice applies the new order by itself.
    if (!_cellsUsed.empty()) {
        reloadData();
    }
}

// Recycles the cells in use, measures the content again and refills the view through
// scrollViewDidScroll. The selected cell is left as it is.
void LYTableViewEx::reloadData()
{
    // Clean-up and data source calls below may drop the owner's last reference to the table.
    RefGuard keep(this);
    // Taken out first: removing a cell runs its clean-up, which may reach back into the table.
    Vector<TableViewCell*> used = std::move(_cellsUsed);
    // Makes the member empty whatever state the move left it in.
    _cellsUsed.clear();
    if (_indices) {
        _indices->clear();
    }
    _isUsedCellsDirty = false;
    // The whole list is queued before the first removal, so code run by a clean-up sees the cells
    // as free and no row as occupied.
    for (TableViewCell* cell : used) {
        _cellsFreed.pushBack(cell);
    }
    for (TableViewCell* cell : used) {
        if (_container != nullptr && cell->getParent() == _container) {
            _container->removeChild(cell, true);
        }
    }
    used.clear();
    // Must precede the refill: top-down positions are measured from the container's height.
    _updateContentSize();
    if (_dataSource != nullptr && _dataSource->numberOfCellsInTableView(this) != 0) {
        scrollViewDidScroll(this);
    }
}

// Null for a valid row too when that row has no cell on screen.
TableViewCell* LYTableViewEx::cellAtIndex(unsigned int idx) { return _cellWithIndex(idx); }

TableViewCell* LYTableViewEx::dequeueCell()
{
    if (_cellsFreed.empty()) {
        return nullptr;
    }
    TableViewCell* cell = _cellsFreed.at(0);
    // The queue's reference may be the last one, so the cell is retained before it leaves the
    // queue; the autorelease below balances that.
    cell->retain();
    _cellsFreed.erase(0);
    cell->autorelease();
    return cell;
}

// Replaces the cell of one row, or fills a row that has none. The old cell is queued first, so the
// data source can already get it back from dequeueCell while building the new one.
void LYTableViewEx::updateCellAtIndex(unsigned int idx)
{
    if (_dataSource == nullptr || idx == static_cast<unsigned int>(LY_INVALID_INDEX)) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    // The test for 0 comes first because count - 1 would wrap to UINT_MAX and let every index
    // through.
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    // Without this the row would have two cells, and lookups would find just the first.
    if (TableViewCell* old = _cellWithIndex(idx)) {
        _moveCellOutOfSight(old);
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    // The row is left empty and absent from _indices, so the next scroll notice that covers it
    // asks again.
    if (cell == nullptr) {
        return;
    }
    RefGuard keepCell(cell);
    // The owner refreshes a row after changing it, and filling the cell may have changed it.
    refreshCellSize(idx);
    // The index is stored before the cell is added, because _addCellIfNecessary copies it from the
    // cell into _indices.
    _setIndexForCell(idx, cell);
    _addCellIfNecessary(cell);
    // In adjust mode the first cell placed while nothing is selected becomes the selection and is
    // centred at once. Without a delegate the selection drops back to null and the centring does
    // nothing.
    if (_adjustCellPosition && _selectedCell == nullptr) {
        reportSelection(cell, nullptr);
        adjustCellPosition(false);
    }
}

// `from` is a position in _cellsUsed, not a row number. With rows 4, 5 and 6 in use, from 1 and
// delta 1 give rows 4, 6 and 7, and the set becomes the same three numbers.
void LYTableViewEx::renumberFrom(ssize_t from, int delta)
{
    // The on-screen set follows the cells, so that the next scroll neither builds a second cell
    // for a renumbered index nor leaves a vacated one empty.
    std::set<long> renumbered;
    for (ssize_t i = 0; i < _cellsUsed.size(); ++i) {
        TableViewCell* cell = _cellsUsed.at(i);
        long idx = static_cast<long>(cell->getIdx());
        if (i >= from) {
            idx += delta;
            // Also moves the cell to the new row's position, so callers invalidate the kept sizes
            // beforehand.
            _setIndexForCell(static_cast<unsigned int>(idx), cell);
        }
        renumbered.insert(idx);
    }
    if (_indices) {
        *_indices = std::move(renumbered);
    }
}

// Call this after the data source has gained the row: idx is checked against its present count,
// and the new cell is requested under idx.
void LYTableViewEx::insertCellAtIndex(unsigned int idx)
{
    if (_dataSource == nullptr || idx == static_cast<unsigned int>(LY_INVALID_INDEX)) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    // Every row from idx on moved.
    invalidateCellSizes();
    // Frees the number idx by shifting the cells from there on up by one, before the new cell
    // takes it.
    if (TableViewCell* existing = _cellWithIndex(idx)) {
        const ssize_t from = _cellsUsed.getIndex(existing);
        if (from != -1) {
            renumberFrom(from, 1);
        }
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (cell == nullptr) {
        return;
    }
    RefGuard keepCell(cell);
    _setIndexForCell(idx, cell);
    _addCellIfNecessary(cell);
    // The content's extent comes from the data source's total, not from the kept sizes, so it has
    // to be asked for again.
    _updateContentSize();
}

void LYTableViewEx::removeCellAtIndex(unsigned int idx)
{
    if (_dataSource == nullptr || idx == static_cast<unsigned int>(LY_INVALID_INDEX)) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx > count - 1) {
        return;
    }
    // A row without a cell on screen ends the call with nothing changed.
    TableViewCell* cell = _cellWithIndex(idx);
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    invalidateCellSizes();
    // Read before the cell leaves the list, when its position can still be found.
    const ssize_t position = _cellsUsed.getIndex(cell);
    _moveCellOutOfSight(cell);
    if (_indices) {
        _indices->erase(static_cast<long>(idx));
    }
    // After the erasure the following cell sits at this position. With rows 3, 4 and 5 in use,
    // removing 4 gives position 1, and the cell of row 5 found there becomes row 4.
    if (position != -1) {
        renumberFrom(position, -1);
    }
}

void LYTableViewEx::holdSelected(TableViewCell* cell)
{
    // The selection holds its cell: a selected cell that scrolled away may be handed out by
    // dequeueCell and dropped by the data source, and centring reads it later.
    if (cell != nullptr) {
        cell->retain();
    }
    // The new cell is retained and stored before the old one is released. Passing the cell already
    // selected therefore cannot destroy it, and clean-up run by the release sees the new
    // selection.
    TableViewCell* old = _selectedCell;
    _selectedCell = cell;
    if (old != nullptr) {
        old->release();
    }
}

void LYTableViewEx::reportSelection(TableViewCell* cell, TableViewCell* oldCell)
{
    RefGuard keep(this);
    // Both cells stay alive through the report, whatever the delegate does to the table.
    Vector<TableViewCell*> alive;
    if (cell != nullptr) {
        alive.pushBack(cell);
    }
    if (oldCell != nullptr) {
        alive.pushBack(oldCell);
    }
    // Stored before the report, so that getSelectedCell already returns the new cell inside the
    // delegate's call.
    holdSelected(cell);
    if (_tableViewDelegate != nullptr) {
        _tableViewDelegate->tableCellSelected(this, cell, oldCell);
    } else {
        holdSelected(nullptr);
    }
}

// Null is accepted and clears the selection, so a delegate must be ready for a null cell. Passing
// the current selection reports nothing.
void LYTableViewEx::setSelectedCell(TableViewCell* cell)
{
    if (cell != _selectedCell) {
        reportSelection(cell, _selectedCell);
    }
}

// Reports even when the cell is already selected; the delegate then gets the same cell as new and
// old.
void LYTableViewEx::forceSelectCell(TableViewCell* cell) { reportSelection(cell, _selectedCell); }

// Works for a row with a cell on screen; another index is ignored and the selection stays.
void LYTableViewEx::setSelectedCell(unsigned int idx, bool animated)
{
    TableViewCell* cell = _cellWithIndex(idx);
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    setSelectedCell(cell);
    adjustCellPosition(animated);
}

// Differs from setSelectedCell in that selecting the current cell again is reported again.
void LYTableViewEx::selecteCell(unsigned int idx, bool animated)
{
    TableViewCell* cell = _cellWithIndex(idx);
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    forceSelectCell(cell);
    adjustCellPosition(animated);
}

// Scrolls the selected cell's centre to the view's centre, as far as the insets allow. With a view
// 300 wide and the container at x -200, the view's centre is 350 in the container; a cell at 400,
// 100 wide, has its centre at 450, so d is -100 and the target is -300.
void LYTableViewEx::adjustCellPosition(bool animated)
{
    if (_selectedCell == nullptr || _container == nullptr) {
        return;
    }
    const Vec2 containerPosition = _container->getPosition();
    const Vec2 centre = Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f) - containerPosition;
    const Size& cellSize = _selectedCell->getContentSize();
    const Vec2 cellCentre = _selectedCell->getPosition() + Vec2(cellSize.width * 0.5f, cellSize.height * 0.5f);
    Vec2 d = centre - cellCentre;
    // The correction is kept to the scroll axis; other directions are corrected on both axes.
    if (_direction == Direction::HORIZONTAL) {
        d.y = 0.0f;
    } else if (_direction == Direction::VERTICAL) {
        d.x = 0.0f;
    }
    Vec2 target = containerPosition + d;
    // The lower bound is applied last, so it wins if the two bounds ever cross.
    target.x = std::max(std::min(target.x, _maxInset.x), _minInset.x);
    target.y = std::max(std::min(target.y, _maxInset.y), _minInset.y);
    setContentOffset(target, animated);
}

bool LYTableViewEx::onTouchBegan(Touch* touch, Event* event)
{
    // A hidden table refuses the touch.
    if (!isVisible()) {
        return false;
    }
    return ScrollView::onTouchBegan(touch, event);
}

void LYTableViewEx::onTouchMoved(Touch* touch, Event* event) { ScrollView::onTouchMoved(touch, event); }

void LYTableViewEx::onTouchCancelled(Touch* touch, Event* event) { ScrollView::onTouchCancelled(touch, event); }

// Handles three cases: a still single touch is a tap, a count of touches other than one goes
// straight to the base class, and a single moved touch ends a drag and may change the selection.
void LYTableViewEx::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible() || touch == nullptr || _container == nullptr) {
        return;
    }
    // The delegate may release the table or the touch, and both are used after its calls.
    RefGuard keep(this);
    RefGuard keepTouch(touch);
    if (_touches.size() == 1 && !_touchMoved) {
        const Vec2 p = _container->convertTouchToNodeSpace(touch);
        const int idx = _indexFromOffset(p);
        TableViewCell* cell = _cellWithIndex(static_cast<unsigned int>(idx));
        if (cell != nullptr && _tableViewDelegate != nullptr) {
            const Size& size = cell->getContentSize();
            Vec2 q(lytableviewex_detail::reducedCoordinate(p.x, size.width),
                   lytableviewex_detail::reducedCoordinate(p.y, size.height));
            // The point is a local passed by address, so the delegate must copy it if it needs it
            // later.
            _tableViewDelegate->tableCellTouched(this, cell, &q);
        }
        ScrollView::onTouchEnded(touch, event);
        return;
    }
    if (_touches.size() != 1) {
        ScrollView::onTouchEnded(touch, event);
        return;
    }

    // Subtracting the container's position turns the view's centre into container coordinates,
    // which _indexFromOffset expects.
    const Vec2 centre = Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f) - _container->getPosition();
    const int idx = _indexFromOffset(centre);
    TableViewCell* cell = _cellWithIndex(static_cast<unsigned int>(idx));
    // Outside adjust mode the centre cell is selected, which may mean null, but nothing is
    // scrolled to it; the base class finishes the touch.
    if (!_adjustCellPosition) {
        if (cell != _selectedCell) {
            reportSelection(cell, _selectedCell);
        }
        ScrollView::onTouchEnded(touch, event);
        return;
    }

    // The drag ended over the cell it started from, so its direction decides about a step.
    // Horizontally, a cell centre at 450 and a view centre at 425 give d.x -25; with a last move
    // of 5 both thresholds are met and k drops by one.
    if (cell != nullptr && cell == _selectedCell) {
        const Size& size = _selectedCell->getContentSize();
        Vec2 d = centre - (_selectedCell->getPosition() + Vec2(size.width * 0.5f, size.height * 0.5f));
        if (_direction == Direction::HORIZONTAL) {
            d.y = 0.0f;
        } else if (_direction == Direction::VERTICAL) {
            d.x = 0.0f;
        }
        const Vec2 s = _scrollDistance;
        const unsigned int count = _dataSource ? _dataSource->numberOfCellsInTableView(this) : 0;
        const unsigned int last = count - 1;
        unsigned int k = static_cast<unsigned int>(idx);
        if (d.x <= -kStepDistance && s.x >= kStepMove) {
            if (k > 0) {
                --k;
            }
        } else if (d.y <= -kStepDistance && s.y >= kStepMove && k > 0) {
            --k;
        }
        // The mirrored case steps forward, and k < last keeps it from passing the final row.
        if (((d.x >= kStepDistance && s.x <= -kStepMove) || (d.y >= kStepDistance && s.y <= -kStepMove)) &&
            k < last) {
            ++k;
        }
        cell = _cellWithIndex(k);
    }
    if (cell != _selectedCell) {
        reportSelection(cell, _selectedCell);
    }
    // Runs even if the selection did not change, so a short drag slides back to the selected cell.
    adjustCellPosition(true);
    // This path does not go through the base class's onTouchEnded, so the touch is dropped and the
    // drag flags are cleared here. A touch left behind would be counted in the next gesture.
    _touches.eraseObject(touch);
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

// Zoom notices stop here and are not passed on to the owner's delegate.
void LYTableViewEx::scrollViewDidZoom(ScrollView*) {}

// Brings the cells in line with the visible range: finds the first and last row, frees cells at
// both ends, fills the gaps, then tells the owner's delegate.
void LYTableViewEx::scrollViewDidScroll(ScrollView*)
{
    if (_dataSource == nullptr || _container == nullptr) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0) {
        return;
    }
    RefGuard keep(this);
    // The two trimming loops look at the ends of the list, so it must be in row order first.
    if (_isUsedCellsDirty) {
        _isUsedCellsDirty = false;
        std::sort(_cellsUsed.begin(), _cellsUsed.end(),
                  [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
    }

    const float scaleX = _container->getScaleX();
    const float scaleY = _container->getScaleY();
    // The content offset is the container's position in the view; negated, it is the view's lower
    // left corner in the container.
    Vec2 offset = getContentOffset() * -1.0f;
    // Top-down rows start at the highest y, so the upper edge yields the first row. With a height
    // of 400, scale 1 and an offset of -600, y 1000 is asked first and 600 second; bottom-up asks
    // 600, then 1000.
    if (_vordering == kLYTableViewFillTopDown) {
        offset.y += _viewSize.height / scaleY;
    }
    const unsigned int startIdx = static_cast<unsigned int>(_indexFromOffset(offset));
    if (_vordering == kLYTableViewFillTopDown) {
        offset.y -= _viewSize.height / scaleY;
    } else {
        offset.y += _viewSize.height / scaleY;
    }
    offset.x += _viewSize.width / scaleX;
    const unsigned int endIdx = static_cast<unsigned int>(_indexFromOffset(offset));

    while (!_cellsUsed.empty()) {
        TableViewCell* cell = _cellsUsed.at(0);
        if (static_cast<unsigned int>(cell->getIdx()) >= startIdx) {
            break;
        }
        _moveCellOutOfSight(cell);
    }
    // The same from the far end; the first cell that stays ends the walk.
    while (!_cellsUsed.empty()) {
        TableViewCell* cell = _cellsUsed.back();
        const unsigned int idx = static_cast<unsigned int>(cell->getIdx());
        if (!(idx <= count - 1 && idx > endIdx)) {
            break;
        }
        _moveCellOutOfSight(cell);
    }
    // Both ends are included, and rows that already have a cell keep it.
    for (unsigned int i = startIdx; i <= endIdx; ++i) {
        if (_indices && _indices->count(static_cast<long>(i)) != 0) {
            continue;
        }
        updateCellAtIndex(i);
        // Incrementing past UINT_MAX would wrap to 0 and restart the loop.
        if (i == UINT_MAX) {
            break;
        }
    }
    if (_tableViewDelegate != nullptr) {
        _tableViewDelegate->scrollViewDidScroll(this);
    }
}

void LYTableViewEx::_updateContentSize()
{
    if (_dataSource == nullptr) {
        return;
    }
    // A new total comes with a reload or an insert: the rows' sizes may all have changed.
    invalidateCellSizes();
    setContentSize(_dataSource->totalSizeForTable(this));
    const int direction = static_cast<int>(getDirection());
    // The offset is reset just when the direction differs from the one last seen, so a reload in
    // the same direction keeps the scroll position. resetOldDirection stores -1 to force a reset.
    if (direction != _oldDirection) {
        if (_direction == Direction::HORIZONTAL) {
            setContentOffset(Vec2(0.0f, 0.0f));
        } else {
            setContentOffset(Vec2(0.0f, minContainerOffset().y));
        }
        _oldDirection = direction;
    }
}

// The set answers quickly for rows not on screen; the walk after it covers just the cells in use.
TableViewCell* LYTableViewEx::_cellWithIndex(unsigned int idx)
{
    if (!_indices || _indices->count(static_cast<long>(idx)) == 0) {
        return nullptr;
    }
    for (TableViewCell* cell : _cellsUsed) {
        if (cell->getIdx() == static_cast<ssize_t>(idx)) {
            return cell;
        }
    }
    return nullptr;
}

void LYTableViewEx::_moveCellOutOfSight(TableViewCell* cell)
{
    if (cell == nullptr) {
        return;
    }
    RefGuard keepCell(cell);
    // Queued before it is erased from the used list, so that a list holds the cell throughout.
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    if (_indices) {
        // Reads the index ahead of reset(), which may change it.
        _indices->erase(static_cast<long>(cell->getIdx()));
    }
    _isUsedCellsDirty = true;
    cell->reset();
    if (_container != nullptr && cell->getParent() == _container) {
        _container->removeChild(cell, true);
    }
}

void LYTableViewEx::_setIndexForCell(unsigned int idx, TableViewCell* cell)
{
    // Positions mean the lower left corner; the centring code adds half the size and relies on
    // this.
    cell->setAnchorPoint(Vec2(0.0f, 0.0f));
    cell->setPosition(_offsetFromIndex(idx));
    cell->setIdx(static_cast<ssize_t>(idx));
}

void LYTableViewEx::_addCellIfNecessary(TableViewCell* cell)
{
    if (_container != nullptr && cell->getParent() != _container) {
        _container->addChild(cell);
    }
    // Appends without looking for a duplicate, so an earlier cell of the row must have been moved
    // out already. The cell goes to the end whatever its row, hence the dirty flag.
    _cellsUsed.pushBack(cell);
    if (_indices) {
        _indices->insert(static_cast<long>(cell->getIdx()));
    }
    _isUsedCellsDirty = true;
}

// Renews what is stale in three layers: the sizes, the axis they are summed along and the sums.
// Lengths 40, 60 and 50 give the sums 0, 40, 100 and 150.
bool LYTableViewEx::refreshCellOffsets(unsigned int count)
{
    if (_dataSource == nullptr) {
        return false;
    }
    // Assigning new vectors instead of clearing the old ones gives the memory back.
    if (count > kMaxKeptRows) {
        // Not kept: rows are summed one by one only as far as each question reaches.
        _cellSizes = std::vector<Size>();
        _cellOffsets = std::vector<float>();
        _cellOffsetsValid = 0;
        _cellSizesKnown = false;
        return false;
    }
    if (!_cellSizesKnown || _cellSizes.size() != count) {
        // Filled aside: the data source may reach back into the table while it answers.
        const unsigned int generation = ++_cellSizesGeneration;
        std::vector<Size> sizes;
        sizes.reserve(count);
        for (unsigned int k = 0; k < count; ++k) {
            sizes.push_back(_dataSource->cellSizeForTable(this, k));
        }
        _cellSizes = std::move(sizes);
        // If invalidateCellSizes ran during the questions, the generation has moved on: these
        // sizes serve the present call and are asked for again at the next.
        _cellSizesKnown = generation == _cellSizesGeneration;
        _cellOffsetsValid = 0;
    }
    // The sizes still hold after a change of axis, but the sums were taken from the other
    // dimension.
    if (_cellOffsetsHorizontal != isHorizontal()) {
        _cellOffsetsHorizontal = isHorizontal();
        _cellOffsetsValid = 0;
    }
    const size_t n = _cellSizes.size();
    if (_cellOffsetsValid > n) {
        return true;
    }
    _cellOffsets.resize(n + 1);
    _cellOffsets[0] = 0.0f;
    // Entry 0 is fixed at 0, so summing starts at 1 or later. After a change to row 5, entries 0
    // to 5 stand and the sums resume at 6.
    const size_t from = std::max<size_t>(_cellOffsetsValid, 1);
    // Rows before from - 1 did not change, so a descent found among them still stands.
    if (_firstDescent >= from - 1) {
        // The value n means that no descent has been found.
        _firstDescent = n;
    }
    for (size_t j = from; j <= n; ++j) {
        const float length = lengthAlongAxis(_cellSizes[j - 1]);
        // Written as a negation so that a length that is not a number counts as a descent too.
        if (_firstDescent == n && !(length >= 0.0f)) {
            _firstDescent = j - 1;
        }
        _cellOffsets[j] = _cellOffsets[j - 1] + length;
    }
    _cellOffsetsValid = n + 1;
    return true;
}

void LYTableViewEx::refreshCellSize(unsigned int idx)
{
    // Unknown sizes are all asked for at the next use anyway.
    if (_dataSource == nullptr || !_cellSizesKnown || idx >= _cellSizes.size()) {
        return;
    }
    const Size size = _dataSource->cellSizeForTable(this, idx);
    // Checked again because the data source may have invalidated the sizes or changed their number
    // while answering.
    if (!_cellSizesKnown || idx >= _cellSizes.size()) {
        return;
    }
    // The negated comparison treats a size that is not a number as changed.
    if (!(size.width == _cellSizes[idx].width && size.height == _cellSizes[idx].height)) {
        _cellSizes[idx] = size;
        // The sum up to the start of row idx stays valid; the entries after it do not.
        _cellOffsetsValid = std::min<size_t>(_cellOffsetsValid, static_cast<size_t>(idx) + 1);
    }
}

// Adds up the lengths of the rows before idx, without regard to the fill order. Lengths 40, 60 and
// 50 put row 2 at 100.
Vec2 LYTableViewEx::__offsetFromIndex(unsigned int idx)
{
    Vec2 offset(0.0f, 0.0f);
    if (_dataSource == nullptr) {
        return offset;
    }
    const bool kept = refreshCellOffsets(_dataSource->numberOfCellsInTableView(this));
    const size_t known = kept ? _cellSizes.size() : 0;
    float sum = 0.0f;
    if (!kept) {
        // The source is tested on each pass because its own answer may have unset it.
        for (unsigned int k = 0; k < idx && _dataSource != nullptr; ++k) {
            sum += lengthAlongAxis(_dataSource->cellSizeForTable(this, k));
        }
    } else if (idx <= known) {
        // idx may equal the number of kept rows, as the extra entry holds the end of the last one.
        sum = _cellOffsets[idx];
    } else {
        // Rows past the count: asked one by one, as they are not kept.
        sum = _cellOffsets[known];
        for (unsigned int k = static_cast<unsigned int>(known); k < idx && _dataSource != nullptr; ++k) {
            sum += lengthAlongAxis(_dataSource->cellSizeForTable(this, k));
        }
    }
    if (isHorizontal()) {
        offset.x = sum;
    } else {
        offset.y = sum;
    }
    return offset;
}

// For top-down order it measures from the container's top. With a height of 500 and rows of 40 and
// 60, row 1 lies at 500 - 40 - 60 = 400, its upper edge meeting row 0 at 460. The container's
// height must be current.
Vec2 LYTableViewEx::_offsetFromIndex(unsigned int idx)
{
    Vec2 offset = __offsetFromIndex(idx);
    if (_vordering == kLYTableViewFillTopDown && _dataSource != nullptr && _container != nullptr) {
        // Relies on the call above having just refreshed the kept sizes; rows not kept are asked
        // for.
        const Size size = idx < _cellSizes.size() ? _cellSizes[idx] : _dataSource->cellSizeForTable(this, idx);
        offset.y = _container->getContentSize().height - offset.y - size.height;
    }
    return offset;
}

// Returns -1 without a source or rows, otherwise a valid row. With row ends at 40, 100 and 150, an
// offset of 100 gives row 1, 101 gives row 2, and 200, past the end, gives the last row.
int LYTableViewEx::__indexFromOffset(Vec2 offset)
{
    if (_dataSource == nullptr) {
        return -1;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0) {
        return -1;
    }
    const float target = isHorizontal() ? offset.x : offset.y;
    const int last = static_cast<int>(std::min<unsigned int>(count - 1, INT_MAX));
    // The first row whose end reaches the offset; an offset at or before the start is row 0, and
    // one that compares with nothing (not a number) reaches no row.
    if (!(target > 0.0f)) {
        return target <= 0.0f ? 0 : last;
    }
    // Too many rows to keep: the same rule applied by adding sizes until the offset is reached.
    if (!refreshCellOffsets(count)) {
        float sum = 0.0f;
        for (unsigned int k = 0; k < count; ++k) {
            if (sum < target) {
                sum += lengthAlongAxis(_dataSource->cellSizeForTable(this, k));
            }
            if (sum >= target) {
                return static_cast<int>(std::min<unsigned int>(k, INT_MAX));
            }
        }
        return last;
    }
    const size_t n = _cellSizes.size();
    if (n == 0) {
        return last;
    }
    // Skipping the leading 0 makes ends[k] the end of row k.
    const float* ends = _cellOffsets.data() + 1;
    // Halving needs sums that do not decrease, so it stops before the first descent.
    const size_t ascending = std::min(_firstDescent, n);
    const float* found = std::lower_bound(ends, ends + ascending, target);
    size_t k = static_cast<size_t>(found - ends);
    // Lengths 50, -20 and 60 give ends 50, 30 and 90 and a first descent of 1. For offset 70 the
    // search over 50 fails, and the walk passes 30 and stops at 90, row 2.
    if (k == ascending) {
        while (k < n && !(ends[k] >= target)) {
            ++k;
        }
    }
    if (k >= n) {
        return last;
    }
    return static_cast<int>(std::min<size_t>(k, INT_MAX));
}

// Undoes the top-down flip of _offsetFromIndex. The floor of 0 turns -1 into row 0, so callers can
// cast to unsigned; in an empty table the cell lookup then returns null.
int LYTableViewEx::_indexFromOffset(Vec2 offset)
{
    if (_vordering == kLYTableViewFillTopDown && _container != nullptr) {
        offset.y = _container->getContentSize().height - offset.y;
    }
    return std::max(__indexFromOffset(offset), 0);
}

} // namespace extension
} // namespace lyra
