/*
 * Shows a scrolling list of equally sized cells, filled from an array of nodes or by a Lua handler
 * that is called for each cell the view asks for. Both init overloads store cell size, count and
 * source first and then meet in finishInit, which builds the view and reads those values.
 * Afterwards the view pulls counts, sizes and cells from the layer and pushes scroll, zoom and tap
 * notices, which become Lua calls. A non-zero cell-create handler decides for the Lua source;
 * otherwise the array is used. The Lua stack is shared, so a call cleans it before pushing and
 * again after running.
 */
#include "GUI/TableViewLayer.h"

#include "GUI/TableViewSlider.h"
#include "base/LyArray.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "util/CallFunManager.h"

namespace tableviewlayer_detail {

// Null when there is no engine; callers test for that before they push anything.
lyra::LuaStack* luaStack()
{
    lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
    return engine ? engine->getStack() : nullptr;
}

void removeHandler(int handler)
{
    if (handler == 0) {
        return;
    }
    // Asks only for an engine that already exists, so that a layer destroyed late does not bring
    // one up just to remove an id.
    if (lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists()) {
        engine->removeScriptHandler(handler);
    }
}

} // namespace tableviewlayer_detail

TableViewLayer* TableViewLayer::create(lyra::__Array* cells, int direction, const lyra::Size& viewSize,
                                       const lyra::Size& cellSize)
{
    auto* layer = new TableViewLayer();
    // Until autorelease is called the layer belongs to this function, so a failed init is answered
    // with a plain delete. On success the caller gets an autoreleased object and must retain it or
    // add it to a parent to keep it.
    if (!layer->init(cells, direction, viewSize, cellSize)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

TableViewLayer* TableViewLayer::createEx(int createIndex, int direction, const lyra::Size& viewSize,
                                         const lyra::Size& cellSize, int count)
{
    auto* layer = new TableViewLayer();
    // The index is turned into a Lua handler id here, once; init expects the id itself.
    if (!layer->init(CallFunManager::getFunction(createIndex), direction, viewSize, cellSize, count)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

// Looks the view up by tag, so it returns null after a script has removed that child, while
// getTableView still returns the pointer the layer retains.
lyra::extension::ScrollView* TableViewLayer::getTableview(TableViewLayer* layer)
{
    if (layer == nullptr) {
        return nullptr;
    }
    return dynamic_cast<lyra::extension::ScrollView*>(layer->getChildByTag(kTableTag));
}

// Each pointer is cleared before its object is released, so code that runs during the release
// finds null and not a dying object.
TableViewLayer::~TableViewLayer()
{
    if (_cellArray != nullptr) {
        lyra::__Array* cells = _cellArray;
        _cellArray = nullptr;
        cells->release();
    }
    unregistCreateCellScript();
    clearAllScriptEvent();
    unregisterAllScriptHandler();
    if (_tableView != nullptr) {
        lyra::extension::TableView* table = _tableView;
        _tableView = nullptr;
        // A view that a script still holds must not ask a layer that is gone.
        if (table->getDataSource() == this) {
            // The test before it leaves a data source that somebody else has set in place.
            table->setDataSource(nullptr);
        }
        if (table->getDelegate() == this) {
            table->setDelegate(nullptr);
        }
        // Gives back the reference taken in finishInit; the child list holds its own.
        table->release();
    }
}

bool TableViewLayer::init(lyra::__Array* cells, int direction, const lyra::Size& viewSize,
                          const lyra::Size& cellSize)
{
    if (!Layer::init()) {
        return false;
    }
    setCellSize(cellSize);
    // Sets _numberOfCells, which finishInit needs to decide on touch moving. A null array leaves
    // the count at 0.
    setCellArray(cells);
    return finishInit(direction, viewSize);
}

// Takes a Lua handler id, not an index. A negative count becomes 0, and a handler left from an
// earlier init is removed before the new one is stored.
bool TableViewLayer::init(int createHandler, int direction, lyra::Size viewSize, lyra::Size cellSize, int count)
{
    if (!Layer::init()) {
        return false;
    }
    setCellSize(cellSize);
    unregistCreateCellScript();
    _numberOfCells = count < 0 ? 0 : count;
    _cellCreateHandler = createHandler;
    return finishInit(direction, viewSize);
}

// Builds and configures the view from the values init has stored. Event handlers registered before
// this call are lost, so scripts register them afterwards.
bool TableViewLayer::finishInit(int direction, const lyra::Size& viewSize)
{
    lyra::extension::TableView* table = lyra::extension::TableView::create(this, viewSize);
    if (table == nullptr) {
        return false;
    }
    // This reference is separate from the one addChild takes, so _tableView stays valid when a
    // script removes the child.
    table->retain();
    if (_tableView != nullptr) {
        _tableView->release();
    }
    _tableView = table;
    table->setDirection(static_cast<lyra::extension::ScrollView::Direction>(direction));
    table->setAnchorPoint(lyra::Vec2(0.0f, 0.0f));
    table->setPosition(lyra::Vec2(0.0f, 0.0f));
    table->setDelegate(this);
    const float count = static_cast<float>(_numberOfCells);
    if (direction == static_cast<int>(lyra::extension::ScrollView::Direction::VERTICAL)) {
        table->setVerticalFillOrder(lyra::extension::TableView::VerticalFillOrder::TOP_DOWN);
        // Touch moving is switched off when everything fits: 3 cells of height 80 need 240 and
        // stay still in a view of 300, while 5 cells need 400 and the view keeps its default.
        if (count * _cellSize.height <= viewSize.height) {
            table->setTouchMoveable(false);
        }
    } else {
        table->reloadData(true);
        if (count * _cellSize.width <= viewSize.width) {
            table->setTouchMoveable(false);
        }
    }
    // The event handlers are forgotten, not removed from the script engine.
    _eventHandlers.clear();
    addChild(table, 1, kTableTag);
    return true;
}

// Only stores the value; the view learns of it the next time it asks cellSizeForTable.
void TableViewLayer::setCellSize(const lyra::Size& size)
{
    if (!size.equals(_cellSize)) {
        _cellSize = size;
    }
}

void TableViewLayer::setCellArray(lyra::__Array* cells)
{
    if (cells == nullptr || cells == _cellArray) {
        return;
    }
    // The new array is retained before the old one is released, in case the old one holds the last
    // other reference to it. Passing the current array again returns earlier, so its count is not
    // read a second time.
    cells->retain();
    lyra::__Array* old = _cellArray;
    _cellArray = cells;
    if (old != nullptr) {
        old->release();
    }
    _numberOfCells = static_cast<int>(cells->count());
}

// Stores the count and adjusts touch moving, but does not reload; the view sees the new number
// when it next asks.
void TableViewLayer::setNumberOfCell(int count)
{
    count = count < 0 ? 0 : count;
    if (count == _numberOfCells) {
        return;
    }
    _numberOfCells = count;
    if (_tableView == nullptr) {
        return;
    }
    // Compared along the list's own direction.
    const bool horizontal = _tableView->getDirection() == lyra::extension::ScrollView::Direction::HORIZONTAL;
    const lyra::Size view = _tableView->getViewSize();
    // With a horizontal list, 4 cells of width 100 give 400, which can move in a view of 350; 3
    // cells give 300 and cannot. Unlike finishInit, this can also switch moving on again.
    const float content = static_cast<float>(count) * (horizontal ? _cellSize.width : _cellSize.height);
    _tableView->setTouchMoveable(content > (horizontal ? view.width : view.height));
}

void TableViewLayer::setSliderNode(lyra::Node* node, float margin)
{
    tableviewslider::setSliderNode(this, _tableView, node, margin);
}

void TableViewLayer::updateSliderPosition() { tableviewslider::updateSliderPosition(this, _tableView); }

void TableViewLayer::setTableViewTouchPriority(int) {}

void TableViewLayer::registCreateCellScript(int handler)
{
    unregistCreateCellScript();
    _cellCreateHandler = handler;
}

void TableViewLayer::unregistCreateCellScript()
{
    // The field is zeroed before the engine is called, so the id is never removed twice. With 0
    // stored, tableCellAtIndex goes back to the array.
    const int old = _cellCreateHandler;
    _cellCreateHandler = 0;
    tableviewlayer_detail::removeHandler(old);
}

// A type holds one handler, and a new one replaces the old. The layer itself raises only types 0
// and 1.
void TableViewLayer::registerEventScriptHandler(int handler, int type)
{
    unregisterEventScriptHandler(type);
    _eventHandlers[type] = handler;
}

void TableViewLayer::unregisterEventScriptHandler(int type) { _eventHandlers.erase(type); }

// Returns 0 for a type without a handler, which callers read as "nothing to call".
int TableViewLayer::getScriptHandler(int type) const
{
    const auto found = _eventHandlers.find(type);
    return found == _eventHandlers.end() ? 0 : found->second;
}

void TableViewLayer::unregisterAllScriptHandler()
{
    for (int type = 0; type <= kLastEventType; ++type) {
        unregisterEventScriptHandler(type);
    }
}

// The rectangle is copied, so the caller keeps its own. Order of registration matters, because
// getScriptEventHandle takes the first match.
void TableViewLayer::registScriptEvent(lyra::Rect* rect, int handler)
{
    if (rect == nullptr) {
        return;
    }
    auto event = std::make_unique<TableViewScriptEvent>();
    event->rect = *rect;
    event->handler = handler;
    _events.push_back(std::move(event));
}

void TableViewLayer::clearAllScriptEvent()
{
    // The list is moved out first, so the member is already empty while the engine removes the
    // handlers.
    std::vector<std::unique_ptr<TableViewScriptEvent>> events = std::move(_events);
    _events.clear();
    for (const auto& event : events) {
        tableviewlayer_detail::removeHandler(event->handler);
    }
}

int TableViewLayer::getScriptEventHandle(const lyra::Vec2& point) const
{
    // Where regions overlap, the earlier one wins: with x ranges 0 to 100 and 50 to 150, a point
    // at x 60 gets the first handler.
    for (const auto& event : _events) {
        if (event->rect.containsPoint(point)) {
            return event->handler;
        }
    }
    return 0;
}

void TableViewLayer::callEventHandler(int type)
{
    const int handler = getScriptHandler(type);
    lyra::LuaStack* stack = tableviewlayer_detail::luaStack();
    if (handler == 0 || stack == nullptr) {
        return;
    }
    // The handler may remove the layer from its parent; the guard keeps it alive until the stack
    // has been cleaned.
    lyra::RefGuard keep(this);
    stack->clean();
    stack->pushInt(type);
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

void TableViewLayer::scrollViewDidScroll(lyra::extension::ScrollView*)
{
    lyra::RefGuard keep(this);
    // The indicator is moved first, so the script handler already sees it in its new place.
    updateSliderPosition();
    callEventHandler(0);
}

void TableViewLayer::scrollViewDidZoom(lyra::extension::ScrollView*) { callEventHandler(1); }

void TableViewLayer::tableCellTouched(lyra::extension::TableView*, lyra::extension::TableViewCell* cell,
                                      const lyra::Vec2* point)
{
    if (cell == nullptr || point == nullptr) {
        return;
    }
    // The point is compared as it comes, so regions must be registered in the same coordinates the
    // view reports.
    const int handler = getScriptEventHandle(*point);
    lyra::LuaStack* stack = tableviewlayer_detail::luaStack();
    if (handler == 0 || stack == nullptr) {
        return;
    }
    lyra::RefGuard keep(this);
    // A handler that reloads the table can make the view drop this cell while the call still runs.
    lyra::RefGuard keepCell(cell);
    stack->clean();
    stack->pushInt(static_cast<int>(cell->getIdx()));
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

lyra::Size TableViewLayer::cellSizeForTable(lyra::extension::TableView*) { return _cellSize; }

ssize_t TableViewLayer::numberOfCellsInTableView(lyra::extension::TableView*) { return _numberOfCells; }

// Lets the Lua handler fill a cell. A reused cell is handed over with its old children still
// attached, so the handler must update or remove them.
lyra::extension::TableViewCell* TableViewLayer::upateCellAtIndex(lyra::extension::TableView* table, ssize_t idx)
{
    lyra::extension::TableViewCell* cell = table ? table->dequeueCell() : nullptr;
    if (cell == nullptr) {
        cell = lyra::extension::TableViewCell::create();
    }
    lyra::RefGuard keepCell(cell);
    lyra::RefGuard keep(this);
    // Copied to a local because the script may replace the handler while it runs.
    const int handler = _cellCreateHandler;
    lyra::LuaStack* stack = tableviewlayer_detail::luaStack();
    if (handler != 0 && stack != nullptr) {
        stack->clean();
        stack->pushObject(cell, "ly.Node");
        stack->pushInt(static_cast<int>(idx));
        stack->executeFunctionByHandler(handler, 2);
        stack->clean();
    }
    return cell;
}

lyra::extension::TableViewCell* TableViewLayer::tableCellAtIndex(lyra::extension::TableView* table, ssize_t idx)
{
    if (_cellCreateHandler != 0) {
        return upateCellAtIndex(table, idx);
    }
    lyra::extension::TableViewCell* cell = table ? table->dequeueCell() : nullptr;
    if (cell == nullptr) {
        cell = lyra::extension::TableViewCell::create();
    } else {
        // Unlike handler mode, array mode empties a reused cell, since the node for this index is
        // added below.
        cell->removeAllChildrenWithCleanup(true);
    }
    lyra::Node* node = nullptr;
    if (_cellArray != nullptr && idx >= 0 && idx < _cellArray->count()) {
        node = dynamic_cast<lyra::Node*>(_cellArray->getObjectAtIndex(idx));
    }
    if (node == nullptr) {
        LYASSERT(false, "Table view index is out of range");
        // Where the assertion does not stop the program, the view still receives a valid, empty
        // cell.
        return cell;
    }
    // Between leaving the old parent and joining the new cell the node has no parent to hold it;
    // the guard bridges that gap.
    lyra::RefGuard keepNode(node);
    // The node may still sit in a free cell that showed it before.
    if (node->getParent() != nullptr) {
        // Passing false keeps the node's running actions and timers, as it is only moving to
        // another cell.
        node->removeFromParentAndCleanup(false);
    }
    cell->addChild(node);
    return cell;
}
