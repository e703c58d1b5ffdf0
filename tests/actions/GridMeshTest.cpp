// The grids themselves: mesh layouts and indices of both kinds, flipped texture coordinates,
// reuse, the bounds of point and tile access, the 16-bit limits, and NodeGrid's references.
#include "GridTestSupport.h"

#include <cstring>

#include "2d/drawing/Grabber.h"
#include "2d/NodeTestSupport.h"

namespace lyra::test {
namespace {

using GridMeshTest = GridTest;

// Checks the grid meshes as raw data, by building grids over small textures and comparing vertex,
// index and texture coordinate arrays with lists worked out by hand. Shared-point grids let
// neighbouring tiles use the same points, while tiled grids give each tile four corners of its
// own, and much of the index arithmetic below follows from that difference. Both keep current and
// original positions apart, and the reuse and access tests tell the two copies from each other.
// The remaining tests cover creation limits, framebuffer handling, and how a node grid references,
// visits and releases its grid and target.
std::vector<float> floats(const GLfloat* data, size_t count)
{
    return std::vector<float>(data, data + count);
}

// Widens the 16-bit indices to int, so they compare directly with plain integer lists.
std::vector<int> shorts(const GLushort* data, size_t count)
{
    return std::vector<int>(data, data + count);
}

TEST_F(GridMeshTest, SharedPointMeshLayout)
{
    Texture2D* texture = patternTexture();
    Grid3D* one = Grid3D::create(Size(1, 1), texture, false);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getStep(), Vec2(64, 64));
    EXPECT_FALSE(one->isActive());
    EXPECT_EQ(one->getReuseGrid(), 0);
    // Column by column: (0,0), (0,1), (1,0), (1,1).
    EXPECT_EQ(floats(one->getVertices(), 12), (std::vector<float>{0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 64, 0}));
    // Two triangles over the points numbered above: bottom-left, bottom-right, top-left, then
    // bottom-right, top-right, top-left. They share the diagonal from point 2 to point 1.
    EXPECT_EQ(shorts(one->getIndices(), 6), (std::vector<int>{0, 2, 1, 2, 3, 1}));
    EXPECT_EQ(floats(one->getOriginalVertices(), 12), floats(one->getVertices(), 12));
    EXPECT_EQ(floats(one->getTexCoordinates(), 8), (std::vector<float>{0, 0, 0, 1, 1, 0, 1, 1}));

    // 2 × 3: tile (x, y) owns indices 6·(y·W + x) on; point (i, j) is element i·(H+1) + j.
    Grid3D* grid = Grid3D::create(Size(2, 3), texture, false);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getStep(), Vec2(32, 64.0f / 3));
    // With H = 3 a column holds 4 points, so tile (1, 0) has corners 1·4 + 0 = 4 and 5 on its left
    // and 8 and 9 on its right.
    const GLushort* tile10 = grid->getIndices() + 6 * (0 * 2 + 1);
    EXPECT_EQ(shorts(tile10, 6), (std::vector<int>{4, 8, 5, 8, 9, 5}));
    // Indices are stored row by row although points run column by column: tile (1, 2) is the sixth
    // tile, and its bottom-left point is 1·4 + 2 = 6.
    const GLushort* tile12 = grid->getIndices() + 6 * (2 * 2 + 1);
    EXPECT_EQ(shorts(tile12, 6), (std::vector<int>{6, 10, 7, 10, 11, 7}));
    EXPECT_EQ(grid->getOriginalVertex(Vec2(2, 1)), Vec3(64, 64.0f / 3, 0));
    // Point (2, 1) is element 2·4 + 1 = 9, so its x is float 27.
    EXPECT_EQ(grid->getVertices()[(2 * 4 + 1) * 3], 64.0f);
}

