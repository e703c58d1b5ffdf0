// The grid actions on a node grid: installing, replacing and reusing grids, StopGrid and
// ReuseGrid, reverse and clone, the effects' point and tile values against hand-computed
// ones, the random effects' use of rand() with seeds 7, 0 and −1, and ActionTween.
#include "GridTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionTween.h"
#include "actions/FadeOutBLTiles.h"
#include "actions/FadeOutDownTiles.h"
#include "actions/FadeOutTRTiles.h"
#include "actions/FadeOutUpTiles.h"
#include "actions/FlipX3D.h"
#include "actions/FlipY3D.h"
#include "actions/JumpTiles3D.h"
#include "actions/Lens3D.h"
#include "actions/Liquid.h"
#include "actions/PageTurn3D.h"
#include "actions/ReuseGrid.h"
#include "actions/Ripple3D.h"
#include "actions/Shaky3D.h"
#include "actions/ShakyTiles3D.h"
#include "actions/ShatteredTiles3D.h"
#include "actions/ShuffleTiles.h"
#include "actions/SplitCols.h"
#include "actions/SplitRows.h"
#include "actions/StopGrid.h"
#include "actions/TurnOffTiles.h"
#include "actions/Twirl.h"
#include "actions/Waves.h"
#include "actions/Waves3D.h"
#include "actions/WavesTiles3D.h"

namespace lyra::test {
namespace {

// Starts grid actions on node grids, updates them at a chosen t and compares the points or tiles
// they wrote with values worked out in the test. startAt() does the first two steps; grid3D() and
// tiled() then give typed access to the grid that the start installed. The lifecycle tests cover
// when a grid is replaced, reused, switched off or refused. The random effects share the C
// library's rand() sequence, so the order of srand(), start and rand() calls matters in those
// tests. The last test runs a sequence through the frame loop instead of updating by hand.
constexpr float kPi = 3.1415927f;
// Compared word for word by the test that meets a reuse count with a wrong size and with an
// inactive grid.
constexpr const char* kRefusedReuse =
    "a grid action refused to reuse its target's grid, which is off or of another size; the grid is left as it is";

// The expected numbers rest on a grid area of 64 by 64 points: the points of a 4 by 4 grid lie 16
// apart, those of a 2 by 2 grid 32 apart.
class GridActionTest : public GridTest
{
protected:
    // A node grid (not in the scene) the action is started on and updated at t.
    NodeGrid* startAt(GridAction* action, float t, NodeGrid* node = nullptr)
    {
        // Passing a node lets a test start a second action on a grid that is already installed;
        // without one, each call gets a node of its own.
        if (node == nullptr) {
            node = NodeGrid::create();
        }
        // The start must come first, since it installs or reuses the grid that the update writes
        // into. The action is not stopped, so a test can go on updating it.
        action->startWithTarget(node);
        action->update(t);
        return node;
    }

    // Both casts give null when the installed grid is of the other kind, which tests use to tell
    // the kinds apart.
    static Grid3D* grid3D(NodeGrid* node) { return dynamic_cast<Grid3D*>(node->getGrid()); }
    static TiledGrid3D* tiled(NodeGrid* node) { return dynamic_cast<TiledGrid3D*>(node->getGrid()); }

    static bool isOff(const Quad3& q)
    {
        // A tile that is off has its four corners at zero and so covers no area. The comparison is
        // by bytes, so a corner at -0.0 would not count as off.
        const Quad3 zero{};
        return std::memcmp(&q, &zero, sizeof(q)) == 0;
    }
};

// ---- Lifecycle ----

TEST_F(GridActionTest, AGridActionInstallsAFreshActiveGridAndLeavesItAfterTheEnd)
{
    NodeGrid* node = NodeGrid::create();
    // Balanced by the release at the end of the test.
    node->retain();
    Waves3D* first = Waves3D::create(0.1f, Size(4, 4), 1, 10);
    first->startWithTarget(node);
    Grid3D* firstGrid = grid3D(node);
    ASSERT_NE(firstGrid, nullptr);
    EXPECT_TRUE(firstGrid->isActive());
    EXPECT_EQ(firstGrid->getGridSize(), Size(4, 4));
    first->update(1);
    first->stop();
    EXPECT_EQ(node->getGrid(), firstGrid) << "the grid stays installed";
    EXPECT_TRUE(firstGrid->isActive()) << "and active";
    // At t = 1 with one wave the point (1, 1) stands at 10·sin(0.32), about 3.15. An update at 0.5
    // would turn that to about -3.15, so a write after stop() could not go unnoticed.
    const float lastZ = firstGrid->getVertex(Vec2(1, 1)).z;
    EXPECT_NE(lastZ, 0.0f);
    first->update(0.5f);
    EXPECT_EQ(firstGrid->getVertex(Vec2(1, 1)).z, lastZ) << "a stopped action touches nothing";

    // The next action of the same size, without ReuseGrid, starts from a flat grid.
    firstGrid->retain();
    // The test's own reference keeps the first grid readable after the node drops it, and keeps
    // its address from being given to the new grid, which the pointer comparison below depends on.
    // The count must then fall by exactly one.
    const unsigned int held = firstGrid->getReferenceCount();
    Waves3D* second = Waves3D::create(0.1f, Size(4, 4), 1, 10);
    second->startWithTarget(node);
    EXPECT_NE(node->getGrid(), firstGrid);
    EXPECT_FALSE(firstGrid->isActive()) << "the first grid is switched off";
    EXPECT_EQ(firstGrid->getReferenceCount(), held - 1) << "and let go of";
    firstGrid->release();
    EXPECT_EQ(grid3D(node)->getOriginalVertex(Vec2(1, 1)), Vec3(16, 16, 0));

    // StopGrid switches the grid off but leaves it installed; ReuseGrid then does nothing.
    GridBase* installed = node->getGrid();
    StopGrid::create()->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), installed);
    EXPECT_FALSE(installed->isActive());
    // With the grid switched off, the request for three reuses is ignored and the count stays 0.
    ReuseGrid::create(3)->startWithTarget(node);
    EXPECT_EQ(installed->getReuseGrid(), 0);
    node->release();
}

