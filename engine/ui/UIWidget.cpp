#include "ui/UIWidget.h"

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"
#include "ui/UILayout.h"

namespace lyra::ui {

Widget* Widget::_focusedWidget = nullptr;
Widget::FocusNavigationController* Widget::_focusNavigationController = nullptr;

namespace widget_detail {

// A fraction of a parent dimension; no division by a dimension that is not positive.
float fractionOf(float value, float whole)
{
    return whole > 0.0f ? value / whole : 0.0f;
}

} // namespace widget_detail

Widget::FocusNavigationController::FocusNavigationController()
    : _keyboardListener(nullptr), _firstFocusedWidget(nullptr), _enableFocusNavigation(false),
      _keyboardEventPriority(1)
{
}

Widget::FocusNavigationController::~FocusNavigationController()
{
    removeKeyboardEventListener();
}

void Widget::FocusNavigationController::onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event*)
{
    if (!_enableFocusNavigation || !_firstFocusedWidget) {
        return;
    }
    FocusDirection direction;
    switch (keyCode) {
    case EventKeyboard::KeyCode::KEY_DPAD_LEFT:
        direction = FocusDirection::LEFT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_RIGHT:
        direction = FocusDirection::RIGHT;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_UP:
        direction = FocusDirection::UP;
        break;
    case EventKeyboard::KeyCode::KEY_DPAD_DOWN:
        direction = FocusDirection::DOWN;
        break;
    default:
        return;
    }
    Widget* from = _firstFocusedWidget;
    RefGuard keep(from);
    Widget* next = from->findNextFocusedWidget(direction, from);
    // The move may have ended navigation (the focused widget died meanwhile).
    if (_focusNavigationController == this) {
        _firstFocusedWidget = next;
    }
}

void Widget::FocusNavigationController::enableFocusNavigation(bool flag)
{
    if (_enableFocusNavigation == flag) {
        return;
    }
    _enableFocusNavigation = flag;
    if (flag) {
        addKeyboardEventListener();
    } else {
        removeKeyboardEventListener();
    }
}

void Widget::FocusNavigationController::setFirstFocsuedWidget(Widget* widget)
{
    _firstFocusedWidget = widget;
}

void Widget::FocusNavigationController::addKeyboardEventListener()
{
    if (_keyboardListener) {
        return;
    }
    Director* director = Director::getInstance();
    EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr;
    if (!dispatcher) {
        return;
    }
    _keyboardListener = EventListenerKeyboard::create();
    if (!_keyboardListener) {
        return;
    }
    // The controller's own reference: a script may make the dispatcher drop every listener
    // (removeAllEventListeners, removeEventListenersForType) while navigation stays on, and
    // the controller still takes this one out when navigation is turned off.
    _keyboardListener->retain();
    // Focus moves when the key is let go, so a held key moves it once.
    _keyboardListener->onKeyReleased = [this](EventKeyboard::KeyCode code, Event* event) {
        onKeypadKeyPressed(code, event);
    };
    dispatcher->addEventListenerWithFixedPriority(_keyboardListener, _keyboardEventPriority);
}

void Widget::FocusNavigationController::removeKeyboardEventListener()
{
    EventListenerKeyboard* listener = _keyboardListener;
    _keyboardListener = nullptr;
    if (!listener) {
        return;
    }
    Director* director = Director::getInstance();
    if (EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr) {
        dispatcher->removeEventListener(listener);
    }
    listener->release();
}

Widget::Widget()
    : _enabled(true), _bright(true), _touchEnabled(false), _highlight(false), _ignoreSize(false),
      _brightStyle(BrightStyle::NONE), _sizeType(SizeType::ABSOLUTE), _positionType(PositionType::ABSOLUTE),
      _actionTag(0), _customSize(Size::ZERO), _sizePercent(Vec2::ZERO), _positionPercent(Vec2::ZERO),
      _hitted(false), _touchListener(nullptr), _touchBeganPosition(Vec2::ZERO), _touchMovePosition(Vec2::ZERO),
      _touchEndPosition(Vec2::ZERO), _flippedX(false), _flippedY(false), _layoutParameterType(LayoutParameter::Type::NONE),
      _focused(false), _focusEnabled(true)
{
}

