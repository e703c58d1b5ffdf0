/*
 * Shows one of several layouts at a time, laid side by side in a strip that a finger drags
 * sideways. Touches on the view itself and those passed on by its children both end in
 * handleMoveLogic, which shifts the strip, and handleReleaseLogic, which picks the page to settle
 * on. scrollToPage only sets up the turn; update moves it on frame by frame and the listener is
 * called when it ends. Changes to the pages or the size mark the layout dirty, and doLayout then
 * places the pages around the current index and finds the two end pages, without which the strip
 * does not move.
 */
#include "ui/UIPageView.h"

#include <algorithm>
#include <cmath>

#include "base/RefGuard.h"
#include "base/Touch.h"

namespace lyra::ui {

ObjectFactory::TInfo PageView::__Type("PageView", &PageView::createInstance);

namespace page_detail {

// Seconds for an animated turn whatever the distance, since scrollToPage derives the speed from
// it.
constexpr float kTurnTime = 0.2f;
// Sideways travel a touch on a child must exceed before the view treats it as a drag.
constexpr float kChildFocusCancelOffset = 5.0f;

} // namespace page_detail

PageView::PageView()
    : _isAutoScrolling(false), _autoScrollDistance(0.0f), _autoScrollSpeed(0.0f),
      _autoScrollDirection(TouchDirection::LEFT), _curPageIdx(0), _touchMoveDirection(TouchDirection::LEFT),
      _leftBoundaryChild(nullptr), _rightBoundaryChild(nullptr), _leftBoundary(0.0f), _rightBoundary(0.0f),
      _childFocusCancelOffset(page_detail::kChildFocusCancelOffset)
{
    setTouchEnabled(true);
}

PageView::~PageView()
{
    _eventCallback = nullptr;
    _leftBoundaryChild = nullptr;
    _rightBoundaryChild = nullptr;
    Vector<Layout*> pages;
    std::swap(pages, _pages);
    pages.clear();
}

PageView* PageView::create()
{
    auto* view = new PageView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

Ref* PageView::createInstance()
{
    return PageView::create();
}

bool PageView::init()
{
    if (!Layout::init()) {
        return false;
    }
    setClippingEnabled(true);
    return true;
}

std::string PageView::getDescription() const
{
    return "PageView";
}

void PageView::onEnter()
{
    RefGuard keep(this);
    const uint32_t exits = exitCount();
    Layout::onEnter();
    // Nothing is scheduled for a view that left under its own enter.
    if (exitCount() == exits) {
        // autoScroll runs only from update, so without this a turn would be set up but never move.
        scheduleUpdate();
    }
}

// Ignored on purpose: doLayout positions the pages itself, and getLayoutType always answers
// ABSOLUTE.
void PageView::setLayoutType(Type) {}

Layout::Type PageView::getLayoutType() const
{
    return Type::ABSOLUTE;
}

// Pages.

void PageView::addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate)
{
    if (widget == nullptr || pageIdx < 0) {
        return;
    }
    RefGuard keep(this);
    if (pageIdx < _pages.size()) {
        _pages.at(pageIdx)->addChild(widget);
        return;
    }
    if (!forceCreate) {
        return;
    }
    // The new page goes to the end whatever index was asked for: with 2 pages, index 7 creates the
    // page at index 2.
    Layout* newPage = Layout::create();
    if (newPage == nullptr) {
        return;
    }
    newPage->setContentSize(_contentSize);
    newPage->addChild(widget);
    addPage(newPage);
}

void PageView::addPage(Layout* page)
{
    if (page == nullptr || _pages.contains(page)) {
        return;
    }
    RefGuard keep(this);
    RefGuard keepPage(page);
    addChild(page);
    // Only a child is a page: one the view cannot take (itself, a node above it, another's
    // child) would be held beside the tree, where a loop through it is never refused.
    if (page->getParent() != this || _pages.contains(page)) {
        return;
    }
    _pages.pushBack(page);
    _doLayoutDirty = true;
}

// An index past the end appends. With pages A, B, C and B shown (index 1), inserting at 0 moves
// the current index to 2, which is still B.
void PageView::insertPage(Layout* page, int idx)
{
    if (idx < 0 || page == nullptr || _pages.contains(page)) {
        return;
    }
    RefGuard keep(this);
    RefGuard keepPage(page);
    addChild(page);
    // Looked up again because addChild may run callbacks that listed the page already or took it
    // away.
    if (page->getParent() != this || _pages.contains(page)) {
        return;
    }
    // The child's callbacks may have changed the pages meanwhile.
    if (idx < _pages.size()) {
        // The page shown stays shown: its index follows it.
        if (idx <= _curPageIdx) {
            ++_curPageIdx;
        }
        _pages.insert(idx, page);
    } else {
        _pages.pushBack(page);
    }
    _doLayoutDirty = true;
}

// The end pages are plain pointers that hold no reference. Once one is null, scrollPages refuses
// to move until doLayout sets both again.
void PageView::forgetBoundaryPage(Widget* page)
{
    if (_leftBoundaryChild == page) {
        _leftBoundaryChild = nullptr;
    }
    if (_rightBoundaryChild == page) {
        _rightBoundaryChild = nullptr;
    }
}

void PageView::removePage(Layout* page)
{
    if (page == nullptr) {
        return;
    }
    removeChild(page, true);
}

void PageView::removePageAtIndex(ssize_t index)
{
    if (index < 0 || index >= _pages.size()) {
        return;
    }
    removePage(_pages.at(index));
}

void PageView::removeAllPages()
{
    RefGuard keep(this);
    _leftBoundaryChild = nullptr;
    _rightBoundaryChild = nullptr;
    // Taken out first: a page's destructor may reach back into the view.
    Vector<Layout*> pages;
    // With _pages already empty, removeChild below skips its index upkeep and only takes the node
    // out of the tree. Children that are not pages stay.
    std::swap(pages, _pages);
    _curPageIdx = 0;
    for (Layout* page : pages) {
        removeChild(page, true);
    }
    pages.clear();
}

// A page leaves the pages with the children, however it leaves them (removeFromParent, by tag,
// all at once): kept after, it could take the view below it and the two would hold each other.
void PageView::removeChild(Node* child, bool cleanup)
{
    if (child == nullptr) {
        Layout::removeChild(child, cleanup);
        return;
    }
    RefGuard keep(this);
    // Held across both removals: the page's last references may be ours and the children's.
    RefGuard keepChild(child);
    if (auto* page = dynamic_cast<Layout*>(child); page && _pages.contains(page)) {
        // The drag must never reach a page that is gone before the next layout finds new ends.
        forgetBoundaryPage(page);
        // Read before the erase, which would lose the position that decides whether the current
        // index shifts.
        const ssize_t index = _pages.getIndex(page);
        _pages.eraseObject(page);
        // The page shown stays shown; when it is the one that left, the page after it takes
        // its place (the one before when it was the last).
        if (index < _curPageIdx) {
            --_curPageIdx;
        }
        // With 3 pages and index 2 shown, removing that page gives min(2, 1) = 1. Removing the
        // only page gives min(0, -1) = -1, which is raised to 0, the index an empty view uses.
        _curPageIdx = std::max<ssize_t>(0, std::min(_curPageIdx, _pages.size() - 1));
        _doLayoutDirty = true;
    }
    Layout::removeChild(child, cleanup);
}

void PageView::removeAllChildrenWithCleanup(bool cleanup)
{
    RefGuard keep(this);
    Layout::removeAllChildrenWithCleanup(cleanup);
    _leftBoundaryChild = nullptr;
    _rightBoundaryChild = nullptr;
    Vector<Layout*> pages;
    // Swapped into a local so that pages released by the clear find the view's own list already
    // empty.
    std::swap(pages, _pages);
    _curPageIdx = 0;
    pages.clear();
    _doLayoutDirty = true;
}

ssize_t PageView::getCurPageIndex() const
{
    return _curPageIdx;
}

Vector<Layout*>& PageView::getPages()
{
    // The live list, not a copy: a change made through it skips the child, index and end-page
    // upkeep of addPage and removeChild.
    return _pages;
}

Layout* PageView::getPage(ssize_t index)
{
    if (index < 0 || index >= _pages.size()) {
        return nullptr;
    }
    return _pages.at(index);
}

void PageView::addEventListener(const ccPageViewCallback& callback)
{
    _eventCallback = callback;
}

// Layout.

void PageView::updateAllPagesPosition()
{
    const ssize_t pageCount = _pages.size();
    if (pageCount <= 0) {
        _curPageIdx = 0;
        return;
    }
    if (_curPageIdx >= pageCount) {
        _curPageIdx = pageCount - 1;
    }
    const float pageWidth = _contentSize.width;
    for (ssize_t i = 0; i < pageCount; ++i) {
        // The current page sits at x 0 and the others a whole width apart: with width 320 and
        // index 1, three pages land at -320, 0 and 320.
        _pages.at(i)->setPosition(Vec2(pageWidth * static_cast<float>(i - _curPageIdx), 0.0f));
    }
}

void PageView::updateAllPagesSize()
{
    // Walks a copy, since a page's reaction to its new size may change the pages.
    const Vector<Layout*> pages(_pages);
    for (Layout* page : pages) {
        page->setContentSize(_contentSize);
    }
}

void PageView::updateBoundaryPages()
{
    if (_pages.empty()) {
        _leftBoundaryChild = nullptr;
        _rightBoundaryChild = nullptr;
        return;
    }
    _leftBoundaryChild = _pages.front();
    _rightBoundaryChild = _pages.back();
}

void PageView::doLayout()
{
    // Placing the pages puts the current one back at x 0, so doing it without a change would undo
    // a drag or a turn in progress.
    if (!_doLayoutDirty) {
        return;
    }
    RefGuard keep(this);
    updateAllPagesPosition();
    updateAllPagesSize();
    updateBoundaryPages();
    _doLayoutDirty = false;
}

void PageView::onSizeChanged()
{
    Layout::onSizeChanged();
    // Together with _leftBoundary, which stays 0, this is the window whose edges scrollPages keeps
    // the end pages from leaving.
    _rightBoundary = _contentSize.width;
    _doLayoutDirty = true;
}

// Dragging.

void PageView::movePages(float offset)
{
    const Vector<Layout*> pages(_pages);
    for (Layout* page : pages) {
        page->setPosition(Vec2(page->getPosition().x + offset, page->getPosition().y));
    }
}

// Shifts the strip, but not past either end, and returns true only when the full offset was
// applied short of the end. With the first page's left edge at -30, an offset of 50 would reach
// 20, so it is cut to 30. With a width of 320 and the last page's right edge at 340, -50 is cut to
// -20.
bool PageView::scrollPages(float touchOffset)
{
    if (_pages.empty() || _leftBoundaryChild == nullptr || _rightBoundaryChild == nullptr) {
        return false;
    }
    // The sign of the offset says which end the strip moves towards: a settling animation
    // runs either way whatever the finger did last.
    float realOffset = touchOffset;
    bool whole = true;
    if (touchOffset > 0.0f) {
        if (_leftBoundary <= _leftBoundaryChild->getLeftBoundary() + touchOffset) {
            realOffset = _leftBoundary - _leftBoundaryChild->getLeftBoundary();
            whole = false;
        }
    } else if (touchOffset < 0.0f) {
        if (_rightBoundary >= _rightBoundaryChild->getRightBoundary() + touchOffset) {
            realOffset = _rightBoundary - _rightBoundaryChild->getRightBoundary();
            whole = false;
        }
    }
    movePages(realOffset);
    return whole;
}

void PageView::handleMoveLogic(Touch* touch)
{
    if (touch == nullptr) {
        return;
    }
    // Measured from the previous touch point, not from the start, because each move adds to
    // positions already shifted.
    const float offset = touch->getLocation().x - touch->getPreviousLocation().x;
    if (offset < 0.0f) {
        _touchMoveDirection = TouchDirection::LEFT;
    } else if (offset > 0.0f) {
        _touchMoveDirection = TouchDirection::RIGHT;
    }
    scrollPages(offset);
}

void PageView::handleReleaseLogic(Touch*)
{
    if (_pages.empty()) {
        return;
    }
    RefGuard keep(this);
    Layout* curPage = getPage(_curPageIdx);
    if (curPage == nullptr) {
        return;
    }
    const float curPageLocation = curPage->getPosition().x;
    const ssize_t pageCount = _pages.size();
    // Half a width decides the turn: with width 320, a current page at -160 gives way to the next
    // one, while at -159 it slides back.
    const float boundary = _contentSize.width * 0.5f;
    if (curPageLocation <= -boundary) {
        if (_curPageIdx >= pageCount - 1) {
            // There is no page beyond the end, so the current one is put back at once, without
            // animation or turning event.
            scrollPages(-curPageLocation);
        } else {
            scrollToPage(_curPageIdx + 1);
        }
    } else if (curPageLocation >= boundary) {
        if (_curPageIdx <= 0) {
            scrollPages(-curPageLocation);
        } else {
            scrollToPage(_curPageIdx - 1);
        }
    } else {
        // Also reached when nothing was dragged. The distance is then 0, the next update finishes
        // the turn, and the listener is called although the page did not change.
        scrollToPage(_curPageIdx);
    }
}

bool PageView::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    return Layout::onTouchBegan(touch, unusedEvent);
}

