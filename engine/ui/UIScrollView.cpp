/*
 * Shows a window onto content larger than itself by moving one inner container, which holds the
 * children, behind the view's clipped area. Touches, either the view's own or those passed on by a
 * child widget, become offsets for scrollChildren, which raises events, clamps the offset and
 * moves the container. A release may start a bounce or an inertia scroll; update then advances
 * these frame by frame in clamped steps. The y axis points up. Event callbacks can drop the
 * container or the view, hence the guards and repeated null tests.
 */
#include "ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "base/RefGuard.h"
#include "base/Touch.h"

namespace lyra::ui {

// Unit directions in which the content moves, not the edge that comes into view: content moving up
// shows what lies lower down.
const Vec2 SCROLLDIR_UP(0.0f, 1.0f);
const Vec2 SCROLLDIR_DOWN(0.0f, -1.0f);
const Vec2 SCROLLDIR_LEFT(-1.0f, 0.0f);
const Vec2 SCROLLDIR_RIGHT(1.0f, 0.0f);

ObjectFactory::TInfo ScrollView::__Type("ScrollView", &ScrollView::createInstance);

namespace scroll_detail {

// The cap on a fling, in units per second. With the acceleration below, a fling at the cap stops
// after 1 second, having covered about 500 units.
constexpr float kAutoScrollMaxSpeed = 1000.0f;
constexpr float kAutoScrollAcceleration = -1000.0f;
// Seconds a bounce takes whatever its length, since checkNeedBounce divides the distance by it.
constexpr float kBounceTime = 0.2f;
// A touch released sooner than this is a tap, not a fling.
constexpr float kMinSlideTime = 0.016f;
// How far a touch that began on a child must travel before it scrolls the view instead of pressing
// the child.
constexpr float kChildFocusCancelOffset = 5.0f;
constexpr int kInnerContainerZOrder = 1;
constexpr int kInnerContainerTag = 1;

} // namespace scroll_detail

// Starts vertical, with inertia on and bounce off. The left and bottom boundaries stay at this 0,
// while the others follow the size in onSizeChanged.
ScrollView::ScrollView()
    : _innerContainer(nullptr), _direction(Direction::VERTICAL), _autoScrollDir(Vec2::ZERO), _topBoundary(0.0f),
      _bottomBoundary(0.0f), _leftBoundary(0.0f), _rightBoundary(0.0f), _bounceTopBoundary(0.0f),
      _bounceBottomBoundary(0.0f), _bounceLeftBoundary(0.0f), _bounceRightBoundary(0.0f), _autoScroll(false),
      _autoScrollAddUpTime(0.0f), _autoScrollOriginalSpeed(0.0f),
      _autoScrollAcceleration(scroll_detail::kAutoScrollAcceleration), _isAutoScrollSpeedAttenuated(false),
      _needCheckAutoScrollDestination(false), _autoScrollDestination(Vec2::ZERO), _bePressed(false),
      _slidTime(0.0f), _moveChildPoint(Vec2::ZERO), _childFocusCancelOffset(scroll_detail::kChildFocusCancelOffset),
      _leftBounceNeeded(false), _topBounceNeeded(false), _rightBounceNeeded(false), _bottomBounceNeeded(false),
      _bounceEnabled(false), _bouncing(false), _bounceDir(Vec2::ZERO), _bounceOriginalSpeed(0.0f),
      _inertiaScrollEnabled(true)
{
    setTouchEnabled(true);
}

// The callback goes first and the member is cleared before the release, so code that runs while
// the container is torn down finds neither a listener to call nor a container to use.
ScrollView::~ScrollView()
{
    _eventCallback = nullptr;
    Layout* inner = _innerContainer;
    _innerContainer = nullptr;
    if (inner) {
        inner->release();
    }
}

ScrollView* ScrollView::create()
{
    auto* view = new ScrollView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    // A view whose init failed was not yet handed to the autorelease pool, so it is deleted
    // directly.
    delete view;
    return nullptr;
}

Ref* ScrollView::createInstance()
{
    return ScrollView::create();
}

// Relies on initRenderer having run inside Layout::init, because that is where the inner container
// is made.
bool ScrollView::init()
{
    // Every scroll operation works on the inner container, so a view without one is no view.
    if (!Layout::init() || _innerContainer == nullptr) {
        return false;
    }
    setClippingEnabled(true);
    // The container covers the view, so it must not take touches itself; the view handles them.
    _innerContainer->setTouchEnabled(false);
    return true;
}

void ScrollView::initRenderer()
{
    Layout::initRenderer();
    Layout* inner = Layout::create();
    if (inner == nullptr) {
        return;
    }
    // The view's own reference, given back in the destructor. It keeps the pointer valid even if
    // the container is taken out of the tree.
    inner->retain();
    _innerContainer = inner;
    // It has to be a protected child: addChild of this class forwards to _innerContainer, which is
    // already set here, and would add the container to itself.
    addProtectedChild(inner, scroll_detail::kInnerContainerZOrder, scroll_detail::kInnerContainerTag);
}

std::string ScrollView::getDescription() const
{
    return "ScrollView";
}

void ScrollView::onEnter()
{
    RefGuard keep(this);
    // Comparing a count also catches a view that left and entered again during the base call; that
    // nested enter does its own scheduling.
    const uint32_t exits = exitCount();
    Layout::onEnter();
    // Nothing is scheduled for a view that left under its own enter.
    if (exitCount() == exits) {
        scheduleUpdate();
    }
}

// Sizes.

void ScrollView::onSizeChanged()
{
    RefGuard keep(this);
    Layout::onSizeChanged();
    const float w = _contentSize.width;
    const float h = _contentSize.height;
    _topBoundary = h;
    _rightBoundary = w;
    // A third of the view is the room content may be dragged past an edge while bounce is on. For
    // a height of 300 the content's bottom edge may rise to 100 and its top edge may sink to 200.
    const float bounceBoundaryParameterX = w / 3.0f;
    const float bounceBoundaryParameterY = h / 3.0f;
    _bounceTopBoundary = h - bounceBoundaryParameterY;
    _bounceBottomBoundary = bounceBoundaryParameterY;
    _bounceLeftBoundary = bounceBoundaryParameterX;
    _bounceRightBoundary = w - bounceBoundaryParameterX;
    // The boundaries above are refreshed even while there is no container to resize.
    if (_innerContainer == nullptr) {
        return;
    }
    const Size innerSize = _innerContainer->getContentSize();
    // The container is kept at least as large as the view, so content that is too small cannot
    // leave a gap at both opposite edges.
    const float newW = std::max(w, innerSize.width);
    const float newH = std::max(h, innerSize.height);
    _innerContainer->setContentSize(Size(newW, newH));
    // Puts the content back at its top left, dropping any scroll position: a view 300 high with
    // content 500 high gives y = -200.
    _innerContainer->setPosition(Vec2(0.0f, h - newH));
}

// Resizes the content, then shifts it so that the part in view stays put where it can, and last
// pulls it back to any edge it falls short of. The size is raised to the view's size when smaller.
// The shift goes through scrollChildren, so it raises the scrolling event and perhaps edge events.
void ScrollView::setInnerContainerSize(const Size& size)
{
    if (_innerContainer == nullptr) {
        return;
    }
    RefGuard keep(this);
    const float w = _contentSize.width;
    const float h = _contentSize.height;
    const Size old = _innerContainer->getContentSize();
    const Size fresh(std::max(size.width, w), std::max(size.height, h));
    _innerContainer->setContentSize(fresh);
    switch (_direction) {
    case Direction::BOTH: {
        // Sideways the content is shifted only when its right edge no longer reaches past the
        // view's. With a view 300 wide and an anchor of 0, content at x = -200 shrinking from 500
        // to 400 has its right edge at 200; the shift of 100 brings it to 300.
        const float dx = _innerContainer->getRightBoundary() <= w ? old.width - fresh.width : 0.0f;
        scrollChildren(dx, old.height - fresh.height);
        break;
    }
    case Direction::HORIZONTAL:
        if (_innerContainer->getRightBoundary() <= w) {
            scrollChildren(old.width - fresh.width, 0.0f);
        }
        break;
    case Direction::VERTICAL:
        // Growth extends the content downwards. From 300 to 500 in a view 300 high, with an anchor
        // of 0, the top edge jumps to 500 and the offset of -200 brings it back to 300.
        scrollChildren(0.0f, old.height - fresh.height);
        break;
    case Direction::NONE:
        break;
    }
    // An event callback may have dropped everything.
    if (_innerContainer == nullptr) {
        return;
    }
    Layout* inner = _innerContainer;
    const Vec2 anchor = inner->getAnchorPoint();
    const float W = inner->getContentSize().width;
    const float H = inner->getContentSize().height;
    // From here gaps are closed without events. Content at least as large as the view lets the
    // later corrections keep the earlier ones: setting the right edge to w puts the left edge at w
    // - W, which is not above 0.
    if (inner->getLeftBoundary() > 0.0f) {
        inner->setPosition(Vec2(anchor.x * W, inner->getPosition().y));
    }
    if (inner->getRightBoundary() < w) {
        inner->setPosition(Vec2(w - (1.0f - anchor.x) * W, inner->getPosition().y));
    }
    if (inner->getPosition().y > 0.0f) {
        inner->setPosition(Vec2(inner->getPosition().x, anchor.y * H));
    }
    if (inner->getTopBoundary() < h) {
        inner->setPosition(Vec2(inner->getPosition().x, h - (1.0f - anchor.y) * H));
    }
}

const Size& ScrollView::getInnerContainerSize() const
{
    // A static zero size, so that the returned reference outlives the call when there is no
    // container.
    static const Size none = Size::ZERO;
    return _innerContainer ? _innerContainer->getContentSize() : none;
}

Layout* ScrollView::getInnerContainer() const
{
    return _innerContainer;
}

// Children live in the inner container.

void ScrollView::addChild(Node* child)
{
    if (child == nullptr) {
        Layout::addChild(child);
        return;
    }
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder)
{
    if (child == nullptr) {
        Layout::addChild(child, localZOrder);
        return;
    }
    addChild(child, localZOrder, child->getTag());
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    // Without a container the child is not added anywhere; it does not fall back to the view
    // itself.
    if (_innerContainer) {
        _innerContainer->addChild(child, localZOrder, tag);
    }
}

void ScrollView::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (_innerContainer) {
        _innerContainer->addChild(child, localZOrder, name);
    }
}

