/*
 * Moves a container node behind a fixed window and turns touches into offsets and zoom.
 * onTouchBegan sorts the held touches into a drag (one) or a pinch (two) through _dragging and
 * _touchLength, onTouchMoved applies it, and onTouchEnded may schedule deaccelerateScrolling,
 * which ends in relocateContainer. Immediate moves go through setContentOffset, which clamps and
 * reports to the delegate; animated ones run as an action on the container while
 * performedAnimatedScroll reports each frame. Setting _dragging makes both scheduled steps
 * unschedule themselves at their next call. During visit, two render commands bracket the children
 * to set and undo the scissor.
 */
#include "extensions/ScrollView.h"

#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "actions/ActionTween.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "base/Scheduler.h"
#include "base/Touch.h"
#include "platform/Device.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

namespace lyra::extension {

namespace {
constexpr const char* kContainerRing = "A scroll view cannot take itself or a node that holds it as its container";
} // namespace

namespace scrollview_detail {

// Tag of the container's animated scroll.
constexpr int kAnimatedScrollTag = 0x5C011;

// v kept inside [lo, hi]; when the range is empty (lo above hi) lo wins.
float keepWithin(float v, float lo, float hi)
{
    // With a 200-point view and a 120-point container the limits are lo = 80 and hi = 0, so any v
    // gives 80 and the container ends flush with the far edge of the view. std::clamp would be
    // undefined for such a reversed range.
    return std::max(lo, std::min(hi, v));
}

// A distance in points on the screen, in inches.
float pointsToInches(float distance)
{
    GLView* glview = Director::getInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
    // The two axis scales are averaged, since a single distance carries no direction here. Without
    // a GL view, points count as pixels.
    const float scale = glview ? (glview->getScaleX() + glview->getScaleY()) / 2 : 1.0f;
    const int dpi = Device::getDPI();
    // At scale 2 and 320 dpi, 10 points are 20 pixels, or 0.0625 inch. An unknown density gives 0,
    // which is below kMoveInch, so a drag can then start only through the kTouchMovedDistance test
    // in onTouchMoved. The sign is dropped because single-axis drags pass a signed distance.
    return dpi > 0 ? std::fabs(distance * scale / static_cast<float>(dpi)) : 0.0f;
}

} // namespace scrollview_detail

ScrollView* ScrollView::create(Size size, Node* container)
{
    auto* view = new ScrollView();
    if (view->initWithViewSize(size, container)) {
        view->autorelease();
        return view;
    }
    // The view has not been autoreleased yet, so a failed init has to delete it here.
    delete view;
    return nullptr;
}

ScrollView* ScrollView::create()
{
    auto* view = new ScrollView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

ScrollView::ScrollView()
    : _delegate(nullptr), _direction(Direction::BOTH), _dragging(false), _container(nullptr),
      _touchMoved(false), _touchMoveable(true), _bounceable(false), _clippingToBounds(false), _touchLength(0),
      _minScale(0), _maxScale(0), _scissorRestored(false)
{
}

ScrollView::~ScrollView()
{
    // The container is null when init failed before it was set, so the destructor has to cope with
    // a view that never got one.
    if (_container) {
        // The animated scroll calls back into this view when it ends; a container that
        // outlives the view must not run it.
        _container->stopActionByTag(scrollview_detail::kAnimatedScrollTag);
        recordHeldNode(this, _container, nullptr);
    }
    LY_SAFE_RELEASE(_container);
}

bool ScrollView::init()
{
    return initWithViewSize(Size(200, 200), nullptr);
}

bool ScrollView::initWithViewSize(Size size, Node* container)
{
    // The view's size goes to its container's: a view that held itself this way would size
    // itself without end.
    if (container != nullptr && refusesRing(this, container, kContainerRing)) {
        return false;
    }
    // _container is still null while the layer initialises, so the overrides of this class that
    // can be reached from there must accept a null container.
    if (!Layer::init()) {
        return false;
    }
    if (container == nullptr) {
        container = Layer::create();
        if (container == nullptr) {
            return false;
        }
        // The container's position is used directly as the scroll offset, so its origin has to be
        // its lower-left corner.
        container->ignoreAnchorPointForPosition(false);
        container->setAnchorPoint(Vec2(0, 0));
    }
    // Retained before the old container is released, so that a second init with the same container
    // cannot free it in between.
    LY_SAFE_RETAIN(container);
    // Held beside the children as well: a script may take the container out of the view, and
    // must not put the view below it then.
    recordHeldNode(this, _container, container);
    LY_SAFE_RELEASE(_container);
    _container = container;
    // Sets the window's size only; the container keeps the size it came with.
    setViewSize(size);

    setTouchEnabled(true);
    _touches.reserve(5);
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    _container->setPosition(Vec2(0, 0));
    _touchLength = 0.0f;
    // _container must already be set here: addChild sends any other node into the container, and
    // only the container itself becomes a child of the view. The order of -1 makes visit draw it
    // before the view's own draw.
    addChild(_container, -1);
    _minScale = _maxScale = 1.0f;
    return true;
}

bool ScrollView::isNodeVisible(Node* node)
{
    if (node == nullptr) {
        return false;
    }
    const Vec2 offset = getContentOffset();
    const Size size = getViewSize();
    const float scale = getZoomScale();
    // The window is expressed in the container's space: an offset of (-100, -50) at scale 2 with a
    // 200 × 200 view gives the rectangle (50, 25, 100, 100). A direct child of the container has
    // its bounding box in that same space, so such nodes are the ones to pass. The scale must not
    // be 0.
    const Rect viewRect(-offset.x / scale, -offset.y / scale, size.width / scale, size.height / scale);
    return viewRect.intersectsRect(node->getBoundingBox());
}

void ScrollView::pause(Ref*)
{
    if (_container == nullptr) {
        return;
    }
    // Keeps the container alive through the loop even if something reached from a child replaces
    // it in the view. Only direct children are walked; anything deeper depends on what their own
    // pause does.
    RefGuard keep(_container);
    _container->pause();
    // A copy: pausing a child may not change the list, but nothing here relies on that.
    const Vector<Node*> children = _container->getChildren();
    for (Node* child : children) {
        child->pause();
    }
}

void ScrollView::resume(Ref*)
{
    if (_container == nullptr) {
        return;
    }
    RefGuard keep(_container);
    const Vector<Node*> children = _container->getChildren();
    for (Node* child : children) {
        child->resume();
    }
    // The container comes last here and first in pause, so it is not running while its children
    // are still paused.
    _container->resume();
}

void ScrollView::setTouchEnabled(bool enabled)
{
    // One touch at a time, and never swallowed: a touch the view claims still reaches the
    // nodes under it.
    setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    setSwallowsTouches(false);
    // Switched off first in either case, so that switching on starts from a disabled layer with
    // the mode and swallow flag set above.
    Layer::setTouchEnabled(false);
    if (enabled) {
        Layer::setTouchEnabled(true);
    } else {
        // With the listener off, the ends of the held touches would not arrive, so the gesture is
        // forgotten at once. Otherwise a later finger would be counted as the second of a pinch.
        _dragging = false;
        _touchMoved = false;
        _touches.clear();
    }
}

bool ScrollView::isTouchEnabled() const
{
    return _touchListener != nullptr;
}

void ScrollView::setContentOffset(Vec2 offset, bool animated)
{
    if (_container == nullptr) {
        return;
    }
    // An animated offset is handed on as given; the clamping below belongs to the immediate path.
    if (animated) {
        setContentOffsetInDuration(offset, kBounceDuration);
        return;
    }
    // A bounceable view may be left outside its limits here; relocateContainer brings it back once
    // a fling ends.
    if (!_bounceable) {
        const Vec2 minOffset = minContainerOffset();
        const Vec2 maxOffset = maxContainerOffset();
        offset.x = scrollview_detail::keepWithin(offset.x, minOffset.x, maxOffset.x);
        offset.y = scrollview_detail::keepWithin(offset.y, minOffset.y, maxOffset.y);
    }
    _container->setPosition(offset);
    if (_delegate) {
        _delegate->scrollViewDidScroll(this);
    }
}

void ScrollView::setContentOffsetInDuration(Vec2 offset, float dt)
{
    if (_container == nullptr) {
        return;
    }
    FiniteTimeAction* scroll = MoveTo::create(dt, offset);
    // The callback holds a plain pointer to this view, which is why the action carries a tag by
    // which the destructor can stop it.
    FiniteTimeAction* expire = CallFuncN::create([this](Node* node) { stoppedAnimatedScroll(node); });
    Action* action = Sequence::create(scroll, expire, nullptr);
    if (action) {
        action->setTag(scrollview_detail::kAnimatedScrollTag);
        _container->runAction(action);
    }
    // The action moves the container directly and so bypasses setContentOffset; this per-frame
    // step is what tells the delegate about the positions in between.
    schedule(LY_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
}

Vec2 ScrollView::getContentOffset()
{
    return _container ? _container->getPosition() : Vec2::ZERO;
}

// Scales the container while keeping one point of its content still on the screen. The point is
// noted in container space before scaling, located again afterwards, and the container is shifted
// by the difference. For an unscaled 200-point view at the world origin with the container at 0,
// zooming from 1 to 2 moves the content under 100 to 200, so the offset becomes -100.
void ScrollView::setZoomScale(float s)
{
    if (_container == nullptr || _container->getScale() == s) {
        return;
    }
    Vec2 center;
    if (_touchLength == 0.0f) {
        center = Vec2(_viewSize.width * 0.5f, _viewSize.height * 0.5f);
        center = convertToWorldSpace(center);
    } else {
        // The pinch midpoint is kept in the view's space; the container converts from world.
        center = convertToWorldSpace(_touchPoint);
    }
    const Vec2 oldCenter = _container->convertToNodeSpace(center);
    // The request is clamped to the zoom range, so the scale actually set can differ from s. If
    // the range is reversed, _minScale wins.
    _container->setScale(std::max(_minScale, std::min(_maxScale, s)));
    const Vec2 newCenter = _container->convertToWorldSpace(oldCenter);
    const Vec2 offset = center - newCenter;
    if (_delegate) {
        _delegate->scrollViewDidZoom(this);
    }
    // Goes through setContentOffset, so a view that does not bounce is clamped again after zooming
    // out, and the delegate hears a scroll right after the zoom.
    setContentOffset(_container->getPosition() + offset);
}

float ScrollView::getZoomScale()
{
    return _container ? _container->getScale() : 1.0f;
}

void ScrollView::setZoomScale(float s, bool animated)
{
    if (animated) {
        setZoomScaleInDuration(s, kBounceDuration);
    } else {
        setZoomScale(s);
    }
}

void ScrollView::setZoomScaleInDuration(float s, float dt)
{
    if (dt > 0) {
        if (_container && _container->getScale() != s) {
            // The tween runs on the view, not on the container, because the view is the
            // ActionTweenDelegate. Each step arrives in updateTweenAction and so passes through
            // the clamping and recentring of setZoomScale.
            runAction(ActionTween::create(dt, "zoomScale", _container->getScale(), s));
        }
    } else {
        setZoomScale(s);
    }
}

void ScrollView::updateTweenAction(float value, const std::string&)
{
    setZoomScale(value);
}

Vec2 ScrollView::maxContainerOffset()
{
    // The container's lower-left corner may go no further in than the window's own corner,
    // whatever the sizes.
    return Vec2(0.0f, 0.0f);
}

Vec2 ScrollView::minContainerOffset()
{
    if (_container == nullptr) {
        return Vec2::ZERO;
    }
    const Size& size = _container->getContentSize();
    // A 200-point view over a 500-point container gives -300 at scale 1 and -800 at scale 2. The
    // result is positive when the scaled container is smaller than the view, which puts the
    // minimum above the maximum; keepWithin settles that case.
    return Vec2(_viewSize.width - size.width * _container->getScaleX(),
                _viewSize.height - size.height * _container->getScaleY());
}

void ScrollView::setViewSize(Size size)
{
    _viewSize = size;
    // The Node version is called by name because this class's own setContentSize resizes the
    // container instead.
    Node::setContentSize(size);
}

Node* ScrollView::getContainer()
{
    return _container;
}

void ScrollView::setContainer(Node* container)
{
    if (container == nullptr ||
        refusesRing(this, container, kContainerRing)) {
        return;
    }
    // Held across the removal: it may be one of our children already.
    RefGuard keepNew(container);
    // Runs while _container still names the old container, which is a child of the view and leaves
    // with the others. The view's own reference keeps it alive until the release below.
    removeAllChildrenWithCleanup(true);
    Node* old = _container;
    // Retained before the old one is released, so passing the present container again is harmless
    // to its lifetime.
    container->retain();
    _container = container;
    recordHeldNode(this, old, container);
    LY_SAFE_RELEASE(old);
    _container->ignoreAnchorPointForPosition(false);
    _container->setAnchorPoint(Vec2(0.0f, 0.0f));
    // _container has to be switched before this call, or addChild would put the new container
    // inside the old one. Its own z order and tag are kept, unlike the -1 used at init.
    addChild(_container, _container->getLocalZOrder(), _container->getTag());
    setViewSize(_viewSize);
}

void ScrollView::relocateContainer(bool animated)
{
    if (_container == nullptr) {
        return;
    }
    const Vec2 oldPoint = _container->getPosition();
    const Vec2 min = minContainerOffset();
    const Vec2 max = maxContainerOffset();
    float newX = oldPoint.x;
    float newY = oldPoint.y;
    // An axis the view does not scroll keeps its position even when that lies outside the limits.
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL) {
        newX = scrollview_detail::keepWithin(newX, min.x, max.x);
    }
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL) {
        newY = scrollview_detail::keepWithin(newY, min.y, max.y);
    }
    // Nothing starts when the container is already within its limits, so a fling that dies out in
    // mid-content adds no animation and no further report. A container pulled to y = 30 with a
    // maximum of 0 is sent back to 0.
    if (newY != oldPoint.y || newX != oldPoint.x) {
        setContentOffset(Vec2(newX, newY), animated);
    }
}

void ScrollView::deaccelerateScrolling(float)
{
    // A finger that lands during a fling sets _dragging in onTouchBegan, and this is where the
    // fling gives way to it.
    if (_dragging || _container == nullptr) {
        unschedule(LY_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        return;
    }
    // setContentOffset calls the delegate, which might drop the last reference to the view while
    // this method still has work to do.
    RefGuard keep(this);
    _container->setPosition(_container->getPosition() + _scrollDistance);

    Vec2 maxInset;
    Vec2 minInset;
    if (_bounceable) {
        maxInset = _maxInset;
        minInset = _minInset;
    } else {
        maxInset = maxContainerOffset();
        minInset = minContainerOffset();
    }
    const float newX = _container->getPosition().x;
    const float newY = _container->getPosition().y;
    // The step shrinks by 5% each frame, whatever the frame time: 20 points become 19, then 18.05.
    // The container has already moved by the full step when this runs.
    _scrollDistance = _scrollDistance * kDecelerationRate;
    // The container is already at this point; the call is made for the clamping of a view that
    // does not bounce and for the report to the delegate.
    setContentOffset(Vec2(newX, newY));

    // The fling ends when both axes move by at most one point a frame, or as soon as either axis
    // reaches its limit.
    if ((std::fabs(_scrollDistance.x) <= 1.0f && std::fabs(_scrollDistance.y) <= 1.0f) ||
        newY >= maxInset.y || newY <= minInset.y || newX >= maxInset.x || newX <= minInset.x) {
        unschedule(LY_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        relocateContainer(true);
    }
}

void ScrollView::stoppedAnimatedScroll(Node*)
{
    unschedule(LY_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
    if (_delegate) {
        // A last report, so that the delegate also hears the final offset after the per-frame step
        // is unscheduled.
        _delegate->scrollViewDidScroll(this);
    }
}

void ScrollView::performedAnimatedScroll(float)
{
    if (_dragging) {
        unschedule(LY_SCHEDULE_SELECTOR(ScrollView::performedAnimatedScroll));
        return;
    }
    if (_delegate) {
        _delegate->scrollViewDidScroll(this);
    }
}

const Size& ScrollView::getContentSize() const
{
    return _container ? _container->getContentSize() : Size::ZERO;
}

void ScrollView::setContentSize(const Size& size)
{
    if (_container) {
        _container->setContentSize(size);
        updateInset();
    }
}

void ScrollView::updateInset()
{
    if (_container) {
        _maxInset = maxContainerOffset();
        // For a view 200 wide over a container 500 wide at scale 1, kInsetRatio adds 40 on each
        // side: the maximum becomes 40 and the minimum -340. A bounceable view's fling stops at
        // these values.
        _maxInset =
            Vec2(_maxInset.x + _viewSize.width * kInsetRatio, _maxInset.y + _viewSize.height * kInsetRatio);
        _minInset = minContainerOffset();
        _minInset =
            Vec2(_minInset.x - _viewSize.width * kInsetRatio, _minInset.y - _viewSize.height * kInsetRatio);
    }
}

void ScrollView::addChild(Node* child, int zOrder, int tag)
{
    if (child == nullptr) {
        return;
    }
    // Callers add content to the view as if it were the parent, but the nodes land in the
    // container and scroll with it. Only the container itself, or a node added before there is
    // one, becomes a direct child.
    if (_container != child && _container != nullptr) {
        _container->addChild(child, zOrder, tag);
    } else {
        Layer::addChild(child, zOrder, tag);
    }
}

void ScrollView::addChild(Node* child, int zOrder, const std::string& name)
{
    if (child == nullptr) {
        return;
    }
    if (_container != child && _container != nullptr) {
        _container->addChild(child, zOrder, name);
    } else {
        Layer::addChild(child, zOrder, name);
    }
}

void ScrollView::onBeforeDraw()
{
    if (!_clippingToBounds) {
        return;
    }
    GLView* glview = Director::getInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
    if (glview == nullptr) {
        return;
    }
    _scissorRestored = false;
    const Rect frame = getViewRect();
    if (glview->isScissorEnabled()) {
        // Remembers that an enclosing clip was active, so that onAfterDraw puts its rectangle back
        // instead of switching the test off.
        _scissorRestored = true;
        _parentScissorRect = glview->getScissorRect();
        if (frame.intersectsRect(_parentScissorRect)) {
            // The overlap is taken from the inner edges: a frame of (0, 0, 200, 200) inside a clip
            // of (150, 50, 100, 100) gives x = 150, y = 50, xx = 200, yy = 150, so a 50 × 100
            // scissor. A nested view therefore cannot draw outside its parent's window.
            const float x = std::max(frame.origin.x, _parentScissorRect.origin.x);
            const float y = std::max(frame.origin.y, _parentScissorRect.origin.y);
            const float xx = std::min(frame.origin.x + frame.size.width,
                                      _parentScissorRect.origin.x + _parentScissorRect.size.width);
            const float yy = std::min(frame.origin.y + frame.size.height,
                                      _parentScissorRect.origin.y + _parentScissorRect.size.height);
            glview->setScissorInPoints(x, y, xx - x, yy - y);
        } else {
            // Outside the enclosing clip there is nothing of this view to show.
            glview->setScissorInPoints(frame.origin.x, frame.origin.y, 0, 0);
        }
    } else {
        glEnable(GL_SCISSOR_TEST);
        glview->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
}

void ScrollView::onAfterDraw()
{
    if (!_clippingToBounds) {
        return;
    }
    GLView* glview = Director::getInstance() ? Director::getInstance()->getOpenGLView() : nullptr;
    if (_scissorRestored) {
        if (glview) {
            glview->setScissorInPoints(_parentScissorRect.origin.x, _parentScissorRect.origin.y,
                                       _parentScissorRect.size.width, _parentScissorRect.size.height);
        }
    } else {
        // No clip was active before this view, so the test enabled in onBeforeDraw is turned off
        // and later nodes draw unclipped.
        glDisable(GL_SCISSOR_TEST);
    }
}

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!isVisible()) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (director == nullptr || renderer == nullptr) {
        return;
    }
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    // The command is a member and the renderer receives its address, so the view has to stay alive
    // until the renderer has run it. It must be added before any child's commands for the scissor
    // to cover them.
    _beforeDrawCommand.init(_globalZOrder);
    _beforeDrawCommand.func = [this]() { onBeforeDraw(); };
    renderer->addCommand(&_beforeDrawCommand);

    if (!_children.empty()) {
        sortAllChildren();
        ssize_t i = 0;
        // Children with a negative z order go before the view's own draw and the rest after it.
        // The size is read again on each pass, and the guard keeps a child alive if it is removed
        // during its own visit.
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            if (child->getLocalZOrder() >= 0) {
                break;
            }
            RefGuard keepChild(child);
            child->visit(renderer, _modelViewTransform, flags);
        }
        draw(renderer, _modelViewTransform, flags);
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            RefGuard keepChild(child);
            child->visit(renderer, _modelViewTransform, flags);
        }
    } else {
        draw(renderer, _modelViewTransform, flags);
    }

    // Added after the children so that the clip is undone behind them, with the same global z
    // order as the first command.
    _afterDrawCommand.init(_globalZOrder);
    _afterDrawCommand.func = [this]() { onAfterDraw(); };
    renderer->addCommand(&_afterDrawCommand);

    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

// ---- touches ----------------------------------------------------------------------------------

void ScrollView::dropEndedTouches()
{
    // Any listener's claim keeps a touch: a layer above may claim it and pass it on.
    if (_touches.empty() || _eventDispatcher == nullptr) {
        return;
    }
    // The ended touches are collected first, because erasing from _touches while looping over it
    // would break the iteration.
    Vector<Touch*> ended;
    for (Touch* held : _touches) {
        if (!_eventDispatcher->isTouchClaimed(held->getIdentity())) {
            ended.pushBack(held);
        }
    }
    for (Touch* gone : ended) {
        _touches.eraseObject(gone);
    }
    // The gesture flags are reset only when this call removed the last touch; with one still held,
    // the gesture goes on.
    if (!ended.empty() && _touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

bool ScrollView::onTouchBegan(Touch* touch, Event*)
{
    // Must come before the counting below: a stale touch would make a single new finger look like
    // a pinch, and a stale _touchMoved would refuse it.
    dropEndedTouches();
    if (!isVisible() || touch == nullptr) {
        return false;
    }
    const Rect frame = getViewRect();
    // Once a drag has really started scrolling, _touchMoved is set and further fingers are
    // refused, so a pinch has to begin before that.
    if (_touches.size() > 2 || _touchMoved || !frame.containsPoint(touch->getLocation())) {
        return false;
    }
    if (!_touches.contains(touch)) {
        _touches.pushBack(touch);
    }
    if (_touches.size() == 1) {
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchBeganPoint = _touchPoint;
        _touchMoved = false;
        _dragging = true;
        // Clears the speed of an earlier fling, so that a release without movement does not throw
        // the content again.
        _scrollDistance = Vec2(0.0f, 0.0f);
        _touchLength = 0.0f;
    } else if (_touches.size() == 2) {
        _touchPoint =
            (convertTouchToNodeSpace(_touches.at(0)) + convertTouchToNodeSpace(_touches.at(1))) * 0.5f;
        _touchBeganPoint = _touchPoint;
        _touchLength = pinchLength();
        // A pinch is not a drag: this flag is what sends onTouchMoved to the zoom branch, and a
        // finger left over after the pinch does not start dragging.
        _dragging = false;
    }
    return true;
}

float ScrollView::pinchLength()
{
    if (_container == nullptr || _touches.size() < 2) {
        return 0.0f;
    }
    return _container->convertTouchToNodeSpace(_touches.at(0))
        .distance(_container->convertTouchToNodeSpace(_touches.at(1)));
}

void ScrollView::onTouchMoved(Touch* touch, Event*)
{
    if (!isVisible() || !_touchMoveable || touch == nullptr || !_touches.contains(touch)) {
        return;
    }
    // The delegate is called from inside the zoom and scroll calls below and might release the
    // view.
    RefGuard keep(this);
    if (_touches.size() == 2 && !_dragging) {
        const float len = pinchLength();
        if (_touchLength <= 0.0f || !std::isfinite(_touchLength)) {
            // Two fingers that started on one point give no ratio to zoom by: the present
            // distance becomes the start.
            _touchLength = len;
            return;
        }
        // Both lengths are in container space, which shrinks as the container grows, so the
        // present scale has to be multiplied in. Start at scale 1 with the fingers 100 apart: at
        // 150 the scale becomes 1.5, and at 180 the measured length is 180 / 1.5 = 120, giving 1.5
        // * 120 / 100 = 1.8.
        setZoomScale(getZoomScale() * len / _touchLength);
        return;
    }
    if (_touches.size() != 1 || !_dragging || _container == nullptr) {
        return;
    }

    const Vec2 newPoint = convertTouchToNodeSpace(_touches.at(0));
    const Vec2 fromBegan = newPoint - _touchBeganPoint;
    // Compared as floats: a touch converted through a scale of 0 lies at no integer.
    if (std::abs(std::trunc(fromBegan.x)) > kTouchMovedDistance ||
        std::abs(std::trunc(fromBegan.y)) > kTouchMovedDistance) {
        _touchMoved = true;
    }
    Vec2 moveDistance = newPoint - _touchPoint;

    const Vec2 position = _container->getPosition();
    const Vec2 minOffset = minContainerOffset();
    const Vec2 maxOffset = maxContainerOffset();
    const bool outsideY = position.y < minOffset.y || position.y > maxOffset.y;
    const bool outsideX = position.x < minOffset.x || position.x > maxOffset.x;
    float dis = 0.0f;
    if (_direction == Direction::VERTICAL) {
        // The distance for the threshold is taken before the resistance, so a container outside
        // its limits needs no longer a pull to start moving.
        dis = moveDistance.y;
        if (outsideY) {
            moveDistance.y *= kBounceResistance;
        }
    } else if (_direction == Direction::HORIZONTAL) {
        dis = moveDistance.x;
        if (outsideX) {
            moveDistance.x *= kBounceResistance;
        }
    } else {
        dis = std::sqrt(moveDistance.x * moveDistance.x + moveDistance.y * moveDistance.y);
        if (outsideY) {
            moveDistance.y *= kBounceResistance;
        }
        if (outsideX) {
            moveDistance.x *= kBounceResistance;
        }
    }

    if (!_touchMoved) {
        if (scrollview_detail::pointsToInches(dis) < kMoveInch) {
            // _touchPoint is left alone here, so small movements add up from where the finger went
            // down instead of being lost event by event.
            return;
        }
        // The dead zone itself is swallowed: the container starts following from here.
        moveDistance = Vec2::ZERO;
    }

    _touchPoint = newPoint;
    _touchMoved = true;

    if (_dragging) {
        switch (_direction) {
        case Direction::VERTICAL:
            moveDistance = Vec2(0.0f, moveDistance.y);
            break;
        case Direction::HORIZONTAL:
            moveDistance = Vec2(moveDistance.x, 0.0f);
            break;
        default:
            break;
        }
        // The last step, with any resistance applied, doubles as the starting speed of the fling
        // after release.
        _scrollDistance = moveDistance;
        setContentOffset(_container->getPosition() + moveDistance);
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event*)
{
    // A touch that ends while the view is hidden stays in _touches; dropEndedTouches clears it
    // when the next one begins.
    if (!isVisible() || touch == nullptr) {
        return;
    }
    if (_touches.contains(touch)) {
        // Only the last finger of a drag that really moved starts a fling. _dragging is cleared
        // further down, before the scheduler can call deaccelerateScrolling, which would otherwise
        // stop at once.
        if (_touches.size() == 1 && _touchMoved) {
            schedule(LY_SCHEDULE_SELECTOR(ScrollView::deaccelerateScrolling));
        }
        _touches.eraseObject(touch);
    }
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

void ScrollView::onTouchCancelled(Touch* touch, Event*)
{
    if (!isVisible() || touch == nullptr) {
        return;
    }
    // A cancelled touch is dropped without scheduling a fling.
    _touches.eraseObject(touch);
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

Rect ScrollView::getViewRect()
{
    Vec2 screenPos = convertToWorldSpace(Vec2::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    // Scales multiply up the whole parent chain, since the view size is in local points and the
    // scissor needs world sizes.
    for (Node* p = _parent; p != nullptr; p = p->getParent()) {
        scaleX *= p->getScaleX();
        scaleY *= p->getScaleY();
    }
    // Under a mirrored scale the local origin lands on the right edge. With a width of 200, a
    // scale of -1 and an origin at 300, x becomes 100 and the width stays a positive 200, as the
    // scissor and the hit test need.
    if (scaleX < 0.0f) {
        screenPos.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0.0f) {
        screenPos.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(screenPos.x, screenPos.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

void ScrollView::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Layer::appendHeldReferences(held);
    held.push_back(_container);
}

} // namespace lyra::extension
