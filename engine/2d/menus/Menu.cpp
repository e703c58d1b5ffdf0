#include "2d/menus/Menu.h"
#include "base/RefGuard.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <limits>
#include <vector>

#include "2d/menus/MenuItem.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "base/Touch.h"

namespace lyra {

namespace {

const char* const kNotAnItem = "Menu only supports MenuItem objects as children";
constexpr float kDefaultPadding = 5.0f;

// The larger of the running maximum and a child's extent, as an unsigned whole number; a NaN
// extent leaves the maximum as it was.
unsigned int largerExtent(unsigned int current, float extent)
{
    const float larger = extent > static_cast<float>(current) ? extent : static_cast<float>(current);
    if (larger >= static_cast<float>(std::numeric_limits<unsigned int>::max())) {
        return std::numeric_limits<unsigned int>::max();
    }
    return static_cast<unsigned int>(larger);
}

// A child's height as a whole number to sum: the sums of many children's extents (each up to
// the largest unsigned int, or any float) are kept in 64 bits, where they cannot overflow.
int64_t wholeExtent(float extent)
{
    constexpr float kLimit = 1e15f;
    return std::isfinite(extent) ? static_cast<int64_t>(std::clamp(extent, -kLimit, kLimit)) : 0;
}

// Whether the counts lay every item out: each count positive, and the items fill whole lines
// (lines past the items are left empty).
bool countsFillLines(const ValueVector& counts, ssize_t items)
{
    size_t line = 0;
    int occupied = 0;
    for (ssize_t i = 0; i < items; ++i) {
        if (line >= counts.size() || counts[line].asInt() <= 0) {
            return false;
        }
        if (++occupied >= counts[line].asInt()) {
            occupied = 0;
            ++line;
        }
    }
    return occupied == 0;
}

// The refusal of counts that do not fill the lines, named with them.
void refuseCounts(const char* call, const char* lines, const ValueVector& counts, ssize_t items)
{
    std::string shown;
    for (const Value& count : counts) {
        shown += (shown.empty() ? "" : ", ") + std::to_string(count.asInt());
    }
    LYASSERT(false, StringUtils::format("Menu::%s: refused %s of %s for %zd item(s): every %s must be full, "
                                        "its count positive; the items stay where they were",
                                        call, lines, shown.c_str(), items, lines[0] == 'r' ? "row" : "column"));
}

} // namespace

Menu::Menu() : _enabled(false), _state(State::WAITING), _selectedItem(nullptr) {}

Menu* Menu::create()
{
    return createWithArray(Vector<MenuItem*>());
}

Menu* Menu::create(MenuItem* item, ...)
{
    Vector<MenuItem*> items;
    if (item) {
        items.pushBack(item);
        va_list args;
        va_start(args, item);
        for (MenuItem* next = va_arg(args, MenuItem*); next; next = va_arg(args, MenuItem*)) {
            items.pushBack(next);
        }
        va_end(args);
    }
    return createWithArray(items);
}

Menu* Menu::createWithItem(MenuItem* item)
{
    Vector<MenuItem*> items;
    if (item) {
        items.pushBack(item);
    }
    return createWithArray(items);
}

Menu* Menu::createWithArray(const Vector<MenuItem*>& arrayOfItems)
{
    auto* menu = new Menu();
    if (menu->initWithArray(arrayOfItems)) {
        menu->autorelease();
        return menu;
    }
    delete menu;
    return nullptr;
}

bool Menu::init()
{
    return initWithArray(Vector<MenuItem*>());
}

bool Menu::initWithArray(const Vector<MenuItem*>& arrayOfItems)
{
    if (!Layer::init()) {
        return false;
    }
    _enabled = true;

    const Size winSize = Director::getInstance()->getWinSize();
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(winSize);
    setPosition(Vec2(winSize.width / 2, winSize.height / 2));

    int z = 0;
    for (MenuItem* item : arrayOfItems) {
        addChild(item, z);
        ++z;
    }

    _selectedItem = nullptr;
    _state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);

    auto* listener = EventListenerTouchOneByOne::create();
    if (listener == nullptr) {
        return false;
    }
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
    listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
    listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
    listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

std::string Menu::getDescription() const
{
    return StringUtils::format("<Menu | Tag = %d>", _tag);
}

// The short forms reach the named form, which checks the child.
void Menu::addChild(Node* child)
{
    Layer::addChild(child);
}

void Menu::addChild(Node* child, int zOrder)
{
    Layer::addChild(child, zOrder);
}

void Menu::addChild(Node* child, int zOrder, int tag)
{
    if (!(child == nullptr || dynamic_cast<MenuItem*>(child) != nullptr)) {
        LYASSERT(false, kNotAnItem);
        return;
    }
    Layer::addChild(child, zOrder, tag);
}

void Menu::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!(child == nullptr || dynamic_cast<MenuItem*>(child) != nullptr)) {
        LYASSERT(false, kNotAnItem);
        return;
    }
    Layer::addChild(child, zOrder, name);
}

