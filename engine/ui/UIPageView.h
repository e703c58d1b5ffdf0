// A horizontal strip of full-size pages shown one at a time. A sideways drag moves the strip
// (never past its first or last page); on release it settles on the next, the previous or the
// same page at a constant speed that takes 0.2 s, and reports that a turn finished. Child
// widgets on a page keep their press until the finger has moved more than 5 points sideways.
//
// Ownership: the view retains its pages (also its children). The first and last pages it
// drags against are found again by each layout pass and forgotten as soon as they are
// removed. The event callback is copied before it runs. Main thread only; `update` runs every
// frame while the view is on stage.
#pragma once

#include <functional>

#include "ui/UILayout.h"

namespace lyra::ui {

class PageView : public Layout
{
public:
    enum class EventType
    {
        TURNING = 0
    };

    enum class TouchDirection
    {
        LEFT = 0,
        RIGHT
    };

    using ccPageViewCallback = std::function<void(Ref*, EventType)>;

    PageView();
    ~PageView() override;

    // Autoreleased; null when init fails.
    static PageView* create();
    // The object factory's maker ("PageView").
    static Ref* createInstance();

    void addWidgetToPage(Widget* widget, ssize_t pageIdx, bool forceCreate);
    void addPage(Layout* page);
    void insertPage(Layout* page, int idx);
    void removePage(Layout* page);
    void removePageAtIndex(ssize_t index);
    void removeAllPages();

    // Out of range: nothing.
    void scrollToPage(ssize_t idx);
    // The page shown keeps its index as pages before it come and go, whatever removed them;
    // when it leaves, the page after it (or the new last page) is current; 0 with no pages.
    ssize_t getCurPageIndex() const;
    Vector<Layout*>& getPages();
    // Null when the index is out of range.
    Layout* getPage(ssize_t index);

    // Replaces the event callback (an empty one removes it).
    void addEventListener(const ccPageViewCallback& callback);

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;

    void update(float dt) override;

    // Pages are always placed by the view itself.
    void setLayoutType(Type type) override;
    Type getLayoutType() const override;

    std::string getDescription() const override;

    void onEnter() override;

    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    bool init() override;

protected:
    // Moves every page by the offset, never past the first or last page; false when clamped.
    virtual bool scrollPages(float touchOffset);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

    void movePages(float offset);
    void autoScroll(float dt);
    void pageTurningEvent();
    void updateAllPagesSize();
    void updateAllPagesPosition();
    void updateBoundaryPages();
    void forgetBoundaryPage(Widget* page);

    void onSizeChanged() override;
    void doLayout() override;

    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    bool _isAutoScrolling;
    float _autoScrollDistance;
    float _autoScrollSpeed;
    TouchDirection _autoScrollDirection;
    ssize_t _curPageIdx;
    Vector<Layout*> _pages;
    TouchDirection _touchMoveDirection;
    // Not retained: each is one of the pages, and is forgotten when that page is removed.
    Widget* _leftBoundaryChild;
    Widget* _rightBoundaryChild;
    float _leftBoundary;
    float _rightBoundary;
    float _childFocusCancelOffset;
    ccPageViewCallback _eventCallback;

    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