TEST_F(GridMeshTest, TiledMeshLayout)
{
    Texture2D* texture = patternTexture();
    TiledGrid3D* grid = TiledGrid3D::create(Size(2, 1), texture, false);
    ASSERT_NE(grid, nullptr);
    // No corner is shared, so each tile uses its own run of four: tile k has indices 4k + {0, 1,
    // 2, 1, 2, 3}. This lets one tile move without pulling its neighbours.
    EXPECT_EQ(shorts(grid->getIndices(), 12), (std::vector<int>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}));
    // Tile (1, 0) is quad 1, from float 12: bottom-left, bottom-right, top-left, top-right.
    EXPECT_EQ(floats(grid->getVertices() + 12, 12),
              (std::vector<float>{32, 0, 0, 64, 0, 0, 32, 64, 0, 64, 64, 0}));
    const Quad3 q = grid->getOriginalTile(Vec2(1, 0));
    EXPECT_EQ(q.bl, Vec3(32, 0, 0));
    EXPECT_EQ(q.tr, Vec3(64, 64, 0));
    // Texture coordinates take two floats a corner and eight a tile, so quad 1 starts at float 8
    // here, not at 12 as in the vertices.
    EXPECT_EQ(floats(grid->getTexCoordinates() + 8, 8), (std::vector<float>{0.5f, 0, 1, 0, 0.5f, 1, 1, 1}));

    // Column by column: tile (x, y) of a 2 × 2 grid is quad x·2 + y.
    TiledGrid3D* square = TiledGrid3D::create(Size(2, 2), texture, false);
    ASSERT_NE(square, nullptr);
    // Quad 1 is tile (0, 1), one step up; quad 2 is tile (1, 0), one step to the right.
    EXPECT_EQ(floats(square->getVertices() + 12 * 1, 3), (std::vector<float>{0, 32, 0}));
    EXPECT_EQ(floats(square->getVertices() + 12 * 2, 3), (std::vector<float>{32, 0, 0}));
}

TEST_F(GridMeshTest, FlippedTextureCoordinatesAndRebuilds)
{
    // Content 64 × 48 pixels in a 64 × 64 texture: v of a point at y is (48 − y) / 64.
    std::vector<uint8_t> bytes(64 * 64 * 4, 255);
    auto* texture = new Texture2D();
    texture->initWithData(bytes.data(), static_cast<ssize_t>(bytes.size()), Texture2D::PixelFormat::RGBA8888, 64, 64,
                          Size(64, 64));
    texture->autorelease();
    Grid3D* grid = Grid3D::create(Size(1, 2), texture, true);
    ASSERT_NE(grid, nullptr);
    // The height is read from the texture, so the expected values follow its content size, while
    // the divisor 64 is the height of the texture itself.
    const float imageH = texture->getContentSizeInPixels().height;
    // Point (0, 1) is at y = 32.
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1 * 2 + 1], (imageH - 32) / 64);
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[0 * 2 + 1], imageH / 64);

    // Both the buffer address and the moved point serve as witnesses: a rebuild would put point
    // (1, 1) back to (64, 32, 0).
    const GLfloat* before = grid->getVertices();
    grid->setVertex(Vec2(1, 1), Vec3(1, 2, 3));
    grid->setTextureFlipped(true);
    EXPECT_EQ(grid->getVertices(), before) << "the same flag rebuilds nothing";
    EXPECT_EQ(grid->getVertex(Vec2(1, 1)), Vec3(1, 2, 3));
    grid->setTextureFlipped(false);
    EXPECT_EQ(grid->getVertex(Vec2(1, 1)), Vec3(64, 32, 0)) << "a new flag rebuilds the mesh";
    // Without the flip, v is simply y / 64.
    EXPECT_FLOAT_EQ(grid->getTexCoordinates()[1 * 2 + 1], 32.0f / 64);

    TiledGrid3D* tiled = TiledGrid3D::create(Size(1, 2), texture, true);
    ASSERT_NE(tiled, nullptr);
    // Tile (0, 1): its bottom corners at y = 32, its top corners at 64.
    EXPECT_FLOAT_EQ(tiled->getTexCoordinates()[8 + 1], (imageH - 32) / 64);
    // Counted from the tile's first float, +1 is v of the bottom-left corner and +5 is v of the
    // top-left one.
    EXPECT_FLOAT_EQ(tiled->getTexCoordinates()[8 + 5], (imageH - 64) / 64);
}