void Menu::removeChild(Node* child, bool cleanup)
{
    if (!(child == nullptr || dynamic_cast<MenuItem*>(child) != nullptr)) {
        LYASSERT(false, kNotAnItem);
        return;
    }
    if (child != nullptr && child == _selectedItem) {
        _selectedItem = nullptr;
    }
    Layer::removeChild(child, cleanup);
}

void Menu::removeAllChildrenWithCleanup(bool cleanup)
{
    // The selected item goes with the rest: the touch under way must not reach it.
    _selectedItem = nullptr;
    Layer::removeAllChildrenWithCleanup(cleanup);
}

void Menu::onEnter()
{
    Node::onEnter();
}

void Menu::onExit()
{
    if (_state == State::TRACKING_TOUCH) {
        // The touch goes with the state: back in a scene, the menu hears nothing more of it
        // (its end would find the menu waiting, and the tap belongs to a menu that left).
        if (_eventDispatcher) {
            _eventDispatcher->dropTouchClaimsForTarget(this);
        }
        letGoOfTouch();
    }
    Node::onExit();
}

void Menu::letGoOfTouch()
{
    if (_state != State::TRACKING_TOUCH) {
        return;
    }
    MenuItem* item = _selectedItem;
    _selectedItem = nullptr;
    _state = State::WAITING;
    if (item) {
        RefGuard keep(this);
        RefGuard keepItem(item);
        item->unselected();
    }
}

void Menu::setOpacityModifyRGB(bool) {}

bool Menu::isOpacityModifyRGB() const
{
    return false;
}

bool Menu::onTouchBegan(Touch* touch, Event*)
{
    // The touch tracked ended unheard (the listener that claimed it, the menu's own or that of
    // a node forwarding its touches, was paused meanwhile): the menu lets go of it as at its
    // exit, or it would refuse every touch from now on. Whichever listener holds it, a touch
    // that ended is claimed by none; one still held by a forwarding node is not let go.
    if (_state == State::TRACKING_TOUCH && _eventDispatcher && !_eventDispatcher->isTouchClaimed(_trackedTouch)) {
        letGoOfTouch();
    }
    if (_state != State::WAITING || !_visible || !_enabled) {
        return false;
    }
    for (Node* ancestor = getParent(); ancestor != nullptr; ancestor = ancestor->getParent()) {
        if (!ancestor->isVisible()) {
            return false;
        }
    }
    _selectedItem = getItemForTouch(touch);
    if (_selectedItem) {
        _state = State::TRACKING_TOUCH;
        _trackedTouch = touch->getIdentity();
        _selectedItem->selected();
        // Selecting may have taken the menu out of the scene, and its exit forgot the touch.
        return _state == State::TRACKING_TOUCH;
    }
    return false;
}

void Menu::onTouchMoved(Touch* touch, Event*)
{
    LYASSERT(_state == State::TRACKING_TOUCH, "[Menu lyTouchMoved] -- invalid state");
    if (_state != State::TRACKING_TOUCH) {
        return;
    }
    RefGuard keep(this);
    MenuItem* item = getItemForTouch(touch);
    if (item != _selectedItem) {
        MenuItem* previous = _selectedItem;
        _selectedItem = item;
        if (previous) {
            previous->unselected();
        }
        // The previous item's unselected may have removed the new one.
        if (item && item == _selectedItem) {
            item->selected();
        }
    }
}

void Menu::onTouchEnded(Touch*, Event*)
{
    LYASSERT(_state == State::TRACKING_TOUCH, "[Menu lyTouchEnded] -- invalid state");
    if (_state != State::TRACKING_TOUCH) {
        return;
    }
    // An item's callback may remove the menu from the scene while it runs.
    RefGuard keep(this);
    _state = State::WAITING;
    if (MenuItem* item = _selectedItem) {
        RefGuard keepItem(item);
        item->unselected();
        item->activate();
    }
}

void Menu::onTouchCancelled(Touch*, Event*)
{
    LYASSERT(_state == State::TRACKING_TOUCH, "[Menu lyTouchCancelled] -- invalid state");
    if (_state != State::TRACKING_TOUCH) {
        return;
    }
    RefGuard keep(this);
    _state = State::WAITING;
    if (MenuItem* item = _selectedItem) {
        RefGuard keepItem(item);
        item->unselected();
    }
}

MenuItem* Menu::getItemForTouch(Touch* touch)
{
    if (touch == nullptr) {
        return nullptr;
    }
    const Vec2 location = touch->getLocation();
    const Vector<Node*>& children = getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = dynamic_cast<MenuItem*>(*it);
        if (child == nullptr || !child->isVisible() || !child->isEnabled()) {
            continue;
        }
        const Vec2 local = child->convertToNodeSpace(location);
        const Size& size = child->getContentSize();
        if (Rect(0, 0, size.width, size.height).containsPoint(local)) {
            return child;
        }
    }
    return nullptr;
}