void ScrollView::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void ScrollView::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_innerContainer) {
        // Removing children can run their exit code, which may drop the view and with it the
        // container, so the container is held until the call returns.
        RefGuard keep(_innerContainer);
        _innerContainer->removeAllChildrenWithCleanup(cleanup);
    }
}

void ScrollView::removeChild(Node* child, bool cleanup)
{
    if (_innerContainer) {
        RefGuard keep(_innerContainer);
        _innerContainer->removeChild(child, cleanup);
    }
}

Vector<Node*>& ScrollView::getChildren()
{
    return _innerContainer ? _innerContainer->getChildren() : Layout::getChildren();
}

const Vector<Node*>& ScrollView::getChildren() const
{
    // The cast picks the const overload of getChildren: in a const method the pointer is const,
    // but the Layout behind it is not.
    return _innerContainer ? static_cast<const Layout*>(_innerContainer)->getChildren() : Layout::getChildren();
}

ssize_t ScrollView::getChildrenCount() const
{
    return _innerContainer ? _innerContainer->getChildrenCount() : 0;
}

Node* ScrollView::getChildByTag(int tag) const
{
    return _innerContainer ? _innerContainer->getChildByTag(tag) : nullptr;
}

Node* ScrollView::getChildByName(const std::string& name) const
{
    return _innerContainer ? _innerContainer->getChildByName(name) : nullptr;
}

