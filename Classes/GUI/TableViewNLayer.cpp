/*
 * Shows a list in which the selected cell may have another size than the rest, filled from an
 * array of nodes or, once a cell-create handler is set, by Lua. Count, source and sizes are stored
 * first; makeTable then builds the view, which asks this layer for cells and sizes. The total and
 * largest cell sizes are cached, and the size questions recompute them when _sizesDirty is set.
 * Selection notices go to one script handler as a dictionary, while taps go to the handler of the
 * region they hit. Registration methods take CallFunManager indices and store the resulting
 * handler ids.
 */
#include "GUI/TableViewNLayer.h"

#include <algorithm>

#include "GUI/TableViewSlider.h"
#include "base/Director.h"
#include "base/Log.h"
#include "extensions/TableView.h"
#include "base/LyArray.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaValue.h"
#include "util/CallFunManager.h"

namespace tableviewnlayer_detail {

// Callers treat a null result as "no scripting" and skip the call.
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
    // Uses only an engine that is already there, so removing an id never starts one.
    if (lyra::LuaEngine* engine = lyra::LuaEngine::getInstanceIfExists()) {
        engine->removeScriptHandler(handler);
    }
}

// Any other direction value is measured as a vertical list.
bool horizontal(int direction) { return direction == static_cast<int>(lyra::extension::ScrollView::Direction::HORIZONTAL); }

// A row count from a script, taken as the engine's table takes it (the layer walks every
// row to size its list).
int acceptedRowCount(int count)
{
    return static_cast<int>(lyra::extension::TableView::acceptedCellCount(count, "TableViewNLayer"));
}

} // namespace tableviewnlayer_detail