TEST_F(GridMeshTest, ReuseCopiesThePresentPointsWhileTheCountLasts)
{
    Grid3D* grid = Grid3D::create(Size(2, 2), patternTexture(), false);
    ASSERT_NE(grid, nullptr);
    // Writes the current position only. The original stays at (32, 32, 0) until a reuse copies it
    // over.
    grid->setVertex(Vec2(1, 1), Vec3(5, 6, 7));
    grid->reuse();
    EXPECT_EQ(grid->getOriginalVertex(Vec2(1, 1)), Vec3(32, 32, 0)) << "count 0 changes nothing";

    // The count allows two copies, and each successful reuse takes one off: 2, 1, 0.
    grid->setReuseGrid(2);
    grid->reuse();
    EXPECT_EQ(grid->getOriginalVertex(Vec2(1, 1)), Vec3(5, 6, 7));
    EXPECT_EQ(grid->getReuseGrid(), 1);
    grid->setVertex(Vec2(1, 1), Vec3(8, 9, 10));
    grid->reuse();
    EXPECT_EQ(grid->getOriginalVertex(Vec2(1, 1)), Vec3(8, 9, 10));
    EXPECT_EQ(grid->getReuseGrid(), 0);
    grid->setVertex(Vec2(1, 1), Vec3(1, 1, 1));
    grid->reuse();
    EXPECT_EQ(grid->getOriginalVertex(Vec2(1, 1)), Vec3(8, 9, 10)) << "stops at 0";

    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2), patternTexture(), false);
    ASSERT_NE(tiled, nullptr);
    // The other corners are zero; only the top-right one is looked at after the copy.
    Quad3 moved{};
    moved.tr = Vec3(1, 2, 3);
    tiled->setTile(Vec2(1, 0), moved);
    tiled->setReuseGrid(1);
    tiled->reuse();
    EXPECT_EQ(tiled->getOriginalTile(Vec2(1, 0)).tr, Vec3(1, 2, 3));
    EXPECT_EQ(tiled->getReuseGrid(), 0);
}

TEST_F(GridMeshTest, AccessOutsideTheMeshIsIgnoredAndFractionsReported)
{
    Grid3D* grid = Grid3D::create(Size(2, 2), patternTexture(), false);
    TiledGrid3D* tiled = TiledGrid3D::create(Size(2, 2), patternTexture(), false);
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(tiled, nullptr);
    // A 2 × 2 grid has 9 shared points of 3 floats, 27 in all; the tiled one has 4 tiles of 4
    // corners of 3 floats, 48.
    const std::vector<float> points = floats(grid->getVertices(), 27);
    const std::vector<float> tiles = floats(tiled->getVertices(), 48);
    Quad3 q{};
    q.bl = Vec3(9, 9, 9);
    // Each axis needs its own bound: point (0, 3) would flatten to element 0·3 + 3 = 3, which is
    // point (1, 0). The huge value would overflow an index, and NaN compares false with both
    // bounds.
    for (const Vec2& outside : {Vec2(3, 0), Vec2(0, 3), Vec2(-1, 0), Vec2(0, -1), Vec2(1e9f, 1e9f), Vec2(NAN, 0)}) {
        grid->setVertex(outside, Vec3(9, 9, 9));
        tiled->setTile(outside, q);
        EXPECT_EQ(grid->getOriginalVertex(outside), Vec3()) << outside.x << "," << outside.y;
    }
    // Column 2 exists for points, which run from 0 to 2, but not for tiles, which stop at 1.
    // Likewise (0, 2) would flatten to quad 2, the tile (1, 0).
    tiled->setTile(Vec2(2, 0), q);
    tiled->setTile(Vec2(0, 2), q);
    EXPECT_EQ(floats(grid->getVertices(), 27), points);
    EXPECT_EQ(floats(tiled->getVertices(), 48), tiles);

    // The grid size is only stored: the built mesh keeps its bounds.
    grid->setGridSize(Size(50, 50));
    // Point (40, 40) fits the newly stored size but lies outside the 2 × 2 mesh, so a bound taken
    // from the stored size would write past the buffer.
    grid->setVertex(Vec2(40, 40), Vec3(9, 9, 9));
    EXPECT_EQ(floats(grid->getVertices(), 27), points);

    clearAsserts();
    // Cut down to an integer, 1.5 would hit the existing point (1, 1), which is why that point is
    // checked afterwards.
    grid->setVertex(Vec2(1.5f, 1), Vec3(1, 1, 1));
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "Numbers must be integers");
    EXPECT_NE(grid->getVertex(Vec2(1, 1)), Vec3(1, 1, 1)) << "a refused point writes nothing";
    // Reading a tile at a fraction is reported as well; only the number of reports matters, not
    // the value returned.
    tiled->getOriginalTile(Vec2(0, 0.25f));
    EXPECT_EQ(asserts().size(), 2u);
}

