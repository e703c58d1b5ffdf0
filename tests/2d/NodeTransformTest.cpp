// Node placement: the node-to-parent matrix, world conversions, setter comparisons, and the
// visit that computes model-view matrices and draws children around their parent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "NodeTestSupport.h"
#include "base/Director.h"
#include "base/Touch.h"
#include "math/AffineTransform.h"

namespace lyra::test {
namespace {

// Absolute tolerance for values that went through sines, cosines or matrix products: the cosine of
// 90 degrees in float is close to zero, not exactly zero. Values that are stored and read back
// unchanged are compared with EXPECT_EQ instead.
constexpr float kTolerance = 1e-4f;

// Counts how often its node-to-parent matrix is asked for, which is what every model-view
// recomputation does.
class CountingNode : public Node
{
public:
    // The new object starts with one reference, which autorelease hands to the current pool. A
    // test therefore doesn't release the node, but must retain it or give it a parent if the pool
    // is cleared before the node's last use.
    static CountingNode* create()
    {
        auto* node = new CountingNode();
        node->autorelease();
        return node;
    }
    const Mat4& getNodeToParentTransform() const override
    {
        // The query is const in the base class, so the counter has to be mutable. The result comes
        // unchanged from the base class, so counting doesn't alter what a visit computes.
        ++queries;
        return Node::getNodeToParentTransform();
    }
    mutable int queries = 0;
};

// Uses EXPECT rather than ASSERT, so a wrong x doesn't hide a wrong y and the remaining rows of a
// table still run. The text in what is the only thing that tells which row failed.
void expectNear(const Vec2& actual, const Vec2& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
}

void expectMatrixNear(const Mat4& actual, const Mat4& expected, const std::string& what)
{
    // Compares all sixteen elements, so depth and the bottom row count too, not just the 2D part.
    // In this layout m[12], m[13] and m[14] hold the x, y and z translation.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], kTolerance) << what << " element " << i;
    }
}

using NodeTransformTest = NodeTest;

// One row of the table below. Rows are filled by position in braces, so a field added or moved
// here shifts the meaning of each row's numbers.
struct PlacementCase
{
    const char* name;
    Vec2 position;
    Size size;
    // The anchor is a fraction of the size: (0.5, 0.5) on a 20 by 10 node is the point (10, 5).
    // With a zero size it is the origin whatever the fraction.
    Vec2 anchor;
    float scaleX, scaleY;
    // Degrees, clockwise when positive. An equal pair is a plain rotation; an unequal pair turns
    // the two axes by different angles.
    float rotationSkewX, rotationSkewY;
    float skewX, skewY;
    bool ignoreAnchor;
    // The point in the node's own coordinates, measured from its lower left corner and not from
    // the anchor; expected is the same point in the parent's coordinates.
    Vec2 local;
    Vec2 expected;
};

TEST_F(NodeTransformTest, NodeToParentMatrixPlacesPoints)
{
    const Vec2 mid(0.5f, 0.5f);
    // For "origin under scaled anchor" the origin lies (-10, -5) from the anchor; doubled that is
    // (-20, -10), and from the position (100, 50) it lands at (80, 40). When the anchor is
    // ignored, the position places the unscaled corner, so the anchor sits at (110, 55) and
    // scaling about it moves the origin to (90, 45). In "skew applies before rotation" (1, 0) is
    // first sheared to (1, 1) and then turned clockwise to (1, -1).
    const std::vector<PlacementCase> cases = {
        {"anchor scales about itself", {100, 50}, {20, 10}, mid, 2, 2, 0, 0, 0, 0, false, {10, 5}, {100, 50}},
        {"origin under scaled anchor", {100, 50}, {20, 10}, mid, 2, 2, 0, 0, 0, 0, false, {0, 0}, {80, 40}},
        {"anchor ignored", {100, 50}, {20, 10}, mid, 1, 1, 0, 0, 0, 0, true, {0, 0}, {100, 50}},
        {"anchor ignored, scaled origin", {100, 50}, {20, 10}, mid, 2, 2, 0, 0, 0, 0, true, {0, 0}, {90, 45}},
        {"anchor ignored, scaled anchor",
         {100, 50},
         {20, 10},
         mid,
         2,
         2,
         0,
         0,
         0,
         0,
         true,
         {10, 5},
         {110, 55}},
        {"rotation turns clockwise", {0, 0}, {0, 0}, {0, 0}, 1, 1, 90, 90, 0, 0, false, {1, 0}, {0, -1}},
        {"rotation, up goes right", {0, 0}, {0, 0}, {0, 0}, 1, 1, 90, 90, 0, 0, false, {0, 1}, {1, 0}},
        {"rotation about anchor", {100, 50}, {20, 10}, mid, 1, 1, 90, 90, 0, 0, false, {10, 5}, {100, 50}},
        {"rotation off anchor", {100, 50}, {20, 10}, mid, 1, 1, 90, 90, 0, 0, false, {20, 5}, {100, 40}},
        {"rotation and scale keep anchor",
         {30, 40},
         {10, 10},
         mid,
         2,
         2,
         45,
         45,
         0,
         0,
         false,
         {5, 5},
         {30, 40}},
        {"rotation skew X alone", {0, 0}, {0, 0}, {0, 0}, 1, 1, 90, 0, 0, 0, false, {0, 1}, {1, 0}},
        {"rotation skew X alone keeps x", {0, 0}, {0, 0}, {0, 0}, 1, 1, 90, 0, 0, 0, false, {1, 0}, {1, 0}},
        {"skew X shears y along x", {0, 0}, {0, 0}, {0, 0}, 1, 1, 0, 0, 45, 0, false, {1, 0}, {1, 1}},
        {"skew X leaves y axis", {0, 0}, {0, 0}, {0, 0}, 1, 1, 0, 0, 45, 0, false, {0, 1}, {0, 1}},
        {"skew Y shears x along y", {0, 0}, {0, 0}, {0, 0}, 1, 1, 0, 0, 0, 45, false, {0, 1}, {1, 1}},
        {"skew Y leaves x axis", {0, 0}, {0, 0}, {0, 0}, 1, 1, 0, 0, 0, 45, false, {1, 0}, {1, 0}},
        {"skew keeps anchor", {10, 10}, {20, 20}, mid, 1, 1, 0, 0, 45, 0, false, {10, 10}, {10, 10}},
        {"skew with scale keeps anchor",
         {10, 10},
         {20, 20},
         mid,
         2,
         3,
         0,
         0,
         30,
         20,
         false,
         {10, 10},
         {10, 10}},
        {"skew applies before rotation", {0, 0}, {0, 0}, {0, 0}, 1, 1, 90, 90, 45, 0, false, {1, 0}, {1, -1}},
        {"negative scale mirrors", {0, 0}, {0, 0}, {0, 0}, -1, 1, 0, 0, 0, 0, false, {1, 0}, {-1, 0}},
    };
    for (const PlacementCase& c : cases) {
        // A fresh node for each row, so that no property set for one row leaks into the next.
        Node* node = Node::create();
        node->setContentSize(c.size);
        node->setAnchorPoint(c.anchor);
        node->setPosition(c.position);
        node->setScale(c.scaleX, c.scaleY);
        // The two rotation components are set one by one, because setRotation would give both the
        // same angle and the rows with "rotation skew X alone" need them to differ. In those rows
        // both axes end up on (1, 0), so the matrix has no inverse and only the forward direction
        // can be tested.
        node->setRotationSkewX(c.rotationSkewX);
        node->setRotationSkewY(c.rotationSkewY);
        node->setSkewX(c.skewX);
        node->setSkewY(c.skewY);
        node->ignoreAnchorPointForPosition(c.ignoreAnchor);
        expectNear(PointApplyTransform(c.local, node->getNodeToParentTransform()), c.expected, c.name);
        // The affine form agrees with the matrix.
        expectNear(__LYPointApplyAffineTransform(c.local, node->getNodeToParentAffineTransform()), c.expected,
                   c.name);
    }
}

TEST_F(NodeTransformTest, RotationsIn3DPivotAboutTheAnchor)
{
    Node* node = Node::create();
    node->setContentSize(Size(20, 10));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(Vec2(100, 50));
    node->setRotation3D(Vec3(0, 180, 0));
    // The pivot is the anchor point, so half a turn about Y leaves (10, 5) at the node's position.
    expectNear(PointApplyTransform(Vec2(10, 5), node->getNodeToParentTransform()), Vec2(100, 50), "anchor");
    // The origin is (-10, -5) from the anchor. Half a turn about Y negates x, giving (10, -5),
    // which from (100, 50) is (110, 45).
    expectNear(PointApplyTransform(Vec2(0, 0), node->getNodeToParentTransform()), Vec2(110, 45), "origin");

    // A rotation about X alone works too: it flips y about the anchor.
    node->setRotation3D(Vec3(180, 0, 0));
    expectNear(PointApplyTransform(Vec2(0, 0), node->getNodeToParentTransform()), Vec2(90, 55), "x only");
    // The angle about X is kept as it was given, not folded into the other two angles.
    EXPECT_EQ(node->getRotation3D().x, 180.0f);
}

TEST_F(NodeTransformTest, RotationAboutXAppliesBeforeRotationAboutY)
{
    // With both 3D rotations the matrix is (base) × (about Y) × (about X): a local point turns
    // about X first. In the other order the two points below would land elsewhere.
    Node* node = Node::create();
    node->setRotation3D(Vec3(90, 90, 0));
    // (1, 0) lies on the X axis, so the first turn leaves it alone and the turn about Y swings it
    // fully into depth, which shows as (0, 0). (0, 1) first turns into depth and then onto the x
    // axis. In the other order the two points would land at (0, 1) and (0, 0).
    expectNear(PointApplyTransform(Vec2(1, 0), node->getNodeToParentTransform()), Vec2(0, 0), "x axis");
    expectNear(PointApplyTransform(Vec2(0, 1), node->getNodeToParentTransform()), Vec2(1, 0), "y axis");
}

TEST_F(NodeTransformTest, AdditionalTransformAppliesFirstAndSwitchesOff)
{
    Node* node = Node::create();
    node->setPosition(Vec2(10, 10));
    Mat4 shift;
    Mat4::createTranslation(5, 5, 0, &shift);
    node->setAdditionalTransform(&shift);
    // Two translations add up the same in either order: 10 + 5 = 15. Which one goes first is shown
    // by the scaling below.
    expectNear(PointApplyTransform(Vec2(0, 0), node->getNodeToParentTransform()), Vec2(15, 15), "matrix");

    node->setAdditionalTransform(AffineTransformMake(2, 0, 0, 2, 0, 0));
    // The new transform replaces the shift and doesn't combine with it. (1, 1) is doubled to (2,
    // 2) and then moved by the position to (12, 12); applied after the position, the scaling would
    // give (22, 22).
    expectNear(PointApplyTransform(Vec2(1, 1), node->getNodeToParentTransform()), Vec2(12, 12), "affine");

    node->setAdditionalTransformUseable(false);
    node->setAdditionalTransformUseable(true); // does not switch it back on
    // With the extra transform off only the position is left: 1 + 10 = 11 on both axes.
    expectNear(PointApplyTransform(Vec2(1, 1), node->getNodeToParentTransform()), Vec2(11, 11), "off");

    node->setAdditionalTransform(&shift);
    // Passing null removes the transform that the line before had just switched on again, so the
    // origin is back at the plain position.
    node->setAdditionalTransform(nullptr);
    expectNear(PointApplyTransform(Vec2(0, 0), node->getNodeToParentTransform()), Vec2(10, 10), "null");
}

// The parent's anchor is at (25, 25) and its scale is 2, so its origin lies at 100 - 50 = 50 on
// both axes. The child's position (10, 20) doubles to (20, 40) and puts the child's origin at (70,
// 90) in the world.
TEST_F(NodeTransformTest, WorldConversionsRoundTrip)
{
    Node* parent = Node::create();
    parent->setContentSize(Size(50, 50));
    parent->setAnchorPoint(Vec2(0.5f, 0.5f));
    parent->setPosition(Vec2(100, 100));
    parent->setScale(2);
    Node* child = Node::create();
    child->setPosition(Vec2(10, 20));
    child->setRotation(90);
    parent->addChild(child);

    struct Case
    {
        const char* name;
        // A borrowed pointer; the autorelease pool and the parent keep the nodes alive for the
        // whole test.
        const Node* node;
        Vec2 local;
        Vec2 world;
    };
    // The child is turned clockwise by 90 degrees inside a parent of scale 2. Its x axis point (1,
    // 0) becomes (0, -2) and lands at (70, 88); its y axis point (0, 1) becomes (2, 0) and lands
    // at (72, 90).
    const std::vector<Case> cases = {
        {"child x axis", child, {1, 0}, {70, 88}},   {"child origin", child, {0, 0}, {70, 90}},
        {"child y axis", child, {0, 1}, {72, 90}},   {"parent anchor", parent, {25, 25}, {100, 100}},
        {"parent origin", parent, {0, 0}, {50, 50}},
    };
    for (const Case& c : cases) {
        expectNear(c.node->convertToWorldSpace(c.local), c.world, c.name);
        expectNear(c.node->convertToNodeSpace(c.world), c.local, c.name);
        // The AR forms measure from the anchor instead of the corner, so the parent's origin is
        // passed as (-25, -25). The child has no size and hence a zero offset, which means that
        // only the parent's rows tell the two families apart.
        const Vec2 anchor = c.node->getAnchorPointInPoints();
        expectNear(c.node->convertToWorldSpaceAR(Vec2(c.local.x - anchor.x, c.local.y - anchor.y)), c.world,
                   c.name);
        expectNear(c.node->convertToNodeSpaceAR(c.world), Vec2(c.local.x - anchor.x, c.local.y - anchor.y),
                   c.name);
        expectNear(__LYPointApplyAffineTransform(c.local, c.node->getNodeToWorldAffineTransform()), c.world,
                   c.name);
        expectNear(__LYPointApplyAffineTransform(c.world, c.node->getWorldToNodeAffineTransform()), c.local,
                   c.name);
    }
    // The parent's matrix stands on the left, so a point goes through the child's transform first
    // and the parent's second.
    expectMatrixNear(child->getNodeToWorldTransform(),
                     parent->getNodeToParentTransform() * child->getNodeToParentTransform(), "world product");
    expectMatrixNear(child->getWorldToNodeTransform() * child->getNodeToWorldTransform(), Mat4::IDENTITY,
                     "inverse");

    Touch touch;
    // The expected values below start from getLocation() and not from the numbers (70, 88), so the
    // check holds whatever conversion the touch applies to its raw coordinates.
    touch.setTouchInfo(0, 70, 88);
    expectNear(child->convertTouchToNodeSpace(&touch), child->convertToNodeSpace(touch.getLocation()),
               "touch");
    expectNear(parent->convertTouchToNodeSpaceAR(&touch), parent->convertToNodeSpaceAR(touch.getLocation()),
               "touch AR");
}

TEST_F(NodeTransformTest, BoundingBoxIsInParentSpace)
{
    Node* node = Node::create();
    node->setContentSize(Size(20, 10));
    node->setRotation(90);
    // Turned clockwise by 90 degrees, the corner (20, 0) goes to (0, -20) and (0, 10) goes to (10,
    // 0). The box around the turned corners therefore starts at (0, -20) and is 10 wide and 20
    // high.
    const Rect box = node->getBoundingBox();
    EXPECT_NEAR(box.origin.x, 0, kTolerance);
    EXPECT_NEAR(box.origin.y, -20, kTolerance);
    EXPECT_NEAR(box.size.width, 10, kTolerance);
    EXPECT_NEAR(box.size.height, 20, kTolerance);
    EXPECT_TRUE(node->boundingBox().equals(box));
}

// A stored matrix survives until a setter really changes something: a way to see whether a
// setter marked the transform dirty.
TEST_F(NodeTransformTest, SettersCompareBeforeStoring)
{
    Node* parent = Node::create();
    Node* node = Node::create();
    // The node needs a parent here because one case further down sets the same parent again.
    parent->addChild(node);
    node->setContentSize(Size(20, 10));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    node->setPosition(Vec2(100, 50));
    node->setScale(2);
    node->setRotation(30);
    node->setSkewX(5);
    node->setPositionZ(3);
    Mat4 marker;
    // A translation that none of the setters below would produce, so a rebuilt matrix can't be
    // mistaken for the marker.
    marker.m[12] = 1234;

    struct Case
    {
        const char* name;
        std::function<void()> call;
    };
    // Each entry repeats a value that the node already holds, through another overload or another
    // setter for the same state. Hiding stands last because it does change the node, only not its
    // matrix.
    const std::vector<Case> unchanged = {
        {"position within epsilon", [&] { node->setPosition(Vec2(100 + 1e-8f, 50 - 1e-8f)); }},
        {"position x", [&] { node->setPositionX(100); }},
        {"position pair", [&] { node->setPosition(100, 50); }},
        {"scale", [&] { node->setScale(2); }},
        {"scale pair", [&] { node->setScale(2, 2); }},
        {"scale x", [&] { node->setScaleX(2); }},
        {"scale z", [&] { node->setScaleZ(2); }},
        {"rotation", [&] { node->setRotation(30); }},
        {"rotation skew y", [&] { node->setRotationSkewY(30); }},
        {"rotation 3D", [&] { node->setRotation3D(Vec3(0, 0, 30)); }},
        {"skew", [&] { node->setSkewX(5); }},
        {"anchor within epsilon", [&] { node->setAnchorPoint(Vec2(0.5f + 1e-8f, 0.5f)); }},
        {"content size within epsilon", [&] { node->setContentSize(Size(20, 10 + 1e-8f)); }},
        {"visible", [&] { node->setVisible(true); }},
        {"ignore anchor", [&] { node->ignoreAnchorPointForPosition(false); }},
        {"position z", [&] { node->setPositionZ(3); }},
        {"vertex z", [&] { node->setVertexZ(3); }},
        {"position 3D", [&] { node->setPosition3D(Vec3(100, 50, 3)); }},
        {"normalized position", [&] { node->setNormalizedPosition(Vec2(0, 0)); }},
        {"hiding", [&] { node->setVisible(false); }},
    };
    for (const Case& c : unchanged) {
        // Storing a matrix makes it the current one until something marks the transform dirty. It
        // has to be stored again for each case, or one failing case would spoil those after it.
        node->setNodeToParentTransform(marker);
        c.call();
        EXPECT_EQ(node->getNodeToParentTransform(), marker) << c.name;
    }
    // Undoes the hiding case, so the second table starts from a visible node. Showing marks the
    // transform dirty, which does no harm as the next loop stores the marker afresh.
    node->setVisible(true);

    // The entries build on each other, so their order matters. By the time of "position 3D depth"
    // the node is at (101, 50) with depth 5, and the call repeats x and y, so that only the depth
    // of 6 is new.
    const std::vector<Case> changed = {
        {"position", [&] { node->setPosition(Vec2(101, 50)); }},
        {"scale y", [&] { node->setScaleY(3); }},
        {"scale z", [&] { node->setScaleZ(4); }},
        {"rotation", [&] { node->setRotation(31); }},
        {"rotation skew x", [&] { node->setRotationSkewX(32); }},
        {"rotation 3D", [&] { node->setRotation3D(Vec3(1, 0, 32)); }},
        {"skew y", [&] { node->setSkewY(6); }},
        {"anchor", [&] { node->setAnchorPoint(Vec2(0, 0)); }},
        {"content size", [&] { node->setContentSize(Size(21, 10)); }},
        {"ignore anchor", [&] { node->ignoreAnchorPointForPosition(true); }},
        {"position z", [&] { node->setPositionZ(5); }},
        {"position 3D depth", [&] { node->setPosition3D(Vec3(101, 50, 6)); }},
        {"normalized position", [&] { node->setNormalizedPosition(Vec2(0.5f, 0.5f)); }},
        {"parent, even the same", [&] { node->setParent(parent); }},
        {"showing",
         [&] {
             // Hiding alone keeps the matrix, as the first table shows, so it is the step from
             // hidden to visible that marks it dirty.
             node->setVisible(false);
             node->setVisible(true);
         }},
    };
    for (const Case& c : changed) {
        node->setNodeToParentTransform(marker);
        c.call();
        // Any rebuilt matrix passes, since this test asks whether the matrix was computed again
        // and not whether it is right.
        EXPECT_NE(node->getNodeToParentTransform(), marker) << c.name;
    }
}

TEST_F(NodeTransformTest, DepthAndGlobalOrder)
{
    Node* node = Node::create();
    node->setPosition3D(Vec3(0, 0, 7));
    EXPECT_EQ(node->getNodeToParentTransform().m[14], 7.0f);
    // setPosition3D stores the depth but leaves the global Z order alone, while setPositionZ and
    // setVertexZ below change both. Code that moves from one setter to another may change the
    // drawing order.
    EXPECT_EQ(node->getGlobalZOrder(), 0.0f);
    EXPECT_EQ(node->getPosition3D().z, 7.0f);
    node->setPositionZ(9);
    EXPECT_EQ(node->getGlobalZOrder(), 9.0f);
    EXPECT_EQ(node->getVertexZ(), 9.0f);
    node->setVertexZ(-2);
    EXPECT_EQ(node->getPositionZ(), -2.0f);
    EXPECT_EQ(node->getGlobalZOrder(), -2.0f);
}

TEST_F(NodeTransformTest, InconsistentGettersReportAndAnswerTheXValue)
{
    Node* node = Node::create();
    node->setRotationSkewX(30);
    node->setRotationSkewY(10);
    // The stored X component already equals 30, so the call returns early and the Y component of
    // 10 survives it.
    node->setRotation(30); // only the X component is compared: nothing changes
    EXPECT_EQ(node->getRotationSkewY(), 10.0f);
    EXPECT_EQ(node->getRotation(), 30.0f);
    EXPECT_EQ(node->getRotation3D().z, 30.0f);
    // Only X becomes 2 and Y stays at 1, which makes the next getScale() inconsistent.
    node->setScaleX(2);
    EXPECT_EQ(node->getScale(), 2.0f);
    // One report for each inconsistent read, in the order of the calls. The setters report
    // nothing, and each getter still answers after its report.
    EXPECT_EQ(asserts(), (std::vector<std::string>{
                             "LYNode#rotation. RotationX != RotationY. Don't know which one to return",
                             "_rotationZ_X != _rotationZ_Y",
                             "LYNode#scale. ScaleX != ScaleY. Don't know which one to return"}));
    EXPECT_EQ(node->getRotationX(), 30.0f);
    EXPECT_EQ(node->getRotationY(), 10.0f);

    float x = 0;
    node->setPosition(4, 5);
    // The caller may pass null for a coordinate it doesn't want.
    node->getPosition(&x, nullptr);
    EXPECT_EQ(x, 4.0f);
}

TEST_F(NodeTransformTest, StoredMatrixAndItsInverse)
{
    Node* node = Node::create();
    Mat4 m;
    // The stored matrix maps (x, y) to (2x + 10, 4y). Undoing it for (12, 8) gives ((12 - 10) / 2,
    // 8 / 4) = (1, 2).
    Mat4::createScale(2, 4, 1, &m);
    m.m[12] = 10;
    node->setNodeToParentTransform(m);
    EXPECT_EQ(node->getNodeToParentTransform(), m);
    expectMatrixNear(node->getParentToNodeTransform(), m.getInversed(), "inverse");
    expectNear(PointApplyTransform(Vec2(12, 8), node->getParentToNodeTransform()), Vec2(1, 2),
               "inverse point");
    AffineTransform inverse = node->getParentToNodeAffineTransform();
    EXPECT_NEAR(inverse.a, 0.5f, kTolerance);
    // The inverse has to take back the shift in scaled units: -10 / 2 = -5.
    EXPECT_NEAR(inverse.tx, -5.0f, kTolerance);

    // A real change of position discards the stored matrix as a whole. The rebuilt one comes from
    // the node's own properties, whose scale was never changed, so m[0] falls from 2 back to 1.
    node->setPosition(Vec2(1, 1));
    EXPECT_EQ(node->getNodeToParentTransform().m[12], 1.0f);
    EXPECT_EQ(node->getNodeToParentTransform().m[0], 1.0f);
    // The inverse must follow the rebuild as well; one kept from the stored matrix would not give
    // the identity here.
    expectMatrixNear(node->getParentToNodeTransform() * node->getNodeToParentTransform(), Mat4::IDENTITY,
                     "rebuilt");
}

TEST_F(NodeTransformTest, AnchorInPointsFollowsSize)
{
    Node* node = Node::create();
    node->setAnchorPoint(Vec2(0.25f, 1.5f));
    // Without a size the anchor in points is zero, whatever the fraction.
    EXPECT_TRUE(node->getAnchorPointInPoints().equals(Vec2::ZERO));
    node->setContentSize(Size(40, 10));
    // 0.25 × 40 = 10 and 1.5 × 10 = 15. A fraction above one isn't clamped, so the anchor may lie
    // outside the node.
    EXPECT_TRUE(node->getAnchorPointInPoints().equals(Vec2(10, 15)));
    node->setAnchorPoint(Vec2(1, 0));
    EXPECT_TRUE(node->getAnchorPointInPoints().equals(Vec2(40, 0)));
}

// ---- Visit ----

class VisitTest : public NodeTest
{
protected:
    // Visits with an identity parent matrix and no parent flags, so the flags and matrices seen at
    // draw time come from the tree alone.
    void visitRoot(Node* root) { root->visit(Director::getInstance()->getRenderer(), Mat4::IDENTITY, 0); }
    // The nodes are given this journal's address and append to it, so it must outlive every call
    // made on them.
    Journal journal;
};

TEST_F(VisitTest, NegativeChildrenDrawBeforeTheirParent)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    JournalNode* parent = JournalNode::create(&journal, "parent");
    root->addChild(parent);
    struct Add
    {
        const char* name;
        int z;
    };
    // Added out of order on purpose of the check: the visit has to sort before it draws. z0 and
    // z0b share a Z order, so their arrival decides between them.
    for (const Add& add : {Add{"p1", 1}, Add{"m1", -1}, Add{"z0", 0}, Add{"m2", -2}, Add{"z0b", 0}}) {
        parent->addChild(JournalNode::create(&journal, add.name), add.z);
    }
    JournalNode* deep = JournalNode::create(&journal, "m1.child");
    // A Z order counts only among siblings. With 5 this node is still drawn right after m1, and so
    // before the parent, because it belongs to m1's subtree.
    parent->getChildByName("m1")->addChild(deep, 5);