TEST_F(GridActionTest, ReuseGridContinuesFromThePresentDeformation)
{
    NodeGrid* node = NodeGrid::create();
    Waves3D* first = Waves3D::create(1, Size(4, 4), 2, 10);
    startAt(first, 0.3f, node);
    Grid3D* grid = grid3D(node);
    const Vec3 deformed = grid->getVertex(Vec2(2, 3));

    // ReuseGrid has to run while the grid is active and before the next action starts, because
    // that start is what uses up the count.
    ReuseGrid::create(1)->startWithTarget(node);
    EXPECT_EQ(grid->getReuseGrid(), 1);
    Waves3D* second = Waves3D::create(1, Size(4, 4), 1, 5);
    startAt(second, 0, node);
    EXPECT_EQ(node->getGrid(), grid) << "the installed grid is reused";
    EXPECT_EQ(grid->getReuseGrid(), 0);
    // Reusing takes the present points as the new resting points, so the second effect adds to the
    // deformation the first one left.
    EXPECT_EQ(grid->getOriginalVertex(Vec2(2, 3)), deformed);

    // Two counts serve two starts.
    ReuseGrid::create(2)->startWithTarget(node);
    EXPECT_EQ(grid->getReuseGrid(), 2);
    // Each start takes one from the count, 2 to 1 to 0, and keeps the same grid object.
    Waves3D::create(1, Size(4, 4), 1, 5)->startWithTarget(node);
    Waves3D::create(1, Size(4, 4), 1, 5)->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(grid->getReuseGrid(), 0);
}

TEST_F(GridActionTest, AReuseCountMetByAnotherSizeOrAnInactiveGridChangesNothing)
{
    NodeGrid* node = NodeGrid::create();
    startAt(Waves3D::create(1, Size(4, 4), 1, 5), 0.5f, node);
    Grid3D* grid = grid3D(node);
    // Set directly on the grid, without a ReuseGrid action, so that the size is the only thing
    // that does not match.
    grid->setReuseGrid(1);
    clearAsserts();
    Waves3D::create(1, Size(2, 2), 1, 5)->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid) << "no new grid";
    // A refused reuse does not use up the count, so it is still there for the inactive case below.
    EXPECT_EQ(grid->getReuseGrid(), 1);
    EXPECT_EQ(asserts(), std::vector<std::string>{kRefusedReuse});

    // Now the size matches and only the inactive state stands in the way; the outcome and the
    // message are the same.
    grid->setActive(false);
    clearAsserts();
    Waves3D::create(1, Size(4, 4), 1, 5)->startWithTarget(node);
    EXPECT_EQ(node->getGrid(), grid);
    EXPECT_EQ(grid->getReuseGrid(), 1);
    EXPECT_EQ(asserts(), std::vector<std::string>{kRefusedReuse});

    // A grid of the other kind is never reused: a fresh tiled grid goes in.
    grid->setActive(true);
    clearAsserts();
    // The count is still 1 here, but it applies to a grid of the same kind only, so the tiled
    // action installs its own grid and reports nothing.
    FadeOutTRTiles::create(1, Size(4, 4))->startWithTarget(node);
    ASSERT_NE(tiled(node), nullptr);
    EXPECT_TRUE(node->getGrid()->isActive());
    EXPECT_TRUE(asserts().empty());
}

TEST_F(GridActionTest, OnANodeThatIsNoNodeGridNothingIsTouched)
{
    Node* plain = Node::create();
    // Mixes point effects, tile effects, effects that keep a tile order, and the two instant
    // actions, so each way of starting meets a plain node.
    const std::vector<FiniteTimeAction*> actions = {
        Waves3D::create(1, Size(4, 4), 1, 5), FadeOutTRTiles::create(1, Size(4, 4)),
        ShuffleTiles::create(1, Size(4, 4), 7), TurnOffTiles::create(1, Size(4, 4)),
        SplitRows::create(1, 3), StopGrid::create(), ReuseGrid::create(1)};
    for (FiniteTimeAction* action : actions) {
        clearAsserts();
        action->startWithTarget(plain);
        action->update(0.5f);
        // One message for a start and an update together: the start reports, and the update that
        // follows stays quiet.
        EXPECT_EQ(asserts(), std::vector<std::string>{"GridActions can only used on NodeGrid"});
    }
    Grid3DAction* waves = Waves3D::create(1, Size(4, 4), 1, 5);
    waves->startWithTarget(plain);
    // Without a grid the write is dropped and the read gives a zero vector.
    waves->setVertex(Vec2(1, 1), Vec3(1, 2, 3));
    EXPECT_EQ(waves->getOriginalVertex(Vec2(1, 1)), Vec3());
}

TEST_F(GridActionTest, GetGridReverseAndClone)
{
    NodeGrid* node = NodeGrid::create();
    Waves3D* waves = Waves3D::create(2, Size(5, 3), 4, 20);
    waves->startWithTarget(node);
    GridBase* a = waves->getGrid();
    GridBase* b = waves->getGrid();
    ASSERT_NE(a, nullptr);
    // Each call to getGrid() on the action builds another grid; neither result is the one
    // installed on the node.
    EXPECT_NE(a, b);
    EXPECT_NE(a, node->getGrid());
    EXPECT_NE(dynamic_cast<Grid3D*>(a), nullptr);
    EXPECT_NE(dynamic_cast<TiledGrid3D*>(JumpTiles3D::create(1, Size(2, 2), 1, 1)->getGrid()), nullptr);

    ActionInterval* reversed = waves->reverse();
    EXPECT_NE(dynamic_cast<ReverseTime*>(reversed), nullptr);
    // The reverse is a time-reversing wrapper around the effect and not itself a grid action, so
    // grid methods cannot be called on it.
    EXPECT_EQ(dynamic_cast<GridAction*>(reversed), nullptr);
    EXPECT_FLOAT_EQ(reversed->getDuration(), 2);

    // The reverse plays the effect from its end: its start shows the effect at t = 1.
    NodeGrid* forward = startAt(Waves3D::create(2, Size(5, 3), 4, 20), 0.25f);
    NodeGrid* backward = NodeGrid::create();
    reversed->startWithTarget(backward);
    // Time runs backwards through the wrapper, so 0.75 on the reverse has to match 0.25 on a
    // forward copy with the same settings.
    reversed->update(0.75f);
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(grid3D(backward)->getVertex(Vec2(i, 2)), grid3D(forward)->getVertex(Vec2(i, 2)));
    }

    waves->setAmplitudeRate(0.5f);
    Waves3D* copy = waves->clone();
    // Amplitude and grid size are carried over to the clone, but the rate and the target are not.
    EXPECT_FLOAT_EQ(copy->getAmplitudeRate(), 1) << "a clone's rate is 1 again";
    EXPECT_FLOAT_EQ(copy->getAmplitude(), 20);
    EXPECT_EQ(copy->getGridSize(), Size(5, 3));
    EXPECT_EQ(copy->getGridNodeTarget(), nullptr);
    EXPECT_EQ(dynamic_cast<StopGrid*>(StopGrid::create()->reverse()) != nullptr, true);
    EXPECT_EQ(ReuseGrid::create(4)->reverse()->getTimes(), 4);
}