Widget::~Widget()
{
    cleanupWidget();
}

void Widget::cleanupWidget()
{
    EventListenerTouchOneByOne* listener = _touchListener;
    _touchListener = nullptr;
    if (listener) {
        if (_eventDispatcher) {
            _eventDispatcher->removeEventListener(listener);
        }
        listener->release();
    }
    if (_focusedWidget == this) {
        FocusNavigationController* controller = _focusNavigationController;
        _focusNavigationController = nullptr;
        _focusedWidget = nullptr;
        delete controller;
    } else if (_focusNavigationController && _focusNavigationController->_firstFocusedWidget == this) {
        // A move can leave an unfocused widget (a layout without focusable children) as the
        // starting point of the next key; it must not outlive it.
        _focusNavigationController->_firstFocusedWidget = _focusedWidget;
    }
}

Widget* Widget::create()
{
    auto* widget = new Widget();
    if (widget->init()) {
        widget->autorelease();
        return widget;
    }
    delete widget;
    return nullptr;
}

bool Widget::init()
{
    if (!ProtectedNode::init()) {
        return false;
    }
    initRenderer();
    setBright(true);
    onFocusChanged = [this](Widget* lost, Widget* got) { onFocusChange(lost, got); };
    onNextFocusedWidget = nullptr;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    ignoreContentAdaptWithSize(true);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void Widget::onEnter()
{
    RefGuard keep(this);
    updateSizeAndPosition();
    ProtectedNode::onEnter();
}

void Widget::onExit()
{
    RefGuard keep(this);
    unscheduleUpdate();
    ProtectedNode::onExit();
}

void Widget::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    adaptRenderers();
    if (_protectedChildren.empty()) {
        // Nothing of the widget's own to interleave: the plain node walk visits the same
        // children in the same order without copying the child lists every frame.
        // The order of arrival is kept, as protected nodes keep it: set to 0 here, the next
        // sort of the parent's children put the widget before its earlier siblings of its z.
        Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
}

Widget* Widget::getWidgetParent()
{
    return dynamic_cast<Widget*>(getParent());
}

Size Widget::parentContentSize() const
{
    if (!_parent) {
        return Size::ZERO;
    }
    return _parent->getContentSize();
}

void Widget::setEnabled(bool enabled)
{
    _enabled = enabled;
}

bool Widget::isEnabled() const
{
    return _enabled;
}

void Widget::setBright(bool bright)
{
    _bright = bright;
    if (_bright) {
        _brightStyle = BrightStyle::NONE;
        setBrightStyle(BrightStyle::NORMAL);
    } else {
        onPressStateChangedToDisabled();
    }
}

bool Widget::isBright() const
{
    return _bright;
}

void Widget::setBrightStyle(BrightStyle style)
{
    if (_brightStyle == style) {
        return;
    }
    _brightStyle = style;
    switch (_brightStyle) {
    case BrightStyle::NORMAL:
        onPressStateChangedToNormal();
        break;
    case BrightStyle::HIGHLIGHT:
        onPressStateChangedToPressed();
        break;
    default:
        break;
    }
}

bool Widget::isHighlighted() const
{
    return _highlight;
}

void Widget::setHighlighted(bool highlight)
{
    if (highlight == _highlight) {
        return;
    }
    _highlight = highlight;
    if (_bright) {
        if (_highlight) {
            setBrightStyle(BrightStyle::HIGHLIGHT);
        } else {
            setBrightStyle(BrightStyle::NORMAL);
        }
    } else {
        onPressStateChangedToDisabled();
    }
}

void Widget::setTouchEnabled(bool enable)
{
    if (enable == _touchEnabled) {
        return;
    }
    _touchEnabled = enable;
    if (_touchEnabled) {
        _touchListener = EventListenerTouchOneByOne::create();
        if (!_touchListener) {
            _touchEnabled = false;
            return;
        }
        _touchListener->retain();
        _touchListener->setSwallowTouches(true);
        _touchListener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        _touchListener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        _touchListener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        _touchListener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        if (_eventDispatcher) {
            _eventDispatcher->addEventListenerWithSceneGraphPriority(_touchListener, this);
        }
    } else {
        EventListenerTouchOneByOne* listener = _touchListener;
        _touchListener = nullptr;
        if (listener) {
            if (_eventDispatcher) {
                _eventDispatcher->removeEventListener(listener);
            }
            listener->release();
        }
    }
}

bool Widget::isTouchEnabled() const
{
    return _touchEnabled;
}

void Widget::setFlippedX(bool flippedX)
{
    _flippedX = flippedX;
    updateFlippedX();
}

bool Widget::isFlippedX()
{
    return _flippedX;
}

void Widget::setFlippedY(bool flippedY)
{
    _flippedY = flippedY;
    updateFlippedY();
}

bool Widget::isFlippedY()
{
    return _flippedY;
}

void Widget::setActionTag(int tag)
{
    _actionTag = tag;
}

int Widget::getActionTag() const
{
    return _actionTag;
}

void Widget::setLayoutParameter(LayoutParameter* parameter)
{
    if (!parameter) {
        return;
    }
    const LayoutParameter::Type type = parameter->getLayoutType();
    // The map retains the new value before it releases the old one, whose destructor cannot
    // reach this widget.
    _layoutParameterDictionary.insert(static_cast<int>(type), parameter);
    _layoutParameterType = type;
}

LayoutParameter* Widget::getLayoutParameter() const
{
    return _layoutParameterDictionary.at(static_cast<int>(_layoutParameterType));
}

void Widget::addTouchEventListener(const ccWidgetTouchCallback& callback)
{
    _touchEventCallback = callback;
}

const Vec2& Widget::getTouchBeganPosition() const
{
    return _touchBeganPosition;
}

const Vec2& Widget::getTouchMovePosition() const
{
    return _touchMovePosition;
}

const Vec2& Widget::getTouchEndPosition() const
{
    return _touchEndPosition;
}

std::string Widget::getDescription() const
{
    return "Widget";
}

// Size and position.

void Widget::setContentSize(const Size& contentSize)
{
    ProtectedNode::setContentSize(contentSize);
    _customSize = contentSize;
    // The size the widget takes (its renderer's while it ignores the size asked for; a widget
    // without a renderer takes the size asked for) is the one its anchor point and transform
    // follow: a size asked for and not taken must not leave the anchor where that size would
    // have put it, or the renderer is drawn off its place.
    ProtectedNode::setContentSize(_ignoreSize ? getVirtualRendererSize() : contentSize);
    if (_running) {
        const Size parentSize = parentContentSize();
        _sizePercent = Vec2(widget_detail::fractionOf(_customSize.width, parentSize.width),
                            widget_detail::fractionOf(_customSize.height, parentSize.height));
    }
    onSizeChanged();
}

void Widget::setSize(const Size& size)
{
    setContentSize(size);
}

void Widget::setSizePercent(const Vec2& percent)
{
    _sizePercent = percent;
    Size size = _customSize;
    if (_running) {
        const Size parentSize = parentContentSize();
        size = Size(parentSize.width * percent.x, parentSize.height * percent.y);
    }
    setContentSize(_ignoreSize ? getVirtualRendererSize() : size);
    _customSize = size;
}

void Widget::updateSizeAndPosition()
{
    updateSizeAndPosition(parentContentSize());
}

void Widget::updateSizeAndPosition(const Size& parentSize)
{
    switch (_sizeType) {
    case SizeType::ABSOLUTE:
        setContentSize(_ignoreSize ? getVirtualRendererSize() : _customSize);
        _sizePercent = Vec2(widget_detail::fractionOf(_customSize.width, parentSize.width),
                            widget_detail::fractionOf(_customSize.height, parentSize.height));
        break;
    case SizeType::PERCENT: {
        const Size size(_sizePercent.x * parentSize.width, _sizePercent.y * parentSize.height);
        setContentSize(_ignoreSize ? getVirtualRendererSize() : size);
        _customSize = size;
        break;
    }
    }
    // setContentSize has told the children already; telling them again here would lay out each
    // subtree twice more at every level below.

    Vec2 position = getPosition();
    switch (_positionType) {
    case PositionType::ABSOLUTE:
        if (parentSize.width <= 0.0f || parentSize.height <= 0.0f) {
            _positionPercent = Vec2::ZERO;
        } else {
            _positionPercent = Vec2(position.x / parentSize.width, position.y / parentSize.height);
        }
        break;
    case PositionType::PERCENT:
        position = Vec2(parentSize.width * _positionPercent.x, parentSize.height * _positionPercent.y);
        break;
    }
    setPosition(position);
}

void Widget::setSizeType(SizeType type)
{
    _sizeType = type;
}

Widget::SizeType Widget::getSizeType() const
{
    return _sizeType;
}

void Widget::ignoreContentAdaptWithSize(bool ignore)
{
    if (_ignoreSize == ignore) {
        return;
    }
    _ignoreSize = ignore;
    if (_ignoreSize) {
        setContentSize(getVirtualRendererSize());
    } else {
        setContentSize(_customSize);
    }
}

bool Widget::isIgnoreContentAdaptWithSize() const
{
    return _ignoreSize;
}

const Size& Widget::getCustomSize() const
{
    return _customSize;
}

const Size& Widget::getLayoutSize()
{
    return _contentSize;
}

const Vec2& Widget::getSizePercent()
{
    return _sizePercent;
}

Vec2 Widget::getWorldPosition() const
{
    return convertToWorldSpace(Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height));
}

