/*
 * Implements a scrolling table in which cells grow as they near a fixed selected place, a
 * rectangle in the view derived from the select index. A scroll notice finds the visible rows by
 * adding up sizes from the data source, recycles cells at the ends of the used list, fills the
 * gaps and finally rescales the cells on screen. The selected rectangle also sets the scroll
 * limits, which are worked out when the content size is set, so a new select index reaches them at
 * the next reload or insert. _cellsUsed, _indices and the index stored in a cell must change
 * together.
 */
#include "guiEX/TableViewN.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/RefGuard.h"
#include "base/Touch.h"

namespace lyra {
namespace extension {

namespace tableviewn_detail {

// The remainder of a coordinate by a cell length, both truncated toward zero; a length that
// truncates to 0 has no remainder to report, so the point lies at 0 on that axis.
float reducedCoordinate(float value, float length)
{
    // The casts below are undefined for NaN and infinities, so those are reported as 0.
    if (!std::isfinite(value) || !std::isfinite(length)) {
        return 0.0f;
    }
    // Limits the magnitude before the cast. The remainder takes the sign of the coordinate: -130
    // over a length of 50 gives -30, not 20.
    const long long v = static_cast<long long>(std::max(std::min(value, 2.0e9f), -2.0e9f));
    const long long l = static_cast<long long>(std::max(std::min(length, 2.0e9f), -2.0e9f));
    // Guards the remainder below against a zero divisor, which a length like 0.4 becomes.
    if (l == 0) {
        return 0.0f;
    }
    return static_cast<float>(v % l);
}

// A scale from a wanted length over a content length; a content of no length keeps scale 1.
float ratio(float wanted, float content)
{
    // The zero test comes before the division, and the second test catches a quotient that
    // overflows or is not a number. A wanted length of 120 over a content of 80 gives 1.5.
    if (content == 0.0f || !std::isfinite(wanted / content)) {
        return 1.0f;
    }
    return wanted / content;
}

} // namespace tableviewn_detail

TableViewN* TableViewN::create(TableViewNDataSource* dataSource, Size size)
{
    return create(dataSource, size, nullptr);
}

// On success the caller gets an autoreleased table and must retain it or give it a parent to keep
// it. Failed initialisation returns null.
TableViewN* TableViewN::create(TableViewNDataSource* dataSource, Size size, Node* container)
{
    auto* table = new TableViewN();
    if (!table->initWithViewSize(size, container)) {
        delete table;
        return nullptr;
    }
    table->autorelease();
    // Set ahead of the size update, which does nothing without a data source.
    table->setDataSource(dataSource);
    table->_updateContentSize();
    return table;
}

TableViewN::~TableViewN()
{
    // Emptying the pointer first makes later lookups return null should a cell's clean-up call
    // back into the table.
    _indices.reset();
    // Releases the reference the selection holds on its cell.
    holdSelected(nullptr);
}

bool TableViewN::initWithViewSize(Size size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container)) {
        return false;
    }
    // Created here and not by the constructor, so lookups made before initialisation return null.
    _indices = std::make_unique<std::set<long>>();
    _tableViewDelegate = nullptr;
    _vordering = kLYTableViewFillBottomUp;
    setDirection(Direction::VERTICAL);
    // Makes the table the receiver of its own scroll notices; the owner's delegate is kept apart
    // in _tableViewDelegate and is told from scrollViewDidScroll.
    ScrollView::setDelegate(this);
    return true;
}

void TableViewN::setVerticalFillOrder(LYViewVerticalFillOrder order)
{
    if (_vordering == order) {
        return;
    }
    _vordering = order;
    // Cells already placed follow the old order, so they have to be laid out again.
    if (!_cellsUsed.empty()) {
        reloadData();
    }
}