TEST_F(GridActionTest, SizesNoGridCanHoldAreRefusedWhenTheActionIsMade)
{
    // Past the points or tiles 16-bit indices reach, negative, fractional, not a number or
    // infinite: refused by the factory, so no update ever walks a size no grid was built for.
    const std::vector<std::pair<const char*, std::function<GridAction*()>>> refused = {
        {"Waves3D of 1e6 x 1e6", [] { return Waves3D::create(1, Size(1e6f, 1e6f), 1, 5); }},
        {"PageTurn3D of 300 x 300", [] { return PageTurn3D::create(1, Size(300, 300)); }},
        {"ShuffleTiles of 1e5 x 1e5", [] { return ShuffleTiles::create(1, Size(1e5f, 1e5f), 7); }},
        {"TurnOffTiles of 200 x 200", [] { return TurnOffTiles::create(1, Size(200, 200), 7); }},
        {"SplitRows of 4e9 rows", [] { return SplitRows::create(1, 4000000000u); }},
        {"FadeOutTRTiles of -3 x 5", [] { return FadeOutTRTiles::create(1, Size(-3, 5)); }},
        {"ShuffleTiles of 10 x -inf", [] { return ShuffleTiles::create(0.5f, Size(10, -INFINITY), 1); }},
        {"Waves3D of nan x 4", [] { return Waves3D::create(1, Size(NAN, 4), 1, 5); }},
        {"JumpTiles3D of 2.5 x 2", [] { return JumpTiles3D::create(1, Size(2.5f, 2), 1, 5); }},
    };
    // PageTurn3D at 300 x 300 needs 301 · 301 = 90601 points, and TurnOffTiles at 200 x 200 needs
    // 160000 corners at four per tile, while a 16-bit index reaches 65536.
    for (const auto& [name, make] : refused) {
        EXPECT_EQ(make(), nullptr) << name;
    }
    NodeGrid* node = NodeGrid::create();

    // Another kind of grid installed under a running action: its updates leave it alone.
    Waves3D* waves = Waves3D::create(1, Size(4, 4), 1, 5);
    waves->startWithTarget(node);
    ASSERT_NE(grid3D(node), nullptr);
    // Replaces the point grid while the action still runs, so its next update finds a grid of a
    // kind it cannot write to.
    node->setGrid(TiledGrid3D::create(Size(4, 4)));
    node->getGrid()->setActive(true);
    // A copy of the whole vertex array: 16 tiles with 4 corners of 3 floats each, which is 12
    // floats a tile.
    const std::vector<float> before(tiled(node)->getVertices(), tiled(node)->getVertices() + 16 * 12);
    waves->update(0.5f);
    EXPECT_EQ(std::vector<float>(tiled(node)->getVertices(), tiled(node)->getVertices() + 16 * 12), before);
}

// ---- 3D effect values ----

TEST_F(GridActionTest, WavesRipplesAndLiquid)
{
    // Waves3D at t = 0, amplitude 10: z = 10·sin((x + y)·0.01).
    NodeGrid* waves = startAt(Waves3D::create(1, Size(4, 4), 3, 10), 0);
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const Vec3 v = grid3D(waves)->getVertex(Vec2(i, j));
            EXPECT_FLOAT_EQ(v.z, 10 * std::sin((16.0f * i + 16.0f * j) * 0.01f));
            // Waves3D moves points along z only, so x keeps its resting value.
            EXPECT_EQ(v.x, 16.0f * i);
        }
    }
    // At t = 0.3 with 2 waves and rate 0.5.
    Waves3D* w = Waves3D::create(1, Size(4, 4), 2, 10);
    w->setAmplitudeRate(0.5f);
    NodeGrid* node = startAt(w, 0.3f);
    // Point (1, 2) rests at x = 16 and y = 32, which gives the 48 in the phase. The rate of 0.5
    // halves the amplitude from 10 to 5.
    EXPECT_FLOAT_EQ(grid3D(node)->getVertex(Vec2(1, 2)).z,
                    std::sin(0.3f * kPi * 2 * 2 + 48 * 0.01f) * 10 * 0.5f);

    // Ripple3D about (32, 32), radius 20: (2, 2) is the centre, (1, 1) is 22.6 away.
    NodeGrid* ripple = startAt(Ripple3D::create(1, Size(4, 4), Vec2(32, 32), 20, 2, 8), 0.2f);
    EXPECT_FLOAT_EQ(grid3D(ripple)->getVertex(Vec2(2, 2)).z, std::sin(0.2f * kPi * 2 * 2 + 20 * 0.1f) * 8);
    // At 22.6 from the centre the point lies outside the radius of 20 and is not moved at all.
    EXPECT_EQ(grid3D(ripple)->getVertex(Vec2(1, 1)).z, 0.0f);
    Ripple3D* near = Ripple3D::create(1, Size(4, 4), Vec2(36, 32), 20, 2, 8);
    NodeGrid* nearNode = startAt(near, 0.2f);
    // The centre is now 4 away from point (2, 2), leaving d = 16 of the radius. The wave is scaled
    // by (16 / 20)², so its amplitude of 8 shrinks to 5.12 there.
    const float d = 20 - 4.0f;
    EXPECT_NEAR(grid3D(nearNode)->getVertex(Vec2(2, 2)).z,
                std::sin(0.2f * kPi * 2 * 2 + d * 0.1f) * 8 * (d / 20) * (d / 20), 1e-5);

    // Liquid never moves the border points.
    NodeGrid* liquid = startAt(Liquid::create(1, Size(4, 4), 2, 6), 0.4f);
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const Vec3 v = grid3D(liquid)->getVertex(Vec2(i, j));
            const Vec3 o = grid3D(liquid)->getOriginalVertex(Vec2(i, j));
            // Border points are compared exactly, because they must not be written with even a
            // small offset.
            if (i == 0 || j == 0 || i == 4 || j == 4) {
                EXPECT_EQ(v, o);
            } else {
                const float phase = 0.4f * kPi * 2 * 2;
                // Each axis sways by its own resting coordinate, so x does not depend on y here,
                // unlike in Waves.
                EXPECT_FLOAT_EQ(v.x, o.x + std::sin(phase + o.x * 0.01f) * 6);
                EXPECT_FLOAT_EQ(v.y, o.y + std::sin(phase + o.y * 0.01f) * 6);
            }
        }
    }
}

struct WavesCase
{
    const char* name;
    // Moves y by a sine of x, as the expected values below are worked out.
    bool horizontal;
    // Moves x by a sine of y.
    bool vertical;
};