void ScrollView::setLayoutType(Type type)
{
    if (_innerContainer) {
        _innerContainer->setLayoutType(type);
    }
}

Layout::Type ScrollView::getLayoutType() const
{
    return _innerContainer ? _innerContainer->getLayoutType() : Type::ABSOLUTE;
}

// Arranges nothing and just clears the flag. The children live in the inner container, which also
// received the layout type from setLayoutType, so arranging them is the container's work.
void ScrollView::doLayout()
{
    if (!_doLayoutDirty) {
        return;
    }
    _doLayoutDirty = false;
}

// Settings.

void ScrollView::setDirection(Direction dir)
{
    // Takes effect with the next step: nothing is moved, and a scroll in progress is not stopped.
    _direction = dir;
}

ScrollView::Direction ScrollView::getDirection() const
{
    return _direction;
}

void ScrollView::setBounceEnabled(bool enabled)
{
    // Read in two places: scrollChildren uses it to choose the wider limits, and checkNeedBounce
    // starts no bounce while it is off.
    _bounceEnabled = enabled;
}

bool ScrollView::isBounceEnabled() const
{
    return _bounceEnabled;
}

void ScrollView::setInertiaScrollEnabled(bool enabled)
{
    _inertiaScrollEnabled = enabled;
}

bool ScrollView::isInertiaScrollEnabled() const
{
    return _inertiaScrollEnabled;
}

void ScrollView::addEventListener(const ccScrollViewCallback& callback)
{
    // Replaces the previous listener; the view holds one at a time.
    _eventCallback = callback;
}

// Moving the content.

void ScrollView::moveChildren(float offsetX, float offsetY)
{
    if (_innerContainer == nullptr) {
        return;
    }
    _moveChildPoint = _innerContainer->getPosition() + Vec2(offsetX, offsetY);
    _innerContainer->setPosition(_moveChildPoint);
}

// The common step for drags, flings and timed scrolls. Raises the scrolling event, cuts the offset
// at the limits for the current direction, raises an event for each limit met and moves the
// container. Returns false once a limit was met, which tells autoScrollChildren to stop. With
// direction NONE the event is still raised, nothing moves and the result is true.
bool ScrollView::scrollChildren(float touchOffsetX, float touchOffsetY)
{
    RefGuard keep(this);
    scrollingEvent();
    // The scrolling event's callback may have emptied the view.
    if (_innerContainer == nullptr) {
        return false;
    }
    // The edge events below can drop the container while `inner` is still read, so it is held for
    // the whole step.
    RefGuard keepInner(_innerContainer);
    Layout* inner = _innerContainer;
    // With bounce on, content may pass the view's edge by a third of the view; with bounce off it
    // stops at the edge.
    const float bottomLimit = _bounceEnabled ? _bounceBottomBoundary : _bottomBoundary;
    const float topLimit = _bounceEnabled ? _bounceTopBoundary : _topBoundary;
    const float leftLimit = _bounceEnabled ? _bounceLeftBoundary : _leftBoundary;
    const float rightLimit = _bounceEnabled ? _bounceRightBoundary : _rightBoundary;
    bool scrollEnabled = true;
    switch (_direction) {
    case Direction::VERTICAL: {
        float realOffset = touchOffsetY;
        // Both limits are tested whatever the sign of the offset, so content resting on a limit
        // reports it even for an offset of 0.
        if (inner->getBottomBoundary() + touchOffsetY >= bottomLimit) {
            realOffset = bottomLimit - inner->getBottomBoundary();
            scrollToBottomEvent();
            scrollEnabled = false;
        }
        if (inner->getTopBoundary() + touchOffsetY <= topLimit) {
            // The offset is cut to end exactly on the limit. With bounce off, a view 300 high and
            // a content top at 310, an offset of -30 would end at 280, so it becomes 300 - 310 =
            // -10.
            realOffset = topLimit - inner->getTopBoundary();
            scrollToTopEvent();
            scrollEnabled = false;
        }
        moveChildren(0.0f, realOffset);
        break;
    }
    case Direction::HORIZONTAL: {
        float realOffset = touchOffsetX;
        if (inner->getRightBoundary() + touchOffsetX <= rightLimit) {
            realOffset = rightLimit - inner->getRightBoundary();
            scrollToRightEvent();
            scrollEnabled = false;
        }
        if (inner->getLeftBoundary() + touchOffsetX >= leftLimit) {
            realOffset = leftLimit - inner->getLeftBoundary();
            scrollToLeftEvent();
            scrollEnabled = false;
        }
        moveChildren(realOffset, 0.0f);
        break;
    }
    case Direction::BOTH: {
        float realOffsetX = touchOffsetX;
        float realOffsetY = touchOffsetY;
        // Here the sign decides which edge is tested, so an axis that does not move raises no edge
        // event and does not make the result false.
        if (touchOffsetX > 0.0f) {
            if (inner->getLeftBoundary() + touchOffsetX >= leftLimit) {
                realOffsetX = leftLimit - inner->getLeftBoundary();
                scrollToLeftEvent();
                scrollEnabled = false;
            }
        } else if (touchOffsetX < 0.0f) {
            if (inner->getRightBoundary() + touchOffsetX <= rightLimit) {
                realOffsetX = rightLimit - inner->getRightBoundary();
                scrollToRightEvent();
                scrollEnabled = false;
            }
        }
        if (touchOffsetY > 0.0f) {
            if (inner->getBottomBoundary() + touchOffsetY >= bottomLimit) {
                realOffsetY = bottomLimit - inner->getBottomBoundary();
                scrollToBottomEvent();
                scrollEnabled = false;
            }
        } else if (touchOffsetY < 0.0f) {
            if (inner->getTopBoundary() + touchOffsetY <= topLimit) {
                realOffsetY = topLimit - inner->getTopBoundary();
                scrollToTopEvent();
                scrollEnabled = false;
            }
        }
        moveChildren(realOffsetX, realOffsetY);
        break;
    }
    case Direction::NONE:
        break;
    }
    return scrollEnabled;
}

