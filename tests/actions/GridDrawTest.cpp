// Grids drawn by the director into the headless view and read back: a node grid without an
// active grid draws exactly as a plain node, effects move the picture where their formulas
// put the points, switched-off tiles leave holes, and StopGrid brings the direct drawing
// back.
#include "GridTestSupport.h"

#include <cmath>

#include "actions/ActionComposite.h"
#include "actions/FlipX3D.h"
#include "actions/Ripple3D.h"
#include "actions/SplitRows.h"
#include "actions/StopGrid.h"
#include "actions/TurnOffTiles.h"
#include "actions/Waves3D.h"
#include "math/Mat4.h"
#include "renderer/Renderer.h"

namespace lyra::test {
namespace {

// Checks grid drawing by rendering a picture whose pixel colours encode their own positions, then
// decoding pixels of the 64 × 64 screen to learn which place of the picture landed there. Most
// tests put a node grid over that picture, hand an action to showAt, which freezes it at a chosen
// progress and draws a frame, and compare decoded places with hand-computed ones. plainScreen
// supplies the undistorted reference where whole screens are compared. Actions shown this way run
// outside the action manager, so the fixture keeps a reference to each until TearDown.
class GridDrawTest : public GridTest
{
protected:
    // The screen as a plain node draws the picture.
    std::vector<uint8_t> plainScreen()
    {
        // The node is taken out again after the read, so the picture does not stay under whatever
        // the calling test draws next.
        Node* plain = Node::create();
        plain->addChild(patternSprite());
        scene->addChild(plain);
        frame();
        std::vector<uint8_t> pixels = screen();
        plain->removeFromParent();
        return pixels;
    }

    void TearDown() override
    {
        // Balances the retain in showAt. This comes before the base TearDown, so the actions are
        // let go while the base fixture has not yet been torn down.
        for (Action* action : _held) {
            action->release();
        }
        _held.clear();
        GridTest::TearDown();
    }