TEST_F(GridActionTest, WavesFeedTheSwayedXIntoTheYWave)
{
    const std::vector<WavesCase> cases = {
        {"both", true, true}, {"horizontal only", true, false}, {"vertical only", false, true}, {"neither", false, false}};
    const float phase = 0.25f * kPi * 3 * 2;
    for (const WavesCase& c : cases) {
        SCOPED_TRACE(c.name);
        NodeGrid* node = startAt(Waves::create(1, Size(4, 4), 3, 7, c.horizontal, c.vertical), 0.25f);
        const Vec3 v = grid3D(node)->getVertex(Vec2(3, 1));
        // The resting place of point (3, 1) on the 16-point spacing.
        float x = 48;
        float y = 16;
        // The order matters when both flags are set: the y wave reads the x that has already
        // swayed, so swapping the two steps would give another y.
        if (c.vertical) {
            x += std::sin(phase + y * 0.01f) * 7;
        }
        if (c.horizontal) {
            y += std::sin(phase + x * 0.01f) * 7;
        }
        EXPECT_FLOAT_EQ(v.x, x);
        EXPECT_FLOAT_EQ(v.y, y);
        EXPECT_EQ(v.z, 0.0f);
    }
}

TEST_F(GridActionTest, TwirlTurnsByDistanceFromTheGridMiddle)
{
    const Vec2 c(30, 34);
    NodeGrid* node = startAt(Twirl::create(1, Size(4, 4), c, 1, 20), 0.1f);
    // (2, 2) is the grid's middle: angle 0, the point stays.
    EXPECT_EQ(grid3D(node)->getVertex(Vec2(2, 2)), Vec3(32, 32, 0));
    // The distance is counted in grid steps from the middle point (2, 2), not from the twirl's
    // position: point (4, 1) is 2 and 1 steps away, so r is √5.
    const float r = std::sqrt(2.0f * 2 + 1.0f * 1);
    const float a = r * std::cos(kPi / 2 + 0.1f * kPi * 1 * 2) * (0.1f * 20);
    const Vec3 v = grid3D(node)->getVertex(Vec2(4, 1));
    // The position (30, 34) is the pivot of the turn. The resting point (64, 16) is (34, -18) from
    // it, and that offset is rotated by a.
    EXPECT_NEAR(v.x, c.x + std::sin(a) * (16 - c.y) + std::cos(a) * (64 - c.x), 1e-4);
    EXPECT_NEAR(v.y, c.y + std::cos(a) * (16 - c.y) - std::sin(a) * (64 - c.x), 1e-4);
}

TEST_F(GridActionTest, FlipsMirrorThePicture)
{
    // At t = 1 the left points reach the right edge's x and the right points 0.
    NodeGrid* node = startAt(FlipX3D::create(1), 1);
    Grid3D* grid = grid3D(node);
    EXPECT_NEAR(grid->getVertex(Vec2(0, 0)).x, 64, 1e-3);
    EXPECT_NEAR(grid->getVertex(Vec2(0, 1)).x, 64, 1e-3);
    EXPECT_NEAR(grid->getVertex(Vec2(1, 0)).x, 0, 1e-3);
    EXPECT_EQ(grid->getVertex(Vec2(1, 1)).y, 64.0f);
    // At t = 0.5, mz = 1: diffZ = |floor(64 / 4)| = 16.
    startAt(FlipX3D::create(1), 0.5f, node);
    EXPECT_FLOAT_EQ(grid3D(node)->getVertex(Vec2(0, 0)).z, 16);
    EXPECT_FLOAT_EQ(grid3D(node)->getVertex(Vec2(1, 1)).z, -16);
    // Half the time is an angle of π/4, so the left edge has moved 64 - 45.25, about 18.75 points.
    EXPECT_FLOAT_EQ(grid3D(node)->getVertex(Vec2(0, 0)).x, 64 - 64 * std::cos(kPi / 4));

    NodeGrid* flipY = startAt(FlipY3D::create(1), 1);
    EXPECT_NEAR(grid3D(flipY)->getVertex(Vec2(0, 0)).y, 64, 1e-3);
    EXPECT_NEAR(grid3D(flipY)->getVertex(Vec2(1, 1)).y, 0, 1e-3);
    EXPECT_EQ(grid3D(flipY)->getVertex(Vec2(1, 1)).x, 64.0f);

    // Only a 1 × 1 grid: FlipX3D refuses any other size.
    struct Probe : FlipX3D
    {
        Probe() = default;
    };
    // Built with new so that the test can call initWithSize() itself with a size it chooses. It is
    // not handed to the autorelease pool, so the test releases it below.
    auto* probe = new Probe();
    clearAsserts();
    EXPECT_FALSE(probe->initWithSize(Size(2, 1), 1));
    EXPECT_EQ(asserts(), std::vector<std::string>{"Grid size must be (1,1)"});
    // The refusal leaves the object usable: the same one accepts the right size afterwards.
    EXPECT_TRUE(probe->initWithSize(Size(1, 1), 1));
    probe->release();
    EXPECT_EQ(FlipY3D::create(2)->clone()->getGridSize(), Size(1, 1));
}

TEST_F(GridActionTest, PageTurnIsTheIdentityAtTheStartAndFiniteAtTheEnd)
{
    NodeGrid* node = startAt(PageTurn3D::create(1, Size(4, 4)), 0);
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const Vec3 v = grid3D(node)->getVertex(Vec2(i, j));
            EXPECT_NEAR(v.x, 16.0f * i, 1e-3);
            EXPECT_NEAR(v.y, 16.0f * j, 1e-3);
            // Every point is lifted by the same half unit even at t = 0, so only x and y are
            // unchanged at the start.
            EXPECT_FLOAT_EQ(v.z, 0.5f);
        }
    }
    // 0.999 tries the steep stretch just before the end. The loop finishes with t = 1 on the same
    // node, and the check of the corner below reads that last state.
    for (float t : {0.5f, 0.999f, 1.0f}) {
        startAt(PageTurn3D::create(1, Size(4, 4)), t, node);
        for (int i = 0; i <= 4; ++i) {
            for (int j = 0; j <= 4; ++j) {
                const Vec3 v = grid3D(node)->getVertex(Vec2(i, j));
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << t << " " << i << "," << j;
            }
        }
    }
    // At t = 1 the page lies on x = 0 at the height the cone's apex leaves it.
    const Vec3 corner = grid3D(node)->getVertex(Vec2(4, 0));
    EXPECT_EQ(corner.x, 0.0f);
    // This comes to -381.25, so the corner that rested at (64, 0) ends at a height of √(64² +
    // 381.25²) - 381.25, about 5.33.
    const float ay = -100 - 0.75f * 0.75f * 500;
    EXPECT_NEAR(corner.y, std::sqrt(64.0f * 64 + ay * ay) + ay, 1e-3);
}

