// The scrolling container. A clipping layout that owns one inner container holding every
// child added to it; scrolling moves the inner container inside the clipped view. A drag
// scrolls, a quick release keeps the content moving with a decelerating speed, content pulled
// past its ends springs back when bounce is on, and code can scroll or jump to an end, a
// corner or a percentage. Drags that start on a child widget (a button in a list) are taken
// over once the finger has moved more than 5 points.
//
// All the arithmetic works on the inner container's position (its anchor is its bottom left),
// which is also what every destination means.
//
// A both-ways auto-scroll towards a destination stops each component when the inner
// container's position reaches the destination's, whatever the sign of the step: a
// destination is a position, so it is compared with the position (the inner left and bottom
// boundaries) in every direction, as the single-direction scrolls do.
//
// Ownership: the view retains its inner container (also its protected child). The event
// callback is copied before it runs, so it may replace itself or release the view.
// Main thread only; `update` runs every frame while the view is on stage.
#pragma once

#include <functional>

#include "ui/UILayout.h"

namespace lyra::ui {

extern const Vec2 SCROLLDIR_UP;
extern const Vec2 SCROLLDIR_DOWN;
extern const Vec2 SCROLLDIR_LEFT;
extern const Vec2 SCROLLDIR_RIGHT;

class ScrollView : public Layout
{
public:
    enum class Direction
    {
        NONE = 0,
        VERTICAL,
        HORIZONTAL,
        BOTH
    };

    enum class EventType
    {
        SCROLL_TO_TOP = 0,
        SCROLL_TO_BOTTOM,
        SCROLL_TO_LEFT,
        SCROLL_TO_RIGHT,
        SCROLLING,
        BOUNCE_TOP,
        BOUNCE_BOTTOM,
        BOUNCE_LEFT,
        BOUNCE_RIGHT
    };

    using ccScrollViewCallback = std::function<void(Ref*, EventType)>;

    ScrollView();
    ~ScrollView() override;

    // Autoreleased; null when init fails.
    static ScrollView* create();
    // The object factory's maker ("ScrollView").
    static Ref* createInstance();

    virtual void setDirection(Direction dir);
    Direction getDirection() const;

    Layout* getInnerContainer() const;

    void scrollToBottom(float time, bool attenuated);
    void scrollToTop(float time, bool attenuated);
    void scrollToLeft(float time, bool attenuated);
    void scrollToRight(float time, bool attenuated);
    void scrollToTopLeft(float time, bool attenuated);
    void scrollToTopRight(float time, bool attenuated);
    void scrollToBottomLeft(float time, bool attenuated);
    void scrollToBottomRight(float time, bool attenuated);
    void scrollToPercentVertical(float percent, float time, bool attenuated);
    void scrollToPercentHorizontal(float percent, float time, bool attenuated);
    void scrollToPercentBothDirection(const Vec2& percent, float time, bool attenuated);

    void jumpToBottom();
    void jumpToTop();
    void jumpToLeft();
    void jumpToRight();
    void jumpToTopLeft();
    void jumpToTopRight();
    void jumpToBottomLeft();
    void jumpToBottomRight();
    void jumpToPercentVertical(float percent);
    void jumpToPercentHorizontal(float percent);
    void jumpToPercentBothDirection(const Vec2& percent);

    // Never smaller than the view; keeps the top left of the content in place.
    void setInnerContainerSize(const Size& size);
    const Size& getInnerContainerSize() const;

    // Replaces the event callback (an empty one removes it).
    virtual void addEventListener(const ccScrollViewCallback& callback);

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void removeChild(Node* child, bool cleanup = true) override;
    Vector<Node*>& getChildren() override;
    const Vector<Node*>& getChildren() const override;
    ssize_t getChildrenCount() const override;
    Node* getChildByTag(int tag) const override;
    Node* getChildByName(const std::string& name) const override;

    bool onTouchBegan(Touch* touch, Event* unusedEvent) override;
    void onTouchMoved(Touch* touch, Event* unusedEvent) override;
    void onTouchEnded(Touch* touch, Event* unusedEvent) override;
    void onTouchCancelled(Touch* touch, Event* unusedEvent) override;

    void update(float dt) override;

    void setBounceEnabled(bool enabled);
    bool isBounceEnabled() const;
    void setInertiaScrollEnabled(bool enabled);
    bool isInertiaScrollEnabled() const;

    void setLayoutType(Type type) override;
    Type getLayoutType() const override;

    std::string getDescription() const override;

    void onEnter() override;

    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override;

    bool init() override;

protected:
    // The inner container tells its view after children left it, by whatever call.
    friend class Layout;
    // Some children left the inner container (a view with lists of them forgets those).
    virtual void innerChildrenLeft() {}

    void initRenderer() override;
    void onSizeChanged() override;
    void doLayout() override;

    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    // Moves the content by the offset within the limits; false when it had to be clamped.
    virtual bool scrollChildren(float touchOffsetX, float touchOffsetY);
    virtual void endRecordSlidAction();
    virtual void handlePressLogic(Touch* touch);
    virtual void handleMoveLogic(Touch* touch);
    virtual void handleReleaseLogic(Touch* touch);

    void moveChildren(float offsetX, float offsetY);
    void autoScrollChildren(float dt);
    void bounceChildren(float dt);
    bool checkNeedBounce();
    void checkBounceBoundary();
    bool checkCustomScrollDestination(float* touchOffsetX, float* touchOffsetY);
    bool bounceScrollChildren(float touchOffsetX, float touchOffsetY);
    void startAutoScrollChildrenWithDestination(const Vec2& des, float second, bool attenuated);
    void startAutoScrollChildrenWithOriginalSpeed(const Vec2& dir, float v, bool attenuated, float acceleration);
    void stopAutoScrollChildren();
    void startBounceChildren(float v);
    void stopBounceChildren();
    void jumpToDestination(const Vec2& des);

    void scrollToTopEvent();
    void scrollToBottomEvent();
    void scrollToLeftEvent();
    void scrollToRightEvent();
    void scrollingEvent();
    void bounceTopEvent();
    void bounceBottomEvent();
    void bounceLeftEvent();
    void bounceRightEvent();
    void raiseEvent(EventType type);

    Layout* _innerContainer;

    Direction _direction;
    Vec2 _autoScrollDir;

    float _topBoundary;
    float _bottomBoundary;
    float _leftBoundary;
    float _rightBoundary;

    float _bounceTopBoundary;
    float _bounceBottomBoundary;
    float _bounceLeftBoundary;
    float _bounceRightBoundary;

    bool _autoScroll;
    float _autoScrollAddUpTime;

    float _autoScrollOriginalSpeed;
    float _autoScrollAcceleration;
    bool _isAutoScrollSpeedAttenuated;
    bool _needCheckAutoScrollDestination;
    Vec2 _autoScrollDestination;

    bool _bePressed;
    float _slidTime;
    Vec2 _moveChildPoint;
    float _childFocusCancelOffset;

    bool _leftBounceNeeded;
    bool _topBounceNeeded;
    bool _rightBounceNeeded;
    bool _bottomBounceNeeded;

    bool _bounceEnabled;
    bool _bouncing;
    Vec2 _bounceDir;
    float _bounceOriginalSpeed;
    bool _inertiaScrollEnabled;

    ccScrollViewCallback _eventCallback;

    static ObjectFactory::TInfo __Type;
};

} // namespace lyra::ui
