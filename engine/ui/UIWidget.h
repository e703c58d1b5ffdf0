// The base of every UI widget. On top of the protected node (whose second child list keeps a
// widget's renderers away from scripts) it keeps the enabled / bright / highlighted look
// state, claims single touches by hit test (refused outside a clipping parent layout and under
// a disabled or hidden ancestor), reports them to one touch callback, sizes and places itself
// in points or in fractions of its parent, holds one layout parameter per kind, clones itself
// and takes part in the process-wide focus.
//
// Ownership: the widget retains its touch listener and its layout parameters. The focused
// widget (a class-wide pointer) is not retained; a widget clears it when it is destroyed.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "2d/ProtectedNode.h"
#include "base/EventKeyboard.h"
#include "base/Map.h"
#include "base/Touch.h"
#include "ui/UILayoutParameter.h"

namespace lyra {
class EventListenerTouchOneByOne;
class EventListenerKeyboard;
class Touch;
class Event;
} // namespace lyra

namespace lyra::ui {

class Widget : public ProtectedNode, public LayoutParameterProtocol
{
public:
    enum class FocusDirection
    {
        LEFT = 0,
        RIGHT,
        UP,
        DOWN
    };

    enum class PositionType
    {
        ABSOLUTE = 0,
        PERCENT
    };

    enum class SizeType
    {
        ABSOLUTE = 0,
        PERCENT
    };

    enum class TouchEventType
    {
        BEGAN = 0,
        MOVED,
        ENDED,
        CANCELED
    };

    enum class TextureResType
    {
        LOCAL = 0,
        PLIST = 1
    };

    enum class BrightStyle
    {
        NONE = -1,
        NORMAL,
        HIGHLIGHT
    };

    using ccWidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;

    // Turns d-pad key releases into focus moves (see enableDpadNavigation).
    class FocusNavigationController
    {
    public:
        FocusNavigationController();
        ~FocusNavigationController();

        void enableFocusNavigation(bool flag);

    protected:
        void setFirstFocsuedWidget(Widget* widget);
        void onKeypadKeyPressed(EventKeyboard::KeyCode keyCode, Event* event);
        void addKeyboardEventListener();
        void removeKeyboardEventListener();

        friend class Widget;

    private:
        EventListenerKeyboard* _keyboardListener;
        // Not retained: the widget clears it when it dies.
        Widget* _firstFocusedWidget;
        bool _enableFocusNavigation;
        const int _keyboardEventPriority;
    };

    // Autoreleased; null (and nothing kept) when init fails.
    static Widget* create();

    ~Widget() override;

    virtual void setEnabled(bool enabled);
    bool isEnabled() const;
    void setBright(bool bright);
    bool isBright() const;
    virtual void setTouchEnabled(bool enabled);
    void setBrightStyle(BrightStyle style);
    bool isTouchEnabled() const;
    bool isHighlighted() const;
    void setHighlighted(bool highlight);

    float getLeftBoundary() const;
    float getBottomBoundary() const;
    float getRightBoundary() const;
    float getTopBoundary() const;

    void setPosition(const Vec2& pos) override;
    using Node::setPosition;
    void setPositionPercent(const Vec2& percent);
    const Vec2& getPositionPercent();
    void setPositionType(PositionType type);
    PositionType getPositionType() const;

    virtual void setFlippedX(bool flippedX);
    virtual bool isFlippedX();
    virtual void setFlippedY(bool flippedY);
    virtual bool isFlippedY();

    void setContentSize(const Size& contentSize) override;
    virtual void setSize(const Size& size);
    virtual void setSizePercent(const Vec2& percent);
    void setSizeType(SizeType type);
    SizeType getSizeType() const;
    const Size& getCustomSize() const;
    virtual const Size& getLayoutSize();
    const Vec2& getSizePercent();

    virtual bool hitTest(const Vec2& pt);
    virtual bool onTouchBegan(Touch* touch, Event* unusedEvent);
    virtual void onTouchMoved(Touch* touch, Event* unusedEvent);
    virtual void onTouchEnded(Touch* touch, Event* unusedEvent);
    virtual void onTouchCancelled(Touch* touch, Event* unusedEvent);

    void setLayoutParameter(LayoutParameter* parameter);
    LayoutParameter* getLayoutParameter() const override;