// A step of the way back after overshooting, so its limits are the view's real edges, not the
// wider bounce limits. Content moving up can only be closing a gap at the top, content moving
// right a gap at the right, and so on. Returns false when an edge was reached.
bool ScrollView::bounceScrollChildren(float touchOffsetX, float touchOffsetY)
{
    if (_innerContainer == nullptr) {
        return false;
    }
    RefGuard keep(this);
    RefGuard keepInner(_innerContainer);
    Layout* inner = _innerContainer;
    const float w = _contentSize.width;
    const float h = _contentSize.height;
    bool scrollEnabled = true;
    float x = touchOffsetX;
    float y = touchOffsetY;
    if (x > 0.0f) {
        if (inner->getRightBoundary() + x >= w) {
            x = w - inner->getRightBoundary();
            bounceRightEvent();
            scrollEnabled = false;
        }
    } else if (x < 0.0f) {
        if (inner->getLeftBoundary() + x <= 0.0f) {
            x = -inner->getLeftBoundary();
            bounceLeftEvent();
            scrollEnabled = false;
        }
    }
    if (y > 0.0f) {
        if (inner->getTopBoundary() + y >= h) {
            // Ends exactly on the edge: with a view 300 high and a content top at 290, a step of
            // 20 is cut to 10.
            y = h - inner->getTopBoundary();
            bounceTopEvent();
            scrollEnabled = false;
        }
    } else if (y < 0.0f) {
        if (inner->getBottomBoundary() + y <= 0.0f) {
            y = -inner->getBottomBoundary();
            bounceBottomEvent();
            scrollEnabled = false;
        }
    }
    moveChildren(x, y);
    return scrollEnabled;
}

// Inertia, auto-scroll and bounce.

void ScrollView::update(float dt)
{
    RefGuard keep(this);
    // The auto-scroll comes before the bounce, so a bounce started by a scroll that just ended
    // takes its first step in the same frame.
    if (_autoScroll) {
        autoScrollChildren(dt);
    }
    if (_bouncing) {
        bounceChildren(dt);
    }
    if (_bePressed) {
        // Time is counted only while pressed; endRecordSlidAction divides the distance of the
        // touch by it.
        _slidTime += dt;
    }
}

void ScrollView::stopAutoScrollChildren()
{
    _autoScroll = false;
    _autoScrollOriginalSpeed = 0.0f;
    _autoScrollAddUpTime = 0.0f;
}

void ScrollView::stopBounceChildren()
{
    _bouncing = false;
    _bounceOriginalSpeed = 0.0f;
    // The flags are cleared as well, since they describe the overshoot this bounce was answering.
    _leftBounceNeeded = false;
    _rightBounceNeeded = false;
    _topBounceNeeded = false;
    _bottomBounceNeeded = false;
}

void ScrollView::startBounceChildren(float v)
{
    _bounceOriginalSpeed = v;
    _bouncing = true;
}

void ScrollView::startAutoScrollChildrenWithOriginalSpeed(const Vec2& dir, float v, bool attenuated,
                                                          float acceleration)
{
    stopAutoScrollChildren();
    _autoScrollDir = dir;
    _isAutoScrollSpeedAttenuated = attenuated;
    _autoScrollOriginalSpeed = v;
    _autoScroll = true;
    _autoScrollAcceleration = acceleration;
}

// Sets up a timed move of the container to the position `des`; update does the moving. An
// attenuated scroll slows evenly to a stop and is ended by its speed, a constant one is ended by
// checking the destination at every step.
void ScrollView::startAutoScrollChildrenWithDestination(const Vec2& des, float second, bool attenuated)
{
    // Content that cannot move never reaches a destination: a constant-speed scroll towards
    // one would run (and raise its scrolling event) every frame for ever.
    if (_innerContainer == nullptr || _direction == Direction::NONE) {
        return;
    }
    _needCheckAutoScrollDestination = false;
    _autoScrollDestination = des;
    const Vec2 distance = des - _innerContainer->getPosition();
    const float length = distance.getLength();
    // No time to move in (or nothing to move): the content is where it would end at once.
    // Dividing by a zero time would give an infinite speed.
    if (!(second > 0.0f) || length == 0.0f) {
        if (length != 0.0f) {
            RefGuard keep(this);
            stopAutoScrollChildren();
            scrollChildren(distance.x, distance.y);
            // A step straight to the destination may have gone past an edge when bounce is on, so
            // the way back is started here.
            checkNeedBounce();
        }
        return;
    }
    const Vec2 dir = distance.getNormalized();
    float originalSpeed = 0.0f;
    float acceleration = scroll_detail::kAutoScrollAcceleration;
    if (attenuated) {
        // Even braking from speed v to 0 over t seconds covers v * t / 2. For 100 units in 2
        // seconds that gives a speed of 100 and an acceleration of -50, which reaches 0 after
        // exactly 2 seconds.
        acceleration = (-(2.0f * length)) / (second * second);
        originalSpeed = 2.0f * length / second;
    } else {
        _needCheckAutoScrollDestination = true;
        originalSpeed = length / second;
    }
    _autoScrollAddUpTime = 0.0f;
    _autoScrollDir = dir;
    _isAutoScrollSpeedAttenuated = attenuated;
    _autoScrollOriginalSpeed = originalSpeed;
    _autoScrollAcceleration = acceleration;
    _autoScroll = true;
}

