// The debug drawing read back from the headless context: a circle as a red 12-gon with a
// translucent fill, a pin joint as a blue line with green end dots, and mask 0 taking the
// draw node out of the scene.
#include "2d/LayerTestSupport.h"
#include "PhysicsTestSupport.h"

#include "2d/drawing/DrawNode.h"
#include "physics/PhysicsJoint.h"
#include "platform/linux/LYEAGLView.h"

#include <cmath>

namespace lyra::test {
namespace {

class PhysicsDebugDrawing : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    PhysicsDebugDrawing() : ClockedDirectorTest("physics debug draw tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ASSERT_NE(startHeadlessScene(kWidth, kHeight, 1), nullptr);
        physicsScene = Scene::createWithPhysics();
        ASSERT_NE(physicsScene, nullptr);
        director->replaceScene(physicsScene);
        world = physicsScene->getPhysicsWorld();
        world->setGravity(Vec2::ZERO);
        // The scene's own update steps the world: freeze the simulation, keep the drawing.
        world->setSpeed(0);
    }

    Node* nodeWith(PhysicsBody* body, const Vec2& position)
    {
        Node* node = Node::create();
        node->setPosition(position);
        node->setPhysicsBody(body);
        physicsScene->addChild(node);
        return node;
    }

    void drawFrame()
    {
        director->mainLoop();
        pixels = static_cast<LYEAGLView*>(director->getOpenGLView()->getEAGLView())->readPixels();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    }

    Pixel at(int x, int y) const { return pixelAt(pixels, kWidth, x, kHeight - 1 - y); }

    int drawNodes() const
    {
        int count = 0;
        for (Node* child : physicsScene->getChildren()) {
            count += dynamic_cast<DrawNode*>(child) != nullptr;
        }
        return count;
    }

    Scene* physicsScene = nullptr;
    PhysicsWorld* world = nullptr;
    std::vector<uint8_t> pixels;
};

TEST_F(PhysicsDebugDrawing, ShapesAndJointsInTheirColoursAndMaskZeroRemovesTheNode)
{
    nodeWith(PhysicsBody::createCircle(20), Vec2(40, 60));
    PhysicsBody* a = PhysicsBody::createBox(Size(4, 4));
    PhysicsBody* b = PhysicsBody::createBox(Size(4, 4));
    nodeWith(a, Vec2(90, 20));
    nodeWith(b, Vec2(150, 20));
    world->addJoint(PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO));

    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_ALL);
    drawFrame();
    drawFrame();
    EXPECT_EQ(drawNodes(), 1);
    // The circle: a translucent red fill (0.3 over black) inside, the full red border on it.
    const Pixel inside = at(40, 60);
    EXPECT_NEAR(inside[0], 77, 3);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
    // A 12-gon has a vertex at angle 0 and flat sides between: at 15 degrees the outline
    // runs at r cos 15° ≈ 19.3, so just outside it is black and the border is red.
    const int edgeX = 40 + static_cast<int>(std::lround(20 * std::cos(M_PI / 12) * std::cos(M_PI / 12)));
    const int edgeY = 60 + static_cast<int>(std::lround(20 * std::cos(M_PI / 12) * std::sin(M_PI / 12)));
    EXPECT_GT(at(edgeX, edgeY)[0], 150) << edgeX << "," << edgeY;
    EXPECT_EQ(at(40 + 22, 60 + 6)[0], 0);
    // The pin joint: blue along the line, green at its ends.
    const Pixel line = at(120, 20);
    EXPECT_GT(line[2], 200);
    EXPECT_LT(line[1], 60);
    const Pixel dot = at(150, 20);
    EXPECT_GT(dot[1], 200);

    // Joints only: the circle is gone, the line stays.
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_JOINT);
    drawFrame();
    EXPECT_EQ(at(40, 60)[0], 0);
    EXPECT_GT(at(120, 20)[2], 200);

    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_EQ(drawNodes(), 0);
    drawFrame();
    EXPECT_EQ(at(120, 20)[2], 0);
    // Set back: a fresh node on the next update.
    world->setDebugDrawMask(PhysicsWorld::DEBUGDRAW_SHAPE);
    drawFrame();
    EXPECT_EQ(drawNodes(), 1);
}

} // namespace
} // namespace lyra::test
