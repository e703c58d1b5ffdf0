/*
 * Turns the data source's row count and row sizes into a list of running start positions, and uses
 * that list to keep cells only for rows in view. A layout pass in scrollViewDidScroll maps the
 * view's two edges to row indexes by binary search, recycles used cells outside that span, then
 * asks the data source for the missing ones. The used list, the free list, the index set and the
 * _listedBy and _shown marks on the cells describe one state and must change together. Positions
 * are rebuilt before the content size, which reads their last entry. Delegate and data source
 * calls can re-enter the table, so state is checked again after them.
 */
#include "extensions/TableView.h"

#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"
#include "base/StringUtils.h"
#include "base/Touch.h"

#include <algorithm>
#include <cmath>

namespace lyra::extension {

TableView* TableView::create(TableViewDataSource* dataSource, Size size)
{
    return TableView::create(dataSource, size, nullptr);
}

TableView* TableView::create(TableViewDataSource* dataSource, Size size, Node* container)
{
    auto* table = new TableView();
    table->initWithViewSize(size, container);
    table->autorelease();
    // Attached only after the init, so any layout during it sees zero rows. The positions come
    // next because the content size is read from them.
    table->setDataSource(dataSource);
    table->_updateCellPositions();
    table->_updateContentSize();
    return table;
}

TableView::TableView()
    : _touchedCell(nullptr), _vordering(VerticalFillOrder::TOP_DOWN), _dataSource(nullptr),
      _tableViewDelegate(nullptr), _oldDirection(Direction::NONE), _isUsedCellsDirty(false)
{
}

TableView::~TableView()
{
    LY_SAFE_RELEASE(_touchedCell);
    // Cells can outlive the table. With _listedBy cleared, a later change of parent does not call
    // cellMoved on a table that is gone.
    for (TableViewCell* cell : _cellsUsed) {
        recordHeldNode(this, cell, nullptr);
        cell->_listedBy = nullptr;
    }
    for (TableViewCell* cell : _cellsFreed) {
        recordHeldNode(this, cell, nullptr);
        cell->_listedBy = nullptr;
    }
}

bool TableView::initWithViewSize(Size size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container)) {
        return false;
    }
    _indices.clear();
    _vordering = VerticalFillOrder::TOP_DOWN;
    setDirection(Direction::VERTICAL);
    // The table is its own scroll delegate, which is how scrolling reaches scrollViewDidScroll.
    // The qualified call is needed because setDelegate in this class takes the table's delegate
    // and hides the base method.
    ScrollView::setDelegate(this);
    return true;
}

ssize_t TableView::cellCount()
{
    if (_dataSource == nullptr) {
        return 0;
    }
    const ssize_t count = _dataSource->numberOfCellsInTableView(this);
    if (count > kMaxCellCount) {
        // Asked many times per pass, so a refused count is logged only when it differs from the
        // last one. An accepted count resets the memory: 200000, 5, 200000 logs twice, 200000
        // twice in a row logs once.
        if (count != _refusedCount) {
            _refusedCount = count;
            // The count is the data source's (a script's handler) answer: refused as a call.
            refuseCall(StringUtils::format("TableView: %zd rows refused, the most a table takes is %zd", count,
                                           kMaxCellCount));
        }
        return 0;
    }
    _refusedCount = 0;
    return std::max<ssize_t>(0, count);
}

ssize_t TableView::acceptedCellCount(ssize_t count, const char* who)
{
    if (count > kMaxCellCount) {
        refuseCall(StringUtils::format("%s: %zd rows refused, the most a table takes is %zd", who, count, kMaxCellCount));
        return 0;
    }
    return std::max<ssize_t>(0, count);
}

Size TableView::cellSize(ssize_t idx)
{
    return _dataSource ? _dataSource->tableCellSizeForIndex(this, idx) : Size::ZERO;
}

void TableView::setTouchedCell(TableViewCell* cell)
{
    // The new cell is retained before the old one is released, so setting the same cell again
    // cannot drop its last reference in between.
    LY_SAFE_RETAIN(cell);
    TableViewCell* old = _touchedCell;
    _touchedCell = cell;
    LY_SAFE_RELEASE(old);
}