// Advances the running scroll by one frame. It ends when the speed is used up, the destination is
// reached or scrollChildren meets a limit.
void ScrollView::autoScrollChildren(float dt)
{
    const float lastTime = _autoScrollAddUpTime;
    _autoScrollAddUpTime += dt;
    bool keepGoing = true;
    if (_isAutoScrollSpeedAttenuated) {
        const float nowSpeed = _autoScrollOriginalSpeed + _autoScrollAcceleration * _autoScrollAddUpTime;
        if (nowSpeed <= 0.0f) {
            keepGoing = false;
        } else {
            const float timeParam = lastTime * 2.0f + dt;
            // The speed at the middle of the frame times dt gives the exact distance under
            // constant braking, whatever the frame length. At speed 100, acceleration -50 and dt
            // 0.5, the first frame moves (100 - 12.5) * 0.5 = 43.75.
            const float offset = (_autoScrollOriginalSpeed + _autoScrollAcceleration * timeParam * 0.5f) * dt;
            const Vec2 step = _autoScrollDir * offset;
            keepGoing = scrollChildren(step.x, step.y);
        }
    } else if (_needCheckAutoScrollDestination) {
        Vec2 step = _autoScrollDir * (dt * _autoScrollOriginalSpeed);
        const bool notDone = checkCustomScrollDestination(&step.x, &step.y);
        // Called even when the destination check has already answered false, because the step it
        // shortened is the one that lands on the destination.
        const bool scrolled = scrollChildren(step.x, step.y);
        keepGoing = notDone && scrolled;
    } else {
        const Vec2 step = _autoScrollDir * (dt * _autoScrollOriginalSpeed);
        keepGoing = scrollChildren(step.x, step.y);
    }
    if (!keepGoing) {
        // Stopped before the bounce check, whose events may let a callback start a new scroll that
        // a later stop would cancel.
        stopAutoScrollChildren();
        checkNeedBounce();
    }
}

// Shortens the step in place if it would reach or pass the destination, and then returns false.
// With the bottom edge at -20, a destination of 0 and a step of 30, the step becomes 20. The left
// and bottom edges stand in for the container's position.
bool ScrollView::checkCustomScrollDestination(float* touchOffsetX, float* touchOffsetY)
{
    if (_innerContainer == nullptr) {
        return false;
    }
    const float left = _innerContainer->getLeftBoundary();
    const float bottom = _innerContainer->getBottomBoundary();
    bool scrollEnabled = true;
    switch (_direction) {
    case Direction::VERTICAL:
        if (_autoScrollDir.y > 0.0f) {
            if (_autoScrollDestination.y <= bottom + *touchOffsetY) {
                *touchOffsetY = _autoScrollDestination.y - bottom;
                scrollEnabled = false;
            }
        } else if (_autoScrollDestination.y >= bottom + *touchOffsetY) {
            *touchOffsetY = _autoScrollDestination.y - bottom;
            scrollEnabled = false;
        }
        break;
    case Direction::HORIZONTAL:
        if (_autoScrollDir.x > 0.0f) {
            if (_autoScrollDestination.x <= left + *touchOffsetX) {
                *touchOffsetX = _autoScrollDestination.x - left;
                scrollEnabled = false;
            }
        } else if (_autoScrollDestination.x >= left + *touchOffsetX) {
            *touchOffsetX = _autoScrollDestination.x - left;
            scrollEnabled = false;
        }
        break;
    case Direction::BOTH:
        // The destination is a position of the inner container, so each component is
        // compared with the position whatever its sign (see the header).
        if (*touchOffsetX > 0.0f) {
            if (_autoScrollDestination.x <= left + *touchOffsetX) {
                *touchOffsetX = _autoScrollDestination.x - left;
                scrollEnabled = false;
            }
        } else if (*touchOffsetX < 0.0f) {
            if (_autoScrollDestination.x >= left + *touchOffsetX) {
                *touchOffsetX = _autoScrollDestination.x - left;
                scrollEnabled = false;
            }
        }
        if (*touchOffsetY > 0.0f) {
            if (_autoScrollDestination.y <= bottom + *touchOffsetY) {
                *touchOffsetY = _autoScrollDestination.y - bottom;
                scrollEnabled = false;
            }
        } else if (*touchOffsetY < 0.0f) {
            if (_autoScrollDestination.y >= bottom + *touchOffsetY) {
                *touchOffsetY = _autoScrollDestination.y - bottom;
                scrollEnabled = false;
            }
        }
        break;
    case Direction::NONE:
        break;
    }
    return scrollEnabled;
}

// Notes for each edge whether the content falls short of it, raising the matching event if so. The
// comparisons are strict: content resting exactly on an edge needs no bounce. Each event may drop
// the container, so it is tested again before the next edge.
void ScrollView::checkBounceBoundary()
{
    if (_innerContainer == nullptr) {
        return;
    }
    RefGuard keep(this);
    if (_innerContainer->getBottomBoundary() > _bottomBoundary) {
        scrollToBottomEvent();
        _bottomBounceNeeded = true;
    } else {
        _bottomBounceNeeded = false;
    }
    if (_innerContainer == nullptr) {
        return;
    }
    if (_innerContainer->getTopBoundary() < _topBoundary) {
        scrollToTopEvent();
        _topBounceNeeded = true;
    } else {
        _topBounceNeeded = false;
    }
    if (_innerContainer == nullptr) {
        return;
    }
    if (_innerContainer->getRightBoundary() < _rightBoundary) {
        scrollToRightEvent();
        _rightBounceNeeded = true;
    } else {
        _rightBounceNeeded = false;
    }
    if (_innerContainer == nullptr) {
        return;
    }
    if (_innerContainer->getLeftBoundary() > _leftBoundary) {
        scrollToLeftEvent();
        _leftBounceNeeded = true;
    } else {
        _leftBounceNeeded = false;
    }
}

