// Camera actions (look-at matrices installed as the node's additional transform, the orbit
// around the centre) and spline actions (the cardinal spline, point arrays and their bounds,
// splines through one point, reversed offset paths, and paths shifted by other moves).
#include "ActionLibrarySupport.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "actions/ActionCamera.h"
#include "actions/ActionCatmullRom.h"
#include "actions/ActionComposite.h"
#include "math/Mat4.h"

namespace lyra::test {
namespace {

using CameraSplineTest = ActionLibraryTest;

// The argument to create is not a number of points: even an array made with 10 counts 0 until
// points are added.
PointArray* pointsOf(std::initializer_list<Vec2> list)
{
    PointArray* array = PointArray::create(0);
    for (const Vec2& p : list) {
        array->addControlPoint(p);
    }
    return array;
}

// Copies the points out by value, in order, so that one EXPECT_EQ can check length, order and
// contents together. It stays below count() because getControlPointAtIndex answers an index past
// the end with the last point instead of failing.
std::vector<Vec2> listOf(PointArray* array)
{
    std::vector<Vec2> result;
    for (ssize_t i = 0; i < array->count(); ++i) {
        result.push_back(array->getControlPointAtIndex(i));
    }
    return result;
}

// Allows 1e-4 for each element, since the matrices compared come from separate chains of float
// products.
void expectMatrixNear(const Mat4& actual, const Mat4& expected)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4) << "element " << i;
    }
}

TEST_F(CameraSplineTest, CardinalSplinePassesThroughItsMiddlePoints)
{
    Vec2 p0(-10, 3), p1(0, 0), p2(20, 5), p3(40, -8);
    // At local times 0 and 1 the tangent terms of the spline vanish, so the ends must come out
    // exactly at p1 and p2 for each tension, a negative one included.
    for (float tension : {0.0f, 0.5f, 1.0f, -0.3f}) {
        EXPECT_EQ(lyCardinalSplineAt(p0, p1, p2, p3, tension, 0), p1) << tension;
        EXPECT_EQ(lyCardinalSplineAt(p0, p1, p2, p3, tension, 1), p2) << tension;
    }
    // Tension 1 is a plain cubic between p1 and p2 whatever p0 and p3 are.
    Vec2 far0(1000, 1000), far3(-1000, 50);
    // The tangents are scaled by (1 - tension) / 2, which is 0 here, so both calls give the
    // midpoint (10, 2.5).
    EXPECT_EQ(lyCardinalSplineAt(far0, p1, p2, far3, 1, 0.5f), lyCardinalSplineAt(p0, p1, p2, p3, 1, 0.5f));
}

TEST_F(CameraSplineTest, CatmullRomToWalksItsSegmentsAndEndsOnTheLastPoint)
{
    Node* node = makeNode();
    PointArray* points = pointsOf({{0, 0}, {100, 0}, {100, 100}});
    CatmullRomTo* spline = CatmullRomTo::create(2, points);
    ASSERT_NE(spline, nullptr);
    // The action holds the very array it was given, while a clone, checked at the end of this
    // test, gets an array of its own.
    EXPECT_EQ(spline->getPoints(), points);
    spline->startWithTarget(node);

    // t = 0.25 is halfway along the first segment: points 0, 0, 1, 2 at local time 0.5.
    spline->update(0.25f);
    // There is no point before the first one, so the first point stands in for it and a equals b.
    // The Catmull-Rom form is the cardinal spline at tension 0.5.
    Vec2 a(0, 0), b(0, 0), c(100, 0), d(100, 100);
    EXPECT_EQ(node->getPosition(), lyCardinalSplineAt(a, b, c, d, 0.5f, 0.5f));
    // Three points make two segments of half the progress each, so 0.5 is exactly their shared
    // point.
    spline->update(0.5f);
    EXPECT_EQ(node->getPosition(), Vec2(100, 0));
    spline->update(1);
    EXPECT_EQ(node->getPosition(), Vec2(100, 100));

    // Drops whatever was logged before, so that the check below sees only the refusal of the null
    // points.
    scriptLog.offeredAsserts.clear();
    spline->setPoints(nullptr);
    EXPECT_EQ(spline->getPoints(), points);
    EXPECT_EQ(asserts(), std::vector<std::string>{"CardinalSplineTo::setPoints: refused null points; the path is kept"});
    // typeid on the dereferenced pointer gives the dynamic type, so a clone built as the base
    // spline class would be caught here.
    EXPECT_EQ(typeid(*spline->clone()), typeid(CatmullRomTo));
    CatmullRomTo* reversed = spline->reverse();
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(listOf(reversed->getPoints()), (std::vector<Vec2>{{100, 100}, {100, 0}, {0, 0}}));
    EXPECT_NE(spline->clone()->getPoints(), points);
}