void TableView::listCell(TableViewCell* cell, bool shown)
{
    cell->_listedBy = this;
    cell->_shown = shown;
}

void TableView::cellMoved(TableViewCell* cell)
{
    if (cell->_listedBy != this) {
        return;
    }
    const Node* parent = cell->getParent();
    // A shown cell belongs under the container and a free one has no parent. The table's own
    // recycling also comes through here, but it marks the cell free before removing it, so the
    // marks already agree and nothing is dropped.
    if (cell->_shown ? _container != nullptr && parent == _container : parent == nullptr) {
        return;
    }
    // Out of the lists before any release; held until the records agree.
    RefGuard keepCell(cell);
    cell->_listedBy = nullptr;
    if (cell->_shown) {
        cell->_shown = false;
        // During a reload the shown cells sit in that method's local list, so a cell can be marked
        // shown without being in _cellsUsed.
        if (_cellsUsed.contains(cell)) {
            _cellsUsed.eraseObject(cell);
            rebuildIndices();
        }
    } else {
        _cellsFreed.eraseObject(cell);
    }
    recordHeldNode(this, cell, nullptr);
}

void TableView::setVerticalFillOrder(VerticalFillOrder fillOrder)
{
    if (_vordering == fillOrder) {
        return;
    }
    _vordering = fillOrder;
    // Row positions do not depend on the fill order, only the placing of cells does. With no cell
    // in use there is nothing to place again.
    if (!_cellsUsed.empty()) {
        reloadData(true);
    }
}

void TableView::reloadData(bool resetOffset)
{
    RefGuard keep(this);
    if (resetOffset) {
        // Makes _updateContentSize see a change of direction, which is what sends the offset back
        // to the start.
        _oldDirection = Direction::NONE;
    }
    // Taken out first: the delegate hears of each cell and may reach back into the table.
    Vector<TableViewCell*> used = std::move(_cellsUsed);
    _cellsUsed.clear();
    _indices.clear();
    _isUsedCellsDirty = false;
    for (TableViewCell* cell : used) {
        RefGuard keepCell(cell);
        if (_tableViewDelegate) {
            _tableViewDelegate->tableCellWillRecycle(this, cell);
        }
        // Taken out of the table by a delegate meanwhile (the script's now), or shown again
        // by a reload it asked for.
        if (cell->_listedBy != this || _cellsUsed.contains(cell)) {
            continue;
        }
        // Freed in this order: the free list takes its reference, the mark turns to free, and only
        // then does the cell leave the container, so cellMoved finds a free cell without a parent
        // and leaves it listed.
        _cellsFreed.pushBack(cell);
        listCell(cell, false);
        cell->reset();
        if (_container && cell->getParent() == _container) {
            _container->removeChild(cell, true);
        }
    }
    used.clear();

    _updateCellPositions();
    _updateContentSize();
    if (cellCount() > 0) {
        // Called directly because the offset may be the same as before, and the rows still need
        // new cells.
        scrollViewDidScroll(this);
    }
}

TableViewCell* TableView::cellAtIndex(ssize_t idx)
{
    // The set answers for rows without a cell, so the used list is walked only when there is a
    // match to find.
    if (_indices.find(idx) != _indices.end()) {
        for (TableViewCell* cell : _cellsUsed) {
            if (cell->getIdx() == idx) {
                return cell;
            }
        }
    }
    return nullptr;
}