    visitRoot(root);
    EXPECT_EQ(journal, (Journal{"root:draw", "m2:draw", "m1:draw", "m1.child:draw", "parent:draw", "z0:draw",
                                "z0b:draw", "p1:draw"}));
}

TEST_F(VisitTest, InvisibleNodesSkipTheirSubtree)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    JournalNode* hidden = JournalNode::create(&journal, "hidden");
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(hidden);
    hidden->addChild(child);
    visitRoot(root);
    // A copy, not a reference, as it is compared after further visits.
    const Mat4 before = child->getModelViewTransform();

    hidden->setVisible(false);
    // Moves the root while the child can't be reached, so the child's matrix falls behind.
    root->setPosition(Vec2(5, 5));
    journal.clear();
    visitRoot(root);
    EXPECT_EQ(journal, (Journal{"root:draw"}));
    EXPECT_EQ(child->getModelViewTransform(), before); // stale while hidden

    hidden->setVisible(true);
    journal.clear();
    visitRoot(root);
    EXPECT_EQ(journal, (Journal{"root:draw", "hidden:draw", "child:draw"}));
    // The move made while the subtree was hidden isn't lost: showing a node marks its transform
    // dirty, and the next visit passes that down to the child.
    EXPECT_EQ(child->getModelViewTransform().m[12], 5.0f);
}