    virtual void ignoreContentAdaptWithSize(bool ignore);
    bool isIgnoreContentAdaptWithSize() const;

    Vec2 getWorldPosition() const;
    virtual Node* getVirtualRenderer();
    virtual Size getVirtualRendererSize() const;

    std::string getDescription() const override;

    // An empty widget of the same class carrying this one's properties and widget children.
    Widget* clone();

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    void updateSizeAndPosition();
    void updateSizeAndPosition(const Size& parentSize);

    void setActionTag(int tag);
    int getActionTag() const;

    // Replaces the touch event callback (an empty one removes it).
    void addTouchEventListener(const ccWidgetTouchCallback& callback);

    const Vec2& getTouchBeganPosition() const;
    const Vec2& getTouchMovePosition() const;
    const Vec2& getTouchEndPosition() const;

    bool isClippingParentContainsPoint(const Vec2& pt);
    // The parent when it is a widget, else null.
    Widget* getWidgetParent();

    // Focus.
    bool isFocused() const;
    void setFocused(bool focus);
    bool isFocusEnabled() const;
    void setFocusEnabled(bool enable);
    virtual Widget* findNextFocusedWidget(FocusDirection direction, Widget* current);
    void requestFocus();
    Widget* getCurrentFocusedWidget() const;
    static void enableDpadNavigation(bool enable);

    std::function<void(Widget*, Widget*)> onFocusChanged;
    std::function<Widget*(FocusDirection)> onNextFocusedWidget;

    virtual void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch);

    Widget();

    bool init() override;

protected:
    virtual void onSizeChanged();
    virtual void initRenderer();
    virtual void onPressStateChangedToNormal();
    virtual void onPressStateChangedToPressed();
    virtual void onPressStateChangedToDisabled();

    void pushDownEvent();
    void moveEvent();
    virtual void releaseUpEvent();
    virtual void cancelUpEvent();

    virtual void updateFlippedX();
    virtual void updateFlippedY();
    virtual void adaptRenderers();

    void updateContentSizeWithTextureSize(const Size& size);

    void copyProperties(Widget* model);
    virtual Widget* createCloneInstance();
    virtual void copySpecialProperties(Widget* model);
    virtual void copyClonedWidgetChildren(Widget* model);

    void onFocusChange(Widget* widgetLostFocus, Widget* widgetGetFocus);
    void dispatchFocusEvent(Widget* widgetLoseFocus, Widget* widgetGetFocus);

    // The nearest ancestor that is a widget, or null at the root.
    Widget* getAncestorWidget(Node* node);
    bool isAncestorsEnabled();
    bool isAncestorsVisible(Node* node);

    void cleanupWidget();

    // The content size of the parent used for fractions: the widget parent's, else the plain
    // parent's, else zero.
    Size parentContentSize() const;

    bool _enabled;
    bool _bright;
    bool _touchEnabled;
    bool _highlight;
    bool _ignoreSize;
    BrightStyle _brightStyle;
    SizeType _sizeType;
    PositionType _positionType;
    int _actionTag;
    Size _customSize;
    Vec2 _sizePercent;
    Vec2 _positionPercent;
    bool _hitted;
    // A finger went down on the widget and its end has not been heard.
    bool _followsTouch = false;
    // The touch it follows while _followsTouch is true.
    Touch::Identity _followedTouch;
    // When a touch begins, a widget that still follows a touch no listener of its dispatcher
    // claims any more (it ended while the listener that claimed it, its own or one that
    // passes touches on to it, was paused, or the dispatcher off) lets go of it: its highlight
    // goes, and no event is sent, as for a menu or a control.
    void letGoOfUnheardTouch();
    EventListenerTouchOneByOne* _touchListener;
    Vec2 _touchBeganPosition;
    Vec2 _touchMovePosition;
    Vec2 _touchEndPosition;
    bool _flippedX;
    bool _flippedY;
    Map<int, LayoutParameter*> _layoutParameterDictionary;
    LayoutParameter::Type _layoutParameterType;
    bool _focused;
    bool _focusEnabled;
    ccWidgetTouchCallback _touchEventCallback;

    static Widget* _focusedWidget;
    static FocusNavigationController* _focusNavigationController;

    friend class FocusNavigationController;
};

} // namespace lyra::ui