void TableView::updateCellAtIndex(ssize_t idx)
{
    if (idx == LY_INVALID_INDEX || idx < 0) {
        return;
    }
    const ssize_t count = cellCount();
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    if (TableViewCell* old = cellAtIndex(idx)) {
        // Recycled before the data source is asked, so the cell is already in the free list when
        // the data source calls dequeueCell.
        _moveCellOutOfSight(old);
    }
    // Looked at again because the delegate told of the recycling may have taken the data source
    // away.
    if (_dataSource == nullptr) {
        return;
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (cell == nullptr) {
        return;
    }
    // The index must be set before the cell is added: _addCellIfNecessary puts getIdx() into the
    // index set.
    _setIndexForCell(idx, cell);
    _addCellIfNecessary(cell);
}

void TableView::insertCellAtIndex(ssize_t idx)
{
    if (idx == LY_INVALID_INDEX || idx < 0) {
        return;
    }
    // The data source must already count the new row, since the index is checked against its
    // current answer.
    const ssize_t count = cellCount();
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    sortUsedCells();
    if (TableViewCell* shown = cellAtIndex(idx)) {
        // In the sorted list all cells from this one on show later rows, so each moves up by one.
        // With rows 3, 4 and 5 in use, an insert at 4 gives 3, 5 and 6, and row 4 is free for the
        // new cell.
        const ssize_t from = _cellsUsed.getIndex(shown);
        for (ssize_t i = from; i >= 0 && i < _cellsUsed.size(); ++i) {
            TableViewCell* cell = _cellsUsed.at(i);
            _setIndexForCell(cell->getIdx() + 1, cell);
        }
        rebuildIndices();
    }
    if (_dataSource == nullptr) {
        return;
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (cell) {
        _setIndexForCell(idx, cell);
        _addCellIfNecessary(cell);
    }
    // Up to here cells were placed by the positions from before the insert. The loop below places
    // them again by the new ones.
    _updateCellPositions();
    _updateContentSize();
    // The rows after the new one start further on now.
    for (TableViewCell* used : _cellsUsed) {
        _setIndexForCell(used->getIdx(), used);
    }
}

void TableView::removeCellAtIndex(ssize_t idx)
{
    if (idx == LY_INVALID_INDEX || idx < 0) {
        return;
    }
    const ssize_t count = cellCount();
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    sortUsedCells();
    TableViewCell* cell = cellAtIndex(idx);
    if (cell == nullptr) {
        return;
    }
    // Remembered before the cell leaves, because the list closes up behind it. With rows 3, 4 and
    // 5 in use, removing 4 gives place 1, where the cell of row 5 now stands and becomes row 4.
    const ssize_t from = _cellsUsed.getIndex(cell);
    _moveCellOutOfSight(cell);
    _updateCellPositions();
    _updateContentSize();
    // Every cell that came after the removed one, now from its old place in the list on.
    for (ssize_t i = _cellsUsed.size() - 1; i >= from && i >= 0; --i) {
        TableViewCell* after = _cellsUsed.at(i);
        _setIndexForCell(after->getIdx() - 1, after);
    }
    rebuildIndices();
    // With rows filled from the top the content got shorter, which moves the rows before the
    // removed one too.
    for (TableViewCell* used : _cellsUsed) {
        _setIndexForCell(used->getIdx(), used);
    }
}

TableViewCell* TableView::dequeueCell()
{
    if (_cellsFreed.empty()) {
        return nullptr;
    }
    TableViewCell* cell = _cellsFreed.at(0);
    // The free list may hold the last reference, so the cell is retained across the erase and that
    // reference is then handed to the autorelease pool. Its held record ends here too; showing the
    // cell makes a new one.
    cell->retain();
    recordHeldNode(this, cell, nullptr);
    cell->_listedBy = nullptr;
    _cellsFreed.erase(0);
    cell->autorelease();
    return cell;
}

void TableView::_addCellIfNecessary(TableViewCell* cell)
{
    if (cell == nullptr || _container == nullptr) {
        return;
    }
    // Taking the cell out of a list or from its former parent below could otherwise release it for
    // the last time.
    RefGuard keepCell(cell);
    // Every cell the table lists is held beside the container's children, once: a script may
    // take one out of the container, or keep one from the free list, and must not put the
    // table below it. (A cell a reload took out of the used list is still listed.)
    if (cell->_listedBy == this) {
        recordHeldNode(this, cell, nullptr);
        // Moved by the table itself from here on; another table listing it hears of the move.
        cell->_listedBy = nullptr;
    }
    // A data source that hands out a cell without dequeueing it, or one already in use for
    // another row, must not leave it twice in the lists.
    if (_cellsFreed.contains(cell)) {
        _cellsFreed.eraseObject(cell, true);
    }
    if (_cellsUsed.contains(cell)) {
        _cellsUsed.eraseObject(cell, true);
        rebuildIndices();
    }
    if (cell->getParent() != _container) {
        if (cell->getParent()) {
            cell->removeFromParentAndCleanup(false);
        }
        _container->addChild(cell);
        // A cell the container cannot take (one holding the table) is not shown: listed, it
        // would hold the table beside the tree, and neither would ever go.
        if (cell->getParent() != _container) {
            return;
        }
    }
    // Recorded and marked only after the container has taken the cell. Until then _listedBy is
    // null, so the table's own addChild does not come back as a call to cellMoved.
    recordHeldNode(this, nullptr, cell);
    _cellsUsed.pushBack(cell);
    listCell(cell, true);
    _indices.insert(cell->getIdx());
    _isUsedCellsDirty = true;
}

void TableView::_updateContentSize()
{
    Size size = Size::ZERO;
    const ssize_t cellsCount = cellCount();
    // There is one position more than there are rows, and the last is the total length. If the row
    // count has grown since the positions were built, that entry does not exist and the content
    // size stays zero.
    if (cellsCount > 0 && static_cast<ssize_t>(_vCellsPositions.size()) > cellsCount) {
        const float maxPosition = _vCellsPositions[static_cast<size_t>(cellsCount)];
        if (_direction == Direction::HORIZONTAL) {
            size = Size(maxPosition, _viewSize.height);
        } else {
            size = Size(_viewSize.width, maxPosition);
        }
    }
    setContentSize(size);

    // True on the first layout, after a change of direction and after a reload that resets the
    // offset. Otherwise no offset is set here.
    if (_oldDirection != _direction) {
        if (_direction == Direction::HORIZONTAL) {
            setContentOffset(Vec2(0, 0));
        } else {
            setContentOffset(Vec2(0, minContainerOffset().y));
        }
        _oldDirection = _direction;
    }
}

// Positions run from the first row on, while y grows upwards, so filling from the top flips them.
// With heights 40, 60 and 50 the content is 150 high and row 1 starts at 40, so its lower edge is
// at 150 - 40 - 60 = 50. In a horizontal table the position's y is 0, and the flip aligns each
// cell with the content's top edge.
Vec2 TableView::_offsetFromIndex(ssize_t index)
{
    Vec2 offset = __offsetFromIndex(index);
    if (_vordering == VerticalFillOrder::TOP_DOWN && _container) {
        offset.y = _container->getContentSize().height - offset.y - cellSize(index).height;
    }
    return offset;
}

Vec2 TableView::__offsetFromIndex(ssize_t index)
{
    // An index outside the positions gives the origin. The entry after the last row is still in
    // range and gives the total length.
    if (index < 0 || static_cast<size_t>(index) >= _vCellsPositions.size()) {
        return Vec2::ZERO;
    }
    const float position = _vCellsPositions[static_cast<size_t>(index)];
    return _direction == Direction::HORIZONTAL ? Vec2(position, 0.0f) : Vec2(0.0f, position);
}

// The reverse of _offsetFromIndex for a point in the container: y is flipped back when rows fill
// from the top, and a point past the last row gives LY_INVALID_INDEX. With heights 40, 60 and 50,
// y = 60 becomes 90, which lies in row 1 (40 to 100).
ssize_t TableView::_indexFromOffset(Vec2 offset)
{
    const ssize_t maxIdx = cellCount() - 1;
    if (_vordering == VerticalFillOrder::TOP_DOWN && _container) {
        offset.y = _container->getContentSize().height - offset.y;
    }
    ssize_t index = __indexFromOffset(offset);
    if (index != -1) {
        index = std::max<ssize_t>(0, index);
        if (index > maxIdx) {
            index = LY_INVALID_INDEX;
        }
    }
    return index;
}

ssize_t TableView::__indexFromOffset(Vec2 offset)
{
    ssize_t low = 0;
    ssize_t high = cellCount() - 1;
    const float search = _direction == Direction::HORIZONTAL ? offset.x : offset.y;
    // The positions hold one entry more than there are rows; never read past them.
    high = std::min<ssize_t>(high, static_cast<ssize_t>(_vCellsPositions.size()) - 2);
    while (high >= low) {
        const ssize_t index = low + (high - low) / 2;
        const float cellStart = _vCellsPositions[static_cast<size_t>(index)];
        const float cellEnd = _vCellsPositions[static_cast<size_t>(index) + 1];
        // Both ends count, so a point on a border belongs to whichever of the two rows is probed
        // first. With positions 0, 40, 100 and 150, both 40 and 100 give row 1.
        if (search >= cellStart && search <= cellEnd) {
            return index;
        }
        if (search < cellStart) {
            high = index - 1;
        } else {
            low = index + 1;
        }
    }
    // A point before the first row ends the search with low still at 0 and gives row 0; one past
    // the last row gives -1. With no rows the result is 0 as well, which _indexFromOffset turns
    // into an invalid index.
    return low <= 0 ? 0 : -1;
}

void TableView::_moveCellOutOfSight(TableViewCell* cell)
{
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    RefGuard keepCell(cell);
    if (_tableViewDelegate) {
        _tableViewDelegate->tableCellWillRecycle(this, cell);
    }
    // Taken out of the table by the delegate, or already recycled by a call it made.
    if (cell->_listedBy != this || !cell->_shown) {
        return;
    }
    // The cell keeps its held record while it goes from the used list to the free one, since the
    // table still lists it.
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    listCell(cell, false);
    _isUsedCellsDirty = true;
    // Must come before reset(), which overwrites the row number with -1.
    _indices.erase(cell->getIdx());
    cell->reset();
    // Removed last, when the cell is already marked free, so that cellMoved accepts the missing
    // parent.
    if (_container && cell->getParent() == _container) {
        _container->removeChild(cell, true);
    }
}

// Places the cell and numbers it, but leaves the index set alone: a caller that renumbers a cell
// in use has to rebuild the set or add the cell again.
void TableView::_setIndexForCell(ssize_t index, TableViewCell* cell)
{
    if (cell == nullptr) {
        return;
    }
    // With the anchor at the corner, the position is the cell's lower left corner, which is what
    // _offsetFromIndex works out.
    cell->setAnchorPoint(Vec2(0, 0));
    cell->setPosition(_offsetFromIndex(index));
    cell->setIdx(index);
}

void TableView::_updateCellPositions()
{
    const ssize_t cellsCount = cellCount();
    // Entry i is where row i starts, and the extra last entry is where the last row ends. Heights
    // 40, 60 and 50 give 0, 40, 100 and 150; no rows give a single 0.
    _vCellsPositions.assign(static_cast<size_t>(cellsCount) + 1, 0.0f);
    if (cellsCount > 0) {
        float currentPos = 0;
        for (ssize_t i = 0; i < cellsCount; ++i) {
            _vCellsPositions[static_cast<size_t>(i)] = currentPos;
            const Size size = cellSize(i);
            currentPos += _direction == Direction::HORIZONTAL ? size.width : size.height;
        }
        _vCellsPositions[static_cast<size_t>(cellsCount)] = currentPos;
    }
}

void TableView::sortUsedCells()
{
    if (!_isUsedCellsDirty) {
        return;
    }
    _isUsedCellsDirty = false;
    // The layout pass relies on this order: it takes the first cell as the lowest row and the last
    // cell as the highest.
    std::stable_sort(_cellsUsed.begin(), _cellsUsed.end(),
                     [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
}

void TableView::rebuildIndices()
{
    _indices.clear();
    for (TableViewCell* cell : _cellsUsed) {
        _indices.insert(cell->getIdx());
    }
    // Callers come here after renumbering or removing cells, so the list is sorted again before
    // its order is next relied on.
    _isUsedCellsDirty = true;
}

void TableView::scrollViewDidScroll(ScrollView* view)
{
    const ssize_t countOfItems = cellCount();
    if (countOfItems == 0 || _container == nullptr) {
        return;
    }
    RefGuard keep(this);
    sortUsedCells();
    if (_tableViewDelegate) {
        // The delegate hears of a pass twice: here before any cell changes, and at the end with
        // the view that was passed in.
        _tableViewDelegate->scrollViewDidScroll(this);
    }

    const ssize_t maxIdx = std::max<ssize_t>(countOfItems - 1, 0);
    Vec2 offset = getContentOffset() * -1;
    const float scaleX = _container->getScaleX();
    const float scaleY = _container->getScaleY();
    // A container scaled to nothing shows every row.
    const float viewHeight = scaleY != 0 ? _viewSize.height / scaleY : 0.0f;
    const float viewWidth = scaleX != 0 ? _viewSize.width / scaleX : 0.0f;

    if (_vordering == VerticalFillOrder::TOP_DOWN) {
        // Filled from the top, the first visible row is at the view's upper edge. With heights 40,
        // 60 and 50, a view 100 high and a content offset of -50, the upper edge is 50 + 100 =
        // 150, which flips to 0 and row 0; the lower edge 50 flips to 100 and row 1.
        offset.y = offset.y + viewHeight;
    }
    ssize_t startIdx = _indexFromOffset(offset);
    if (startIdx == LY_INVALID_INDEX) {
        // An edge past the last row counts as the last row, so scrolling beyond the end keeps that
        // row shown.
        startIdx = countOfItems - 1;
    }
    if (_vordering == VerticalFillOrder::TOP_DOWN) {
        offset.y -= viewHeight;
    } else {
        offset.y += viewHeight;
    }
    // Only the axis of the table's direction is searched, so both can be moved to the far edge
    // whatever the direction.
    offset.x += viewWidth;
    ssize_t endIdx = _indexFromOffset(offset);
    if (endIdx == LY_INVALID_INDEX) {
        endIdx = countOfItems - 1;
    }

    while (!_cellsUsed.empty()) {
        // Read from the list anew each time, because recycling calls the delegate, which may
        // change the list.
        TableViewCell* cell = _cellsUsed.at(0);
        if (cell->getIdx() >= startIdx) {
            break;
        }
        _moveCellOutOfSight(cell);
    }
    while (!_cellsUsed.empty()) {
        TableViewCell* cell = _cellsUsed.back();
        const ssize_t idx = cell->getIdx();
        if (!(idx <= maxIdx && idx > endIdx)) {
            break;
        }
        _moveCellOutOfSight(cell);
    }

    // Runs after the recycling above, so the data source can dequeue the cells just freed. Rows
    // that still have a cell keep it.
    for (ssize_t i = startIdx; i <= endIdx; ++i) {
        if (_indices.find(i) != _indices.end()) {
            continue;
        }
        updateCellAtIndex(i);
    }

    if (_tableViewDelegate) {
        _tableViewDelegate->scrollViewDidScroll(view);
    }
}

// Zooming lays out nothing by itself here; the container's scale is read in the scroll pass.
void TableView::scrollViewDidZoom(ScrollView*) {}

// ---- touches ----------------------------------------------------------------------------------

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    if (!isVisible()) {
        return false;
    }
    RefGuard keep(this);
    // A cell still highlighted for a touch that ended unheard (the listener that claimed it,
    // the view's own or one that passes touches on to it, was paused then) lets go first, as
    // the view lets go of the touch.
    if (_touchedCell && (_eventDispatcher == nullptr || !_eventDispatcher->isTouchClaimed(_cellTouch))) {
        TableViewCell* cell = _touchedCell;
        RefGuard keepCell(cell);
        // Cleared before the delegate is told, so a call it makes back into the table finds no
        // touched cell. The guard keeps the cell alive for the call.
        setTouchedCell(nullptr);
        if (_tableViewDelegate) {
            _tableViewDelegate->tableCellUnhighlight(this, cell);
        }
    }
    const bool touchResult = ScrollView::onTouchBegan(touch, event);
    // Only a single touch picks a cell. A second finger takes the highlight away, and no tap is
    // reported for that cell.
    if (_touches.size() == 1 && _container) {
        const Vec2 point = _container->convertTouchToNodeSpace(touch);
        const ssize_t index = _indexFromOffset(point);
        setTouchedCell(index == LY_INVALID_INDEX ? nullptr : cellAtIndex(index));
        // Kept so that the next touch can ask the dispatcher whether this one is still claimed.
        _cellTouch = touch->getIdentity();
        if (_touchedCell && _tableViewDelegate) {
            RefGuard keepCell(_touchedCell);
            _tableViewDelegate->tableCellHighlight(this, _touchedCell);
        }
    } else if (_touchedCell) {
        TableViewCell* cell = _touchedCell;
        RefGuard keepCell(cell);
        setTouchedCell(nullptr);
        if (_tableViewDelegate) {
            _tableViewDelegate->tableCellUnhighlight(this, cell);
        }
    }
    return touchResult;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    if (!isVisible()) {
        return;
    }
    RefGuard keep(this);
    ScrollView::onTouchMoved(touch, event);
    // Once the touch counts as a move it is no tap: the cell is let go here, so onTouchEnded has
    // none to report.
    if (_touchedCell && isTouchMoved()) {
        TableViewCell* cell = _touchedCell;
        RefGuard keepCell(cell);
        setTouchedCell(nullptr);
        if (_tableViewDelegate) {
            _tableViewDelegate->tableCellUnhighlight(this, cell);
        }
    }
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible()) {
        return;
    }
    RefGuard keep(this);
    if (_touchedCell && touch) {
        TableViewCell* cell = _touchedCell;
        RefGuard keepCell(cell);
        setTouchedCell(nullptr);
        Rect bb = getBoundingBox();
        if (_parent) {
            // The bounding box is in the parent's space, so its origin is taken to world space
            // before the touch is tested against it.
            bb.origin = _parent->convertToWorldSpace(bb.origin);
        }
        if (bb.containsPoint(touch->getLocation()) && _tableViewDelegate && _container) {
            const Vec2 p = _container->convertTouchToNodeSpace(touch);
            const Size size = cellSize(cell->getIdx());
            const long w = truncateSaturating<long>(size.width);
            const long h = truncateSaturating<long>(size.height);
            // A row less than a point wide or high gives 0 along that axis (and one of -1, whose
            // remainder is always 0, too: the lowest long divided by it overflows).
            const long px = truncateSaturating<long>(p.x);
            const long py = truncateSaturating<long>(p.y);
            // For a row of 320 by 40, a touch at (130, 95) in the container gives 130 % 320 = 130
            // and 95 % 40 = 15.
            const Vec2 point(static_cast<float>(w != 0 && w != -1 ? px % w : 0),
                             static_cast<float>(h != 0 && h != -1 ? py % h : 0));
            _tableViewDelegate->tableCellUnhighlight(this, cell);
            // A cell taken out of the table during the touch is no row of it any more.
            if (_tableViewDelegate && cell->_listedBy == this && cell->_shown) {
                _tableViewDelegate->tableCellTouched(this, cell, &point);
            }
        }
    }
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    if (!isVisible()) {
        return;
    }
    RefGuard keep(this);
    ScrollView::onTouchCancelled(touch, event);
    // A cancelled touch ends the highlight and never leads to tableCellTouched.
    if (_touchedCell) {
        TableViewCell* cell = _touchedCell;
        RefGuard keepCell(cell);
        setTouchedCell(nullptr);
        if (_tableViewDelegate) {
            _tableViewDelegate->tableCellUnhighlight(this, cell);
        }
    }
}

void TableView::appendHeldReferences(std::vector<const Ref*>& held) const
{
    ScrollView::appendHeldReferences(held);
    held.insert(held.end(), _cellsUsed.begin(), _cellsUsed.end());
    held.insert(held.end(), _cellsFreed.begin(), _cellsFreed.end());
    // This entry is null while no cell is touched.
    held.push_back(_touchedCell);
}

} // namespace lyra::extension