TEST_F(VisitTest, FlagsAndModelViewFollowChanges)
{
    JournalNode* root = JournalNode::create(&journal, "root");
    JournalNode* child = JournalNode::create(&journal, "child");
    root->addChild(child);
    child->setPosition(Vec2(3, 4));

    visitRoot(root);
    // A new node starts with both its transform and its size marked as changed, so the first draw
    // reports both.
    EXPECT_EQ(child->flagsAtDraw, Node::VISIT_TRANSFORM_CHANGED | Node::VISIT_CONTENT_SIZE_CHANGED);
    visitRoot(root);
    // The visit before cleared the marks. Without that, each frame would compute every matrix
    // again.
    EXPECT_EQ(child->flagsAtDraw, 0u);
    EXPECT_EQ(root->flagsAtDraw, 0u);

    root->setPosition(Vec2(10, 0));
    visitRoot(root);
    // The child itself didn't change; it gets the flag from its parent. Its x becomes 10 + 3 = 13
    // and its y stays 4.
    EXPECT_EQ(child->flagsAtDraw, Node::VISIT_TRANSFORM_CHANGED);
    EXPECT_EQ(child->getModelViewTransform().m[12], 13.0f);
    EXPECT_EQ(child->getModelViewTransform().m[13], 4.0f);

    root->setContentSize(Size(10, 10));
    visitRoot(root);
    // A new size moves the anchor in points, so it counts as a transform change too, and both
    // flags travel down.
    EXPECT_EQ(child->flagsAtDraw, Node::VISIT_TRANSFORM_CHANGED | Node::VISIT_CONTENT_SIZE_CHANGED);

    // The director's model-view top holds the node's matrix while it draws, and is restored.
    const Mat4 topBefore = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    visitRoot(root);
    EXPECT_EQ(child->stackTopAtDraw, child->getModelViewTransform());
    EXPECT_EQ(Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), topBefore);
}