// Starts a bounce if the content falls short of an edge and returns whether it did. `target` is
// the view's corner or edge, `reference` the matching point of the content, and the bounce runs
// along the difference.
bool ScrollView::checkNeedBounce()
{
    if (!_bounceEnabled) {
        return false;
    }
    checkBounceBoundary();
    if (_innerContainer == nullptr) {
        return false;
    }
    const float w = _contentSize.width;
    const float h = _contentSize.height;
    // Read only after the boundary check, since its events may have changed the container.
    Layout* inner = _innerContainer;
    Vec2 target;
    Vec2 reference;
    // Corners come before single edges, so that an overshoot on two axes is closed by one diagonal
    // move.
    if (_topBounceNeeded && _leftBounceNeeded) {
        target = Vec2(0.0f, h);
        reference = Vec2(inner->getLeftBoundary(), inner->getTopBoundary());
    } else if (_topBounceNeeded && _rightBounceNeeded) {
        target = Vec2(w, h);
        reference = Vec2(inner->getRightBoundary(), inner->getTopBoundary());
    } else if (_bottomBounceNeeded && _leftBounceNeeded) {
        target = Vec2(0.0f, 0.0f);
        reference = Vec2(inner->getLeftBoundary(), inner->getBottomBoundary());
    } else if (_bottomBounceNeeded && _rightBounceNeeded) {
        target = Vec2(w, 0.0f);
        reference = Vec2(inner->getRightBoundary(), inner->getBottomBoundary());
    } else if (_topBounceNeeded) {
        target = Vec2(0.0f, h);
        // The axis that needs no correction has equal values in both points, so it drops out of
        // the difference.
        reference = Vec2(0.0f, inner->getTopBoundary());
    } else if (_bottomBounceNeeded) {
        target = Vec2(0.0f, 0.0f);
        reference = Vec2(0.0f, inner->getBottomBoundary());
    } else if (_leftBounceNeeded) {
        target = Vec2(0.0f, 0.0f);
        reference = Vec2(inner->getLeftBoundary(), 0.0f);
    } else if (_rightBounceNeeded) {
        target = Vec2(w, 0.0f);
        reference = Vec2(inner->getRightBoundary(), 0.0f);
    } else {
        return false;
    }
    const Vec2 scrollVector = target - reference;
    _bounceDir = scrollVector.getNormalized();
    // In a view 300 high with the content's top at 240, the difference is (0, 60) and the speed 60
    // / 0.2 = 300 units per second.
    startBounceChildren(scrollVector.getLength() / scroll_detail::kBounceTime);
    return true;
}

void ScrollView::bounceChildren(float dt)
{
    if (_bounceOriginalSpeed <= 0.0f) {
        stopBounceChildren();
    }
    const Vec2 step = _bounceDir * (dt * _bounceOriginalSpeed);
    // False means an edge was reached and the step was cut to land on it, which finishes the
    // bounce.
    if (!bounceScrollChildren(step.x, step.y)) {
        stopBounceChildren();
    }
}

// Decides what follows a release. Content past an edge bounces back and gets no inertia; otherwise
// a press that lasted long enough becomes a fling at its average speed, the distance from the
// first to the last touch point over the time pressed.
void ScrollView::endRecordSlidAction()
{
    if (checkNeedBounce()) {
        return;
    }
    if (!_inertiaScrollEnabled) {
        return;
    }
    if (_slidTime <= scroll_detail::kMinSlideTime) {
        return;
    }
    float totalDis = 0.0f;
    Vec2 dir;
    switch (_direction) {
    case Direction::VERTICAL:
        totalDis = _touchEndPosition.y - _touchBeganPosition.y;
        dir = totalDis < 0.0f ? SCROLLDIR_DOWN : SCROLLDIR_UP;
        break;
    case Direction::HORIZONTAL:
        totalDis = _touchEndPosition.x - _touchBeganPosition.x;
        dir = totalDis < 0.0f ? SCROLLDIR_LEFT : SCROLLDIR_RIGHT;
        break;
    case Direction::BOTH: {
        const Vec2 subVector = _touchEndPosition - _touchBeganPosition;
        totalDis = subVector.getLength();
        dir = subVector.getNormalized();
        break;
    }
    case Direction::NONE:
        break;
    }
    const double speed = std::fabs(static_cast<double>(totalDis)) / static_cast<double>(_slidTime);
    // A drag of 300 units in 0.2 seconds gives 1500, which is cut to 1000. The quotient is limited
    // as a double before it is narrowed to float.
    const float orSpeed = static_cast<float>(std::min(speed, static_cast<double>(scroll_detail::kAutoScrollMaxSpeed)));
    startAutoScrollChildrenWithOriginalSpeed(dir, orSpeed, true, scroll_detail::kAutoScrollAcceleration);
    _slidTime = 0.0f;
}

// Touch.

void ScrollView::handlePressLogic(Touch*)
{
    if (_autoScroll) {
        stopAutoScrollChildren();
    }
    if (_bouncing) {
        stopBounceChildren();
    }
    _slidTime = 0.0f;
    _bePressed = true;
}

void ScrollView::handleMoveLogic(Touch* touch)
{
    if (touch == nullptr) {
        return;
    }
    // The movement since the previous touch event, not since the start, because each step is added
    // to the current position.
    const Vec2 delta = touch->getLocation() - touch->getPreviousLocation();
    switch (_direction) {
    case Direction::VERTICAL:
        scrollChildren(0.0f, delta.y);
        break;
    case Direction::HORIZONTAL:
        scrollChildren(delta.x, 0.0f);
        break;
    case Direction::BOTH:
        scrollChildren(delta.x, delta.y);
        break;
    case Direction::NONE:
        break;
    }
}