TEST_F(GridActionTest, LensRaisesOnceUntilItMoves)
{
    Lens3D* lens = Lens3D::create(1, Size(4, 4), Vec2(32, 32), 30);
    NodeGrid* node = startAt(lens, 0.1f);
    const Vec3 centre = grid3D(node)->getVertex(Vec2(2, 2));
    EXPECT_EQ(centre.z, 0.0f) << "the centre itself stays";
    // Point (1, 1) is 16 away from the centre on both axes, about 22.6 in all, which is inside the
    // radius of 30.
    const float r = std::sqrt(16.0f * 16 * 2);
    const float pre = (30 - r) / 30;
    // With pre at about 0.246 and the lens effect at 0.7, the point rises by about 7.9.
    const float raised = std::exp(std::log(pre) * 0.7f) * 30 * 0.7f;
    EXPECT_NEAR(grid3D(node)->getVertex(Vec2(1, 1)).z, raised, 1e-4);
    EXPECT_EQ(grid3D(node)->getVertex(Vec2(0, 0)).z, 0.0f) << "outside the radius";

    // Not dirty any more: a changed vertex stays; the same position does no new pass.
    grid3D(node)->setVertex(Vec2(1, 1), Vec3(16, 16, 99));
    lens->update(0.5f);
    lens->setPosition(Vec2(32, 32));
    lens->update(0.6f);
    EXPECT_EQ(grid3D(node)->getVertex(Vec2(1, 1)).z, 99.0f);
    lens->setConcave(true);
    // Moving away and back makes the lens due for a new pass while it still ends up at the
    // position the expected value was worked out for.
    lens->setPosition(Vec2(31, 32));
    lens->setPosition(Vec2(32, 32));
    lens->update(0.7f);
    EXPECT_NEAR(grid3D(node)->getVertex(Vec2(1, 1)).z, -raised, 1e-4) << "concave sinks by the same amount";
    EXPECT_FLOAT_EQ(lens->clone()->getLensEffect(), 0.7f);
}

TEST_F(GridActionTest, ShakesStayInRangeAndAZeroRangeShakesNothing)
{
    // A fixed seed makes the draws repeatable on one C library; the checks hold for other
    // sequences too, since they look at the range.
    srand(11);
    NodeGrid* node = startAt(Shaky3D::create(1, Size(4, 4), 4, true), 0.5f);
    std::set<float> offsets;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const Vec3 v = grid3D(node)->getVertex(Vec2(i, j));
            const Vec3 o = grid3D(node)->getOriginalVertex(Vec2(i, j));
            for (float delta : {v.x - o.x, v.y - o.y, v.z - o.z}) {
                EXPECT_EQ(delta, std::floor(delta));
                EXPECT_GE(delta, -4);
                // A range of 4 gives whole offsets from -4 up to 3; the upper end itself is not
                // reached.
                EXPECT_LE(delta, 3);
                offsets.insert(delta);
            }
        }
    }
    // 25 points with three offsets each make 75 draws over 8 possible values, so few distinct
    // results would mean the draws are not independent.
    EXPECT_GT(offsets.size(), 4u);

    // With a range of 0 the remainder would be taken by 0, so these ranges must leave the grid at
    // rest instead of drawing.
    for (int range : {0, -3}) {
        NodeGrid* still = startAt(Shaky3D::create(1, Size(2, 2), range, true), 0.5f);
        EXPECT_EQ(grid3D(still)->getVertex(Vec2(1, 1)), Vec3(32, 32, 0));
        NodeGrid* tiles = startAt(ShakyTiles3D::create(1, Size(2, 2), range, true), 0.5f);
        EXPECT_EQ(tiled(tiles)->getTile(Vec2(1, 1)).bl, Vec3(32, 32, 0));
        NodeGrid* shattered = startAt(ShatteredTiles3D::create(1, Size(2, 2), range, false), 0.5f);
        EXPECT_EQ(tiled(shattered)->getTile(Vec2(1, 1)).tr, Vec3(64, 64, 0));
    }
}

// ---- Tiled effect values ----

TEST_F(GridActionTest, ShakyTilesDrawEightOrTwelveNumbersPerTileInOrder)
{
    for (bool withZ : {false, true}) {
        srand(5);
        NodeGrid* node = startAt(ShakyTiles3D::create(1, Size(2, 1), 3, withZ), 0.5f);
        // Seeding again with the same number replays the sequence the effect has just used, so the
        // expected offsets can be drawn here in order.
        srand(5);
        std::vector<int> expected;
        for (int k = 0; k < (withZ ? 24 : 16); ++k) {
            expected.push_back(rand() % 6 - 3);
        }
        // A tile takes its four x offsets first, then four y offsets, then four z offsets if
        // asked. The second tile starts at 8 or 12, so a wrong number of draws in the first would
        // shift it.
        const int per = withZ ? 12 : 8;
        for (int tile = 0; tile < 2; ++tile) {
            const Quad3 q = tiled(node)->getTile(Vec2(tile, 0));
            const Quad3 o = tiled(node)->getOriginalTile(Vec2(tile, 0));
            const int* e = &expected[tile * per];
            EXPECT_EQ(q.bl.x - o.bl.x, e[0]);
            EXPECT_EQ(q.tr.x - o.tr.x, e[3]);
            EXPECT_EQ(q.bl.y - o.bl.y, e[4]);
            EXPECT_EQ(q.tr.y - o.tr.y, e[7]);
            if (withZ) {
                // Index 9 is the second of the z offsets, which belongs to the bottom right
                // corner.
                EXPECT_EQ(q.br.z - o.br.z, e[9]);
            }
        }
    }
}

TEST_F(GridActionTest, ShatteredTilesShatterOncePerObject)
{
    srand(3);
    ShatteredTiles3D* shatter = ShatteredTiles3D::create(1, Size(2, 2), 5, false);
    NodeGrid* node = startAt(shatter, 0.1f);
    const Quad3 first = tiled(node)->getTile(Vec2(1, 0));
    shatter->update(0.9f);
    // The tiles keep the offsets drawn by the first update; later updates do not draw again.
    EXPECT_EQ(tiled(node)->getTile(Vec2(1, 0)).bl, first.bl);

    // Started again on a fresh grid, the same object leaves it flat.
    NodeGrid* again = startAt(shatter, 0.5f);
    // The record of having shattered stays with the action and not with the grid, so a new node
    // gets no offsets from it.
    EXPECT_EQ(tiled(again)->getTile(Vec2(1, 1)).bl, Vec3(32, 32, 0));
    NodeGrid* cloned = startAt(shatter->clone(), 0.5f);
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            // One corner could draw an offset of zero by chance, so a single moved tile among the
            // four is enough.
            moved = moved || !(tiled(cloned)->getTile(Vec2(i, j)).bl == tiled(cloned)->getOriginalTile(Vec2(i, j)).bl);
        }
    }
    EXPECT_TRUE(moved) << "a clone shatters anew";
}