TEST_F(VisitTest, OnlyChangedSubtreesRecomputeModelView)
{
    CountingNode* root = CountingNode::create();
    CountingNode* moving = CountingNode::create();
    CountingNode* still = CountingNode::create();
    CountingNode* leafA = CountingNode::create();
    CountingNode* leafB = CountingNode::create();
    root->addChild(moving);
    root->addChild(still);
    moving->addChild(leafA);
    moving->addChild(leafB);
    // These visits use up the marks that new nodes start with. The counters are reset only
    // afterwards, so that what is counted below stems from the one move.
    visitRoot(root);
    visitRoot(root);
    const std::vector<CountingNode*> all = {root, moving, still, leafA, leafB};
    for (CountingNode* node : all) {
        node->queries = 0;
    }
    moving->setPosition(Vec2(1, 1));
    visitRoot(root);
    // Neither an ancestor nor a sibling of the moved node is asked for its matrix, whereas the
    // node and each of its leaves are asked exactly once.
    EXPECT_EQ(root->queries, 0);
    EXPECT_EQ(still->queries, 0);
    EXPECT_EQ(moving->queries, 1);
    EXPECT_EQ(leafA->queries, 1);
    EXPECT_EQ(leafB->queries, 1);
    EXPECT_EQ(leafA->getModelViewTransform().m[12], 1.0f);
}