void PageView::onTouchMoved(Touch* touch, Event*)
{
    RefGuard keep(this);
    handleMoveLogic(touch);
    if (Widget* parent = getWidgetParent()) {
        // The parent's handling of the touch may drop its last reference, so it is held through
        // the call.
        RefGuard keepParent(parent);
        parent->interceptTouchEvent(TouchEventType::MOVED, this, touch);
    }
    moveEvent();
}

void PageView::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    // The base class goes first and may run callbacks that change the pages, so the release logic
    // reads the page list and positions only afterwards.
    Layout::onTouchEnded(touch, unusedEvent);
    handleReleaseLogic(touch);
}

void PageView::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    RefGuard keep(this);
    Layout::onTouchCancelled(touch, unusedEvent);
    handleReleaseLogic(touch);
}

void PageView::interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch)
{
    if (touch == nullptr) {
        return;
    }
    RefGuard keep(this);
    switch (event) {
    case TouchEventType::BEGAN:
        break;
    case TouchEventType::MOVED: {
        // Total travel since the touch began, unlike the step handleMoveLogic uses. Past 5 the
        // child loses its highlight and the strip follows each further step; the travel up to then
        // is not made up.
        const float offset = sender ? std::fabs(sender->getTouchBeganPosition().x - touch->getLocation().x) : 0.0f;
        if (offset > _childFocusCancelOffset) {
            sender->setHighlighted(false);
            handleMoveLogic(touch);
        }
        break;
    }
    case TouchEventType::ENDED:
    case TouchEventType::CANCELED:
        handleReleaseLogic(touch);
        break;
    }
}

