// The extension scroll view driven by touches injected through the headless GL view: the
// dead zone of 7/160 inch (14 points here), the 20-point rule, resistance past the edges and
// the spring back, the fling, pinches, and the scissor clip read back as pixels.
#include "ExtensionTestSupport.h"

#include "2d/LayerColor.h"
#include "extensions/ScrollView.h"

#include <cmath>
#include <functional>

namespace lyra::test {
namespace {

using extension::ScrollView;
using extension::ScrollViewDelegate;

class RecordingScrollDelegate : public ScrollViewDelegate
{
public:
    void scrollViewDidScroll(ScrollView*) override
    {
        ++scrolls;
        if (onScroll) {
            onScroll();
        }
    }
    void scrollViewDidZoom(ScrollView*) override { ++zooms; }

    int scrolls = 0;
    int zooms = 0;
    std::function<void()> onScroll;
};

class ScrollViewTest : public ExtensionDirectorTest
{
protected:
    // A vertical 100 × 100 view at (20, 10) over a 100 × 300 container, resting mid-way.
    ScrollView* makeView(bool bounceable = true)
    {
        Node* content = Node::create();
        content->setContentSize(Size(100, 300));
        ScrollView* view = ScrollView::create(Size(100, 100), content);
        view->setDirection(ScrollView::Direction::VERTICAL);
        view->setBounceable(bounceable);
        view->setContentSize(Size(100, 300));
        view->setPosition(Vec2(kOriginX, kOriginY));
        view->setContentOffset(Vec2(0, -100));
        view->setDelegate(&delegate);
        scene->addChild(view);
        // Touches reach nodes in the order of the last drawn frame.
        runFrames(1);
        return view;
    }

    float offsetY(ScrollView* view) { return view->getContentOffset().y; }

    static constexpr float kOriginX = 20;
    static constexpr float kOriginY = 10;
    RecordingScrollDelegate delegate;
};

TEST_F(ScrollViewTest, InitGivesTheDocumentedDefaults)
{
    ScrollView* view = ScrollView::create();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->getViewSize().equals(Size(200, 200)));
    ASSERT_NE(view->getContainer(), nullptr);
    EXPECT_EQ(view->getContainer()->getParent(), view);
    EXPECT_EQ(view->getContainer()->getLocalZOrder(), -1);
    EXPECT_TRUE(view->getContainer()->getAnchorPoint().equals(Vec2::ZERO));
    EXPECT_TRUE(view->isBounceable());
    EXPECT_TRUE(view->isClippingToBounds());
    EXPECT_TRUE(view->isTouchEnabled());
    EXPECT_TRUE(view->isTouchMoveable());
    EXPECT_EQ(view->getDirection(), ScrollView::Direction::BOTH);
    EXPECT_FLOAT_EQ(view->getMinScale(), 1);
    EXPECT_FLOAT_EQ(view->getMaxScale(), 1);

    // Children other than the container go into the container; a null container is ignored.
    Node* child = Node::create();
    view->addChild(child, 3, 7);
    EXPECT_EQ(child->getParent(), view->getContainer());
    Node* old = view->getContainer();
    view->setContainer(nullptr);
    EXPECT_EQ(view->getContainer(), old);
    Node* other = Node::create();
    other->setContentSize(Size(10, 20));
    view->setContainer(other);
    EXPECT_EQ(view->getContainer(), other);
    EXPECT_TRUE(view->getContentSize().equals(Size(10, 20)));
    EXPECT_EQ(view->getChildrenCount(), 1);
    EXPECT_TRUE(view->getViewSize().equals(Size(200, 200)));

