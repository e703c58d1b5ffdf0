#include "ui/UIListView.h"

#include <algorithm>

#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "base/Touch.h"

namespace lyra::ui {

ObjectFactory::TInfo ListView::__Type("ListView", &ListView::createInstance);

ListView::ListView()
    : _model(nullptr), _gravity(Gravity::CENTER_VERTICAL), _itemsMargin(0.0f), _curSelectedIndex(0),
      _refreshViewDirty(true)
{
    setTouchEnabled(true);
}

ListView::~ListView()
{
    _listEventCallback = nullptr;
    // Emptied before anything else goes: an item's destructor may reach back into the list.
    forgetAllItems();
    Widget* model = _model;
    _model = nullptr;
    if (model) {
        model->release();
    }
}

ListView* ListView::create()
{
    auto* view = new ListView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* ListView::createInstance()
{
    return ListView::create();
}

bool ListView::init()
{
    if (!ScrollView::init()) {
        return false;
    }
    setLayoutType(Type::VERTICAL);
    return true;
}

std::string ListView::getDescription() const
{
    return "ListView";
}

// The model and the items.

void ListView::setItemModel(Widget* model)
{
    if (model == nullptr ||
        refusesRing(this, model, "A list view's item model cannot be the list or a widget that holds it")) {
        return;
    }
    // The new model first: the old one's release must not drop the last reference to it.
    model->retain();
    Widget* old = _model;
    _model = model;
    if (old) {
        old->release();
    }
}

void ListView::pushBackDefaultItem()
{
    if (_model == nullptr) {
        return;
    }
    RefGuard keep(this);
    Widget* newItem = _model->clone();
    if (newItem == nullptr) {
        return;
    }
    remedyLayoutParameter(newItem);
    addChild(newItem);
    _refreshViewDirty = true;
}

void ListView::insertDefaultItem(ssize_t index)
{
    // Past the count the insertion has no slot to go to.
    if (_model == nullptr || index < 0 || index > _items.size()) {
        return;
    }
    RefGuard keep(this);
    Widget* newItem = _model->clone();
    if (newItem == nullptr) {
        return;
    }
    // The container's own call, not the list's: that would list the item at the end.
    ScrollView::addChild(newItem, newItem->getLocalZOrder(), newItem->getTag());
    if (!keepItem(index, newItem)) {
        return;
    }
    remedyLayoutParameter(newItem);
    _refreshViewDirty = true;
}

void ListView::pushBackCustomItem(Widget* item)
{
    if (item == nullptr || item->getParent() != nullptr) {
        return;
    }
    RefGuard keep(this);
    remedyLayoutParameter(item);
    addChild(item);
    _refreshViewDirty = true;
}

void ListView::insertCustomItem(Widget* item, ssize_t index)
{
    // An item with a parent (this list's or another's) could not join the inner container
    // and would sit in the items without being shown.
    if (item == nullptr || index < 0 || index > _items.size() || item->getParent() != nullptr) {
        return;
    }
    RefGuard keep(this);
    RefGuard keepInserted(item);
    ScrollView::addChild(item, item->getLocalZOrder(), item->getTag());
    // The list itself or a node above it: the inner container refused it.
    if (!keepItem(index, item)) {
        return;
    }
    remedyLayoutParameter(item);
    _refreshViewDirty = true;
}

void ListView::removeItem(ssize_t index)
{
    Widget* item = getItem(index);
    if (item == nullptr) {
        return;
    }
    RefGuard keep(this);
    removeChild(item, true);
    _refreshViewDirty = true;
}

void ListView::removeLastItem()
{
    removeItem(_items.size() - 1);
}

void ListView::removeAllItems()
{
    removeAllChildren();
}

Widget* ListView::getItem(ssize_t index) const
{
    if (index < 0 || index >= _items.size()) {
        return nullptr;
    }
    return _items.at(index);
}

Vector<Widget*>& ListView::getItems()
{
    return _items;
}

ssize_t ListView::getIndex(Widget* item) const
{
    if (item == nullptr) {
        return -1;
    }
    return _items.getIndex(item);
}

void ListView::setGravity(Gravity gravity)
{
    if (_gravity == gravity) {
        return;
    }
    _gravity = gravity;
    _refreshViewDirty = true;
}

void ListView::setItemsMargin(float margin)
{
    if (_itemsMargin == margin) {
        return;
    }
    _itemsMargin = margin;
    _refreshViewDirty = true;
}

float ListView::getItemsMargin() const
{
    return _itemsMargin;
}

void ListView::requestRefreshView()
{
    _refreshViewDirty = true;
}

ssize_t ListView::getCurSelectedIndex() const
{
    return _curSelectedIndex;
}

void ListView::addEventListener(const ccListViewCallback& callback)
{
    _listEventCallback = callback;
}

void ListView::setDirection(Direction dir)
{
    switch (dir) {
    case Direction::VERTICAL:
        setLayoutType(Type::VERTICAL);
        break;
    case Direction::HORIZONTAL:
        setLayoutType(Type::HORIZONTAL);
        break;
    default:
        return;
    }
    ScrollView::setDirection(dir);
}

// Children: widgets added are items.

void ListView::addChild(Node* child)
{
    if (child == nullptr) {
        ScrollView::addChild(child);
        return;
    }
    addChild(child, child->getLocalZOrder(), child->getName());
}

void ListView::addChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        ScrollView::addChild(child, localZOrder);
        return;
    }
    addChild(child, localZOrder, child->getName());
}