Node* Widget::getVirtualRenderer()
{
    return this;
}

Size Widget::getVirtualRendererSize() const
{
    return _contentSize;
}

void Widget::updateContentSizeWithTextureSize(const Size& size)
{
    if (_ignoreSize) {
        setContentSize(size);
    } else {
        setContentSize(_customSize);
    }
}

void Widget::onSizeChanged()
{
    RefGuard keep(this);
    // A retained copy: a child's resize may add or remove children.
    const Vector<Node*> children(getChildren());
    for (Node* child : children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            if (widget->getParent() == this) {
                widget->updateSizeAndPosition(_contentSize);
            }
        }
    }
}

void Widget::setPosition(const Vec2& pos)
{
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size parentSize = parent->getContentSize();
            if (parentSize.width <= 0.0f || parentSize.height <= 0.0f) {
                _positionPercent = Vec2::ZERO;
            } else {
                _positionPercent = Vec2(pos.x / parentSize.width, pos.y / parentSize.height);
            }
        }
    }
    ProtectedNode::setPosition(pos);
}

void Widget::setPositionPercent(const Vec2& percent)
{
    _positionPercent = percent;
    if (_running) {
        if (Widget* parent = getWidgetParent()) {
            const Size parentSize = parent->getContentSize();
            setPosition(Vec2(parentSize.width * percent.x, parentSize.height * percent.y));
        }
    }
}