// One size to try: tiled chooses the grid class, and made says whether create should return a grid
// or null.
struct LimitCase
{
    const char* name;
    bool tiled;
    Size size;
    bool made;
};

TEST_F(GridMeshTest, MeshesBeyondSixteenBitIndicesAreRefused)
{
    // A 16-bit index reaches 65,535, so at most 65,536 vertices fit. Shared grids need (W + 1)·(H
    // + 1): 256 · 256 just fits and 257 · 256 does not. Tiled grids need 4·W·H: 128 · 128 · 4 just
    // fits, while 129 · 128 · 4 = 66,048 does not.
    const std::vector<LimitCase> cases = {
        {"65,536 points", false, Size(255, 255), true},
        {"65,792 points", false, Size(256, 255), false},
        {"a column of 65,536 points", false, Size(1, 32767), true},
        {"16,384 tiles", true, Size(128, 128), true},
        {"16,512 tiles", true, Size(129, 128), false},
        {"negative width", false, Size(-1, 2), false},
        {"negative tiled height", true, Size(2, -1), false},
        {"not a number", true, Size(NAN, 2), false},
    };
    Texture2D* texture = patternTexture();
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        GridBase* grid = c.tiled ? static_cast<GridBase*>(TiledGrid3D::create(c.size, texture, false))
                                 : static_cast<GridBase*>(Grid3D::create(c.size, texture, false));
        EXPECT_EQ(grid != nullptr, c.made);
    }
    Grid3D* largest = Grid3D::create(Size(255, 255), texture, false);
    ASSERT_NE(largest, nullptr);
    // Takes the fifth index of the last tile (254, 254), its top-right point: 255 · 256 + 255 =
    // 65,535, the highest value the type holds, so nothing has wrapped round.
    EXPECT_EQ(largest->getIndices()[254 * 6 * 255 + 254 * 6 + 4], 65535);
}

TEST_F(GridMeshTest, CaptureGridsAreWindowSizedPowersOfTwo)
{
    // Without a texture argument the grid makes its own, sized from the window; 64 is already a
    // power of two, so no padding shows, and four tiles give a step of 16.
    Grid3D* grid = Grid3D::create(Size(4, 4));
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(grid->getTexture(), nullptr);
    EXPECT_EQ(grid->getTexture()->getPixelsWide(), 64);
    EXPECT_EQ(grid->getTexture()->getPixelsHigh(), 64);
    EXPECT_EQ(grid->getStep(), Vec2(16, 16));
    EXPECT_FALSE(grid->isTextureFlipped());

    // The base grid is built but cannot draw or mesh: each virtual operation is reported.
    clearAsserts();
    GridBase* base = GridBase::create(Size(2, 2), patternTexture(), false);
    ASSERT_NE(base, nullptr);
    base->blit();
    base->reuse();
    EXPECT_EQ(asserts().size(), 3u) << "calculateVertexPoints at creation, then blit and reuse";
}

TEST_F(GridMeshTest, IncompleteFramebufferIsReportedAndTheGridStillBuilds)
{
    // A texture of a format that cannot be a colour attachment.
    std::vector<uint8_t> bytes(16 * 16, 128);
    auto* alpha = new Texture2D();
    alpha->initWithData(bytes.data(), static_cast<ssize_t>(bytes.size()), Texture2D::PixelFormat::A8, 16, 16,
                        Size(16, 16));
    alpha->autorelease();
    clearAsserts();
    // The two variables start with different values, so queries that wrote nothing could not pass
    // as a restored binding.
    GLint before = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
    Grid3D* grid = Grid3D::create(Size(2, 2), alpha, false);
    EXPECT_NE(grid, nullptr);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "Frame Grabber: could not attach texture to framebuffer");
    GLint after = -2;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, before) << "the previous framebuffer is bound again";
}

TEST_F(GridMeshTest, NodeGridHoldsItsGridAndTarget)
{
    NodeGrid* node = NodeGrid::create();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getGrid(), nullptr);
    Grid3D* grid = Grid3D::create(Size(2, 2), patternTexture(), false);
    // Counts are compared with this starting value, so the references that creation leaves behind
    // do not matter.
    const unsigned int base = grid->getReferenceCount();
    node->setGrid(grid);
    EXPECT_EQ(grid->getReferenceCount(), base + 1);
    node->setGrid(grid);
    EXPECT_EQ(grid->getReferenceCount(), base + 1) << "setting the same grid keeps it alive";
    node->setGrid(nullptr);
    EXPECT_EQ(grid->getReferenceCount(), base);

    Node* target = Node::create();
    node->setTarget(target);
    // One reference from creation, still waiting for the pool, and one from the node grid. Setting
    // the same target again must leave the count at that.
    EXPECT_EQ(target->getReferenceCount(), 2u);
    node->setTarget(target);
    EXPECT_EQ(target->getReferenceCount(), 2u);
}

