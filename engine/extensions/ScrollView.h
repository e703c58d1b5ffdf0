// A layer that shows a window (the view) onto a larger node (the container). One finger drags
// the container, a release flings it with inertia, a bounceable view lets it be pulled past
// its edges with resistance and springs back, and two fingers zoom it. Drawing is clipped to
// the view with the GL scissor. The delegate hears every change of position and zoom.
//
// Ownership: the view retains its container (also its child) and the touches it holds; the
// delegate is not retained (its owner keeps it alive while the view uses it). Movement
// thresholds are physical (7/160 inch), from the GL view's scale and the screen density.
// Main thread only; the fling and the animated offset run from the scheduler.
#pragma once

#include "2d/Layer.h"
#include "actions/ActionTween.h"
#include "base/Vector.h"
#include "math/Geometry.h"
#include "renderer/CustomCommand.h"

namespace lyra {
namespace extension {

class ScrollView;

class ScrollViewDelegate
{
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewDidZoom(ScrollView*) {}
};

class ScrollView : public Layer, public ActionTweenDelegate
{
public:
    enum class Direction
    {
        NONE = -1,
        HORIZONTAL = 0,
        VERTICAL = 1,
        BOTH = 2,
    };

    // A finger has to move this far (in inches) before a drag scrolls.
    static constexpr float kMoveInch = 7.0f / 160.0f;
    // Past the edges the container follows the finger at this fraction of its speed.
    static constexpr float kBounceResistance = 0.35f;
    static constexpr float kBounceDuration = 0.15f;
    static constexpr float kDecelerationRate = 0.95f;
    // A bounceable view may be pulled this fraction of the view size past its edges.
    static constexpr float kInsetRatio = 0.2f;
    // Beyond this distance from where the finger went down a drag counts as moved at once.
    static constexpr int kTouchMovedDistance = 20;

    // Null when the init fails.
    static ScrollView* create(Size size, Node* container = nullptr);
    // A 200 × 200 view with a container of its own.
    static ScrollView* create();

    ScrollView();
    ~ScrollView() override;

    bool init() override;
    // Without a container the view makes a layer of its own. False when the layer init fails.
    bool initWithViewSize(Size size, Node* container = nullptr);

    void setContentOffset(Vec2 offset, bool animated = false);
    Vec2 getContentOffset();
    void setContentOffsetInDuration(Vec2 offset, float dt);
    void setZoomScale(float s);
    void setZoomScale(float s, bool animated);
    float getZoomScale();
    void setZoomScaleInDuration(float s, float dt);
    Vec2 minContainerOffset();
    Vec2 maxContainerOffset();
    bool isNodeVisible(Node* node);
    // The zoom range (1 to 1 after init, so that a pinch changes nothing until widened).
    void setMinScale(float minScale) { _minScale = minScale; }
    void setMaxScale(float maxScale) { _maxScale = maxScale; }
    float getMinScale() const { return _minScale; }
    float getMaxScale() const { return _maxScale; }
    // Pause or resume the container and its children (actions and schedules).
    using Node::pause;
    using Node::resume;
    void pause(Ref* sender);
    void resume(Ref* sender);

    void setTouchEnabled(bool enabled) override;
    bool isTouchEnabled() const override;
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    void setTouchMoveable(bool moveable) { _touchMoveable = moveable; }
    bool isTouchMoveable() const { return _touchMoveable; }

    Size getViewSize() const { return _viewSize; }
    void setViewSize(Size size);
    Node* getContainer();
    // Null is ignored.
    void setContainer(Node* container);

    Direction getDirection() const { return _direction; }
    ScrollViewDelegate* getDelegate() { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }

    void updateInset();
    bool isClippingToBounds() { return _clippingToBounds; }
    void setClippingToBounds(bool clippingToBounds) { _clippingToBounds = clippingToBounds; }
    // The view's rectangle in world space.
    Rect getViewRect();

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    virtual void setDirection(Direction direction) { _direction = direction; }
    // The zoom tween drives setZoomScale; the key is not looked at.
    void updateTweenAction(float value, const std::string& key) override;

    // The touches held now, in order of arrival.
    const Vector<Touch*>& getHeldTouches() const { return _touches; }

protected:
    // The container, also while a script has taken it out of this view's children.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    // Springs the container back inside its limits.
    void relocateContainer(bool animated);
    // One frame of the fling.
    void deaccelerateScrolling(float dt);
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(Node* node);
    void onBeforeDraw();
    void onAfterDraw();
    // Distance from the touch to its partner in the container's space.
    float pinchLength();

    ScrollViewDelegate* _delegate;
    Direction _direction;
    bool _dragging;
    Node* _container;
    bool _touchMoved;
    bool _touchMoveable;
    Vec2 _maxInset;
    Vec2 _minInset;
    bool _bounceable;
    bool _clippingToBounds;
    Vec2 _scrollDistance;
    Vec2 _touchPoint;
    Vec2 _touchBeganPoint;
    float _touchLength;
    // Lets go of held touches whose end this view never heard (it was paused or hidden then):
    // the dispatcher dropped every listener's claim on them when they ended, whether the
    // view's own listener claimed them or one that passes touches on to it.
    void dropEndedTouches();

    Vector<Touch*> _touches;
    Size _viewSize;
    float _minScale;
    float _maxScale;
    Rect _parentScissorRect;
    bool _scissorRestored;
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace extension
} // namespace lyra