    // Offsets: the limits and the clamp of a view that does not bounce.
    view->setContentSize(Size(300, 500));
    EXPECT_TRUE(view->minContainerOffset().equals(Vec2(-100, -300)));
    EXPECT_TRUE(view->maxContainerOffset().equals(Vec2::ZERO));
    view->setBounceable(false);
    view->setContentOffset(Vec2(50, -400));
    EXPECT_TRUE(view->getContentOffset().equals(Vec2(0, -300)));
    view->setBounceable(true);
    view->setContentOffset(Vec2(50, -400));
    EXPECT_TRUE(view->getContentOffset().equals(Vec2(50, -400)));
}

TEST_F(ScrollViewTest, DragsPassTheDeadZoneOrTheTwentyPointRule)
{
    struct Case
    {
        const char* what;
        std::vector<float> moves;   // finger y, from 50 in the view
        std::vector<float> offsets; // container y after each move
    };
    const Case cases[] = {
        // 15 points (over 14): the first accepted event moves nothing, the next ones follow.
        {"15 then 5 more", {35, 30, 20}, {-100, -105, -115}},
        // Below the dead zone nothing happens, and the finger's start still counts.
        {"10, then 24 from the start", {40, 26, 20}, {-100, -124, -130}},
        // More than 20 points at once counts as moved and moves by the whole distance.
        {"25 at once", {25, 20}, {-125, -130}},
        // Sideways finger movement does not move a vertical view, but past 20 points it makes
        // the drag count as moved at once.
        {"sideways", {35, 20}, {-115, -130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene->removeAllChildren();
        ScrollView* view = makeView();
        touchDown(1, kOriginX + 50, kOriginY + 50);
        EXPECT_TRUE(view->isDragging());
        float x = kOriginX + 50;
        for (size_t i = 0; i < c.moves.size(); ++i) {
            if (std::string(c.what) == "sideways") {
                x += 30;
            }
            touchMove(1, x, kOriginY + c.moves[i]);
            // Touches arrive through the GL view's frame, a fraction of a point off.
            EXPECT_NEAR(offsetY(view), c.offsets[i], 0.1f) << "after move " << i;
        }
        touchCancel(1, x, kOriginY + c.moves.back());
        EXPECT_FALSE(view->isDragging());
        EXPECT_FALSE(view->isTouchMoved());
    }
}

TEST_F(ScrollViewTest, PastTheEdgeABounceableViewResistsAndSpringsBack)
{
    for (bool bounceable : {true, false}) {
        SCOPED_TRACE(bounceable ? "bounceable" : "not bounceable");
        scene->removeAllChildren();
        ScrollView* view = makeView(bounceable);
        view->setContentOffset(Vec2(0, 0));
        // Pulling the top of the content down past its edge: the first move (25) is inside the
        // range, the second starts outside it.
        touchDown(1, kOriginX + 50, kOriginY + 20);
        touchMove(1, kOriginX + 50, kOriginY + 45);
        touchMove(1, kOriginX + 50, kOriginY + 65);
        if (bounceable) {
            EXPECT_NEAR(offsetY(view), 25 + 20 * 0.35f, 0.1f);
        } else {
            EXPECT_FLOAT_EQ(offsetY(view), 0);
        }
        touchUp(1, kOriginX + 50, kOriginY + 65);
        const int scrollsBefore = delegate.scrolls;
        // The fling steps once past the inset and springs back in 0.15 s (9 frames).
        runFrames(2);
        if (bounceable) {
            EXPECT_GT(offsetY(view), 0.5f);
        }
        runFrames(12);
        EXPECT_FLOAT_EQ(offsetY(view), 0);
        EXPECT_GT(delegate.scrolls, scrollsBefore);
    }
}

TEST_F(ScrollViewTest, AFlingDeceleratesAndStopsAtTheEdgeOfAViewThatDoesNotBounce)
{
    ScrollView* view = makeView(true);
    view->setDirection(ScrollView::Direction::BOTH);
    view->setContentSize(Size(300, 300));
    view->setContentOffset(Vec2(-100, -100));
    touchDown(1, kOriginX + 50, kOriginY + 80);
    touchMove(1, kOriginX + 50, kOriginY + 55);
    touchMove(1, kOriginX + 50, kOriginY + 45);
    EXPECT_NEAR(offsetY(view), -135, 0.1f);
    touchUp(1, kOriginX + 50, kOriginY + 45);
    // From the next frame on: one step of 10, then 9.5 (0.95 each frame)...
    runFrames(2);
    EXPECT_NEAR(offsetY(view), -135 - 10, 0.1f);
    runFrames(1);
    EXPECT_NEAR(offsetY(view), -135 - 10 - 9.5f, 0.1f);
    // ... until it passes the inset 20 points beyond the content's end and springs back.
    runFrames(200);
    EXPECT_FLOAT_EQ(offsetY(view), -200);

    // Not bounceable and resting at the horizontal edge: the fling ends after its first step.
    scene->removeAllChildren();
    ScrollView* still = makeView(false);
    still->setDirection(ScrollView::Direction::BOTH);
    touchDown(1, kOriginX + 50, kOriginY + 80);
    touchMove(1, kOriginX + 50, kOriginY + 55);
    touchMove(1, kOriginX + 50, kOriginY + 45);
    touchUp(1, kOriginX + 50, kOriginY + 45);
    runFrames(20);
    EXPECT_NEAR(offsetY(still), -135 - 10, 0.1f);
    (void)view;
}

TEST_F(ScrollViewTest, WithTouchMovesOffTouchesAreClaimedButMoveNothing)
{
    ScrollView* view = makeView();
    view->setTouchMoveable(false);
    touchDown(1, kOriginX + 50, kOriginY + 50);
    EXPECT_EQ(view->getHeldTouches().size(), 1);
    touchMove(1, kOriginX + 50, kOriginY + 10);
    EXPECT_FLOAT_EQ(offsetY(view), -100);
    // A touch outside the view is not claimed.
    touchDown(2, kOriginX + 150, kOriginY + 50);
    EXPECT_EQ(view->getHeldTouches().size(), 1);
    touchUp(1, kOriginX + 50, kOriginY + 10);
    touchUp(2, kOriginX + 150, kOriginY + 50);
    EXPECT_TRUE(view->getHeldTouches().empty());
    EXPECT_FALSE(view->isDragging());
}

// A touch that ends while the view does not hear it (paused, hidden) is let go all the same:
// the next finger drags alone instead of pinching with a touch long gone.
TEST_F(ScrollViewTest, ATouchThatEndsUnheardIsLetGo)
{
    struct Case
    {
        const char* name;
        std::function<void(ScrollView*)> muffle, restore;
    };
    const Case cases[] = {
        {"paused", [](ScrollView* v) { v->pause(); }, [](ScrollView* v) { v->resume(); }},
        {"hidden", [](ScrollView* v) { v->setVisible(false); }, [](ScrollView* v) { v->setVisible(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        ScrollView* view = makeView(false);
        touchDown(1, kOriginX + 50, kOriginY + 50);
        EXPECT_EQ(view->getHeldTouches().size(), 1);
        c.muffle(view);
        touchUp(1, kOriginX + 50, kOriginY + 50);
        c.restore(view);
        touchDown(2, kOriginX + 50, kOriginY + 50);
        EXPECT_EQ(view->getHeldTouches().size(), 1);
        EXPECT_TRUE(view->isDragging());
        touchMove(2, kOriginX + 50, kOriginY + 10);
        EXPECT_LT(offsetY(view), -100);
        touchUp(2, kOriginX + 50, kOriginY + 10);
        EXPECT_TRUE(view->getHeldTouches().empty());
    }
}

TEST_F(ScrollViewTest, PinchesZoomOnlyInsideTheRangeAndNeverByAZeroDistance)
{
    ScrollView* view = makeView();
    // Default range 1 to 1: nothing changes.
    touchDown(1, kOriginX + 40, kOriginY + 50);
    touchDown(2, kOriginX + 60, kOriginY + 50);
    EXPECT_FALSE(view->isDragging());
    touchMove(2, kOriginX + 80, kOriginY + 50);
    EXPECT_FLOAT_EQ(view->getZoomScale(), 1);
    touchUp(2, kOriginX + 80, kOriginY + 50);
    touchUp(1, kOriginX + 40, kOriginY + 50);

    view->setMaxScale(3);
    touchDown(1, kOriginX + 40, kOriginY + 50);
    touchDown(2, kOriginX + 60, kOriginY + 50);
    touchMove(2, kOriginX + 80, kOriginY + 50);
    EXPECT_NEAR(view->getZoomScale(), 2, 0.01f);
    EXPECT_GE(delegate.zooms, 1);
    // The pinch's midpoint (50, 50 in the view) stays where it was on the content.
    const Vec2 mid = view->getContainer()->convertToNodeSpace(Vec2(kOriginX + 50, kOriginY + 50));
    EXPECT_NEAR(mid.y, 150, 0.05f);
    touchUp(2, kOriginX + 80, kOriginY + 50);
    touchUp(1, kOriginX + 40, kOriginY + 50);

    // Two fingers on one point: no ratio yet, then the first real distance starts the pinch.
    touchDown(1, kOriginX + 50, kOriginY + 50);
    touchDown(2, kOriginX + 50, kOriginY + 50);
    touchMove(2, kOriginX + 60, kOriginY + 50);
    EXPECT_TRUE(std::isfinite(view->getZoomScale()));
    EXPECT_NEAR(view->getZoomScale(), 2, 0.01f);
    touchMove(2, kOriginX + 70, kOriginY + 50);
    EXPECT_NEAR(view->getZoomScale(), 3, 0.01f);
    EXPECT_TRUE(std::isfinite(view->getContentOffset().x) && std::isfinite(view->getContentOffset().y));
    touchUp(2, kOriginX + 70, kOriginY + 50);
    touchUp(1, kOriginX + 50, kOriginY + 50);
}

TEST_F(ScrollViewTest, ADelegateMayRemoveTheViewWhileItFlings)
{
    ScrollView* view = makeView();
    // Only the test keeps it after it leaves the scene.
    view->retain();
    delegate.onScroll = [view]() { view->removeFromParentAndCleanup(true); };
    touchDown(1, kOriginX + 50, kOriginY + 80);
    touchMove(1, kOriginX + 50, kOriginY + 55);
    EXPECT_EQ(view->getParent(), nullptr);
    touchUp(1, kOriginX + 50, kOriginY + 55);
    runFrames(3);
    EXPECT_FALSE(view->isTouchEnabled() && view->isRunning());
    view->release();
}

TEST_F(ScrollViewTest, DrawingIsCutToTheViewAndToAnEnclosingView)
{
    const Color4B red(255, 0, 0, 255);
    const Color4B green(0, 255, 0, 255);
    const Pixel clear = {0, 0, 0, 255};
    const Pixel redPixel = {255, 0, 0, 255};
    const Pixel greenPixel = {0, 255, 0, 255};

    ScrollView* outer = ScrollView::create(Size(60, 40), LayerColor::create(red, 160, 120));
    outer->setPosition(Vec2(20, 20));
    outer->setContentOffset(Vec2(-10, -10));
    scene->addChild(outer);
    // Inside the outer container at (50, 20): the inner view's box starts at (60, 30) on the
    // screen and would reach (100, 70); the outer view stops at (80, 60).
    ScrollView* inner = ScrollView::create(Size(40, 40), LayerColor::create(green, 100, 100));
    inner->setPosition(Vec2(50, 20));
    outer->addChild(inner);
    // A second inner view whose box lies wholly outside the outer view's, while its content
    // reaches into it: it draws nothing (it would paint the whole outer view green if it kept
    // its parent's clip).
    ScrollView* away = ScrollView::create(Size(20, 20), LayerColor::create(green, 100, 100));
    away->setPosition(Vec2(80, 60));
    away->setContentOffset(Vec2(-80, -60));
    outer->addChild(away);

    const std::vector<uint8_t> pixels = drawFrame();
    struct Probe
    {
        int x, y;
        Pixel want;
    };
    const Probe probes[] = {
        {20, 20, redPixel},   {79, 29, redPixel},   {59, 59, redPixel},   {25, 25, redPixel},
        {60, 30, greenPixel}, {79, 59, greenPixel}, {70, 45, greenPixel}, {19, 20, clear},
        {80, 40, clear},      {40, 60, clear},      {85, 50, clear},      {100, 80, clear},
        {5, 5, clear},        {95, 75, clear},
    };
    for (const Probe& p : probes) {
        EXPECT_EQ(at(pixels, p.x, p.y), p.want) << "at " << p.x << "," << p.y;
    }
}

} // namespace
} // namespace lyra::test