void Menu::alignItemsVertically()
{
    alignItemsVerticallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsVerticallyWithPadding(float padding)
{
    // A copy: setPosition of a node subclass may reorder or change the children.
    const Vector<Node*> children = getChildren();
    float height = -padding;
    for (Node* child : children) {
        height += child->getContentSize().height * child->getScaleY() + padding;
    }
    float y = height / 2.0f;
    for (Node* child : children) {
        const float extent = child->getContentSize().height * child->getScaleY();
        child->setPosition(Vec2(0.0f, y - extent / 2.0f));
        y -= extent + padding;
    }
}

void Menu::alignItemsHorizontally()
{
    alignItemsHorizontallyWithPadding(kDefaultPadding);
}

void Menu::alignItemsHorizontallyWithPadding(float padding)
{
    const Vector<Node*> children = getChildren();
    float width = -padding;
    for (Node* child : children) {
        width += child->getContentSize().width * child->getScaleX() + padding;
    }
    float x = -width / 2.0f;
    for (Node* child : children) {
        const float extent = child->getContentSize().width * child->getScaleX();
        child->setPosition(Vec2(x + extent / 2.0f, 0.0f));
        x += extent + padding;
    }
}

// Counts that do not fill their rows with the children are refused before anything moves.
void Menu::alignItemsInColumnsWithArray(const ValueVector& rows)
{
    const Vector<Node*> children = getChildren();
    if (!countsFillLines(rows, children.size())) {
        refuseCounts("alignItemsInColumns", "rows", rows, children.size());
        return;
    }
    const size_t rowCount = rows.size();

    int64_t height = -5;
    size_t row = 0;
    unsigned int rowHeight = 0;
    int columnsOccupied = 0;
    for (Node* child : children) {
        const int rowColumns = rows[row].asInt();
        rowHeight = largerExtent(rowHeight, child->getContentSize().height);
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            height += static_cast<int64_t>(rowHeight) + 5;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
    }

    const Size winSize = Director::getInstance()->getWinSize();
    row = 0;
    rowHeight = 0;
    int rowColumns = 0;
    float w = 0.0f;
    float x = 0.0f;
    float y = static_cast<float>(height / 2);
    for (Node* child : children) {
        if (rowColumns == 0) {
            if (row >= rowCount) {
                return;
            }
            rowColumns = rows[row].asInt();
            if (rowColumns <= 0) {
                return;
            }
            w = winSize.width / (static_cast<float>(rowColumns) + 1.0f);
            x = w;
        }
        rowHeight = largerExtent(rowHeight, child->getContentSize().height);
        child->setPosition(Vec2(x - winSize.width / 2, y - child->getContentSize().height / 2));
        x += w;
        ++columnsOccupied;
        if (columnsOccupied >= rowColumns) {
            y -= static_cast<float>(rowHeight) + 5.0f;
            columnsOccupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
    }
}

void Menu::alignItemsInRowsWithArray(const ValueVector& columns)
{
    const Vector<Node*> children = getChildren();
    if (!countsFillLines(columns, children.size())) {
        refuseCounts("alignItemsInRows", "columns", columns, children.size());
        return;
    }
    const size_t columnCount = columns.size();
    std::vector<unsigned int> columnWidths;
    std::vector<int64_t> columnHeights;

    int64_t width = -10;
    int64_t columnHeight = -5;
    size_t column = 0;
    unsigned int columnWidth = 0;
    int rowsOccupied = 0;
    for (Node* child : children) {
        const int columnRows = columns[column].asInt();
        columnWidth = largerExtent(columnWidth, child->getContentSize().width);
        columnHeight += wholeExtent(child->getContentSize().height + 5);
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            columnWidths.push_back(columnWidth);
            columnHeights.push_back(columnHeight);
            width += static_cast<int64_t>(columnWidth) + 10;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
    }

    const Size winSize = Director::getInstance()->getWinSize();
    column = 0;
    columnWidth = 0;
    int columnRows = 0;
    float x = static_cast<float>(-width / 2);
    float y = 0.0f;
    for (Node* child : children) {
        if (columnRows == 0) {
            // Columns the first pass did not complete have no measured size.
            if (column >= columnCount || column >= columnHeights.size()) {
                return;
            }
            columnRows = columns[column].asInt();
            if (columnRows <= 0) {
                return;
            }
            y = static_cast<float>(columnHeights[column]);
        }
        columnWidth = largerExtent(columnWidth, child->getContentSize().width);
        child->setPosition(Vec2(x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2));
        y -= child->getContentSize().height + 10;
        ++rowsOccupied;
        if (rowsOccupied >= columnRows) {
            x += static_cast<float>(columnWidth) + 5.0f;
            rowsOccupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
    }
}

} // namespace lyra