const Vec2& Widget::getPositionPercent()
{
    return _positionPercent;
}

void Widget::setPositionType(PositionType type)
{
    _positionType = type;
}

Widget::PositionType Widget::getPositionType() const
{
    return _positionType;
}

float Widget::getLeftBoundary() const
{
    return getPosition().x - getAnchorPoint().x * _contentSize.width;
}

float Widget::getBottomBoundary() const
{
    return getPosition().y - getAnchorPoint().y * _contentSize.height;
}

float Widget::getRightBoundary() const
{
    return getLeftBoundary() + _contentSize.width;
}

float Widget::getTopBoundary() const
{
    return getBottomBoundary() + _contentSize.height;
}

// Touch.

Widget* Widget::getAncestorWidget(Node* node)
{
    // Every ancestor in turn: a plain node between two widgets does not hide the upper one.
    for (Node* parent = node ? node->getParent() : nullptr; parent; parent = parent->getParent()) {
        if (auto* widget = dynamic_cast<Widget*>(parent)) {
            return widget;
        }
    }
    return nullptr;
}

bool Widget::isAncestorsEnabled()
{
    for (Widget* ancestor = getAncestorWidget(this); ancestor; ancestor = getAncestorWidget(ancestor)) {
        if (!ancestor->isEnabled()) {
            return false;
        }
    }
    return true;
}