// Exposes the order of a shuffle for the tests.
class ShuffleProbe : public ShuffleTiles
{
public:
    static ShuffleProbe* make(const Size& size, unsigned int seed)
    {
        auto* probe = new ShuffleProbe();
        // Initialised without being started, so it has no grid and its order can be set by hand.
        probe->initWithDuration(1, size, seed);
        probe->autorelease();
        return probe;
    }
    void setOrder(std::vector<unsigned int> order)
    {
        // The action owns this array, so the old one is freed before it is replaced. Before a
        // start there may be none, and deleting null does nothing.
        delete[] _tilesOrder;
        _tilesCount = static_cast<unsigned int>(order.size());
        // Allocated with new[] to match the delete[] used for this array.
        _tilesOrder = new unsigned int[order.size()];
        std::copy(order.begin(), order.end(), _tilesOrder);
    }
};

std::vector<unsigned int> orderOf(const unsigned int* order, unsigned int count)
{
    // Copies the order, so a test can still compare it after the action has moved on.
    return std::vector<unsigned int>(order, order + count);
}

TEST_F(GridActionTest, ShuffleTilesIsRepeatableForASeedAndLandsOnTheDestinations)
{
    ShuffleTiles* a = ShuffleTiles::create(1, Size(4, 4), 7);
    startAt(a, 0);
    const std::vector<unsigned int> first = orderOf(a->getTilesOrder(), a->getTilesCount());
    // Moves the shared sequence on between the two starts, so equal orders can only come from the
    // seed.
    rand();
    ShuffleTiles* b = ShuffleTiles::create(1, Size(4, 4), 7);
    NodeGrid* node = startAt(b, 1);
    EXPECT_EQ(orderOf(b->getTilesOrder(), b->getTilesCount()), first);
    std::vector<unsigned int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (unsigned int k = 0; k < 16; ++k) {
        EXPECT_EQ(sorted[k], k) << "a permutation";
    }
    // At t = 1 every tile sits exactly on its destination's place (the step is whole).
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const unsigned int v = first[i * 4 + j];
            const Quad3 q = tiled(node)->getTile(Vec2(i, j));
            // Indices count down the columns: v / 4 is the column and v % 4 the row. For v = 6
            // that is column 1 and row 2, a bottom left corner at (16, 32).
            EXPECT_EQ(q.bl, Vec3(16.0f * (v / 4), 16.0f * (v % 4), 0));
            EXPECT_EQ(q.tr, Vec3(16.0f * (v / 4) + 16, 16.0f * (v % 4) + 16, 0));
        }
    }
    // Halfway, offsets are truncated to whole points.
    b->update(0.5f);
    const Size delta = b->getDelta(Size(0, 0));
    // Tile (0, 0) rests at the origin, so its corner is the offset itself: a delta of 3 columns
    // gives 3 · 0.5 · 16 = 24.
    EXPECT_EQ(tiled(node)->getTile(Vec2(0, 0)).bl,
              Vec3(static_cast<float>(static_cast<int>(delta.width * 0.5f * 16)),
                   static_cast<float>(static_cast<int>(delta.height * 0.5f * 16)), 0));
    // The order is made when an action starts and is not copied, so an unstarted clone has none.
    EXPECT_EQ(b->clone()->getTilesOrder(), nullptr);
}

TEST_F(GridActionTest, ShuffleDrawsOneNumberPerElementAndDeltasFollowTheColumns)
{
    // shuffle of 4 draws exactly 4 numbers, the last with modulus 1.
    srand(99);
    std::vector<unsigned int> values = {0, 1, 2, 3};
    ShuffleProbe* probe = ShuffleProbe::make(Size(2, 2), 0);
    probe->shuffle(values.data(), 4);
    // The next number after the shuffle is compared with the next one after four plain draws from
    // the same seed; they match only if the shuffle used up four.
    const int after = rand();
    srand(99);
    for (int k = 0; k < 4; ++k) {
        rand();
    }
    EXPECT_EQ(rand(), after);

    // getDelta(0, 0) with H = 2 and order[0] = 3 is (1, 1).
    probe->setOrder({3, 0, 1, 2});
    EXPECT_EQ(probe->getDelta(Size(0, 0)), Size(1, 1));
    // Tile (1, 1) has index 1 · 2 + 1 = 3, where the order holds 2. That is column 1 and row 0, so
    // the way there is (0, -1).
    EXPECT_EQ(probe->getDelta(Size(1, 1)), Size(0, -1));
    EXPECT_EQ(probe->getDelta(Size(5, 5)), Size(0, 0)) << "outside the order";
}

TEST_F(GridActionTest, SeedsReseedExceptMinusOne)
{
    // Seed 0 reseeds with 0; seed −1 continues the present sequence.
    TurnOffTiles* zero = TurnOffTiles::create(1, Size(4, 2));
    startAt(zero, 0);
    std::vector<unsigned int> expected(8);
    for (unsigned int k = 0; k < 8; ++k) {
        expected[k] = k;
    }
    srand(0);
    // Runs i from 7 down to 0. The last round swaps an element with itself but still draws a
    // number, as the action does.
    for (unsigned int i = 8; i-- > 0;) {
        std::swap(expected[i], expected[rand() % (i + 1)]);
    }
    EXPECT_EQ(orderOf(zero->getTilesOrder(), 8), expected);

    srand(1234);
    // Converted to unsigned, -1 becomes the largest value, which the action takes as a request not
    // to seed.
    TurnOffTiles* continuing = TurnOffTiles::create(1, Size(4, 2), static_cast<unsigned int>(-1));
    startAt(continuing, 0);
    for (unsigned int k = 0; k < 8; ++k) {
        expected[k] = k;
    }
    // The start above used up numbers from this sequence, so it is set back before the expected
    // order is drawn.
    srand(1234);
    for (unsigned int i = 8; i-- > 0;) {
        std::swap(expected[i], expected[rand() % (i + 1)]);
    }
    EXPECT_EQ(orderOf(continuing->getTilesOrder(), 8), expected);

    ShuffleTiles* shuffled = ShuffleTiles::create(1, Size(4, 2), 7);
    startAt(shuffled, 0);
    srand(7);
    for (unsigned int k = 0; k < 8; ++k) {
        expected[k] = k;
    }
    for (unsigned int i = 8; i-- > 0;) {
        std::swap(expected[i], expected[rand() % (i + 1)]);
    }
    // ShuffleTiles and TurnOffTiles arrive at their orders by the same shuffle, so the same replay
    // serves for both.
    EXPECT_EQ(orderOf(shuffled->getTilesOrder(), 8), expected);
}

