/*
 * Builds a scrolling list for scripts: the layer holds an LYTableViewEx, serves as its data source
 * and delegate, and calls Lua when rows are built, touched or selected. In array mode the rows
 * show nodes handed in by the caller; otherwise a creation handler fills each cell and all rows
 * share one fixed size. The table asks back for count, sizes and cells, so init stores those
 * before it makes the table. Total and largest sizes are cached and measured again once marked
 * dirty. Calls into Lua guard the objects they involve, because a handler may take the list apart.
 */
#include "GUI/TableViewExLayer.h"

#include "GUI/TableViewSlider.h"

#include <algorithm>

#include "base/Log.h"
#include "extensions/TableView.h"
#include "base/LyArray.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaValue.h"
#include "util/CallFunManager.h"

namespace tableviewexlayer_detail {

// Null when there is no engine; callers then skip the script call and carry on.
lyra::LuaStack* luaStack()
{
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    return engine ? engine->getStack() : nullptr;
}

void removeHandler(int handler)
{
    // Id 0 stands for no handler, so callers can pass a member that was never set.
    if (handler == 0) {
        return;
    }
    if (lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists()) {
        engine->removeScriptHandler(handler);
    }
}

// A row count from a script, taken as the engine's table takes it (the layer walks every
// row to size its list).
int acceptedRowCount(int count)
{
    return static_cast<int>(lyra::extension::TableView::acceptedCellCount(count, "TableViewExLayer"));
}

} // namespace tableviewexlayer_detail