bool Widget::isAncestorsVisible(Node* node)
{
    for (Node* current = node; current; current = current->getParent()) {
        if (!current->isVisible()) {
            return false;
        }
    }
    return true;
}

bool Widget::hitTest(const Vec2& pt)
{
    const Vec2 nodeSpace = convertToNodeSpace(pt);
    Rect bounds;
    bounds.size = _contentSize;
    return bounds.containsPoint(nodeSpace);
}

bool Widget::isClippingParentContainsPoint(const Vec2& pt)
{
    for (Widget* parent = getWidgetParent(); parent; parent = parent->getWidgetParent()) {
        auto* layout = dynamic_cast<Layout*>(parent);
        if (layout && layout->isClippingEnabled() && !layout->hitTest(pt)) {
            return false;
        }
    }
    return true;
}

void Widget::letGoOfUnheardTouch()
{
    if (!_followsTouch || (_eventDispatcher != nullptr && _eventDispatcher->isTouchClaimed(_followedTouch))) {
        return;
    }
    _followsTouch = false;
    setHighlighted(false);
}

bool Widget::onTouchBegan(Touch* touch, Event*)
{
    RefGuard keep(this);
    letGoOfUnheardTouch();
    _hitted = false;
    if (isVisible() && isEnabled() && isAncestorsEnabled() && isAncestorsVisible(this)) {
        _touchBeganPosition = touch->getLocation();
        if (hitTest(_touchBeganPosition) && isClippingParentContainsPoint(_touchBeganPosition)) {
            _hitted = true;
        }
    }
    if (!_hitted) {
        return false;
    }
    setHighlighted(true);
    if (Widget* parent = getWidgetParent()) {
        RefGuard keepParent(parent);
        parent->interceptTouchEvent(TouchEventType::BEGAN, this, touch);
    }
    // A parent's callback (a list's selection) may have taken this widget out or paused it:
    // nothing of it runs any more, and it does not keep the touch.
    if (isPaused()) {
        _hitted = false;
        setHighlighted(false);
        return false;
    }
    _followsTouch = true;
    _followedTouch = touch->getIdentity();
    pushDownEvent();
    return true;
}

void Widget::onTouchMoved(Touch* touch, Event*)
{
    RefGuard keep(this);
    _touchMovePosition = touch->getLocation();
    setHighlighted(hitTest(_touchMovePosition));
    if (Widget* parent = getWidgetParent()) {
        RefGuard keepParent(parent);
        parent->interceptTouchEvent(TouchEventType::MOVED, this, touch);
    }
    if (isPaused()) {
        return;
    }
    moveEvent();
}

void Widget::onTouchEnded(Touch* touch, Event*)
{
    RefGuard keep(this);
    _followsTouch = false;
    _touchEndPosition = touch->getLocation();
    if (Widget* parent = getWidgetParent()) {
        RefGuard keepParent(parent);
        parent->interceptTouchEvent(TouchEventType::ENDED, this, touch);
    }
    const bool highlighted = _highlight;
    setHighlighted(false);
    if (isPaused()) {
        return;
    }
    if (highlighted) {
        releaseUpEvent();
    } else {
        cancelUpEvent();
    }
}