// A node grid whose own draw is journalled, between its target and children.
class JournalGrid : public NodeGrid
{
public:
    static JournalGrid* create(Journal* journal)
    {
        auto* node = new JournalGrid(journal);
        node->init();
        node->autorelease();
        return node;
    }
    using Node::draw;
    // Notes the moment the node's own draw comes and queues nothing, so its place can be read from
    // the order of entries.
    void draw(Renderer*, const Mat4&, uint32_t) override { _journal->push_back("grid:draw"); }

private:
    explicit JournalGrid(Journal* journal) : _journal(journal) {}
    // Borrowed, not owned: the journal has to outlive the node.
    Journal* _journal;
};

TEST_F(GridMeshTest, TheTargetIsVisitedFirstThenNegativeChildrenTheDrawAndTheRest)
{
    Journal journal;
    JournalGrid* node = JournalGrid::create(&journal);
    // The child with order 2 is added before the one with −1, so the expected sequence can come
    // only from the local order, not from the order of adding.
    node->addChild(JournalNode::create(&journal, "after"), 2);
    node->addChild(JournalNode::create(&journal, "before"), -1);
    node->setTarget(JournalNode::create(&journal, "target"));
    scene->addChild(node);
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active grid" : "no grid");
        if (active) {
            node->setGrid(Grid3D::create(Size(2, 2)));
            node->getGrid()->setActive(true);
        }
        // Drops entries left by the setup or the previous pass, so the comparison sees a single
        // frame.
        journal.clear();
        frame();
        EXPECT_EQ(journal, (Journal{"target:draw", "before:draw", "grid:draw", "after:draw"}));
    }
    node->setVisible(false);
    journal.clear();
    frame();
    EXPECT_TRUE(journal.empty()) << "an invisible node grid visits nothing";
    // Taken out while the journal lives: the journalled nodes note their exit and cleanup.
    node->setTarget(nullptr);
    node->removeFromParentAndCleanup(true);
}

// A node whose destructor reaches back into the node grid that holds it as target, while
// that node grid is being destroyed.
class ReenteringTarget : public Node
{
public:
    static ReenteringTarget* create(NodeGrid* owner, int* destroyed)
    {
        auto* node = new ReenteringTarget(owner, destroyed);
        node->init();
        node->autorelease();
        return node;
    }
    // Runs inside the owner's destruction. The setters must find their pointers already null; a
    // target pointer still set here would be released a second time.
    ~ReenteringTarget() override
    {
        ++*_destroyed;
        // The owner has let go of everything before releasing this node.
        EXPECT_EQ(_owner->getGrid(), nullptr);
        EXPECT_EQ(_owner->getTarget(), nullptr);
        _owner->setTarget(nullptr);
        _owner->setGrid(nullptr);
    }

private:
    ReenteringTarget(NodeGrid* owner, int* destroyed) : _owner(owner), _destroyed(destroyed) {}
    // A plain pointer on purpose of lifetime: the owner already retains this node, and a reference
    // back would form a cycle that keeps both alive.
    NodeGrid* _owner;
    int* _destroyed;
};

TEST_F(GridMeshTest, ReleasingTheTargetFromTheDestructorMayReenter)
{
    int destroyed = 0;
    NodeGrid* node = nullptr;
    {
        // Closing this scope drains the pool and drops the references from creation, leaving the
        // node with the test's retain alone and the target with the node's alone.
        AutoreleasePool inner("reentering target");
        node = NodeGrid::create();
        node->retain();
        node->setGrid(Grid3D::create(Size(2, 2), patternTexture(), false));
        node->setTarget(ReenteringTarget::create(node, &destroyed));
    }
    EXPECT_EQ(destroyed, 0);
    // Gives up the last reference, so the node and then its target are destroyed within this call
    // and the counter can be checked at once.
    node->release();
    EXPECT_EQ(destroyed, 1);
}

} // namespace
} // namespace lyra::test