TEST_F(VisitTest, NormalizedPositionFollowsParentSize)
{
    Node* root = Node::create();
    root->setContentSize(Size(200, 100));
    Node* child = Node::create();
    root->addChild(child);
    child->setNormalizedPosition(Vec2(0.5f, 0.25f));
    visitRoot(root);
    // Half of 200 is 100 and a quarter of 100 is 25. The position is written during the visit and
    // not by the setter.
    EXPECT_TRUE(child->getPosition().equals(Vec2(100, 25)));
    // The matrix of the same visit already uses the derived position, so the position must be
    // worked out before the matrix.
    EXPECT_EQ(child->getModelViewTransform().m[12], 100.0f);

    root->setContentSize(Size(400, 100));
    visitRoot(root);
    EXPECT_TRUE(child->getPosition().equals(Vec2(200, 25)));

    // setPosition switches the normalized position off.
    child->setPosition(Vec2(1, 1));
    root->setContentSize(Size(10, 10));
    visitRoot(root);
    EXPECT_TRUE(child->getPosition().equals(Vec2(1, 1)));
}

TEST_F(VisitTest, NormalizedPositionWaitsForASizeChange)
{
    Node* root = Node::create();
    root->setContentSize(Size(200, 100));
    Node* child = Node::create();
    root->addChild(child);
    child->setNormalizedPosition(Vec2(0.5f, 0.5f));
    visitRoot(root);
    EXPECT_TRUE(child->getPosition().equals(Vec2(100, 50)));

    // Only a content size change reaching the node derives the position again.
    child->setNormalizedPosition(Vec2(0.25f, 0.25f));
    visitRoot(root);
    // The new fractions are stored but neither the parent's nor the node's size has changed, so
    // the position from the earlier visit stands.
    EXPECT_TRUE(child->getPosition().equals(Vec2(100, 50)));
    child->setContentSize(Size(1, 1));
    visitRoot(root);
    // The node's own size change is enough. The fractions still refer to the parent's size: 0.25 ×
    // 200 = 50 and 0.25 × 100 = 25.
    EXPECT_TRUE(child->getPosition().equals(Vec2(50, 25)));
}