void Widget::onTouchCancelled(Touch*, Event*)
{
    RefGuard keep(this);
    _followsTouch = false;
    setHighlighted(false);
    cancelUpEvent();
}

void Widget::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (Widget* parent = getWidgetParent()) {
        RefGuard keepParent(parent);
        parent->interceptTouchEvent(event, sender, touch);
    }
}

namespace widget_detail {

// The callback is copied first: it may replace itself (or release the widget) while it runs.
void raiseTouchEvent(Widget* widget, const Widget::ccWidgetTouchCallback& callback, Widget::TouchEventType type)
{
    if (!callback) {
        return;
    }
    RefGuard keep(widget);
    const Widget::ccWidgetTouchCallback copy = callback;
    copy(widget, type);
}

} // namespace widget_detail

void Widget::pushDownEvent()
{
    widget_detail::raiseTouchEvent(this, _touchEventCallback, TouchEventType::BEGAN);
}

void Widget::moveEvent()
{
    widget_detail::raiseTouchEvent(this, _touchEventCallback, TouchEventType::MOVED);
}

void Widget::releaseUpEvent()
{
    widget_detail::raiseTouchEvent(this, _touchEventCallback, TouchEventType::ENDED);
}

void Widget::cancelUpEvent()
{
    widget_detail::raiseTouchEvent(this, _touchEventCallback, TouchEventType::CANCELED);
}

// Hooks that subclasses fill.

void Widget::initRenderer() {}
void Widget::onPressStateChangedToNormal() {}
void Widget::onPressStateChangedToPressed() {}
void Widget::onPressStateChangedToDisabled() {}
void Widget::updateFlippedX() {}
void Widget::updateFlippedY() {}
void Widget::adaptRenderers() {}
void Widget::copySpecialProperties(Widget*) {}

// Cloning.

Widget* Widget::createCloneInstance()
{
    return Widget::create();
}

Widget* Widget::clone()
{
    Widget* clonedWidget = createCloneInstance();
    if (!clonedWidget) {
        return nullptr;
    }
    clonedWidget->copyProperties(this);
    clonedWidget->copyClonedWidgetChildren(this);
    return clonedWidget;
}

void Widget::copyClonedWidgetChildren(Widget* model)
{
    if (!model) {
        return;
    }
    const Vector<Node*> children(model->getChildren());
    for (Node* child : children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            if (Widget* copy = widget->clone()) {
                addChild(copy);
            }
        }
    }
}

void Widget::copyProperties(Widget* widget)
{
    if (!widget) {
        return;
    }
    setEnabled(widget->isEnabled());
    setVisible(widget->isVisible());
    setBright(widget->isBright());
    setTouchEnabled(widget->isTouchEnabled());
    setLocalZOrder(widget->getLocalZOrder());
    setTag(widget->getTag());
    setName(widget->getName());
    setActionTag(widget->getActionTag());
    _ignoreSize = widget->_ignoreSize;
    setContentSize(widget->_contentSize);
    _customSize = widget->_customSize;
    _sizeType = widget->getSizeType();
    _sizePercent = widget->_sizePercent;
    _positionType = widget->_positionType;
    _positionPercent = widget->_positionPercent;
    setPosition(widget->getPosition());
    setAnchorPoint(widget->getAnchorPoint());
    setScaleX(widget->getScaleX());
    setScaleY(widget->getScaleY());
    setRotation(widget->getRotation());
    setRotationSkewX(widget->getRotationSkewX());
    setRotationSkewY(widget->getRotationSkewY());
    setFlippedX(widget->isFlippedX());
    setFlippedY(widget->isFlippedY());
    setColor(widget->getColor());
    setOpacity(widget->getOpacity());
    _touchEventCallback = widget->_touchEventCallback;
    _focused = widget->_focused;
    _focusEnabled = widget->_focusEnabled;
    copySpecialProperties(widget);

    // Cloned from a copy of the map: the clones are new objects, nothing re-enters the model.
    const Map<int, LayoutParameter*> parameters(widget->_layoutParameterDictionary);
    for (const auto& entry : parameters) {
        if (LayoutParameter* copy = entry.second ? entry.second->clone() : nullptr) {
            setLayoutParameter(copy);
        }
    }
    onSizeChanged();
}