// Turns the used cells into free ones, takes the total size again and refills the view by calling
// scrollViewDidScroll directly. The selection is not touched.
void TableViewN::reloadData()
{
    RefGuard keep(this);
    // Taken out first: removing a cell runs its clean-up, which may reach back into the table.
    Vector<TableViewCell*> used = std::move(_cellsUsed);
    // The member must be empty before clean-up code can look at it.
    _cellsUsed.clear();
    if (_indices) {
        _indices->clear();
    }
    // Queuing comes before the removals, so the cells are available for reuse by the time a
    // clean-up runs.
    for (TableViewCell* cell : used) {
        _cellsFreed.pushBack(cell);
    }
    for (TableViewCell* cell : used) {
        if (_container != nullptr && cell->getParent() == _container) {
            _container->removeChild(cell, true);
        }
    }
    // The free queue holds the cells by now, so the local references can go before the refill
    // starts dequeuing.
    used.clear();
    _updateContentSize();
    // An empty table gets no refill, and its delegate no scroll notice from here.
    if (_dataSource != nullptr && _dataSource->numberOfCellsInTableView(this) != 0) {
        scrollViewDidScroll(this);
    }
}

// Finds cells on screen; null does not mean that the index is out of range.
TableViewCell* TableViewN::cellAtIndex(unsigned int idx) { return _cellWithIndex(idx); }

TableViewCell* TableViewN::dequeueCell()
{
    if (_cellsFreed.empty()) {
        return nullptr;
    }
    TableViewCell* cell = _cellsFreed.at(0);
    // Keeps the cell alive between leaving the queue and being handed over, as the queue may have
    // held the last reference.
    cell->retain();
    _cellsFreed.erase(0);
    cell->autorelease();
    return cell;
}

// Builds the cell of one row anew and scales its content to the normal cell size.
// scrollViewDidScroll uses it to fill rows that have no cell.
void TableViewN::updateCellAtIndex(unsigned int idx)
{
    if (_dataSource == nullptr || idx == static_cast<unsigned int>(LY_INVALID_INDEX)) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    // Testing for 0 first stops count - 1 from wrapping round to the largest index.
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    // The old cell must go first, or the row would be listed twice.
    if (TableViewCell* old = _cellWithIndex(idx)) {
        _moveCellOutOfSight(old);
    }
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    // The row stays out of _indices, so a later scroll over it asks again.
    if (cell == nullptr) {
        return;
    }
    RefGuard keepCell(cell);
    const Size normal = _dataSource->normalCellSizeForTable(this);
    const Size& content = cell->getContentSize();
    // The axes are scaled separately here: a normal size of 100 by 80 and a content of 50 by 80
    // give 2 and 1. scaleCells later sets one scale for both axes.
    cell->setScaleX(tableviewn_detail::ratio(normal.width, content.width));
    cell->setScaleY(tableviewn_detail::ratio(normal.height, content.height));
    // Has to precede the adding, which records the index stored in the cell.
    _setIndexForCell(idx, cell);
    _addCellIfNecessary(cell);
    // In adjust mode the row numbered _selectIndex selects itself when its cell is placed and is
    // scrolled to without animation. It is not reported again if it is already the selection.
    if (static_cast<long>(idx) == static_cast<long>(_selectIndex) && _adjustCellPosition) {
        if (cell != _selectedCell) {
            reportSelection(cell, _selectedCell);
        }
        adjustCellPosition(false);
    }
}

// Counts `from` in list positions, not rows. With rows 2, 3 and 4 in use, from 1 and delta -1 give
// 2, 2 and 3, so for a removal the cell being removed must have left the list beforehand.
void TableViewN::renumberFrom(ssize_t from, int delta)
{
    // The on-screen set follows the cells, so that the next scroll neither builds a second cell
    // for a renumbered index nor leaves a vacated one empty.
    std::set<long> renumbered;
    for (ssize_t i = 0; i < _cellsUsed.size(); ++i) {
        TableViewCell* cell = _cellsUsed.at(i);
        long idx = static_cast<long>(cell->getIdx());
        if (i >= from) {
            idx += delta;
            _setIndexForCell(static_cast<unsigned int>(idx), cell);
        }
        renumbered.insert(idx);
    }
    if (_indices) {
        *_indices = std::move(renumbered);
    }
}