TEST_F(GridActionTest, TurnOffTilesSwitchesOffTheFirstPartOfItsOrder)
{
    TurnOffTiles* action = TurnOffTiles::create(1, Size(4, 4), 7);
    NodeGrid* node = startAt(action, 0);
    const std::vector<unsigned int> order = orderOf(action->getTilesOrder(), 16);
    for (float t : {0.0f, 0.5f, 1.0f}) {
        action->update(t);
        // The share is cut down to a whole number of tiles: 16 · 0.5 switches off the first 8
        // entries of the order.
        const auto off = static_cast<unsigned int>(16 * t);
        for (unsigned int i = 0; i < 16; ++i) {
            const Vec2 tile(static_cast<float>(order[i] / 4), static_cast<float>(order[i] % 4));
            EXPECT_EQ(isOff(tiled(node)->getTile(tile)), i < off) << "t " << t << " tile " << i;
        }
    }
    // A grid with an empty side has nothing to switch.
    TurnOffTiles* empty = TurnOffTiles::create(1, Size(0, 4), 7);
    startAt(empty, 1);
    // 0 · 4 tiles give a count of 0, and the update at t = 1 has nothing to walk through.
    EXPECT_EQ(empty->getTilesCount(), 0u);
}

struct FadeCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. The derived fades
    // are cast to the common base so that one signature fits them all.
    FadeOutTRTiles* (*make)();
    float t;
    // Tiles of a 4 × 4 grid: 'o' on, 'x' off, 's' shrunk (neither), by row from the top.
    const char* rows[4];
};

TEST_F(GridActionTest, FadeOutsTurnTilesOffByTheirDistance)
{
    const std::vector<FadeCase> cases = {
        {"TR at t = 0: all on", [] { return FadeOutTRTiles::create(1, Size(4, 4)); }, 0,
         {"oooo", "oooo", "oooo", "oooo"}},
        {"TR at t = 1: (0, 0) off, the far corner shrunk", [] { return FadeOutTRTiles::create(1, Size(4, 4)); }, 1,
         {"ssss", "ssss", "ssss", "xsss"}},
        {"TR at t = 0.5", [] { return FadeOutTRTiles::create(1, Size(4, 4)); }, 0.5f,
         {"sooo", "ssoo", "ssso", "xsss"}},
        {"BL at t = 1: only (0, 0) stays on",
         [] { return static_cast<FadeOutTRTiles*>(FadeOutBLTiles::create(1, Size(4, 4))); }, 1,
         {"xxxx", "xxxx", "xxxx", "oxxx"}},
        {"Up at a small t: row 0 off",
         [] { return static_cast<FadeOutTRTiles*>(FadeOutUpTiles::create(1, Size(4, 4))); }, 0.1f,
         {"oooo", "oooo", "oooo", "xxxx"}},
        {"Down at t = 1: row 0 on",
         [] { return static_cast<FadeOutTRTiles*>(FadeOutDownTiles::create(1, Size(4, 4))); }, 1,
         {"xxxx", "xxxx", "xxxx", "oooo"}},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        NodeGrid* node = startAt(c.make(), c.t);
        for (int row = 0; row < 4; ++row) {
            // The rows are written as they look on the screen, top first, while j counts from the
            // bottom: row 0 of the text is j = 3.
            const int j = 3 - row;
            for (int i = 0; i < 4; ++i) {
                const Quad3 q = tiled(node)->getTile(Vec2(i, j));
                const Quad3 o = tiled(node)->getOriginalTile(Vec2(i, j));
                // Off is tested first, then unchanged, and what remains counts as shrunk. In the
                // row for TR at t = 0.5, tile (0, 0) is off, the others with i + j below 4 are
                // shrunk, and those from 4 upwards are unchanged.
                const char state = isOff(q) ? 'x' : (std::memcmp(&q, &o, sizeof(q)) == 0 ? 'o' : 's');
                EXPECT_EQ(state, c.rows[row][i]) << "tile " << i << "," << j;
            }
        }
    }
}

TEST_F(GridActionTest, FadeOutTransformsAndTestFunctions)
{
    FadeOutTRTiles* tr = FadeOutTRTiles::create(1, Size(4, 4));
    NodeGrid* node = startAt(tr, 0);
    // Works out as (3 + 3) / (4 + 4) = 0.75, raised to the sixth power, about 0.178.
    EXPECT_FLOAT_EQ(tr->testFunc(Size(3, 3), 1), std::pow(6.0f / 8, 6.0f));
    // The tile spans 16 to 32 on both axes. At 0.5 it keeps half its size around its middle, so
    // each side moves in by 4 and it spans 20 to 28.
    tr->transformTile(Vec2(1, 1), 0.5f);
    Quad3 q = tiled(node)->getTile(Vec2(1, 1));
    EXPECT_EQ(q.bl, Vec3(20, 20, 0));
    EXPECT_EQ(q.tr, Vec3(28, 28, 0));
    tr->turnOffTile(Vec2(1, 1));
    EXPECT_TRUE(isOff(tiled(node)->getTile(Vec2(1, 1))));
    // Turning a tile on restores its resting corners, not the shrunken shape it had before it was
    // turned off.
    tr->turnOnTile(Vec2(1, 1));
    EXPECT_EQ(tiled(node)->getTile(Vec2(1, 1)).bl, Vec3(16, 16, 0));

    FadeOutUpTiles* up = FadeOutUpTiles::create(1, Size(4, 4));
    NodeGrid* upNode = startAt(up, 0);
    // The upward fade shrinks the height only: x still spans 32 to 48, while y closes from 16..32
    // to 20..28.
    up->transformTile(Vec2(2, 1), 0.5f);
    q = tiled(upNode)->getTile(Vec2(2, 1));
    EXPECT_EQ(q.bl, Vec3(32, 20, 0));
    EXPECT_EQ(q.tr, Vec3(48, 28, 0));
    EXPECT_FLOAT_EQ(FadeOutDownTiles::create(1, Size(4, 4))->testFunc(Size(0, 2), 0.5f), 1.0f);
}

TEST_F(GridActionTest, WavingAndJumpingTiles)
{
    NodeGrid* waves = startAt(WavesTiles3D::create(1, Size(4, 4), 2, 9), 0.3f);
    const Quad3 q = tiled(waves)->getTile(Vec2(2, 1));
    // The phase uses the tile's resting bottom left corner, x = 32 and y = 16, for all four
    // corners, so the tile stays level.
    const float z = std::sin(0.3f * kPi * 2 * 2 + (32 + 16) * 0.01f) * 9;
    for (const Vec3& corner : {q.bl, q.br, q.tl, q.tr}) {
        EXPECT_FLOAT_EQ(corner.z, z) << "one z for the whole tile";
    }

    JumpTiles3D* jump = JumpTiles3D::create(1, Size(4, 4), 1, 6);
    jump->setAmplitudeRate(0.5f);
    NodeGrid* node = startAt(jump, 0.25f);
    // A quarter of one jump is the peak of the sine, so the height is 6 · 0.5 = 3. Parity is that
    // of i + j: (1, 1) is even and (1, 2) is odd.
    EXPECT_NEAR(tiled(node)->getTile(Vec2(1, 1)).tl.z, 3, 1e-5) << "even tiles rise";
    EXPECT_NEAR(tiled(node)->getTile(Vec2(1, 2)).tl.z, -3, 1e-5) << "odd tiles sink";
    EXPECT_FLOAT_EQ(jump->clone()->getAmplitudeRate(), 1);
}

