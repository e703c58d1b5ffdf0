// Touches seen through the director: the location getters convert view points into GL
// points, and touches from the device view arrive as EventTouch with those points.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Touch.h"
#include "math/Geometry.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"

namespace lyra::test {
namespace {

// The tolerance of a thousandth of a point absorbs float rounding in the conversion but not a
// wrong flip or scale.
void expectNear(const Vec2& actual, float x, float y)
{
    EXPECT_NEAR(actual.x, x, 1e-3f);
    EXPECT_NEAR(actual.y, y, 1e-3f);
}

class TouchLocationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _pool = new AutoreleasePool("touch location");
        // The mode is set before the view is created, because creating the view is what needs the
        // context.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        _director = Director::getInstance();
        ASSERT_NE(_director, nullptr);
        _glview = GLView::createWithRect("touches", Rect(0, 0, 960, 640), 1.0f);
        ASSERT_NE(_glview, nullptr) << "no headless OpenGL ES context";
        _director->setOpenGLView(_glview);
        // Design and frame sizes are equal, so points keep their scale and only y is turned over:
        // GL y is 640 minus view y.
        _glview->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
        _director->setProjection(Director::Projection::_2D);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so the director may
        // still be null here.
        if (_director) {
            _director->end();
            _director->mainLoop();
        }
        delete _pool;
        // The mode is static and outlives the fixture, so it is put back for later tests.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    Director* director() { return _director; }
    GLView* glview() { return _glview; }

private:
    AutoreleasePool* _pool = nullptr;
    Director* _director = nullptr;
    GLView* _glview = nullptr;
};

TEST_F(TouchLocationTest, LocationsAreConvertedToGLCoordinates)
{
    Touch touch;
    touch.setTouchInfo(3, 10, 20);
    // The second call with the same id moves the touch: start and previous point stay at (10, 20),
    // which is GL y 640 - 20 = 620, while the current point gets y 640 - 25 = 615, so delta y is
    // -5.
    touch.setTouchInfo(3, 15, 25);

    expectNear(touch.getStartLocation(), 10, 620);
    expectNear(touch.getPreviousLocation(), 10, 620);
    expectNear(touch.getLocation(), 15, 615);
    expectNear(touch.getDelta(), 5, -5);
    // The view points themselves stay as stored.
    expectNear(touch.getLocationInView(), 15, 25);
}

TEST_F(TouchLocationTest, DeviceTouchesArriveWithConvertedPoints)
{
    ASSERT_TRUE(director()->getEventDispatcher()->isEnabled());
    std::vector<Vec2> began;
    std::vector<Vec2> moved;
    std::vector<int> ended;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch* touch, Event* event) {
        EXPECT_EQ(event->getType(), Event::Type::TOUCH);
        EXPECT_EQ(static_cast<EventTouch*>(event)->getEventCode(), EventTouch::EventCode::BEGAN);
        began.push_back(touch->getLocation());
        // Answering false for the second finger leaves it unclaimed, so its moves and its end do
        // not reach this listener.
        return touch->getID() == 0;
    };
    listener->onTouchMoved = [&](Touch* touch, Event*) { moved.push_back(touch->getDelta()); };
    listener->onTouchEnded = [&](Touch* touch, Event*) { ended.push_back(touch->getID()); };
    director()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    intptr_t ids[2] = {101, 202};
    float xs[2] = {100, 300};
    float ys[2] = {40, 600};
    glview()->handleTouchesBegin(2, ids, xs, ys);
    ASSERT_EQ(began.size(), 2u);
    expectNear(began[0], 100, 600);
    expectNear(began[1], 300, 40);

    float movedXs[2] = {110, 310};
    float movedYs[2] = {30, 590};
    glview()->handleTouchesMove(2, ids, movedXs, movedYs);
    // Only the claimed touch (slot 0) is heard moving: up the screen is up in GL.
    ASSERT_EQ(moved.size(), 1u);
    // The finger went from (100, 40) to (110, 30), which in GL is from y 600 to y 610.
    expectNear(moved[0], 10, 10);

    glview()->handleTouchesEnd(2, ids, movedXs, movedYs);
    EXPECT_EQ(ended, std::vector<int>{0});
    // The callbacks hold references to this test's local vectors, so the listener is taken out
    // before they go out of scope.
    director()->getEventDispatcher()->removeEventListener(listener);
}

} // namespace
} // namespace lyra::test