// The data source must hold the new row already, since idx is checked against its count and the
// cell is asked for under that index.
void TableViewN::insertCellAtIndex(unsigned int idx)
{
    if (_dataSource == nullptr || idx == static_cast<unsigned int>(LY_INVALID_INDEX)) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx > count - 1) {
        return;
    }
    RefGuard keep(this);
    // Moves the occupant of idx and the cells after it up by one, so the number is free when the
    // new cell arrives.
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
    // Asks for the new total and recomputes the scroll limits from it.
    _updateContentSize();
}

void TableViewN::removeCellAtIndex(unsigned int idx)
{
    if (_dataSource == nullptr || idx == static_cast<unsigned int>(LY_INVALID_INDEX)) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0 || idx > count - 1) {
        return;
    }
    // Without a cell on screen for the row there is nothing to take out, and no index changes.
    TableViewCell* cell = _cellWithIndex(idx);
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    // The position has to be taken while the cell is still in the list.
    const ssize_t position = _cellsUsed.getIndex(cell);
    _moveCellOutOfSight(cell);
    if (_indices) {
        _indices->erase(static_cast<long>(idx));
    }
    // The erased cell's place is now taken by its successor, so renumbering starts at the same
    // position. Removing row 6 from 5, 6 and 7 gives position 1 and turns row 7 into 6.
    if (position != -1) {
        renumberFrom(position, -1);
    }
}

void TableViewN::holdSelected(TableViewCell* cell)
{
    // The selection holds its cell: a selected cell that scrolled away may be handed out by
    // dequeueCell and dropped by the data source, and centring reads it later.
    if (cell != nullptr) {
        cell->retain();
    }
    // The release comes last: selecting the same cell again then keeps it alive, and clean-up
    // triggered by the release finds the new selection in place.
    TableViewCell* old = _selectedCell;
    _selectedCell = cell;
    if (old != nullptr) {
        old->release();
    }
}

void TableViewN::reportSelection(TableViewCell* cell, TableViewCell* oldCell)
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
    // The delegate can already read the new selection from the table while it is being told.
    holdSelected(cell);
    if (_tableViewDelegate != nullptr) {
        _tableViewDelegate->tableCellSelected(this, cell, oldCell);
    } else {
        holdSelected(nullptr);
    }
}

void TableViewN::setSelectedCell(TableViewCell* cell)
{
    // An unchanged selection is not reported. A null cell clears the selection and is reported as
    // null.
    if (cell != _selectedCell) {
        reportSelection(cell, _selectedCell);
    }
}

// Skips the test for a change, so the delegate may receive the same cell twice over.
void TableViewN::forceSelectCell(TableViewCell* cell) { reportSelection(cell, _selectedCell); }

void TableViewN::setSelectedCell(unsigned int idx, bool animated)
{
    TableViewCell* cell = _cellWithIndex(idx);
    // Rows off screen cannot be selected this way; the present selection then stays.
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    setSelectedCell(cell);
    adjustCellPosition(animated);
}

void TableViewN::selecteCell(unsigned int idx, bool animated)
{
    TableViewCell* cell = _cellWithIndex(idx);
    if (cell == nullptr) {
        return;
    }
    RefGuard keep(this);
    // Reports even if this cell is already selected, unlike the overload of setSelectedCell that
    // takes an index.
    forceSelectCell(cell);
    adjustCellPosition(animated);
}

// Works from the row number and the normal cell size, not from the cell's present position or
// scale. With a maximum offset of 200 and a normal width of 100, row 3 aims at 200 - 300 = -100.
void TableViewN::adjustCellPosition(bool animated)
{
    if (_selectedCell == nullptr || _container == nullptr || _dataSource == nullptr) {
        return;
    }
    const Size normal = _dataSource->normalCellSizeForTable(this);
    Vec2 target = maxContainerOffset();
    // A negative index, as a cell without a row may have, counts as row 0.
    const float steps = static_cast<float>(std::max<ssize_t>(_selectedCell->getIdx(), 0));
    if (_direction == Direction::HORIZONTAL) {
        target.x -= normal.width * steps;
    } else if (_direction == Direction::VERTICAL) {
        target.y -= normal.height * steps;
    }
    // Keeps the target within the limits computed by setContentSize; the lower limit is applied
    // last and so prevails.
    target.x = std::max(std::min(target.x, _maxInset.x), _minInset.x);
    target.y = std::max(std::min(target.y, _maxInset.y), _minInset.y);
    setContentOffset(target, animated);
}