TEST_F(VisitTest, OrphanWithNormalizedPositionIsReportedAndLeftInPlace)
{
    Node* orphan = Node::create();
    orphan->setPosition(Vec2(7, 8));
    orphan->setNormalizedPosition(Vec2(0.5f, 0.5f));
    // Without a parent there is no size to take a fraction of, so the visit reports this and keeps
    // the last explicit position.
    visitRoot(orphan);
    EXPECT_EQ(asserts(),
              (std::vector<std::string>{"setNormalizedPosition() doesn't work with orphan nodes"}));
    EXPECT_TRUE(orphan->getPosition().equals(Vec2(7, 8)));
}

TEST_F(VisitTest, VisitAndDrawWithoutArgumentsUseTheDirector)
{
    Director* director = Director::getInstance();
    JournalNode* node = JournalNode::create(&journal, "node");
    node->setPosition(Vec2(1, 2));
    Mat4 shift;
    Mat4::createTranslation(100, 0, 0, &shift);
    // Pushed before loading, so that the pop below gives the director back its own matrix for the
    // tests that follow.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, shift);
    node->visit();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // The top of the director's stack served as the parent matrix: 100 + 1 = 101.
    EXPECT_EQ(node->getModelViewTransform().m[12], 101.0f);
    EXPECT_EQ(node->flagsAtDraw, Node::VISIT_TRANSFORM_CHANGED | Node::VISIT_CONTENT_SIZE_CHANGED);

    node->draw();
    // draw() without arguments passes a fixed flag and doesn't look at what changed, so the size
    // flag from the visit is gone.
    EXPECT_EQ(node->flagsAtDraw, Node::VISIT_TRANSFORM_CHANGED);
    EXPECT_EQ(node->draws, 2);
}

} // namespace
} // namespace lyra::test