void ScrollView::handleReleaseLogic(Touch*)
{
    RefGuard keep(this);
    // Uses the time recorded during the press, and may run callbacks through its edge events, so
    // the caller's view is held by the guard above.
    endRecordSlidAction();
    _bePressed = false;
}

bool ScrollView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    // The base call comes first because it settles _hitted, which is tested next; a touch that
    // missed the view must not stop a scroll.
    const bool pass = Layout::onTouchBegan(touch, unusedEvent);
    if (_hitted) {
        handlePressLogic(touch);
    }
    return pass;
}

void ScrollView::onTouchMoved(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    Layout::onTouchMoved(touch, unusedEvent);
    handleMoveLogic(touch);
}

void ScrollView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    Layout::onTouchEnded(touch, unusedEvent);
    handleReleaseLogic(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    Layout::onTouchCancelled(touch, unusedEvent);
    handleReleaseLogic(touch);
}

// Receives touches that began on a child widget and lets them scroll the view. The touch points
// are stored here, before the release logic measures the fling from them.
void ScrollView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (touch == nullptr) {
        return;
    }
    RefGuard keep(this);
    const Vec2 touchPoint = touch->getLocation();
    switch (event) {
    case TouchEventType::BEGAN:
        _touchBeganPosition = touchPoint;
        handlePressLogic(touch);
        break;
    case TouchEventType::MOVED: {
        // Measured from where the child was first touched. From (10, 10) to (13, 14) is exactly 5
        // and still belongs to the child, while (13, 15) is about 5.8 and scrolls. A null sender
        // gives 0, which does not pass the starting threshold of 5.
        const float offset = sender ? (sender->getTouchBeganPosition() - touchPoint).getLength() : 0.0f;
        if (offset > _childFocusCancelOffset) {
            // The finger is now dragging the content, so the child stops looking pressed.
            sender->setHighlighted(false);
            _touchMovePosition = touchPoint;
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        _touchEndPosition = touchPoint;
        handleReleaseLogic(touch);
        break;
    }
}

// Scroll-to and jump-to.

void ScrollView::scrollToBottom(float time, bool attenuated)
{
    // At y = 0 the content's lower edge lies on the view's lower edge; x is kept.
    startAutoScrollChildrenWithDestination(Vec2(_innerContainer->getPosition().x, 0.0f), time, attenuated);
}

void ScrollView::scrollToTop(float time, bool attenuated)
{
    // View height minus content height is the lowest position: content 500 high in a view 300 high
    // shows its top at y = -200.
    startAutoScrollChildrenWithDestination(
        Vec2(_innerContainer->getPosition().x, _contentSize.height - _innerContainer->getContentSize().height), time,
        attenuated);
}

void ScrollView::scrollToLeft(float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(Vec2(0.0f, _innerContainer->getPosition().y), time, attenuated);
}

void ScrollView::scrollToRight(float time, bool attenuated)
{
    startAutoScrollChildrenWithDestination(
        Vec2(_contentSize.width - _innerContainer->getContentSize().width, _innerContainer->getPosition().y), time,
        attenuated);
}

void ScrollView::scrollToTopLeft(float time, bool attenuated)
{
    // Corner scrolls move on both axes and are ignored in any other direction mode.
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(0.0f, _contentSize.height - _innerContainer->getContentSize().height),
                                           time, attenuated);
}

void ScrollView::scrollToTopRight(float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(_contentSize.width - _innerContainer->getContentSize().width,
                                                _contentSize.height - _innerContainer->getContentSize().height),
                                           time, attenuated);
}

void ScrollView::scrollToBottomLeft(float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2::ZERO, time, attenuated);
}

void ScrollView::scrollToBottomRight(float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    startAutoScrollChildrenWithDestination(Vec2(_contentSize.width - _innerContainer->getContentSize().width, 0.0f),
                                           time, attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float time, bool attenuated)
{
    // 0 percent is the top and 100 percent the bottom. With a view of 300 and content of 500, 25
    // percent gives -200 + 25 * 200 / 100 = -150.
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    const float h = -minY;
    startAutoScrollChildrenWithDestination(Vec2(_innerContainer->getPosition().x, minY + percent * h / 100.0f), time,
                                           attenuated);
}

void ScrollView::scrollToPercentHorizontal(float percent, float time, bool attenuated)
{
    // 0 percent is the left edge and 100 percent the right. Content 200 wider than the view goes
    // to x = -50 at 25 percent, since it moves left to show what lies to the right.
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    startAutoScrollChildrenWithDestination(Vec2(-(percent * w / 100.0f), _innerContainer->getPosition().y), time,
                                           attenuated);
}

void ScrollView::scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    const float h = -minY;
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    startAutoScrollChildrenWithDestination(Vec2(-(percent.x * w / 100.0f), minY + percent.y * h / 100.0f), time,
                                           attenuated);
}

// Places the container at once, without scrollChildren, so no scroll events are raised here. A
// scroll already running goes on from the new position.
void ScrollView::jumpToDestination(const Vec2& des)
{
    float finalOffsetX = des.x;
    float finalOffsetY = des.y;
    const float minX = _contentSize.width - _innerContainer->getContentSize().width;
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    switch (_direction) {
    case Direction::VERTICAL:
        if (des.y <= 0.0f) {
            // Keeps the content from being moved past its far end: with a lowest position of -200,
            // a request for -350 ends at -200.
            finalOffsetY = std::max(des.y, minY);
        }
        break;
    case Direction::HORIZONTAL:
        if (des.x <= 0.0f) {
            finalOffsetX = std::max(des.x, minX);
        }
        break;
    case Direction::BOTH:
        if (des.y <= 0.0f) {
            finalOffsetY = std::max(des.y, minY);
        }
        if (des.x <= 0.0f) {
            finalOffsetX = std::max(des.x, minX);
        }
        break;
    case Direction::NONE:
        break;
    }
    _innerContainer->setPosition(Vec2(finalOffsetX, finalOffsetY));
}