bool TableViewN::onTouchBegan(Touch* touch, Event* event)
{
    if (!isVisible()) {
        return false;
    }
    return ScrollView::onTouchBegan(touch, event);
}

void TableViewN::onTouchMoved(Touch* touch, Event* event) { ScrollView::onTouchMoved(touch, event); }

void TableViewN::onTouchCancelled(Touch* touch, Event* event) { ScrollView::onTouchCancelled(touch, event); }

// Sorts the end of a touch into a tap, a gesture left to the base class, or a finished drag that
// may change the selection.
void TableViewN::onTouchEnded(Touch* touch, Event* event)
{
    if (!isVisible() || touch == nullptr || _container == nullptr) {
        return;
    }
    // Both objects are used after the delegate has been called, and it may release either.
    RefGuard keep(this);
    RefGuard keepTouch(touch);
    // A single touch that did not move is a tap; it is reported without changing the selection
    // here.
    if (_touches.size() == 1 && !_touchMoved) {
        const Vec2 p = _container->convertTouchToNodeSpace(touch);
        const int idx = _indexFromOffset(p);
        TableViewCell* cell = _cellWithIndex(static_cast<unsigned int>(idx));
        if (cell != nullptr && _tableViewDelegate != nullptr) {
            const Size& size = cell->getContentSize();
            Vec2 q(tableviewn_detail::reducedCoordinate(p.x, size.width),
                   tableviewn_detail::reducedCoordinate(p.y, size.height));
            // q lives until the end of this block, so the delegate must not keep the pointer.
            _tableViewDelegate->tableCellTouched(this, cell, &q);
        }
        ScrollView::onTouchEnded(touch, event);
        return;
    }
    // With several touches, or none tracked, no cell is chosen.
    if (_touches.size() != 1) {
        ScrollView::onTouchEnded(touch, event);
        return;
    }

    // The candidate is the row under the middle of the selected rectangle, not of the view. A
    // middle at x 150 with the container at -200 means 350 in the container.
    const Vec2 centre = Vec2(_selectedRect.getMidX(), _selectedRect.getMidY()) - _container->getPosition();
    const int idx = _indexFromOffset(centre);
    TableViewCell* cell = _cellWithIndex(static_cast<unsigned int>(idx));
    // Without adjust mode the selection follows the rectangle, possibly to null, and the base
    // class completes the touch with no snapping.
    if (!_adjustCellPosition) {
        if (cell != _selectedCell) {
            reportSelection(cell, _selectedCell);
        }
        ScrollView::onTouchEnded(touch, event);
        return;
    }

    // Still on the same cell: a step is made if the centre is far enough from the cell's and the
    // last move was quick enough. A distance below the threshold leaves k alone, so the cell stays
    // selected.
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
        // The row number falls when the content's last move was towards higher coordinates, and k
        // > 0 stops it at the first row.
        if (d.x <= -kStepDistance && s.x >= kStepMove) {
            if (k > 0) {
                --k;
            }
        } else if (d.y <= -kStepDistance && s.y >= kStepMove && k > 0) {
            --k;
        }
        if (((d.x >= kStepDistance && s.x <= -kStepMove) || (d.y >= kStepDistance && s.y <= -kStepMove)) &&
            k < last) {
            ++k;
        }
        cell = _cellWithIndex(k);
    }
    if (cell != _selectedCell) {
        reportSelection(cell, _selectedCell);
    }
    // Also runs for an unchanged selection, to bring its cell back to the selected place.
    adjustCellPosition(true);
    // The base class's onTouchEnded is not called on this path, so the touch list and drag flags
    // are put in order here for the next gesture.
    _touches.eraseObject(touch);
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

// Nothing is refilled, rescaled or passed to the owner on a zoom notice.
void TableViewN::scrollViewDidZoom(ScrollView*) {}