// Focus.

bool Widget::isFocused() const
{
    return _focused;
}

void Widget::setFocused(bool focus)
{
    _focused = focus;
    if (focus) {
        _focusedWidget = this;
        if (_focusNavigationController) {
            _focusNavigationController->setFirstFocsuedWidget(this);
        }
    }
}

bool Widget::isFocusEnabled() const
{
    return _focusEnabled;
}

void Widget::setFocusEnabled(bool enable)
{
    _focusEnabled = enable;
}

Widget* Widget::getCurrentFocusedWidget() const
{
    return _focusedWidget;
}

void Widget::requestFocus()
{
    if (this == _focusedWidget) {
        return;
    }
    dispatchFocusEvent(_focusedWidget, this);
}

void Widget::onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus)
{
    if (widgetLostFocus) {
        widgetLostFocus->setFocused(false);
    }
    if (widgetGetFocus) {
        widgetGetFocus->setFocused(true);
    }
}

void Widget::dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus)
{
    if (widgetLoseFocus && !widgetLoseFocus->isFocused()) {
        widgetLoseFocus = _focusedWidget;
    }
    if (widgetGetFocus == widgetLoseFocus) {
        return;
    }
    // Both stay alive through their callbacks and the event, whatever the listeners do.
    if (widgetGetFocus) {
        widgetGetFocus->retain();
    }
    if (widgetLoseFocus) {
        widgetLoseFocus->retain();
    }
    struct Release
    {
        Widget* a;
        Widget* b;
        ~Release()
        {
            if (a) {
                a->release();
            }
            if (b) {
                b->release();
            }
        }
    } release{widgetGetFocus, widgetLoseFocus};

    if (widgetGetFocus && widgetGetFocus->onFocusChanged) {
        const auto callback = widgetGetFocus->onFocusChanged;
        callback(widgetLoseFocus, widgetGetFocus);
    }
    if (widgetLoseFocus && widgetLoseFocus->onFocusChanged) {
        const auto callback = widgetLoseFocus->onFocusChanged;
        callback(widgetLoseFocus, widgetGetFocus);
    }
    Director* director = Director::getInstance();
    if (EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr) {
        EventFocus event(widgetLoseFocus, widgetGetFocus);
        dispatcher->dispatchEvent(&event);
    }
}

Widget* Widget::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    if (onNextFocusedWidget) {
        const auto next = onNextFocusedWidget;
        if (next(direction)) {
            Widget* getFocusWidget = next(direction);
            dispatchFocusEvent(this, getFocusWidget);
            return getFocusWidget;
        }
    }
    if (!isFocused() && !dynamic_cast<Layout*>(current)) {
        return current;
    }
    if (auto* layout = dynamic_cast<Layout*>(getParent())) {
        return layout->findNextFocusedWidget(direction, current);
    }
    if (auto* layout = dynamic_cast<Layout*>(current)) {
        return layout->findNextFocusedWidget(direction, current);
    }
    return current;
}

void Widget::enableDpadNavigation(bool enable)
{
    if (enable) {
        if (!_focusNavigationController) {
            _focusNavigationController = new FocusNavigationController();
            if (_focusedWidget) {
                _focusNavigationController->setFirstFocsuedWidget(_focusedWidget);
            }
        }
        _focusNavigationController->enableFocusNavigation(true);
    } else {
        FocusNavigationController* controller = _focusNavigationController;
        _focusNavigationController = nullptr;
        delete controller;
    }
}

} // namespace lyra::ui