TEST_F(GridActionTest, SplitsSlideRowsAndColumnsByTheWindow)
{
    SplitRows* rows = SplitRows::create(1, 3);
    EXPECT_EQ(rows->getGridSize(), Size(1, 3));
    NodeGrid* node = startAt(rows, 1);
    for (int j = 0; j < 3; ++j) {
        // At t = 1 a row has moved by the full width of 64. Even rows go left, so row 0 spans -64
        // to 0, and odd rows go right.
        const float expected = (j % 2 == 0 ? -64.0f : 64.0f);
        EXPECT_EQ(tiled(node)->getTile(Vec2(0, j)).bl.x, expected) << "row " << j;
        EXPECT_EQ(tiled(node)->getTile(Vec2(0, j)).br.x, expected + 64) << "row " << j;
    }
    SplitCols* cols = SplitCols::create(1, 2);
    EXPECT_EQ(cols->getGridSize(), Size(2, 1));
    NodeGrid* colNode = startAt(cols, 0.5f);
    // Half the time moves a column by half the height, 32 points: column 0 goes down and column 1
    // goes up.
    EXPECT_EQ(tiled(colNode)->getTile(Vec2(0, 0)).bl.y, -32.0f);
    EXPECT_EQ(tiled(colNode)->getTile(Vec2(1, 0)).tl.y, 64.0f + 32);
}

// ---- ActionTween ----

class TweenTarget : public Node, public ActionTweenDelegate
{
public:
    // Hands the node to the autorelease pool like the library's own factories, so tests do not
    // release it.
    static TweenTarget* create()
    {
        auto* node = new TweenTarget();
        node->init();
        node->autorelease();
        return node;
    }
    // Keeps the values in the order of arrival, which the checks of the first, last and successive
    // values depend on.
    void updateTweenAction(float value, const std::string& key) override { seen.emplace_back(key, value); }
    std::vector<std::pair<std::string, float>> seen;
};

TEST_F(GridActionTest, ActionTweenHandsValuesToItsDelegate)
{
    struct TweenCase
    {
        const char* name;
        float from;
        float to;
        bool reversed;
    };
    const std::vector<TweenCase> cases = {
        {"forward", 0, 50, false}, {"reverse", 0, 50, true}, {"from equal to to", 7, 7, false}};
    for (const TweenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ActionTween* tween = ActionTween::create(0.2f, "sliderXPosition", c.from, c.to);
        // The reversed tween swaps its ends, so the same two numbers are expected in the opposite
        // order.
        ActionTween* run = c.reversed ? tween->reverse() : tween;
        TweenTarget* target = TweenTarget::create();
        run->startWithTarget(target);
        while (!run->isDone()) {
            run->step(1.0f / 60);
        }
        const float first = c.reversed ? c.to : c.from;
        const float last = c.reversed ? c.from : c.to;
        // Guards front() and back() against an empty list and makes sure the loop below has
        // neighbours to compare.
        ASSERT_GE(target->seen.size(), 3u);
        EXPECT_EQ(target->seen.front(), std::make_pair(std::string("sliderXPosition"), first));
        EXPECT_EQ(target->seen.back(), std::make_pair(std::string("sliderXPosition"), last));
        for (size_t k = 1; k < target->seen.size(); ++k) {
            if (c.from == c.to) {
                // With equal ends there is no direction to check, so every value must be exactly
                // that number.
                EXPECT_EQ(target->seen[k].second, c.from);
            } else if (c.reversed) {
                EXPECT_LE(target->seen[k].second, target->seen[k - 1].second);
            } else {
                EXPECT_GE(target->seen[k].second, target->seen[k - 1].second);
            }
        }
        // A clone delivers the same values for the same times.
        TweenTarget* other = TweenTarget::create();
        ActionTween* copy = run->clone();
        copy->startWithTarget(other);
        for (float t : {0.0f, 0.3f, 1.0f}) {
            copy->update(t);
            // The run has finished but was not stopped, so it still has its target and can be
            // updated next to the clone.
            run->update(t);
            EXPECT_EQ(other->seen.back(), target->seen.back());
        }
    }

    // On a node that is no delegate: reported, and no call.
    clearAsserts();
    ActionTween* lost = ActionTween::create(0.2f, "zoomScale", 1, 2);
    lost->startWithTarget(Node::create());
    // The start on a plain node makes the one report expected below; this update must add none.
    lost->update(0.5f);
    EXPECT_EQ(asserts(), std::vector<std::string>{"target must implement ActionTweenDelegate"});
}

// ---- The frame loop ----

TEST_F(GridActionTest, ANodeGridRemovedDuringItsGridActionIsLetGo)
{
    NodeGrid* node = gridOverPattern();
    int destroyed = 0;
    struct Watch : Ref
    {
        // Counts through a pointer into the test's own frame, so the count can still be read after
        // the watch is gone.
        explicit Watch(int* count) : count(count) {}
        ~Watch() override { ++*count; }
        int* count;
    };
    auto* watch = new Watch(&destroyed);
    node->setUserObject(watch);
    // Given up only after the node has taken its own reference. From here on the node alone keeps
    // the watch alive, so its destruction marks that of the node.
    watch->release();
    // The middle step removes the node from the scene while the node's own sequence is running,
    // with another grid action still to come.
    node->runAction(Sequence::create(Waves3D::create(0.1f, Size(4, 4), 1, 5),
                                     CallFunc::create([node]() { node->removeFromParentAndCleanup(true); }),
                                     Waves3D::create(0.1f, Size(4, 4), 1, 5), nullptr));
    // The limit lets a node that is never freed fail the check below instead of looping for ever.
    // Once the count is 1, node points to a destroyed object and must not be used.
    for (int i = 0; i < 20 && destroyed == 0; ++i) {
        frame();
    }
    EXPECT_EQ(destroyed, 1) << "the node grid and its grid are gone";
    // One more frame after the node is gone has to run without reaching for it or its remaining
    // action.
    frame();
    EXPECT_EQ(scene->getChildrenCount(), 0);
}

} // namespace
} // namespace lyra::test