// The refill comes first, then the owner's notice, then the scaling, so the delegate sees the
// cells in place but before this pass has rescaled them.
void TableViewN::scrollViewDidScroll(ScrollView*)
{
    if (_dataSource == nullptr || _container == nullptr) {
        return;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0) {
        return;
    }
    RefGuard keep(this);
    const float scaleX = _container->getScaleX();
    const float scaleY = _container->getScaleY();
    // Negating the offset gives the view's lower left corner in container coordinates.
    Vec2 offset = getContentOffset() * -1.0f;
    // Top-down lists begin at the upper edge, so the height is added for the first row and taken
    // off again for the last. The two lookups thus run from lower to higher rows.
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
    while (!_cellsUsed.empty()) {
        TableViewCell* cell = _cellsUsed.back();
        const unsigned int idx = static_cast<unsigned int>(cell->getIdx());
        if (!(idx <= count - 1 && idx > endIdx)) {
            break;
        }
        _moveCellOutOfSight(cell);
    }
    // Covers both ends of the range; the set tells which rows already have a cell.
    for (unsigned int i = startIdx; i <= endIdx; ++i) {
        if (_indices && _indices->count(static_cast<long>(i)) != 0) {
            continue;
        }
        updateCellAtIndex(i);
        // Leaves before the counter could wrap to 0.
        if (i == UINT_MAX) {
            break;
        }
    }
    if (_tableViewDelegate != nullptr) {
        _tableViewDelegate->scrollViewDidScroll(this);
    }
    // Placed after the filling, so that cells built in this pass are scaled as well.
    scaleCells();
}

// Sets the scale of the cells on screen. Rows outside a to b get the normal scale; inside, the
// scale runs from normal to selected as the row nears the selected place. Positions are set again
// at the end.
void TableViewN::scaleCells()
{
    if (_dataSource == nullptr || _container == nullptr || !_indices) {
        return;
    }
    RefGuard keep(this);
    const float scaleX = _container->getScaleX();
    const float scaleY = _container->getScaleY();
    Vec2 p = getContentOffset() * -1.0f;
    if (_vordering == kLYTableViewFillTopDown) {
        p.y += _selectedRect.getMinY() + _selectedRect.size.height / scaleY;
    } else {
        p.y += _selectedRect.getMinY();
    }
    p.x += _selectedRect.getMinX();
    const unsigned int a = static_cast<unsigned int>(_indexFromOffset(p));
    if (_vordering == kLYTableViewFillTopDown) {
        p.y -= _viewSize.height / scaleY;
    } else {
        p.y += _viewSize.height / scaleY;
    }
    p.x += _selectedRect.getMinX() + _selectedRect.size.width / scaleX;
    const unsigned int b = static_cast<unsigned int>(_indexFromOffset(p));

    // Taken once, so that the distances in this pass share one offset even if a delegate call
    // scrolls the table.
    const Vec2 offsetNow = getContentOffset();
    const Size sel = _dataSource->selectedCellSizeForTable(this);
    const Size normal = _dataSource->normalCellSizeForTable(this);
    // A copy: the grow notice may reload the table or place cells.
    const std::set<long> onScreen = *_indices;
    for (long i : onScreen) {
        TableViewCell* cell = _cellWithIndex(static_cast<unsigned int>(i));
        // An earlier notice in this loop may have removed the cell.
        if (cell == nullptr) {
            continue;
        }
        RefGuard keepCell(cell);
        const Size& c = cell->getContentSize();
        const unsigned int ui = static_cast<unsigned int>(i);
        if (ui < a || ui > b) {
            // The width ratio serves both axes, so the cell keeps its proportions.
            const float s = tableviewn_detail::ratio(normal.width, c.width);
            cell->setScaleX(s);
            cell->setScaleY(s);
        } else {
            // Becomes the offset at which row i would sit in the selected place, by the same
            // formula as adjustCellPosition before its limits. The distance from it is what drives
            // the scale.
            Vec2 m = maxContainerOffset();
            float normalLength = 0.0f;
            float selectedLength = 0.0f;
            float contentLength = 0.0f;
            float distance = 0.0f;
            if (_direction == Direction::HORIZONTAL) {
                m.x -= normal.width * static_cast<float>(i);
                normalLength = normal.width;
                selectedLength = sel.width;
                contentLength = c.width;
                distance = std::fabs(m.x - offsetNow.x);
            } else {
                if (_direction == Direction::VERTICAL) {
                    m.y -= normal.height * static_cast<float>(i);
                }
                normalLength = normal.height;
                selectedLength = sel.height;
                contentLength = c.height;
                distance = std::fabs(m.y - offsetNow.y);
            }
            const float sN = tableviewn_detail::ratio(normalLength, contentLength);
            const float sS = tableviewn_detail::ratio(selectedLength, contentLength);
            float scale = sN;
            // Avoids a division by zero; a normal length of 0 leaves the scale at sN.
            if (normalLength > 0.0f) {
                const float dist = std::min(distance, normalLength);
                // With normal 100, selected 150 and content 100, sN is 1 and sS 1.5. A distance of
                // 25 gives 1 + 0.5 / 100 * 75 = 1.375, distance 0 gives 1.5, and 100 or more gives
                // 1.
                scale = sN + (sS - sN) / normalLength * (normalLength - dist);
            }
            // Told as the cell starts to grow from exactly the normal scale. Once it has grown the
            // comparison fails, so the notice is not repeated until the scale is back at sN.
            if (cell->getScaleX() == sN && sN < scale && _tableViewDelegate != nullptr) {
                _tableViewDelegate->tableCellMovedInSelected(this, cell);
            }
            cell->setScaleX(scale);
            cell->setScaleY(scale);
        }
        // The notice may have taken the cell out of the container; such a cell is not moved.
        if (cell->getParent() == _container) {
            cell->setPosition(_offsetFromIndex(ui));
        }
    }
}

