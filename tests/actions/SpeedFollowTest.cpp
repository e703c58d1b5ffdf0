// Speed and Follow run by the director's own action manager on a running scene: the director
// has a headless 960 × 640 view and frames of exactly 1/60 s.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "2d/LayerTestSupport.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "actions/ActionComposite.h"
#include "actions/ActionProperty.h"
#include "actions/Follow.h"
#include "actions/Speed.h"
#include "base/Director.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {
namespace {

// The view size also serves as the window size in the Follow expectations, which puts the window
// centre at (480, 320).
constexpr float kWidth = 960;
constexpr float kHeight = 640;

class SpeedFollowTest : public ClockedDirectorTest
{
protected:
    SpeedFollowTest() : ClockedDirectorTest("speed and follow tests") {}

    void SetUp() override
    {
        // The base fixture is set up before the scene starts. A failed ASSERT in here keeps the
        // test body from running, so the tests can rely on a running scene.
        ClockedDirectorTest::SetUp();
        GLView* glview = startHeadlessScene(kWidth, kHeight, 2);
        ASSERT_NE(glview, nullptr);
        ASSERT_TRUE(scene->isRunning());
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        // The surface mode is static and would outlast this fixture, so it is set back to Auto for
        // whatever test runs next.
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // Frames until the node has no actions left, up to a limit.
    int framesUntilIdle(Node* node, int limit)
    {
        // The count includes the frame in which the last action finished. Reaching the limit gives
        // -1, so an action that never ends cannot hang the test.
        for (int frame = 1; frame <= limit; ++frame) {
            director->mainLoop();
            if (node->getNumberOfRunningActions() == 0) {
                return frame;
            }
        }
        return -1;
    }
};

TEST_F(SpeedFollowTest, SpeedScalesTheStepsOfItsInnerAction)
{
    struct Case
    {
        const char* name;
        float speed;
        int frames; // -1: still running after 200 frames
    };
    // One frame for the first tick, then the sped-up steps: 1 s at ×2 takes 30 frames.
    const Case cases[] = {{"twice as fast", 2, 31}, {"half as fast", 0.5f, 121}, {"standing still", 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        scene->addChild(node);
        Speed* speed = Speed::create(MoveBy::create(1, Vec2(60, 0)), c.speed);
        EXPECT_EQ(speed->getSpeed(), c.speed);
        node->runAction(speed);
        // The few spare frames let a slow run fail as -1. The motionless case waits all 200
        // frames, well beyond the 61 that normal speed would take.
        const int frames = framesUntilIdle(node, c.frames < 0 ? 200 : c.frames + 5);
        if (c.frames < 0) {
            EXPECT_EQ(frames, -1);
            EXPECT_EQ(node->getPosition(), Vec2::ZERO);
        } else {
            // Sixty or more float steps of 1/60 s may add up to slightly under or over the
            // duration, which can shift the end by a frame. The final position is still exact.
            EXPECT_NEAR(frames, c.frames, 1);
            EXPECT_EQ(node->getPosition(), Vec2(60, 0));
        }
        // With speed 0 the action is still running here, so it is stopped before the next case.
        node->stopAllActions();
        node->removeFromParent();
    }

    // Copies and reverses keep the speed and wrap copies of the inner action.
    Speed* speed = Speed::create(MoveBy::create(1, Vec2(5, 0)), 3);
    Speed* copy = speed->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSpeed(), 3.0f);
    EXPECT_NE(copy->getInnerAction(), speed->getInnerAction());
    Speed* reversed = speed->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->getSpeed(), 3.0f);
    // An inner action without a reverse makes the whole reverse null.
    EXPECT_EQ(Speed::create(RotateTo::create(1, 3), 2)->reverse(), nullptr);
}

TEST_F(SpeedFollowTest, FollowKeepsTheFollowedNodeCentred)
{
    Node* world = Node::create();
    scene->addChild(world);
    Node* hero = Node::create();
    // The hero is a child of the node that runs Follow, so its position is in the world's
    // coordinates and the world has to move the opposite way. For (100, 50) that gives (480 - 100,
    // 320 - 50) = (380, 270).
    world->addChild(hero);
    hero->setPosition(100, 50);
    world->runAction(Follow::create(hero));
    director->mainLoop();
    EXPECT_EQ(world->getPosition(), Vec2(kWidth / 2 - 100, kHeight / 2 - 50));
    hero->setPosition(700, 400);
    director->mainLoop();
    EXPECT_EQ(world->getPosition(), Vec2(kWidth / 2 - 700, kHeight / 2 - 400));
    // The followed node's place in the window is the centre.
    const Vec2 onScreen = world->getPosition() + hero->getPosition();
    EXPECT_EQ(onScreen, Vec2(kWidth / 2, kHeight / 2));
}

TEST_F(SpeedFollowTest, FollowStaysInsideItsWorldRectangle)
{
    struct Case
    {
        const char* name;
        Rect world;
        Vec2 hero;
        Vec2 expected;
    };
    // The centred position is (480, 320) minus the hero, then limited to between window size minus
    // world size and 0. A hero at (10, 10) asks for (470, 310) and gets (0, 0); one at (1990, 990)
    // asks for (-1510, -670) and gets (-1040, -360). In the narrow world x is (960 - 480) / 2 =
    // 240 wherever the hero stands, while y still follows.
    const Case cases[] = {
        {"inside a wide world", Rect(0, 0, 2000, 1000), Vec2(1000, 500), Vec2(-520, -180)},
        {"held at the left and bottom edges", Rect(0, 0, 2000, 1000), Vec2(10, 10), Vec2(0, 0)},
        {"held at the right and top edges", Rect(0, 0, 2000, 1000), Vec2(1990, 990), Vec2(-1040, -360)},
        {"a world narrower than the window is pinned in the middle", Rect(0, 0, 480, 1000), Vec2(400, 500),
         Vec2(240, -180)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* world = Node::create();
        scene->addChild(world);
        Node* hero = Node::create();
        world->addChild(hero);
        hero->setPosition(c.hero);
        Follow* follow = Follow::create(hero, c.world);
        EXPECT_TRUE(follow->isBoundarySet());
        world->runAction(follow);
        director->mainLoop();
        EXPECT_EQ(world->getPosition(), c.expected);
        world->removeFromParent();
    }

    // A world no larger than the window never moves the target.
    Node* world = Node::create();
    scene->addChild(world);
    // An odd offset tells an untouched node from one that was moved to the origin or centred.
    world->setPosition(13, 17);
    Node* hero = Node::create();
    world->addChild(hero);
    world->runAction(Follow::create(hero, Rect(0, 0, kWidth, kHeight)));
    for (Vec2 p : {Vec2(0, 0), Vec2(900, 600), Vec2(-50, 3000)}) {
        hero->setPosition(p);
        director->mainLoop();
        EXPECT_EQ(world->getPosition(), Vec2(13, 17));
    }
}

TEST_F(SpeedFollowTest, FollowEndsWhenTheFollowedNodeLeavesTheScene)
{
    Node* world = Node::create();
    scene->addChild(world);
    Node* hero = Node::create();
    // The extra reference keeps the hero alive after it leaves the scene, because it is used again
    // for the copy below.
    hero->retain();
    // The hero is a sibling of the world here, so removing it leaves the world and its action
    // manager entry in place. Follow itself has to notice and finish on the next frame.
    scene->addChild(hero);
    Follow* follow = Follow::create(hero);
    world->runAction(follow);
    director->mainLoop();
    EXPECT_EQ(world->getNumberOfRunningActions(), 1);
    hero->removeFromParent();
    director->mainLoop();
    EXPECT_EQ(world->getNumberOfRunningActions(), 0);

    Follow* copy = Follow::create(hero, Rect(1, 2, 3, 4))->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isBoundarySet());
    // The copy carries the boundary over from its source, and the flag can then be switched off on
    // the copy.
    copy->setBoudarySet(false);
    EXPECT_FALSE(copy->isBoundarySet());
    EXPECT_NE(copy->reverse(), nullptr);

    EXPECT_EQ(Follow::create(nullptr), nullptr);
    hero->release();
}

} // namespace
} // namespace lyra::test