void ScrollView::jumpToBottom()
{
    jumpToDestination(Vec2(_innerContainer->getPosition().x, 0.0f));
}

void ScrollView::jumpToTop()
{
    // The same positions as in the scroll-to methods, reached in one step instead of over time.
    jumpToDestination(
        Vec2(_innerContainer->getPosition().x, _contentSize.height - _innerContainer->getContentSize().height));
}

void ScrollView::jumpToLeft()
{
    jumpToDestination(Vec2(0.0f, _innerContainer->getPosition().y));
}

void ScrollView::jumpToRight()
{
    jumpToDestination(
        Vec2(_contentSize.width - _innerContainer->getContentSize().width, _innerContainer->getPosition().y));
}

void ScrollView::jumpToTopLeft()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2(0.0f, _contentSize.height - _innerContainer->getContentSize().height));
}

void ScrollView::jumpToTopRight()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2(_contentSize.width - _innerContainer->getContentSize().width,
                           _contentSize.height - _innerContainer->getContentSize().height));
}

void ScrollView::jumpToBottomLeft()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2::ZERO);
}

void ScrollView::jumpToBottomRight()
{
    if (_direction != Direction::BOTH) {
        return;
    }
    jumpToDestination(Vec2(_contentSize.width - _innerContainer->getContentSize().width, 0.0f));
}

void ScrollView::jumpToPercentVertical(float percent)
{
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    const float h = -minY;
    // Uses the same scale as scrollToPercentVertical, from 0 at the top to 100 at the bottom.
    jumpToDestination(Vec2(_innerContainer->getPosition().x, minY + percent * h / 100.0f));
}

void ScrollView::jumpToPercentHorizontal(float percent)
{
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    jumpToDestination(Vec2(-(percent * w / 100.0f), _innerContainer->getPosition().y));
}

void ScrollView::jumpToPercentBothDirection(const Vec2& percent)
{
    if (_direction != Direction::BOTH) {
        return;
    }
    const float minY = _contentSize.height - _innerContainer->getContentSize().height;
    const float h = -minY;
    const float w = _innerContainer->getContentSize().width - _contentSize.width;
    jumpToDestination(Vec2(-(percent.x * w / 100.0f), minY + percent.y * h / 100.0f));
}

// Events.

void ScrollView::raiseEvent(EventType type)
{
    // One move raises several events in a row: once a callback took the view out of the
    // running tree or paused it, the rest are not raised.
    if (!_eventCallback || isPaused()) {
        return;
    }
    RefGuard keep(this);
    // A copy is called, so a callback that sets another listener does not destroy the function
    // while it is running. The guard covers a callback that drops the view.
    const ccScrollViewCallback callback = _eventCallback;
    callback(this, type);
}

void ScrollView::scrollToTopEvent()
{
    raiseEvent(EventType::SCROLL_TO_TOP);
}

void ScrollView::scrollToBottomEvent()
{
    raiseEvent(EventType::SCROLL_TO_BOTTOM);
}

void ScrollView::scrollToLeftEvent()
{
    raiseEvent(EventType::SCROLL_TO_LEFT);
}

void ScrollView::scrollToRightEvent()
{
    raiseEvent(EventType::SCROLL_TO_RIGHT);
}

void ScrollView::scrollingEvent()
{
    raiseEvent(EventType::SCROLLING);
}

void ScrollView::bounceTopEvent()
{
    raiseEvent(EventType::BOUNCE_TOP);
}

void ScrollView::bounceBottomEvent()
{
    raiseEvent(EventType::BOUNCE_BOTTOM);
}

void ScrollView::bounceLeftEvent()
{
    raiseEvent(EventType::BOUNCE_LEFT);
}

void ScrollView::bounceRightEvent()
{
    raiseEvent(EventType::BOUNCE_RIGHT);
}

// Focus.

Widget* ScrollView::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    // Only a vertical or horizontal layout has an order to move the focus along, and that layout
    // belongs to the container. For the others the search goes directly to Widget's version,
    // passing over Layout's.
    const Type type = getLayoutType();
    if ((type == Type::VERTICAL || type == Type::HORIZONTAL) && _innerContainer) {
        return _innerContainer->findNextFocusedWidget(direction, current);
    }
    return Widget::findNextFocusedWidget(direction, current);
}

// Cloning.

Widget* ScrollView::createCloneInstance()
{
    return ScrollView::create();
}

void ScrollView::copyClonedWidgetChildren(Widget* model)
{
    Layout::copyClonedWidgetChildren(model);
}

void ScrollView::copySpecialProperties(Widget* widget)
{
    auto* scrollView = dynamic_cast<ScrollView*>(widget);
    if (!scrollView) {
        return;
    }
    Layout::copySpecialProperties(widget);
    // Comes before the listener is copied: resizing raises events through scrollChildren, and the
    // model's listener should not hear about a clone still being set up. It also runs before the
    // model's direction and bounce setting are taken over.
    setInnerContainerSize(scrollView->getInnerContainerSize());
    setDirection(scrollView->_direction);
    setBounceEnabled(scrollView->_bounceEnabled);
    setInertiaScrollEnabled(scrollView->_inertiaScrollEnabled);
    _eventCallback = scrollView->_eventCallback;
}

} // namespace lyra::ui