// Needs the data source to be set first: without one the rectangle has no size, and repeating the
// same index later returns at once without measuring again.
void TableViewN::setSelectIndex(int index)
{
    if (index == _selectIndex) {
        return;
    }
    _selectIndex = index;
    const Size sel = _dataSource ? _dataSource->selectedCellSizeForTable(this) : Size::ZERO;
    const Size normal = _dataSource ? _dataSource->normalCellSizeForTable(this) : Size::ZERO;
    Rect rect(0.0f, 0.0f, sel.width, sel.height);
    // A negative index places the rectangle at the start, as index 0 does.
    const float steps = static_cast<float>(std::max(index, 0));
    if (isHorizontal()) {
        // Rows ahead of the selected one count at normal size: index 2 with a normal width of 100
        // and a selected width of 150 gives a rectangle from 200 to 350.
        rect.origin.x += normal.width * steps;
    } else {
        rect.origin.y += normal.height * steps;
    }
    // The scroll limits still follow the old rectangle until setContentSize runs again.
    _selectedRect = rect;
}

void TableViewN::setContentSize(const Size& size)
{
    if (_container == nullptr) {
        return;
    }
    _container->setContentSize(size);
    // No margin beyond the content: the last cell can reach the selected place and no further.
    _maxInset = maxContainerOffset();
    // The offset at which the content's far end meets the rectangle's far edge. An edge at 350 and
    // a content width of 1000 at scale 1 give -650.
    _minInset = Vec2(_selectedRect.getMaxX() - size.width * _container->getScaleX(),
                     _selectedRect.getMaxY() - size.height * _container->getScaleY());
}

void TableViewN::_updateContentSize()
{
    if (_dataSource == nullptr) {
        return;
    }
    // Goes through this class's setContentSize, so the limits are renewed before an offset is set
    // below.
    setContentSize(_dataSource->totalSizeForTable(this));
    const int direction = static_cast<int>(getDirection());
    // A reload in an unchanged direction keeps the user's place; a change of direction starts from
    // the beginning again.
    if (direction != _oldDirection) {
        if (_direction == Direction::HORIZONTAL) {
            setContentOffset(Vec2(0.0f, 0.0f));
        } else {
            setContentOffset(Vec2(0.0f, minContainerOffset().y));
        }
        _oldDirection = direction;
    }
}