void ListView::addChild(Node* child, int localZOrder, int tag)
{
    ScrollView::addChild(child, localZOrder, tag);
    keepItem(_items.size(), dynamic_cast<Widget*>(child));
}

void ListView::addChild(Node* child, int localZOrder, const std::string& name)
{
    ScrollView::addChild(child, localZOrder, name);
    keepItem(_items.size(), dynamic_cast<Widget*>(child));
}

void ListView::removeChild(Node* child, bool cleanup)
{
    if (child == nullptr) {
        return;
    }
    RefGuard keep(this);
    RefGuard keepChild(child);
    // The inner container tells the list which items left (innerChildrenLeft).
    ScrollView::removeChild(child, cleanup);
}

void ListView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ListView::removeAllChildrenWithCleanup(bool cleanup)
{
    RefGuard keep(this);
    ScrollView::removeAllChildrenWithCleanup(cleanup);
}

void ListView::innerChildrenLeft()
{
    ScrollView::innerChildrenLeft();
    const auto left = [this](Widget* item) { return item->getParent() != _innerContainer; };
    if (std::none_of(_items.begin(), _items.end(), left)) {
        return;
    }
    RefGuard keep(this);
    Vector<Widget*> kept;
    Vector<Widget*> gone;
    ssize_t goneBeforeSelected = 0;
    bool selectedLeft = false;
    for (ssize_t i = 0; i < _items.size(); ++i) {
        Widget* item = _items.at(i);
        if (!left(item)) {
            kept.pushBack(item);
            continue;
        }
        gone.pushBack(item);
        if (i < _curSelectedIndex) {
            ++goneBeforeSelected;
        } else if (i == _curSelectedIndex) {
            selectedLeft = true;
        }
    }
    // The lists first, the releases after: a release may reach back into the list.
    std::swap(_items, kept);
    _curSelectedIndex = selectedLeft ? -1 : static_cast<int>(_curSelectedIndex - goneBeforeSelected);
    _refreshViewDirty = true;
    for (Widget* item : gone) {
        recordHeldNode(this, item, nullptr);
    }
    kept.clear();
    gone.clear();
}

bool ListView::keepItem(ssize_t index, Widget* item)
{
    // Only a child the inner container took becomes an item.
    if (item == nullptr || _innerContainer == nullptr || item->getParent() != _innerContainer ||
        _items.contains(item)) {
        return false;
    }
    // An item is held beside the container's children, until the container tells the list it
    // left (innerChildrenLeft); the record keeps it from taking the list below it meanwhile.
    recordHeldNode(this, nullptr, item);
    const ssize_t slot = std::min(index, _items.size());
    // The selection follows its item; an index past the items (a list never touched) selects none.
    if (slot <= _curSelectedIndex && _curSelectedIndex < _items.size()) {
        ++_curSelectedIndex;
    }
    _items.insert(slot, item);
    return true;
}

void ListView::forgetAllItems()
{
    Vector<Widget*> items;
    std::swap(items, _items);
    for (Widget* item : items) {
        recordHeldNode(this, item, nullptr);
    }
    items.clear();
}

// Layout.

void ListView::remedyLayoutParameter(Widget* item)
{
    if (item == nullptr) {
        return;
    }
    using LinearGravity = LinearLayoutParameter::LinearGravity;
    const bool vertical = _direction == Direction::VERTICAL;
    const bool horizontal = _direction == Direction::HORIZONTAL;
    if (!vertical && !horizontal) {
        return;
    }
    bool hasGravity = false;
    LinearGravity gravity = LinearGravity::NONE;
    if (vertical) {
        switch (_gravity) {
        case Gravity::LEFT:
            gravity = LinearGravity::LEFT;
            hasGravity = true;
            break;
        case Gravity::RIGHT:
            gravity = LinearGravity::RIGHT;
            hasGravity = true;
            break;
        case Gravity::CENTER_HORIZONTAL:
            gravity = LinearGravity::CENTER_HORIZONTAL;
            hasGravity = true;
            break;
        default:
            break;
        }
    } else {
        switch (_gravity) {
        case Gravity::TOP:
            gravity = LinearGravity::TOP;
            hasGravity = true;
            break;
        case Gravity::BOTTOM:
            gravity = LinearGravity::BOTTOM;
            hasGravity = true;
            break;
        case Gravity::CENTER_VERTICAL:
            gravity = LinearGravity::CENTER_VERTICAL;
            hasGravity = true;
            break;
        default:
            break;
        }
    }
    Margin margin(0.0f, 0.0f, 0.0f, 0.0f);
    if (getIndex(item) != 0) {
        margin = vertical ? Margin(0.0f, _itemsMargin, 0.0f, 0.0f) : Margin(_itemsMargin, 0.0f, 0.0f, 0.0f);
    }
    auto* parameter = dynamic_cast<LinearLayoutParameter*>(item->getLayoutParameter());
    if (item->getLayoutParameter() != nullptr && parameter == nullptr) {
        // A parameter of another kind: the margin is common to all of them, the gravity is not.
        item->getLayoutParameter()->setMargin(margin);
        return;
    }
    if (parameter) {
        parameter->setMargin(margin);
        if (hasGravity) {
            parameter->setGravity(gravity);
        }
        return;
    }
    LinearLayoutParameter* fresh = LinearLayoutParameter::create();
    if (fresh == nullptr) {
        return;
    }
    if (hasGravity) {
        fresh->setGravity(gravity);
    }
    fresh->setMargin(margin);
    item->setLayoutParameter(fresh);
}