    // Starts the action on the node outside the action manager and shows it at t. The test
    // holds the action: frames drain the autorelease pool.
    void showAt(GridAction* action, NodeGrid* node, float t)
    {
        // The retain has to come before frame(): draining the pool there could otherwise destroy a
        // freshly created action that the test still uses, as the split rows test does with update
        // and stop.
        action->retain();
        _held.push_back(action);
        action->startWithTarget(node);
        action->update(t);
        frame();
    }

private:
    // Holds one reference for each entry, taken in showAt and given back in TearDown.
    std::vector<Action*> _held;
};

TEST_F(GridDrawTest, ThePictureNamesItsPlaces)
{
    // The other tests rely on this decoding: if a pixel of the plain picture did not name its own
    // position, their expected places would mean nothing.
    const std::vector<uint8_t> pixels = plainScreen();
    for (const Vec2& p : {Vec2(0, 0), Vec2(63, 0), Vec2(5, 40), Vec2(63, 63)}) {
        EXPECT_EQ(source(at(pixels, static_cast<int>(p.x), static_cast<int>(p.y))), p);
    }
}

TEST_F(GridDrawTest, WithoutAnActiveGridANodeGridDrawsLikeAPlainNode)
{
    const std::vector<uint8_t> plain = plainScreen();
    for (Director::Projection projection : {Director::Projection::_3D, Director::Projection::_2D}) {
        director->setProjection(projection);
        // The reference is drawn anew under each projection, so a difference between the two
        // projections cannot be mistaken for an effect of the grid.
        const std::vector<uint8_t> reference = plainScreen();
        NodeGrid* node = gridOverPattern();
        frame();
        EXPECT_EQ(screen(), reference) << "no grid";

        node->setGrid(Grid3D::create(Size(4, 4)));
        frame();
        EXPECT_EQ(screen(), reference) << "an inactive grid";

        // Through a flat active grid the capture comes back pixel for pixel.
        node->getGrid()->setActive(true);
        frame();
        EXPECT_EQ(screen(), reference) << "a flat active grid";
        const int batches = director->getRenderer()->getDrawnBatches();
        EXPECT_GE(batches, 2) << "the picture and the mesh";

        node->removeFromParent();
    }
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D) << "the projection is given back";
}

TEST_F(GridDrawTest, FlipX3DAtTheEndShowsThePictureMirrored)
{
    director->setProjection(Director::Projection::_2D);
    NodeGrid* node = gridOverPattern();
    showAt(FlipX3D::create(1), node, 1);
    const std::vector<uint8_t> pixels = screen();
    for (const Vec2& p : {Vec2(0, 0), Vec2(10, 20), Vec2(40, 5), Vec2(63, 63), Vec2(31, 50)}) {
        const Vec2 from = source(at(pixels, static_cast<int>(p.x), static_cast<int>(p.y)));
        // Mirroring sends x to 63 − x, so pixel 10 shows column 53. One pixel of slack is allowed
        // across the flip, none along y, which the flip leaves alone.
        EXPECT_NEAR(from.x, 63 - p.x, 1.01f) << p.x << "," << p.y;
        EXPECT_EQ(from.y, p.y) << p.x << "," << p.y;
    }
}

TEST_F(GridDrawTest, AReversedFlipStartsMirroredAndEndsAsThePicture)
{
    director->setProjection(Director::Projection::_2D);
    NodeGrid* node = gridOverPattern();
    node->runAction(FlipX3D::create(0.25f)->reverse());
    // The first step delivers progress 0 to the reverse, which is the flip at t = 1.
    frame();
    EXPECT_NEAR(source(at(screen(), 10, 20)).x, 53, 1.01f);
    // The action lasts 0.25 s; the running count of 0 below confirms that these frames were enough
    // to finish it.
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    EXPECT_EQ(source(at(screen(), 10, 20)), Vec2(10, 20)) << "the flip's start: the picture as it is";
    EXPECT_TRUE(node->getGrid()->isActive()) << "still drawn through the grid";
}

TEST_F(GridDrawTest, Ripple3DMovesAMarkedPointWhereTheFormulaPutsIt)
{
    // The default 3D projection: z displaces the picture on the screen.
    ASSERT_EQ(director->getProjection(), Director::Projection::_3D);
    NodeGrid* node = gridOverPattern();
    // The 8 × 8 grid puts a point every 8 pixels. The centre is (32, 32), the radius 60, with 1
    // wave and amplitude 30, the same numbers as in the formula below.
    Ripple3D* ripple = Ripple3D::create(1, Size(8, 8), Vec2(32, 32), 60, 1, 30);
    showAt(ripple, node, 0.1f);
    Grid3D* grid = dynamic_cast<Grid3D*>(node->getGrid());
    ASSERT_NE(grid, nullptr);
    const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    const std::vector<uint8_t> pixels = screen();
    int checked = 0;
    for (int i = 1; i < 8; ++i) {
        for (int j = 1; j < 8; ++j) {
            const Vec3 original = grid->getOriginalVertex(Vec2(i, j));
            const Vec3 moved = grid->getVertex(Vec2(i, j));
            // The formula's z, computed here.
            const float r = Vec2(32 - original.x, 32 - original.y).length();
            // Points outside the radius stay flat. For point (4, 4), r is 0 and d is 60, so z =
            // sin(0.628 + 6) · 30, about 10.15.
            float z = 0;
            if (r < 60) {
                const float d = 60 - r;
                z = std::sin(0.1f * 3.1415927f * 2 + d * 0.1f) * 30 * (d / 60) * (d / 60);
            }
            // Checks the mesh before the screen, so a wrong formula fails here and a later failure
            // points at the drawing.
            ASSERT_NEAR(moved.z, z, 1e-4);
            Vec4 clip(original.x, original.y, z, 1);
            projection.transformVector(&clip);
            // After the division by w the coordinates run from −1 to 1; adding 1 and multiplying
            // by 32 maps them to 0 to 64 pixels, with 0 landing on 32.
            const float sx = (clip.x / clip.w + 1) * 32;
            const float sy = (clip.y / clip.w + 1) * 32;
            // A point that moved less than two pixels on both axes would nearly match an
            // undistorted picture too and prove little. Points at or beyond the border have no
            // dependable pixel to read.
            if ((std::fabs(sx - original.x) < 2 && std::fabs(sy - original.y) < 2) || sx < 1 || sy < 1 || sx > 62 ||
                sy > 62) {
                continue;
            }
            ++checked;
            // The cast drops the fraction of the screen position, which is part of why the
            // comparison allows 1.6 pixels.
            const Vec2 from = source(at(pixels, static_cast<int>(sx), static_cast<int>(sy)));
            EXPECT_NEAR(from.x, original.x, 1.6f) << "point " << i << "," << j << " shown at " << sx << "," << sy;
            EXPECT_NEAR(from.y, original.y, 1.6f) << "point " << i << "," << j << " shown at " << sx << "," << sy;
        }
    }
    // Guards against the skips above leaving the loop with almost nothing compared.
    EXPECT_GE(checked, 8) << "enough points moved by two pixels or more";
}

TEST_F(GridDrawTest, TurnOffTilesAtHalfTimeLeavesTheFirstHalfOfItsOrderBlank)
{
    NodeGrid* node = gridOverPattern();
    TurnOffTiles* action = TurnOffTiles::create(1, Size(4, 4), 7);
    showAt(action, node, 0.5f);
    const std::vector<uint8_t> pixels = screen();
    const unsigned int* order = action->getTilesOrder();
    for (unsigned int k = 0; k < 16; ++k) {
        // Order entries number the tiles column by column: entry 6 is column 1, row 2, whose
        // centre is pixel (24, 40). Reading centres keeps the samples away from tile edges.
        const int i = static_cast<int>(order[k] / 4);
        const int j = static_cast<int>(order[k] % 4);
        const int x = i * 16 + 8;
        const int y = j * 16 + 8;
        const Pixel p = at(pixels, x, y);
        // At t = 0.5, half of the 16 tiles are off, the first 8 in the order; they show the opaque
        // black background.
        if (k < 8) {
            EXPECT_EQ(p, (Pixel{0, 0, 0, 255})) << "tile " << i << "," << j << " is off";
        } else {
            EXPECT_EQ(source(p), Vec2(x, y)) << "tile " << i << "," << j << " is on";
        }
    }
}

TEST_F(GridDrawTest, SplitRowsSlidesTheRowsAndStopGridDrawsDirectlyAgain)
{
    const std::vector<uint8_t> plain = plainScreen();
    NodeGrid* node = gridOverPattern();
    SplitRows* split = SplitRows::create(1, 4);
    // A quarter of the 64-pixel width is 16, the shift checked below for rows that are 16 pixels
    // high.
    showAt(split, node, 0.25f);
    std::vector<uint8_t> pixels = screen();
    // Row 0 moved 16 pixels left, row 1 16 pixels right.
    EXPECT_EQ(source(at(pixels, 20, 8)), Vec2(36, 8));
    EXPECT_EQ(source(at(pixels, 20, 24)), Vec2(4, 24));
    // Row 1 moved right by 16, so pixel 8 would need picture column −8 and shows the background.
    EXPECT_EQ(at(pixels, 8, 24), (Pixel{0, 0, 0, 255})) << "uncovered";

    // Ends and stays until StopGrid.
    split->update(1);
    split->stop();
    frame();
    frame();
    EXPECT_EQ(at(screen(), 20, 8), (Pixel{0, 0, 0, 255}));
    node->runAction(Sequence::create(StopGrid::create(), nullptr));
    frame();
    frame();
    EXPECT_FALSE(node->getGrid()->isActive());
    EXPECT_EQ(screen(), plain);
}

TEST_F(GridDrawTest, AGridTargetIsCapturedBeforeTheChildren)
{
    director->setProjection(Director::Projection::_2D);
    NodeGrid* node = NodeGrid::create();
    scene->addChild(node);
    // The picture is set as target and not added as a child, so it reaches the screen only through
    // the target's own visit.
    node->setTarget(patternSprite());
    frame();
    const std::vector<uint8_t> direct = screen();
    EXPECT_EQ(source(at(direct, 9, 9)), Vec2(9, 9));
    showAt(FlipX3D::create(1), node, 1);
    // Column 9 mirrored is 63 − 9 = 54, which shows that the target was drawn into the grid's
    // capture and not straight to the screen.
    EXPECT_NEAR(source(at(screen(), 9, 9)).x, 54, 1.01f);
}

} // namespace
} // namespace lyra::test