TableViewCell* TableViewN::_cellWithIndex(unsigned int idx)
{
    // Most misses are settled by the set; the list search then touches just the used cells.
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

void TableViewN::_moveCellOutOfSight(TableViewCell* cell)
{
    if (cell == nullptr) {
        return;
    }
    RefGuard keepCell(cell);
    // Entering the queue first means the cell is held by a list at each step of the change.
    _cellsFreed.pushBack(cell);
    _cellsUsed.eraseObject(cell);
    if (_indices) {
        _indices->erase(static_cast<long>(cell->getIdx()));
    }
    // The cell keeps its index (and its scale) while it waits in the free cells.
    if (_container != nullptr && cell->getParent() == _container) {
        _container->removeChild(cell, true);
    }
}

void TableViewN::_setIndexForCell(unsigned int idx, TableViewCell* cell)
{
    // With the anchor at the lower left corner, scaling grows the cell up and to the right and
    // leaves its position valid.
    cell->setAnchorPoint(Vec2(0.0f, 0.0f));
    cell->setPosition(_offsetFromIndex(idx));
    cell->setIdx(static_cast<ssize_t>(idx));
}

void TableViewN::_addCellIfNecessary(TableViewCell* cell)
{
    // A cell that is still a child of the container is not added a second time.
    if (_container != nullptr && cell->getParent() != _container) {
        _container->addChild(cell);
    }
    // Does not check for duplicates; the caller must have cleared the row's earlier cell.
    _cellsUsed.pushBack(cell);
    if (_indices) {
        _indices->insert(static_cast<long>(cell->getIdx()));
    }
}

// Asks for the size of each row before idx at every call, so the cost grows with the row number.
// Lengths 30, 50 and 20 place row 2 at 80. Changed sizes take effect without being announced.
Vec2 TableViewN::__offsetFromIndex(unsigned int idx)
{
    Vec2 offset(0.0f, 0.0f);
    if (_dataSource == nullptr) {
        return offset;
    }
    for (unsigned int k = 0; k < idx; ++k) {
        const Size size = _dataSource->cellSizeForTable(this, k);
        if (isHorizontal()) {
            offset.x += size.width;
        } else {
            offset.y += size.height;
        }
    }
    return offset;
}

Vec2 TableViewN::_offsetFromIndex(unsigned int idx)
{
    Vec2 offset = __offsetFromIndex(idx);
    if (_vordering == kLYTableViewFillTopDown && _dataSource != nullptr && _container != nullptr) {
        const Size size = _dataSource->cellSizeForTable(this, idx);
        // Turns a distance from the top into a lower edge: height 400, 80 before the row and 20
        // for the row itself give 300. In a horizontal list the sum in y is 0, so cells line up
        // with the container's upper edge.
        offset.y = _container->getContentSize().height - offset.y - size.height;
    }
    return offset;
}

// Finds the first row whose end reaches the offset, or -1 without a source or rows. With ends at
// 30, 80 and 100, an offset of 80 gives row 1 and 81 gives row 2.
int TableViewN::__indexFromOffset(Vec2 offset)
{
    if (_dataSource == nullptr) {
        return -1;
    }
    const unsigned int count = _dataSource->numberOfCellsInTableView(this);
    if (count == 0) {
        return -1;
    }
    const float target = isHorizontal() ? offset.x : offset.y;
    float sum = 0.0f;
    for (unsigned int k = 0; k < count; ++k) {
        // An offset at or before the start is met by the sum of 0, so row 0 is returned without
        // asking for a size.
        if (sum < target) {
            const Size size = _dataSource->cellSizeForTable(this, k);
            sum += isHorizontal() ? size.width : size.height;
        }
        if (sum >= target) {
            return static_cast<int>(std::min<unsigned int>(k, INT_MAX));
        }
    }
    // Reached for an offset past the last end, or one that is not a number, as both comparisons
    // then fail.
    return static_cast<int>(std::min<unsigned int>(count - 1, INT_MAX));
}

int TableViewN::_indexFromOffset(Vec2 offset)
{
    if (_vordering == kLYTableViewFillTopDown && _container != nullptr) {
        // The rows are summed from the top in this order, so the offset is turned into a distance
        // from the top first.
        offset.y = _container->getContentSize().height - offset.y;
    }
    // Hides the -1 from callers, which cast the result to unsigned; an empty table reports row 0,
    // for which no cell is found.
    return std::max(__indexFromOffset(offset), 0);
}

} // namespace extension
} // namespace lyra