void ListView::refreshView()
{
    RefGuard keep(this);
    // A snapshot: setting a layout parameter must not change what is walked.
    const Vector<Widget*> items(_items);
    const ssize_t length = items.size();
    for (ssize_t i = 0; i < length; ++i) {
        Widget* item = items.at(i);
        item->setLocalZOrder(static_cast<int>(i));
        remedyLayoutParameter(item);
    }
    // The inner container's manager places its children in their stored order, which only
    // a visit re-sorts, and after that visit nothing would lay them out again: an item
    // inserted in front would stay at the end.
    if (_innerContainer) {
        _innerContainer->sortAllChildren();
        _innerContainer->requestDoLayout();
    }
    float total = 0.0f;
    switch (_direction) {
    case Direction::VERTICAL:
        for (Widget* item : items) {
            total += item->getContentSize().height;
        }
        if (length > 0) {
            total += static_cast<float>(length - 1) * _itemsMargin;
        }
        setInnerContainerSize(Size(_contentSize.width, total));
        break;
    case Direction::HORIZONTAL:
        for (Widget* item : items) {
            total += item->getContentSize().width;
        }
        if (length > 0) {
            total += static_cast<float>(length - 1) * _itemsMargin;
        }
        setInnerContainerSize(Size(total, _contentSize.height));
        break;
    default:
        break;
    }
}

void ListView::doLayout()
{
    RefGuard keep(this);
    Layout::doLayout();
    if (_refreshViewDirty) {
        // Cleared first: an event raised by the refresh may ask for another one.
        _refreshViewDirty = false;
        refreshView();
    }
}

void ListView::onSizeChanged()
{
    ScrollView::onSizeChanged();
    _refreshViewDirty = true;
}

// Selection.

void ListView::selectedItemEvent(TouchEventType event)
{
    if (!_listEventCallback) {
        return;
    }
    RefGuard keep(this);
    const ccListViewCallback callback = _listEventCallback;
    switch (event) {
    case TouchEventType::BEGAN:
        callback(this, EventType::ON_SELECTED_ITEM_START);
        break;
    default:
        callback(this, EventType::ON_SELECTED_ITEM_END);
        break;
    }
}

void ListView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    RefGuard keep(this);
    ScrollView::interceptTouchEvent(event, sender, touch);
    // The scroll callback may have taken the list out or paused it.
    if (event == TouchEventType::MOVED || sender == nullptr || isPaused()) {
        return;
    }
    RefGuard keepSender(sender);
    for (Widget* parent = sender; parent; parent = parent->getWidgetParent()) {
        if (parent->getParent() == _innerContainer) {
            _curSelectedIndex = static_cast<int>(getIndex(parent));
            break;
        }
    }
    if (sender->isHighlighted()) {
        selectedItemEvent(event);
    }
}

// Cloning.

Widget* ListView::createCloneInstance()
{
    return ListView::create();
}

void ListView::copyClonedWidgetChildren(Widget* model)
{
    auto* listView = dynamic_cast<ListView*>(model);
    if (listView == nullptr) {
        return;
    }
    const Vector<Widget*> items(listView->getItems());
    for (Widget* item : items) {
        Widget* copy = item->clone();
        if (copy == nullptr) {
            continue;
        }
        remedyLayoutParameter(copy);
        addChild(copy);
        _refreshViewDirty = true;
    }
}

void ListView::copySpecialProperties(Widget* widget)
{
    auto* listView = dynamic_cast<ListView*>(widget);
    if (listView == nullptr) {
        return;
    }
    ScrollView::copySpecialProperties(widget);
    setItemModel(listView->_model);
    setItemsMargin(listView->_itemsMargin);
    setGravity(listView->_gravity);
    _listEventCallback = listView->_listEventCallback;
}

void ListView::appendHeldReferences(std::vector<const Ref*>& held) const
{
    ScrollView::appendHeldReferences(held);
    held.push_back(_model);
}

} // namespace lyra::ui