// The animated turn.

void PageView::scrollToPage(ssize_t idx)
{
    if (idx < 0 || idx >= _pages.size()) {
        return;
    }
    // Set as the turn starts, so getCurPageIndex already gives the target while the strip is still
    // moving.
    _curPageIdx = idx;
    Layout* curPage = _pages.at(idx);
    // The signed way the strip must travel to bring the page to x 0; the speed has no sign. A page
    // at x 120 gives -120, a speed of 600 per second and the direction LEFT.
    _autoScrollDistance = -(curPage->getPosition().x);
    _autoScrollSpeed = std::fabs(_autoScrollDistance) / page_detail::kTurnTime;
    _autoScrollDirection = _autoScrollDistance > 0.0f ? TouchDirection::RIGHT : TouchDirection::LEFT;
    _isAutoScrolling = true;
}

void PageView::update(float dt)
{
    RefGuard keep(this);
    if (_isAutoScrolling) {
        autoScroll(dt);
    }
}

void PageView::autoScroll(float dt)
{
    float step = _autoScrollSpeed * dt;
    switch (_autoScrollDirection) {
    case TouchDirection::RIGHT:
        // The distance counts down to 0 and the last step is cut to what remains, so a long frame
        // cannot overshoot. For -120 at speed 600, a frame of 0.05 s moves 30 and leaves -90,
        // while one of 0.5 s would move 300 and is cut to 120.
        if (_autoScrollDistance - step <= 0.0f) {
            step = _autoScrollDistance;
            _autoScrollDistance = 0.0f;
            _isAutoScrolling = false;
        } else {
            _autoScrollDistance -= step;
        }
        scrollPages(step);
        break;
    case TouchDirection::LEFT:
        if (_autoScrollDistance + step >= 0.0f) {
            step = -_autoScrollDistance;
            _autoScrollDistance = 0.0f;
            _isAutoScrolling = false;
        } else {
            _autoScrollDistance += step;
        }
        scrollPages(-step);
        break;
    }
    // The event comes last, with the flag already cleared, so a listener may call scrollToPage and
    // start the next turn.
    if (!_isAutoScrolling) {
        pageTurningEvent();
    }
}

void PageView::pageTurningEvent()
{
    if (!_eventCallback) {
        return;
    }
    RefGuard keep(this);
    // Called through a copy, because the listener may replace _eventCallback while it is running.
    const ccPageViewCallback callback = _eventCallback;
    callback(this, EventType::TURNING);
}

// Cloning.

Widget* PageView::createCloneInstance()
{
    return PageView::create();
}

void PageView::copyClonedWidgetChildren(Widget* model)
{
    auto* pageView = dynamic_cast<PageView*>(model);
    if (pageView == nullptr) {
        return;
    }
    // Copies pages in order through addPage, so each becomes both child and page. The current
    // index is not carried over, and the clone starts at its first page.
    const Vector<Layout*> pages(pageView->getPages());
    for (Layout* page : pages) {
        if (auto* copy = dynamic_cast<Layout*>(page->clone())) {
            addPage(copy);
        }
    }
}

void PageView::copySpecialProperties(Widget* widget)
{
    auto* pageView = dynamic_cast<PageView*>(widget);
    if (pageView == nullptr) {
        return;
    }
    Layout::copySpecialProperties(widget);
    _eventCallback = pageView->_eventCallback;
}

} // namespace lyra::ui