TEST_F(CameraSplineTest, ByReverseRetracesTheOffsetsFromTheEnd)
{
    struct Case
    {
        const char* name;
        std::vector<Vec2> offsets;
        std::vector<Vec2> reversed;
    };
    // A reversed list starts with the first offset negated, then takes away the steps between
    // offsets from last to first. For the first case: (0, 0), then minus (0, 10) gives (0, -10),
    // then minus (10, 0) gives (-10, -10).
    const Case cases[] = {
        {"three points", {{0, 0}, {10, 0}, {10, 10}}, {{0, 0}, {0, -10}, {-10, -10}}},
        {"a first point off the start", {{5, 5}, {10, 0}}, {{-5, -5}, {-10, 0}}},
        {"one point", {{3, 4}}, {{-3, -4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointArray* points = PointArray::create(0);
        for (const Vec2& p : c.offsets) {
            points->addControlPoint(p);
        }
        CardinalSplineBy* by = CardinalSplineBy::create(1, points, 0.2f);
        CardinalSplineBy* reversed = by->reverse();
        ASSERT_NE(reversed, nullptr);
        EXPECT_EQ(listOf(reversed->getPoints()), c.reversed);
        EXPECT_EQ(listOf(points), c.offsets) << "the source points are left alone";
        // Uses the same array again after the first reversal, which works only because reverse()
        // leaves its source alone.
        CatmullRomBy* catmull = CatmullRomBy::create(1, points);
        CatmullRomBy* catmullReversed = catmull->reverse();
        EXPECT_EQ(typeid(*catmullReversed), typeid(CatmullRomBy));
        EXPECT_EQ(listOf(catmullReversed->getPoints()), c.reversed);
    }

    // Run from where the path ended, the reverse brings the node back to its start.
    Node* node = makeNode();
    node->setPosition(7, 9);
    CardinalSplineBy* by = CardinalSplineBy::create(1, pointsOf({{0, 0}, {10, 0}, {10, 10}}), 0);
    // The offsets count from where the node stands at the start: (7, 9) plus the last offset (10,
    // 10) is (17, 19). The reverse must therefore run second, from that end.
    ASSERT_TRUE(drive(by, node, {0, 1}));
    EXPECT_EQ(node->getPosition(), Vec2(17, 19));
    ASSERT_TRUE(drive(by->reverse(), node, {0, 0.5f, 0.5f}));
    EXPECT_EQ(node->getPosition(), Vec2(7, 9));
}

TEST_F(CameraSplineTest, PointArrayRefusesIndicesOutsideItsList)
{
    PointArray* points = pointsOf({{1, 1}, {2, 2}, {3, 3}});
    // Reading clamps to the nearest end of the list, whereas the inserts, replacements and
    // removals below ignore an index out of range.
    EXPECT_EQ(points->getControlPointAtIndex(-3), Vec2(1, 1));
    EXPECT_EQ(points->getControlPointAtIndex(99), Vec2(3, 3));

    Vec2 p(9, 9);
    points->insertControlPoint(p, -1);
    // With three points, 3 is still a valid place to insert, meaning append, so 4 is the first one
    // refused. For replacing and removing, 3 is already outside.
    points->insertControlPoint(p, 4);
    points->replaceControlPoint(p, 3);
    points->replaceControlPoint(p, -1);
    points->removeControlPointAtIndex(3);
    points->removeControlPointAtIndex(-2);
    EXPECT_EQ(listOf(points), (std::vector<Vec2>{{1, 1}, {2, 2}, {3, 3}}));

    // The list grows to 1, 2, 3, 9, then 0, 1, 2, 3, 9; index 2 turns the 2 into 5, and removing
    // index 1 drops the 1.
    points->insertControlPoint(p, 3);
    Vec2 q(0, 0);
    points->insertControlPoint(q, 0);
    Vec2 r(5, 5);
    points->replaceControlPoint(r, 2);
    points->removeControlPointAtIndex(1);
    EXPECT_EQ(listOf(points), (std::vector<Vec2>{{0, 0}, {5, 5}, {3, 3}, {9, 9}}));

    PointArray* empty = PointArray::create(10);
    EXPECT_EQ(empty->count(), 0);
    // With no point to clamp to, reading gives the zero vector.
    EXPECT_EQ(empty->getControlPointAtIndex(0), Vec2::ZERO);
    empty->removeControlPointAtIndex(0);
    EXPECT_EQ(empty->reverse()->count(), 0);

    // Copies are deep; a null list is refused and the points stay.
    PointArray* copy = points->clone();
    copy->replaceControlPoint(q, 1);
    EXPECT_EQ(points->getControlPointAtIndex(1), Vec2(5, 5));
    scriptLog.offeredAsserts.clear();
    points->setControlPoints(nullptr);
    EXPECT_EQ(asserts(), std::vector<std::string>{"control points should not be nullptr"});
    EXPECT_EQ(points->count(), 4);
    auto* fresh = new std::vector<Vec2*>{new Vec2(4, 2)};
    points->setControlPoints(fresh);
    EXPECT_EQ(listOf(points), std::vector<Vec2>{Vec2(4, 2)});
    // The clone owns its points, so it still has its four after the source swapped its whole list.
    EXPECT_EQ(copy->count(), 4);
    EXPECT_EQ(copy->reverse()->getControlPointAtIndex(0), Vec2(9, 9));
}

TEST_F(CameraSplineTest, SplinesWithoutPointsAreRefusedAndOnePointStaysPut)
{
    scriptLog.offeredAsserts.clear();
    EXPECT_EQ(CardinalSplineTo::create(1, PointArray::create(0), 0.5f), nullptr);
    EXPECT_EQ(CatmullRomBy::create(1, nullptr), nullptr);
    // An empty array and a null one fail with the same message, hence the same string twice.
    EXPECT_EQ(asserts(), std::vector<std::string>(2, "Invalid configuration. It must at least have one control point"));

    Node* node = makeNode();
    // One point makes count - 1 = 0 segments, so progress cannot be divided among them; the node
    // must sit on the point at every time, not just at the end.
    CardinalSplineTo* single = CardinalSplineTo::create(1, pointsOf({{30, 40}}), 0.5f);
    single->startWithTarget(node);
    for (float t : {0.0f, 0.3f, 0.99f, 1.0f}) {
        single->update(t);
        EXPECT_EQ(node->getPosition(), Vec2(30, 40)) << t;
    }
}

// Another move of the node shifts the rest of the path, on every later update.
TEST_F(CameraSplineTest, SplineKeepsTheShiftFromAnotherMove)
{
    Node* node = makeNode();
    // Two points make one segment, so the progress is also the local time on it.
    CardinalSplineTo* spline = CardinalSplineTo::create(1, pointsOf({{0, 0}, {100, 0}}), 1);
    spline->startWithTarget(node);
    spline->update(0.25f);
    const float x1 = node->getPosition().x;
    // Stands in for another action moving the node between two updates. The spline has to notice
    // the difference and add it to the rest of its path.
    node->setPosition(node->getPosition() + Vec2(0, 10));
    spline->update(0.5f);
    EXPECT_EQ(node->getPosition().y, 10);
    spline->update(0.75f);
    EXPECT_EQ(node->getPosition().y, 10) << "the shift holds on updates that find the node unmoved";
    spline->update(1);
    EXPECT_EQ(node->getPosition(), Vec2(100, 10));
    // Shows that the spline had already moved the node when the shift was made, so the shift was
    // told apart from the spline's own movement.
    EXPECT_GT(x1, 0);
}

TEST_F(CameraSplineTest, CameraInstallsTheLookAtAboutTheAnchor)
{
    Node* node = makeNode();
    ActionCamera* camera = ActionCamera::create();
    // Before it has a target the camera only stores its vectors.
    camera->setEye(1, 2, 3);
    camera->setCenter(Vec3(0, 0, -1));
    camera->setUp(Vec3(0, 1, 0));
    EXPECT_EQ(node->getNodeToParentTransform(), Mat4::IDENTITY);

    camera->startWithTarget(node);
    // Once there is a target, a setter installs the matrix at once, without an update. The centre
    // and up vector stored before the start still count.
    camera->setEye(0, 0, 5);
    Mat4 lookAt;
    Mat4::createLookAt(Vec3(0, 0, 5), Vec3(0, 0, -1), Vec3(0, 1, 0), &lookAt);
    expectMatrixNear(node->getNodeToParentTransform(), lookAt);

    // With an anchor, the look-at turns about it.
    Node* anchored = makeNode();
    anchored->setContentSize(Size(100, 60));
    anchored->setAnchorPoint(Vec2(0.5f, 0.5f));
    // The anchor lies at (0.5 * 100, 0.5 * 60) = (50, 30). Placing the node there too cancels its
    // own offset, leaving only the turn about the anchor in the transform.
    anchored->setPosition(50, 30);
    ActionCamera* second = ActionCamera::create();
    second->startWithTarget(anchored);
    second->setEye(2, 0, 4);
    Mat4 to, back, expected;
    Mat4::createTranslation(50, 30, 0, &to);
    Mat4::createTranslation(-50, -30, 0, &back);
    Mat4::createLookAt(Vec3(2, 0, 4), Vec3(0, 0, 0), Vec3(0, 1, 0), &lookAt);
    // The rightmost factor applies first: the anchor moves to the origin, the look-at turns there,
    // and the anchor moves back.
    expected = to * lookAt * back;
    expectMatrixNear(anchored->getNodeToParentTransform(), expected);

    // A copy starts from the default vectors; the reverse runs a copy backwards.
    ActionCamera* copy = camera->clone();
    // The default eye is a tiny step off the centre, because a look-at from the centre itself
    // would have no direction.
    EXPECT_EQ(copy->getEye(), Vec3(0, 0, FLT_EPSILON));
    EXPECT_EQ(copy->getCenter(), Vec3(0, 0, 0));
    EXPECT_EQ(copy->getUp(), Vec3(0, 1, 0));
    EXPECT_EQ(typeid(*camera->reverse()), typeid(ReverseTime));
}

TEST_F(CameraSplineTest, OrbitCameraTurnsTheEyeOnItsSphere)
{
    Node* node = makeNode();
    // Radius 1 without change, the first angle turning from 0 by 90 degrees, the second staying at
    // 0. Radii count in units of FLT_EPSILON, so the eye goes from that far along z to that far
    // along x.
    OrbitCamera* orbit = OrbitCamera::create(1, 1, 0, 0, 90, 0, 0);
    ASSERT_NE(orbit, nullptr);
    orbit->startWithTarget(node);
    orbit->update(0);
    // FLT_EPSILON is about 1.2e-7, so the tolerance has to be far smaller or any eye near the
    // centre would pass.
    EXPECT_NEAR(orbit->getEye().x, 0, 1e-12);
    EXPECT_NEAR(orbit->getEye().z, FLT_EPSILON, 1e-12);
    orbit->update(1);
    EXPECT_NEAR(orbit->getEye().x, FLT_EPSILON, 1e-12);
    EXPECT_NEAR(orbit->getEye().y, 0, 1e-12);
    EXPECT_NEAR(orbit->getEye().z, 0, 1e-12);
    // With the eye this close to the centre, a length rounded to zero while normalising would
    // leave infinities or NaN in the matrix.
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(node->getNodeToParentTransform().m[i]));
    }

    // Values that are not numbers are taken from the eye at start: the default eye stands
    // one unit (of FLT_EPSILON) above the centre.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    OrbitCamera* fromEye = OrbitCamera::create(1, nan, 2, nan, 0, nan, 0);
    float r, zenith, azimuth;
    // The azimuth is not checked: at zenith 0 the eye is straight above the centre and any azimuth
    // describes the same place.
    fromEye->sphericalRadius(&r, &zenith, &azimuth);
    EXPECT_FLOAT_EQ(r, 1);
    EXPECT_FLOAT_EQ(zenith, 0);
    fromEye->startWithTarget(node);
    fromEye->update(1);
    // The radius read from the eye, 1, grows by the given 2 over the whole run, which makes 3
    // units.
    EXPECT_NEAR(fromEye->getEye().z, 3 * FLT_EPSILON, 1e-12);
    EXPECT_NEAR(fromEye->getEye().x, 0, 1e-12);

    // The orbit has already ended when it is copied, yet the copy runs from the beginning on
    // another node and reaches the same eye.
    OrbitCamera* copy = orbit->clone();
    ASSERT_NE(copy, nullptr);
    copy->startWithTarget(makeNode());
    copy->update(1);
    EXPECT_EQ(copy->getEye(), orbit->getEye());
}

} // namespace
} // namespace lyra::test