// Makes a list in array mode from ready nodes. The index is resolved to a Lua handler id here, so
// init deals in ids alone. A layer whose init fails is deleted directly, as it has not been
// autoreleased yet.
TableViewExLayer* TableViewExLayer::create(const lyra::Vector<lyra::Node*>& cells, int direction,
                                           const lyra::Size& viewSize, int handlerIndex, bool adjust)
{
    auto* layer = new TableViewExLayer();
    if (!layer->init(cells, direction, viewSize, CallFunManager::getFunction(handlerIndex), adjust)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

TableViewExLayer* TableViewExLayer::createEx(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                             int handlerIndex, lyra::__Array* array)
{
    auto* layer = new TableViewExLayer();
    if (!layer->init(CallFunManager::getFunction(createIndex), count, direction, viewSize,
                     CallFunManager::getFunction(handlerIndex), array)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

// Like createEx, but with the size that every row takes. Ten rows of 200 × 50 in a vertical list
// make a content of 200 × 500.
TableViewExLayer* TableViewExLayer::createEx2(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                              int handlerIndex, const lyra::Size& cellSize)
{
    auto* layer = new TableViewExLayer();
    if (!layer->init(CallFunManager::getFunction(createIndex), count, direction, viewSize,
                     CallFunManager::getFunction(handlerIndex), lyra::__Array::create(), cellSize)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

// Looks the table up among the children by tag, not through _tableView, so the result is null once
// the table has been taken out of the layer, even while the layer still holds it.
lyra::extension::ScrollView* TableViewExLayer::getTableview(TableViewExLayer* layer)
{
    if (layer == nullptr) {
        return nullptr;
    }
    return dynamic_cast<lyra::extension::ScrollView*>(layer->getChildByTag(kTableTag));
}

TableViewExLayer::~TableViewExLayer()
{
    clearAllScriptEvent();
    if (_tableView != nullptr) {
        // The member is emptied before the table is touched, so a callback during the release
        // finds no table. Source and delegate are cleared just where they still point to this
        // layer; another object installed there stays.
        lyra::extension::LYTableViewEx* table = _tableView;
        _tableView = nullptr;
        // A view that a script still holds must not ask a layer that is gone.
        if (table->getDataSource() == this) {
            table->setDataSource(nullptr);
        }
        if (table->getDelegate() == this) {
            table->setDelegate(nullptr);
        }
        table->release();
    }
}

void TableViewExLayer::adoptTable(lyra::extension::LYTableViewEx* table)
{
    // The new table is retained before the old one is released, so adopting the same table twice
    // cannot destroy it. This reference comes on top of the one the layer takes as parent, and
    // keeps _tableView valid until the destructor even if a script removes the child.
    table->retain();
    lyra::extension::LYTableViewEx* old = _tableView;
    _tableView = table;
    if (old != nullptr) {
        old->release();
    }
}

// Set-up for array mode. Cells, count and sizes are stored before the table exists, because the
// table reads them through the data source functions as soon as it loads.
bool TableViewExLayer::init(const lyra::Vector<lyra::Node*>& cells, int direction, const lyra::Size& viewSize,
                            int handler, bool adjust)
{
    if (!Layer::init()) {
        return false;
    }
    _cellArray = cells;
    _numberOfCells = static_cast<int>(_cellArray.size());
    upateMaxSize(direction);
    // A second init would otherwise leave the earlier handler registered with the engine when its
    // id is overwritten.
    unregistScriptHandler();
    _scriptHandler = handler;

    lyra::extension::LYTableViewEx* table = lyra::extension::LYTableViewEx::create(this, viewSize);
    if (table == nullptr) {
        return false;
    }
    adoptTable(table);
    table->setDirection(static_cast<lyra::extension::ScrollView::Direction>(direction));
    table->setAnchorPoint(lyra::Vec2(0.0f, 0.0f));
    table->setPosition(lyra::Vec2(0.0f, 0.0f));
    table->setDelegate(this);
    table->setAdjustCellPosition(adjust);
    // Filling from the top concerns a vertical table alone; for any other direction the rows are
    // loaded explicitly here.
    if (direction == static_cast<int>(lyra::extension::ScrollView::Direction::VERTICAL)) {
        table->setVerticalFillOrder(lyra::extension::kLYTableViewFillTopDown);
    } else {
        table->reloadData();
    }
    updateTouchMovingFromSizes();
    addChild(table, 1, kTableTag);
    return true;
}

// Set-up for rows made by a script. It follows the array version, but takes the count from the
// caller, has a second handler for creating cells, and measures through updateMaxSizeDynamic.
bool TableViewExLayer::init(int createHandler, int count, int direction, const lyra::Size& viewSize, int handler,
                            lyra::__Array* /*array*/)
{
    if (!Layer::init()) {
        return false;
    }
    // Limited before anything else uses it, since updateMaxSizeDynamic below loops over the whole
    // count.
    _numberOfCells = tableviewexlayer_detail::acceptedRowCount(count);
    unregistScriptHandler();
    _scriptHandler = handler;
    unregistScriptCellCreateHandler();
    _cellCreateHandler = createHandler;
    updateMaxSizeDynamic(direction);

    lyra::extension::LYTableViewEx* table = lyra::extension::LYTableViewEx::create(this, viewSize);
    if (table == nullptr) {
        return false;
    }
    adoptTable(table);
    table->setDirection(static_cast<lyra::extension::ScrollView::Direction>(direction));
    table->setAnchorPoint(lyra::Vec2(0.0f, 0.0f));
    table->setPosition(lyra::Vec2(0.0f, 0.0f));
    table->setDelegate(this);
    // This version has no parameter for the adjustment and switches it on; setAdjustCellPosition
    // can change it later.
    table->setAdjustCellPosition(true);
    if (direction == static_cast<int>(lyra::extension::ScrollView::Direction::VERTICAL)) {
        table->setVerticalFillOrder(lyra::extension::kLYTableViewFillTopDown);
    } else {
        table->reloadData();
    }
    updateTouchMovingFromSizes();
    addChild(table, 1, kTableTag);
    return true;
}

bool TableViewExLayer::init(int createHandler, int count, int direction, const lyra::Size& viewSize, int handler,
                            lyra::__Array* array, const lyra::Size& cellSize)
{
    // Stored before the shorter init runs, because that one already measures the rows with this
    // size.
    _fixedCellSize = cellSize;
    return init(createHandler, count, direction, viewSize, handler, array);
}

// Can switch dragging off but does not switch it on again; resetCellArray and setNumberOfCell set
// it both ways. With one 200 × 50 cell the total equals the largest cell and dragging stops; with
// two stacked cells the total height of 100 exceeds 50 and the table is left as it was.
void TableViewExLayer::updateTouchMovingFromSizes()
{
    if (_tableView == nullptr) {
        return;
    }
    // At most one cell's worth of content does not scroll.
    if (_totalSize.width <= _maxCellSize.width && _totalSize.height <= _maxCellSize.height) {
        _tableView->setTouchMoveable(false);
    }
}

// Replaces the nodes without reloading the rows; resetCellArray does both. Every node is checked
// before anything changes, so one that holds this layer, and would keep it alive in a ring of
// references, leaves the old cells and count in place.
void TableViewExLayer::setCellArray(const lyra::Vector<lyra::Node*>& cells)
{
    for (lyra::Node* cell : cells) {
        if (lyra::refusesRing(this, cell, "A table layer's cells cannot hold the layer")) {
            return;
        }
    }
    _cellArray = cells;
    // Outside array mode the count belongs to setNumberOfCell and must not follow the array.
    if (arrayMode()) {
        _numberOfCells = static_cast<int>(_cellArray.size());
    }
    // The view keeps the rows' sizes; new nodes may bring new ones without a new count.
    if (_tableView != nullptr) {
        _tableView->invalidateCellSizes();
    }
}

void TableViewExLayer::resetCellArray(const lyra::Vector<lyra::Node*>& cells)
{
    setCellArray(cells);
    // Marked before the reload, so that a size request during it measures the new nodes and not
    // the old totals.
    _sizesDirty = true;
    if (_tableView == nullptr) {
        return;
    }
    lyra::extension::LYTableViewEx* table = _tableView;
    // Reloading may run scripts that drop the table or the layer, and both are used until the last
    // line.
    lyra::RefGuard keepTable(table);
    lyra::RefGuard keep(this);
    table->resetOldDirection();
    table->reloadData();
    // Measures now if the reload did not ask for sizes, since the next line compares them. Content
    // larger than one cell in either dimension can be dragged.
    recomputeSizesIfDirty(table);
    table->setTouchMoveable(_maxCellSize.width < _totalSize.width || _maxCellSize.height < _totalSize.height);
}

// The count is limited first and then compared, so a request that is cut to the present count
// changes nothing.
void TableViewExLayer::setNumberOfCell(int count)
{
    count = tableviewexlayer_detail::acceptedRowCount(count);
    if (count == _numberOfCells) {
        return;
    }
    _numberOfCells = count;
    if (_tableView == nullptr) {
        return;
    }
    const bool horizontal = _tableView->getDirection() == lyra::extension::ScrollView::Direction::HORIZONTAL;
    const lyra::Size view = _tableView->getViewSize();
    const float content = static_cast<float>(count) * (horizontal ? _fixedCellSize.width : _fixedCellSize.height);
    // Dragging is allowed when the rows outgrow the view: with a row height of 50 and a view
    // height of 300, six rows just fit and stay fixed, while seven need 350 and can be dragged.
    _tableView->setTouchMoveable(content > (horizontal ? view.width : view.height));
}

void TableViewExLayer::registScriptHandler(int handler)
{
    unregistScriptHandler();
    _scriptHandler = handler;
}

void TableViewExLayer::unregistScriptHandler()
{
    // The member is zeroed before the engine call, so a repeated call finds 0 and removes nothing.
    // The creation handler is treated the same way.
    const int old = _scriptHandler;
    _scriptHandler = 0;
    tableviewexlayer_detail::removeHandler(old);
}

void TableViewExLayer::registScriptCellCreateHandler(int handler)
{
    // The previous handler has to go first, because its id is lost once the member is overwritten.
    unregistScriptCellCreateHandler();
    _cellCreateHandler = handler;
}

void TableViewExLayer::unregistScriptCellCreateHandler()
{
    const int old = _cellCreateHandler;
    _cellCreateHandler = 0;
    tableviewexlayer_detail::removeHandler(old);
}

// Links a touch region to a Lua handler. The rectangle is copied, so the caller's may go away
// after the call; a null one registers nothing. Regions keep their order of registration, which
// decides overlaps.
void TableViewExLayer::registScriptEvent(lyra::Rect* rect, int handler)
{
    if (rect == nullptr) {
        return;
    }
    auto event = std::make_unique<TableViewExScriptEvent>();
    event->rect = *rect;
    event->handler = handler;
    _events.push_back(std::move(event));
}

void TableViewExLayer::clearAllScriptEvent()
{
    // Taken out first: a handler of the list may be running and register new regions.
    std::vector<std::unique_ptr<TableViewExScriptEvent>> events = std::move(_events);
    // A moved-from vector is valid but its content is unspecified; clearing it makes sure the list
    // is empty before any handler is removed.
    _events.clear();
    for (const auto& event : events) {
        tableviewexlayer_detail::removeHandler(event->handler);
    }
}

// The earliest registered region that contains the point wins, and 0 means none does. If handler 7
// covers x from 0 to 100 and handler 9, registered later, covers 50 to 150, a touch at x = 75 goes
// to 7.
int TableViewExLayer::getScriptEventHandle(const lyra::Vec2& point) const
{
    for (const auto& event : _events) {
        if (event->rect.containsPoint(point)) {
            return event->handler;
        }
    }
    return 0;
}

void TableViewExLayer::setSliderNode(lyra::Node* node, float margin)
{
    tableviewslider::setSliderNode(this, _tableView, node, margin);
}

// Also runs on each scroll notification, which keeps the slider in step with the list.
void TableViewExLayer::updateSliderPosition() { tableviewslider::updateSliderPosition(this, _tableView); }

// Before the table exists the value is dropped, not remembered for later; setMoveCellStep and
// setSelectCell behave the same.
void TableViewExLayer::setAdjustCellPosition(bool adjust)
{
    if (_tableView != nullptr) {
        _tableView->setAdjustCellPosition(adjust);
    }
}

void TableViewExLayer::setMoveCellStep(bool step)
{
    if (_tableView != nullptr) {
        _tableView->moveCellByStep(step);
    }
}

void TableViewExLayer::setSelectCell(int idx, bool animated)
{
    if (_tableView != nullptr) {
        lyra::extension::LYTableViewEx* table = _tableView;
        // Selecting may run the select handler, and that script may close the list; the guard
        // keeps the table alive until its own method has returned.
        lyra::RefGuard keepTable(table);
        table->selecteCell(static_cast<unsigned int>(idx), animated);
    }
}

void TableViewExLayer::setTableViewTouchPriority(int) {}

// Adds the nodes' sizes up along the scroll direction and takes the largest across it. Nodes of
// 100 × 40 and 120 × 60 in a vertical list give a total of 120 × 100 and a largest cell of 120 ×
// 60. Every direction other than horizontal is measured as vertical.
void TableViewExLayer::upateMaxSize(int direction)
{
    const bool horizontal = direction == static_cast<int>(lyra::extension::ScrollView::Direction::HORIZONTAL);
    lyra::Size total;
    lyra::Size largest;
    for (lyra::Node* node : _cellArray) {
        const lyra::Size s = node->getContentSize();
        if (horizontal) {
            total.width += s.width;
            total.height = std::max(total.height, s.height);
        } else {
            total.height += s.height;
            total.width = std::max(total.width, s.width);
        }
        largest.width = std::max(largest.width, s.width);
        largest.height = std::max(largest.height, s.height);
    }
    _totalSize = total;
    _maxCellSize = largest;
    _sizesDirty = false;
}

// The counterpart of upateMaxSize for rows without nodes: it asks cellSizeForTable for each index,
// so its cost grows with the row count.
void TableViewExLayer::updateMaxSizeDynamic(int direction)
{
    const bool horizontal = direction == static_cast<int>(lyra::extension::ScrollView::Direction::HORIZONTAL);
    lyra::Size total;
    lyra::Size largest;
    for (int i = 0; i < _numberOfCells; ++i) {
        // During the first init _tableView is still null; that is fine because cellSizeForTable
        // does not use its table argument.
        const lyra::Size s = cellSizeForTable(_tableView, static_cast<unsigned int>(i));
        if (horizontal) {
            total.width += s.width;
            total.height = std::max(total.height, s.height);
        } else {
            total.height += s.height;
            total.width = std::max(total.width, s.width);
        }
        largest.width = std::max(largest.width, s.width);
        largest.height = std::max(largest.height, s.height);
    }
    _totalSize = total;
    _maxCellSize = largest;
    _sizesDirty = false;
}

// Measures again only after the sizes were marked dirty, and picks the method that fits the mode.
// The layer does not store the direction, so it is read from the table; without a table the list
// is measured as vertical.
void TableViewExLayer::recomputeSizesIfDirty(lyra::extension::LYTableViewEx* table)
{
    if (!_sizesDirty) {
        return;
    }
    const int direction = table ? static_cast<int>(table->getDirection())
                                : static_cast<int>(lyra::extension::ScrollView::Direction::VERTICAL);
    if (arrayMode()) {
        upateMaxSize(direction);
    } else {
        updateMaxSizeDynamic(direction);
    }
}

// Builds a row through the creation handler, which receives the cell and its index counted from 0.
// A cell from the table's free list is passed on without removing its children here, so the
// handler has to cope with content from an earlier row.
lyra::extension::TableViewCell* TableViewExLayer::updateCellAtIndex(lyra::extension::LYTableViewEx* table, unsigned int idx)
{
    lyra::extension::TableViewCell* cell = table ? table->dequeueCell() : nullptr;
    if (cell == nullptr) {
        cell = lyra::extension::TableViewCell::create();
    }
    // The script may drop the cell or the whole layer, yet both are needed after the call to set
    // the size and return the cell.
    lyra::RefGuard keepCell(cell);
    lyra::RefGuard keep(this);
    const int handler = _cellCreateHandler;
    lyra::LuaStack* stack = tableviewexlayer_detail::luaStack();
    if (handler != 0 && stack != nullptr) {
        stack->clean();
        stack->pushObject(cell, "ly.Node");
        stack->pushInt(static_cast<int>(idx));
        stack->executeFunctionByHandler(handler, 2);
        stack->clean();
    }
    // Set after the script, so the layer's row size replaces whatever size the handler gave the
    // cell and matches what the table was told.
    cell->setContentSize(cellSizeForTable(table, idx));
    return cell;
}

void TableViewExLayer::scrollViewDidScroll(lyra::extension::ScrollView*) { updateSliderPosition(); }

void TableViewExLayer::scrollViewDidZoom(lyra::extension::ScrollView*) {}

// Passes a touch on a cell to the region it falls in; a touch outside all regions calls nothing.
// The regions are not tied to a row, so the handler gets the cell's index to tell rows apart.
void TableViewExLayer::tableCellTouched(lyra::extension::LYTableViewEx*, lyra::extension::TableViewCell* cell, lyra::Vec2* point)
{
    if (cell == nullptr || point == nullptr) {
        return;
    }
    const int handler = getScriptEventHandle(*point);
    lyra::LuaStack* stack = tableviewexlayer_detail::luaStack();
    if (handler == 0 || stack == nullptr) {
        return;
    }
    lyra::RefGuard keep(this);
    lyra::RefGuard keepCell(cell);
    stack->clean();
    stack->pushInt(static_cast<int>(cell->getIdx()));
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

// Reports a selection as one Lua table: name is "select", with the cell and its index. The id is
// copied first, so the call uses the handler that was registered when the selection arrived.
void TableViewExLayer::tableCellSelected(lyra::extension::LYTableViewEx*, lyra::extension::TableViewCell* cell, lyra::extension::TableViewCell* oldCell)
{
    const int handler = _scriptHandler;
    lyra::LuaStack* stack = tableviewexlayer_detail::luaStack();
    if (handler <= 0 || cell == nullptr || stack == nullptr) {
        return;
    }
    lyra::RefGuard keep(this);
    lyra::LuaValueDict dict;
    dict["name"] = lyra::LuaValue::stringValue("select");
    dict["cell"] = lyra::LuaValue::lyobjectValue(cell, "Node");
    dict["idx"] = lyra::LuaValue::intValue(static_cast<int>(cell->getIdx()));
    // With no previous cell both old keys are left out, so the script reads them as nil and has to
    // allow for that.
    if (oldCell != nullptr) {
        dict["oldCell"] = lyra::LuaValue::lyobjectValue(oldCell, "Node");
        dict["oldidx"] = lyra::LuaValue::intValue(static_cast<int>(oldCell->getIdx()));
    }
    stack->clean();
    stack->pushLuaValueDict(dict);
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

lyra::Size TableViewExLayer::cellSizeForTable(lyra::extension::LYTableViewEx*, unsigned int idx)
{
    // Outside array mode all rows have the same size, whatever the index.
    if (!arrayMode()) {
        return _fixedCellSize;
    }
    if (_cellArray.empty()) {
        return lyra::Size::ZERO;
    }
    const ssize_t last = _cellArray.size() - 1;
    // An index past the end takes the size of the last node: with 5 nodes, index 7 reads node 4.
    // The empty array was handled above, so last is never negative.
    const ssize_t at = static_cast<ssize_t>(idx) > last ? last : static_cast<ssize_t>(idx);
    return _cellArray.at(at)->getContentSize();
}

// In array mode a cell is just a wrapper: the caller's node is moved into it as a child, and the
// array keeps the node alive while no row shows it.
lyra::extension::TableViewCell* TableViewExLayer::tableCellAtIndex(lyra::extension::LYTableViewEx* table, unsigned int idx)
{
    if (!arrayMode()) {
        return updateCellAtIndex(table, idx);
    }
    lyra::extension::TableViewCell* cell = table ? table->dequeueCell() : nullptr;
    if (cell == nullptr) {
        cell = lyra::extension::TableViewCell::create();
    } else {
        // A reused cell still carries the node of its former row, which must go before another is
        // added.
        cell->removeAllChildrenWithCleanup(true);
    }
    // The count and the array can differ, so the index is checked before at(). Where the assertion
    // does not stop the program, the table gets an empty cell instead of null.
    lyra::Node* node = static_cast<ssize_t>(idx) < _cellArray.size() ? _cellArray.at(static_cast<ssize_t>(idx)) : nullptr;
    if (node == nullptr) {
        LYASSERT(false, "Table view index is out of range");
        cell->setTag(kArrayCellTag);
        return cell;
    }
    lyra::RefGuard keepNode(node);
    // The node may still sit in a free cell that showed it before.
    if (node->getParent() != nullptr) {
        // A node can have one parent at a time, so it leaves the old cell before it joins this
        // one. Without cleanup its running actions and timers survive the move.
        node->removeFromParentAndCleanup(false);
    }
    cell->addChild(node);
    cell->setTag(kArrayCellTag);
    // The cell takes the node's size, the same one cellSizeForTable reports for this index.
    cell->setContentSize(node->getContentSize());
    return cell;
}

unsigned int TableViewExLayer::numberOfCellsInTableView(lyra::extension::LYTableViewEx*)
{
    // Converted to unsigned, a count of -1 would become 4294967295 rows, so negative counts are
    // reported as 0.
    return static_cast<unsigned int>(std::max(_numberOfCells, 0));
}

// Answers from the cached total and measures first when the cells have been reset since;
// maxCellSizeForTable shares the same cache and flag.
lyra::Size TableViewExLayer::totalSizeForTable(lyra::extension::LYTableViewEx* table)
{
    recomputeSizesIfDirty(table);
    return _totalSize;
}

lyra::Size TableViewExLayer::maxCellSizeForTable(lyra::extension::LYTableViewEx* table)
{
    recomputeSizesIfDirty(table);
    return _maxCellSize;
}

void TableViewExLayer::appendHeldReferences(std::vector<const lyra::Ref*>& held) const
{
    Layer::appendHeldReferences(held);
    // Nodes that no row shows at the moment are not children of anything here, so the base class
    // would not list them although the array holds them.
    for (const lyra::Node* cell : _cellArray) {
        held.push_back(cell);
    }
}