// Gives a bare layer without a view. The script then sets cell sizes, handlers and count, and
// calls createTableView.
TableViewNLayer* TableViewNLayer::create()
{
    auto* layer = new TableViewNLayer();
    if (!layer->init()) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

// The handler index is passed on unconverted; registScriptHandler, called from init, turns it into
// an id. The result is autoreleased, so the caller must retain it or add it to a parent.
TableViewNLayer* TableViewNLayer::create(lyra::__Array* cells, int direction, const lyra::Size& viewSize,
                                         int handlerIndex, bool adjust)
{
    auto* layer = new TableViewNLayer();
    if (!layer->init(cells, direction, viewSize, handlerIndex, adjust)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

TableViewNLayer* TableViewNLayer::createEx(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                           int handlerIndex, lyra::__Array* array)
{
    auto* layer = new TableViewNLayer();
    if (!layer->init(createIndex, count, direction, viewSize, handlerIndex, array)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

TableViewNLayer* TableViewNLayer::createEx2(int createIndex, int count, int direction, const lyra::Size& viewSize,
                                            int handlerIndex, const lyra::Size& cellSize)
{
    auto* layer = new TableViewNLayer();
    // Handler mode needs no nodes, so an empty array stands in for them; the cell size goes to the
    // init overload that stores it first.
    if (!layer->init(createIndex, count, direction, viewSize, handlerIndex, lyra::__Array::create(), cellSize)) {
        delete layer;
        return nullptr;
    }
    layer->autorelease();
    return layer;
}

// Finds the view by its tag, so the result is null once the child has been removed, even though
// the layer still holds its own reference.
lyra::extension::ScrollView* TableViewNLayer::getTableview(TableViewNLayer* layer)
{
    if (layer == nullptr) {
        return nullptr;
    }
    return dynamic_cast<lyra::extension::ScrollView*>(layer->getChildByTag(kTableTag));
}

// Lets go of array, region handlers and view. The pointers are cleared before the release, so
// nothing that runs during it can reach them through the layer.
TableViewNLayer::~TableViewNLayer()
{
    if (_cellArray != nullptr) {
        lyra::__Array* cells = _cellArray;
        _cellArray = nullptr;
        cells->release();
    }
    clearAllScriptEvent();
    if (_tableView != nullptr) {
        lyra::extension::TableViewN* table = _tableView;
        _tableView = nullptr;
        // A view that a script still holds must not ask a layer that is gone.
        if (table->getDataSource() == this) {
            // Only a link that points to this layer is cut; a source set by others stays.
            table->setDataSource(nullptr);
        }
        if (table->getDelegate() == this) {
            table->setDelegate(nullptr);
        }
        table->release();
    }
}

bool TableViewNLayer::init() { return Layer::init(); }

// Creates, retains and configures the view, but leaves addChild to the caller. Count, cell source
// and size totals must be ready before the call, because reloading asks for them and the touch
// decision at the end uses them. If creation fails, a view from before is left untouched.
lyra::extension::TableViewN* TableViewNLayer::makeTable(int direction, const lyra::Size& viewSize, bool adjust)
{
    lyra::extension::TableViewN* table = lyra::extension::TableViewN::create(this, viewSize);
    if (table == nullptr) {
        return nullptr;
    }
    table->retain();
    if (_tableView != nullptr) {
        _tableView->release();
    }
    // Stored before the configuration below, because notices sent during a reload reach
    // updateSliderPosition, which works on _tableView.
    _tableView = table;
    table->setDirection(static_cast<lyra::extension::ScrollView::Direction>(direction));
    table->setAnchorPoint(lyra::Vec2(0.0f, 0.0f));
    table->setPosition(lyra::Vec2(0.0f, 0.0f));
    table->setDelegate(this);
    table->setAdjustCellPosition(adjust);
    // The first cell starts as the selected one, which matches updateMaxSizeDynamic giving index 0
    // the selected size.
    table->setSelectIndex(0);
    if (direction == static_cast<int>(lyra::extension::ScrollView::Direction::VERTICAL)) {
        table->setVerticalFillOrder(lyra::extension::kLYTableViewFillTopDown);
    } else {
        table->reloadData();
    }
    updateTouchMovingFromSizes();
    return table;
}

// Second step for a layer from the create without arguments. setCellSize and setNumberOfCell
// belong before it, since the totals are computed from their values here.
bool TableViewNLayer::createTableView(int direction, const lyra::Size& viewSize)
{
    updateMaxSizeDynamic(direction);
    lyra::extension::TableViewN* table = makeTable(direction, viewSize, true);
    if (table != nullptr) {
        addChild(table, 1, kTableTag);
    }
    return true;
}

bool TableViewNLayer::init(lyra::__Array* cells, int direction, const lyra::Size& viewSize, int handlerIndex,
                           bool adjust)
{
    if (!Layer::init()) {
        return false;
    }
    setCellArray(cells);
    // Needs the array stored one step earlier, and must itself come before makeTable, which reads
    // the totals.
    upateMaxSize(direction);
    registScriptHandler(handlerIndex);
    lyra::extension::TableViewN* table = makeTable(direction, viewSize, adjust);
    if (table == nullptr) {
        return false;
    }
    addChild(table, 1, kTableTag);
    return true;
}

// Handler mode: the count comes from the caller, and the array is only kept.
bool TableViewNLayer::init(int createIndex, int count, int direction, const lyra::Size& viewSize, int handlerIndex,
                           lyra::__Array* array)
{
    if (!Layer::init()) {
        return false;
    }
    _numberOfCells = tableviewnlayer_detail::acceptedRowCount(count);
    registScriptHandler(handlerIndex);
    // Must precede setCellArray. That method takes over the array's count while no create handler
    // is set, so with a count of 20 and an array of 3 nodes the reverse order would leave 3 rows.
    registScriptCellCreateHandler(createIndex);
    setCellArray(array);
    updateMaxSizeDynamic(direction);
    lyra::extension::TableViewN* table = makeTable(direction, viewSize, true);
    if (table == nullptr) {
        return false;
    }
    addChild(table, 1, kTableTag);
    return true;
}

bool TableViewNLayer::init(int createIndex, int count, int direction, const lyra::Size& viewSize, int handlerIndex,
                           lyra::__Array* array, const lyra::Size& cellSize)
{
    // Stored before the shared init runs, because a horizontal view reloads while it is being
    // built and tableCellAtIndex gives its cells this size.
    _cellSize = cellSize;
    return init(createIndex, count, direction, viewSize, handlerIndex, array);
}

void TableViewNLayer::updateTouchMovingFromSizes()
{
    // The total equals the largest cell when there is just one cell, or none. Two vertical cells
    // of 100 by 40 give a total of 100 by 80 against a largest of 100 by 40, so moving stays as it
    // was. This method never switches moving on.
    if (_tableView != nullptr && _totalSize.width <= _maxCellSize.width && _totalSize.height <= _maxCellSize.height) {
        _tableView->setTouchMoveable(false);
    }
}

void TableViewNLayer::setCellArray(lyra::__Array* cells)
{
    if (cells == nullptr || cells == _cellArray) {
        return;
    }
    // Retained before the old array is released, so the new one survives even if the old one was
    // what kept it alive.
    cells->retain();
    lyra::__Array* old = _cellArray;
    _cellArray = cells;
    if (old != nullptr) {
        old->release();
    }
    // With a create handler set, the count belongs to init and setNumberOfCell, so the array must
    // not change it.
    if (arrayMode()) {
        _numberOfCells = static_cast<int>(cells->count());
    }
}

// Swaps the array and reloads at once. The sizes are marked stale even when the array is null or
// the same one, so nodes that have changed size are measured again.
void TableViewNLayer::resetCellArray(lyra::__Array* cells)
{
    setCellArray(cells);
    _sizesDirty = true;
    if (_tableView == nullptr) {
        return;
    }
    lyra::extension::TableViewN* table = _tableView;
    // Reloading can run the Lua create handler, which may remove the view or the layer; both must
    // last until the final line.
    lyra::RefGuard keepTable(table);
    lyra::RefGuard keep(this);
    table->resetOldDirection();
    table->reloadData();
    // Does nothing if the view already asked for its sizes during the reload, as that clears the
    // mark.
    recomputeSizesIfDirty(table);
    // Sets the flag both ways, so a list that shrank to one cell stops moving and one that grew
    // from one cell can move again.
    table->setTouchMoveable(_maxCellSize.width < _totalSize.width || _maxCellSize.height < _totalSize.height);
}

// The selected size also becomes _cellSize, which tableCellAtIndex gives to Lua-filled cells and
// setNumberOfCell uses for measuring. The cached totals are not touched, so this belongs before
// createTableView.
void TableViewNLayer::setCellSize(const lyra::Size& normal, const lyra::Size& selected)
{
    _normalSize = normal;
    _cellSize = selected;
    _selectedSize = selected;
}

void TableViewNLayer::setNumberOfCell(int count)
{
    // Converted before the comparison, so two requests that are accepted as the same number count
    // as no change.
    count = tableviewnlayer_detail::acceptedRowCount(count);
    if (count == _numberOfCells) {
        return;
    }
    _numberOfCells = count;
    if (_tableView == nullptr) {
        return;
    }
    const bool horizontal = tableviewnlayer_detail::horizontal(static_cast<int>(_tableView->getDirection()));
    const lyra::Size view = _tableView->getViewSize();
    const float content = static_cast<float>(count) * (horizontal ? _cellSize.width : _cellSize.height);
    // Measured along the scrolling direction: 10 cells of height 60 give 600 and can move in a
    // view of 500, while 8 cells give 480 and cannot. The view itself is not reloaded here.
    _tableView->setTouchMoveable(content > (horizontal ? view.width : view.height));
}

void TableViewNLayer::setSliderNode(lyra::Node* node, float margin)
{
    tableviewslider::setSliderNode(this, _tableView, node, margin);
}

void TableViewNLayer::updateSliderPosition() { tableviewslider::updateSliderPosition(this, _tableView); }

void TableViewNLayer::setTableViewTouchPriority(int) {}

// Has no effect before the view exists; the value is not remembered for a later one.
void TableViewNLayer::setAdjustCellPosition(bool adjust)
{
    if (_tableView != nullptr) {
        _tableView->setAdjustCellPosition(adjust);
    }
}

void TableViewNLayer::setMoveCellStep(bool step)
{
    if (_tableView != nullptr) {
        _tableView->moveCellByStep(step);
    }
}

void TableViewNLayer::setSelectCell(int idx, bool animated)
{
    if (_tableView != nullptr) {
        lyra::extension::TableViewN* table = _tableView;
        // Selecting can lead to tableCellSelected and so to a script that removes the view; the
        // guard keeps it until the call returns.
        lyra::RefGuard keepTable(table);
        table->selecteCell(static_cast<unsigned int>(idx), animated);
    }
}

void TableViewNLayer::registScriptHandler(int handlerIndex)
{
    unregistScriptHandler();
    // The index is converted once, here; later calls use the stored id.
    _scriptHandler = CallFunManager::getFunction(handlerIndex);
}

void TableViewNLayer::unregistScriptHandler()
{
    const int old = _scriptHandler;
    _scriptHandler = 0;
    tableviewnlayer_detail::removeHandler(old);
}

// A non-zero id switches the layer from array mode to handler mode, which changes where cells,
// counts and totals come from.
void TableViewNLayer::registScriptCellCreateHandler(int handlerIndex)
{
    unregistScriptCellCreateHandler();
    _cellCreateHandler = CallFunManager::getFunction(handlerIndex);
}

void TableViewNLayer::unregistScriptCellCreateHandler()
{
    // Zeroed before the engine is called, so the same id is not removed twice. From then on
    // arrayMode is true again.
    const int old = _cellCreateHandler;
    _cellCreateHandler = 0;
    tableviewnlayer_detail::removeHandler(old);
}

// Takes an index, as the other registration methods here do, and copies the rectangle. A null
// rectangle returns before the index is converted.
void TableViewNLayer::registScriptEvent(lyra::Rect* rect, int handlerIndex)
{
    if (rect == nullptr) {
        return;
    }
    auto event = std::make_unique<TableViewNScriptEvent>();
    event->rect = *rect;
    event->handler = CallFunManager::getFunction(handlerIndex);
    _events.push_back(std::move(event));
}

void TableViewNLayer::clearAllScriptEvent()
{
    // Emptying the member first means a hit test made during the removal finds no region with a
    // handler that is already gone.
    std::vector<std::unique_ptr<TableViewNScriptEvent>> events = std::move(_events);
    _events.clear();
    for (const auto& event : events) {
        tableviewnlayer_detail::removeHandler(event->handler);
    }
}

int TableViewNLayer::getScriptEventHandle(const lyra::Vec2& point) const
{
    // Searched in order of registration, so the first of several overlapping regions gets the tap;
    // 0 means that none was hit.
    for (const auto& event : _events) {
        if (event->rect.containsPoint(point)) {
            return event->handler;
        }
    }
    return 0;
}

// Measures the nodes of the array. Lengths add up along the list and the other side takes the
// maximum: vertical nodes of 100 by 40 and 120 by 60 give a total of 120 by 100 and a largest cell
// of 120 by 60.
void TableViewNLayer::upateMaxSize(int direction)
{
    const bool horizontal = tableviewnlayer_detail::horizontal(direction);
    lyra::Size total;
    lyra::Size largest;
    const ssize_t count = _cellArray ? _cellArray->count() : 0;
    for (ssize_t i = 0; i < count; ++i) {
        auto* node = dynamic_cast<lyra::Node*>(_cellArray->getObjectAtIndex(i));
        if (node == nullptr) {
            // Measuring ends at the first entry that is not a node; the totals cover the entries
            // before it.
            break;
        }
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

// Works out the same two values without any cells, from the count and the two configured sizes.
// Three vertical rows with a normal size of 100 by 40 and a selected size of 100 by 80 give a
// total of 100 by 160 and a largest cell of 100 by 80.
void TableViewNLayer::updateMaxSizeDynamic(int direction)
{
    const bool horizontal = tableviewnlayer_detail::horizontal(direction);
    lyra::Size total;
    lyra::Size largest;
    for (int i = 0; i < _numberOfCells; ++i) {
        // The layout takes the first cell as the selected one.
        const lyra::Size s = i == 0 ? _selectedSize : _normalSize;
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

// Brings the cached sizes up to date at the moment they are needed. Both measuring methods clear
// the mark, so repeated questions cost nothing; without a table the list is taken as vertical.
void TableViewNLayer::recomputeSizesIfDirty(lyra::extension::TableViewN* table)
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

// Scrolling only moves the indicator; no Lua handler is called for it.
void TableViewNLayer::scrollViewDidScroll(lyra::extension::ScrollView*) { updateSliderPosition(); }

void TableViewNLayer::scrollViewDidZoom(lyra::extension::ScrollView*) {}

void TableViewNLayer::tableCellTouched(lyra::extension::TableViewN*, lyra::extension::TableViewCell* cell,
                                       lyra::Vec2* point)
{
    if (cell == nullptr || point == nullptr) {
        return;
    }
    // Regions and point must share one coordinate system, since nothing is converted here. A tap
    // outside the regions ends at the next test.
    const int handler = getScriptEventHandle(*point);
    lyra::LuaStack* stack = tableviewnlayer_detail::luaStack();
    if (handler == 0 || stack == nullptr) {
        return;
    }
    lyra::RefGuard keep(this);
    // The handler may reload the list or remove the layer, so both the cell and the layer are held
    // until the stack is clean.
    lyra::RefGuard keepCell(cell);
    stack->clean();
    stack->pushInt(static_cast<int>(cell->getIdx()));
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

// Reports a selection to the script as one dictionary with name, cell and idx.
void TableViewNLayer::tableCellSelected(lyra::extension::TableViewN*, lyra::extension::TableViewCell* cell,
                                        lyra::extension::TableViewCell* oldCell)
{
    const int handler = _scriptHandler;
    lyra::LuaStack* stack = tableviewnlayer_detail::luaStack();
    if (handler <= 0 || cell == nullptr || stack == nullptr) {
        return;
    }
    lyra::RefGuard keep(this);
    lyra::LuaValueDict dict;
    dict["name"] = lyra::LuaValue::stringValue("select");
    dict["cell"] = lyra::LuaValue::lyobjectValue(cell, "ly.Node");
    dict["idx"] = lyra::LuaValue::intValue(static_cast<int>(cell->getIdx()));
    // Without a previously selected cell both old keys are left out, so the script has to test for
    // them.
    if (oldCell != nullptr) {
        dict["oldCell"] = lyra::LuaValue::lyobjectValue(oldCell, "ly.Node");
        dict["oldidx"] = lyra::LuaValue::intValue(static_cast<int>(oldCell->getIdx()));
    }
    stack->clean();
    stack->pushLuaValueDict(dict);
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

// Uses the same script handler as the selection notice; the script tells the two apart by the name
// entry, "movedin" or "select".
void TableViewNLayer::tableCellMovedInSelected(lyra::extension::TableViewN*, lyra::extension::TableViewCell* cell)
{
    const int handler = _scriptHandler;
    lyra::LuaStack* stack = tableviewnlayer_detail::luaStack();
    if (handler <= 0 || cell == nullptr || stack == nullptr) {
        return;
    }
    lyra::RefGuard keep(this);
    lyra::LuaValueDict dict;
    dict["name"] = lyra::LuaValue::stringValue("movedin");
    dict["cell"] = lyra::LuaValue::lyobjectValue(cell, "ly.Node");
    dict["idx"] = lyra::LuaValue::intValue(static_cast<int>(cell->getIdx()));
    stack->clean();
    stack->pushLuaValueDict(dict);
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

lyra::Size TableViewNLayer::cellSizeForTable(lyra::extension::TableViewN* table, unsigned int idx)
{
    if (table != nullptr) {
        // A cell that exists is measured with its scale: content of 100 by 50 at scale 1.2 counts
        // as 120 by 60. For an index without a cell the normal size is the answer.
        if (lyra::extension::TableViewCell* cell = table->cellAtIndex(idx)) {
            const lyra::Size& c = cell->getContentSize();
            return lyra::Size(c.width * cell->getScaleX(), c.height * cell->getScaleY());
        }
    }
    return _normalSize;
}

// Reuses a free cell if the view has one. In handler mode its old children stay and the script
// updates them; in array mode they are taken out and the node for this index moves in.
lyra::extension::TableViewCell* TableViewNLayer::tableCellAtIndex(lyra::extension::TableViewN* table, unsigned int idx)
{
    lyra::extension::TableViewCell* cell = table ? table->dequeueCell() : nullptr;
    if (!arrayMode()) {
        if (cell == nullptr) {
            cell = lyra::extension::TableViewCell::create();
        }
        lyra::RefGuard keepCell(cell);
        lyra::RefGuard keep(this);
        // Read once before the call, because the script may register another handler while it
        // runs.
        const int handler = _cellCreateHandler;
        lyra::LuaStack* stack = tableviewnlayer_detail::luaStack();
        if (stack != nullptr) {
            stack->clean();
            stack->pushObject(cell, "ly.Node");
            stack->pushInt(static_cast<int>(idx));
            stack->executeFunctionByHandler(handler, 2);
            stack->clean();
        }
        // Applied after the handler has run, so a content size the script gave the cell itself is
        // replaced.
        cell->setContentSize(_cellSize);
        return cell;
    }
    if (cell == nullptr) {
        cell = lyra::extension::TableViewCell::create();
    } else {
        cell->removeAllChildrenWithCleanup(true);
    }
    lyra::Node* node = nullptr;
    // The index is unsigned, so only the upper end needs a test; the cast matches the signed
    // count.
    if (_cellArray != nullptr && static_cast<ssize_t>(idx) < _cellArray->count()) {
        node = dynamic_cast<lyra::Node*>(_cellArray->getObjectAtIndex(static_cast<ssize_t>(idx)));
    }
    cell->setTag(kArrayCellTag);
    if (node == nullptr) {
        LYASSERT(false, "Table view index is out of range");
        return cell;
    }
    // Holds the node while it has no parent, between the removal and addChild.
    lyra::RefGuard keepNode(node);
    if (node->getParent() != nullptr) {
        // Removed without cleanup, so its actions and timers go on in the new cell.
        node->removeFromParentAndCleanup(false);
    }
    cell->addChild(node);
    // The cell takes over the node's size, which cellSizeForTable then reports for this index.
    cell->setContentSize(node->getContentSize());
    return cell;
}

unsigned int TableViewNLayer::numberOfCellsInTableView(lyra::extension::TableViewN*)
{
    // The lower bound matters before the conversion: -1 as a 32-bit unsigned value would read as
    // 4294967295 cells.
    return static_cast<unsigned int>(std::max(_numberOfCells, 0));
}

// This and maxCellSizeForTable share one recompute; whichever the view asks first after a reset
// does the work for both.
lyra::Size TableViewNLayer::totalSizeForTable(lyra::extension::TableViewN* table)
{
    recomputeSizesIfDirty(table);
    return _totalSize;
}

lyra::Size TableViewNLayer::maxCellSizeForTable(lyra::extension::TableViewN* table)
{
    recomputeSizesIfDirty(table);
    return _maxCellSize;
}

// Comes straight from setCellSize and does not depend on the nodes in the array.
lyra::Size TableViewNLayer::normalCellSizeForTable(lyra::extension::TableViewN*) { return _normalSize; }

lyra::Size TableViewNLayer::selectedCellSizeForTable(lyra::extension::TableViewN*) { return _selectedSize; }
