/*
 * Checks the rectangle, size, text-parsing and affine-transform functions against worked values.
 * Table-driven cases share one loop per test, and the failure text tells which case broke. Results
 * that are exact in float are compared for equality, while those that pass through a rotation or a
 * division are compared within a tolerance. The order in which transforms apply is tested with
 * pairs that do not commute, so swapped arguments change the answer. One fixture records
 * assertions, for the calls that are given null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "AssertRecorder.h"
#include "math/AffineTransform.h"
#include "math/Geometry.h"
#include "math/Mat4.h"

namespace lyra {
namespace {

constexpr float kPi = 3.14159265358979f;
// Ordered comparisons with NaN are false, so a test written as "inside if within the limits"
// refuses it without a special case.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

void expectPointNear(const Vec2& actual, const Vec2& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

void expectRectNear(const Rect& actual, const Rect& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, tolerance);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, tolerance);
    EXPECT_NEAR(actual.size.width, expected.size.width, tolerance);
    EXPECT_NEAR(actual.size.height, expected.size.height, tolerance);
}

// ---------------------------------------------------------------- sizes and rectangles

TEST(SizeTest, ArithmeticAndEpsilonEquality)
{
    EXPECT_EQ(Size(), Size::ZERO);
    EXPECT_EQ(Size(1, 2) + Size(3, 4), Size(4, 6));
    EXPECT_EQ(Size(1, 2) - Size(3, 4), Size(-2, -2));
    EXPECT_EQ(Size(1, 2) * 2.0f, Size(2, 4));
    EXPECT_EQ(Size(2, 4) / 2.0f, Size(1, 2));
    Size s;
    s.setSize(5, 6);
    EXPECT_EQ(s, Size(5, 6));

    // This is 2^-23, the gap between 1 and the next float. A difference of exactly this much
    // already counts as unequal, so the limit itself is excluded.
    const float eps = std::ldexp(1.0f, -23);
    EXPECT_TRUE(Size(1, 1).equals(Size(1, 1)));
    EXPECT_FALSE(Size(1, 1).equals(Size(1 + eps, 1)));
    EXPECT_FALSE(Size(1, 1).equals(Size(1, 1 + eps)));
    // Near 0.5 floats lie 2^-24 apart, so this is a different float from 0.5 that still falls
    // under the limit.
    EXPECT_TRUE(Size(0.5f, 0).equals(Size(0.5f + std::ldexp(1.0f, -24), 0)));
}

TEST(RectTest, EdgesAndMiddles)
{
    Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.getMinX(), 10);
    EXPECT_EQ(r.getMinY(), 20);
    EXPECT_EQ(r.getMaxX(), 40);
    EXPECT_EQ(r.getMaxY(), 60);
    EXPECT_EQ(r.getMidX(), 25);
    EXPECT_EQ(r.getMidY(), 40);
    r.setRect(-1, -2, 3, 4);
    EXPECT_EQ(r, Rect(Vec2(-1, -2), Size(3, 4)));
    EXPECT_EQ(Rect(), Rect::ZERO);
    // The offset of 1e-8 is below the tolerance of equals, while the 0.001 in the next line is far
    // above it.
    EXPECT_TRUE(Rect(0, 0, 1, 1).equals(Rect(1e-8f, 0, 1, 1)));
    EXPECT_FALSE(Rect(0, 0, 1, 1).equals(Rect(0, 0, 1.001f, 1)));

    // Negative sizes are kept as given: the middle lies before the origin.
    Rect negative(10, 10, -4, 6);
    EXPECT_EQ(negative.size.width, -4);
    // The middle is 10 + (-4) / 2 = 8 and the far edge 10 - 4 = 6, so "max" is smaller than "min"
    // here.
    EXPECT_EQ(negative.getMidX(), 8);
    EXPECT_LT(negative.getMaxX(), negative.getMinX());
}

// Both limits belong to the rectangle, so one of zero size still contains its own corner. With
// origin 10 and width -10, x would have to be at least 10 and at most 0, which no value meets.
TEST(RectTest, ContainsPointIncludesAllFourEdges)
{
    struct Case
    {
        Rect rect;
        Vec2 point;
        bool inside;
    };
    const Rect square(0, 0, 10, 10);
    const Case cases[] = {
        {square, Vec2(10, 10), true},
        {square, Vec2(0, 0), true},
        {square, Vec2(0, 10), true},
        {square, Vec2(10, 0), true},
        {square, Vec2(5, 5), true},
        {square, Vec2(10.0001f, 5), false},
        {square, Vec2(5, -0.0001f), false},
        {square, Vec2(-1, 5), false},
        {square, Vec2(5, 11), false},
        {square, Vec2(kNaN, 5), false},
        {square, Vec2(5, kNaN), false},
        {Rect(kNaN, 0, 10, 10), Vec2(5, 5), false},
        // A negative width admits no x at all.
        {Rect(10, 0, -10, 10), Vec2(5, 5), false},
        {Rect(10, 0, -10, 10), Vec2(10, 5), false},
        {Rect(3, 3, 0, 0), Vec2(3, 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rect.containsPoint(c.point), c.inside)
            << "(" << c.rect.origin.x << "," << c.rect.origin.y << "," << c.rect.size.width << ","
            << c.rect.size.height << ") point " << c.point.x << "," << c.point.y;
    }
}

TEST(RectTest, TouchingRectanglesIntersect)
{
    struct Case
    {
        const char* name;
        Rect other;
        bool intersects;
    };
    // The separated cases leave a real gap: "right of" starts at 10.5, and "left of" ends at -6 +
    // 5 = -1.
    const Rect base(0, 0, 10, 10);
    const Case cases[] = {
        {"corner contact", Rect(10, 10, 5, 5), true},    {"edge contact right", Rect(10, 2, 5, 5), true},
        {"edge contact below", Rect(2, -5, 5, 5), true}, {"overlap", Rect(5, 5, 10, 10), true},
        {"contained", Rect(2, 2, 1, 1), true},           {"containing", Rect(-5, -5, 30, 30), true},
        {"right of", Rect(10.5f, 0, 5, 5), false},       {"left of", Rect(-6, 0, 5, 5), false},
        {"above", Rect(0, 10.5f, 5, 5), false},          {"below", Rect(0, -6, 5, 5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base.intersectsRect(c.other), c.intersects) << c.name;
        // Asked the other way round the answer must be the same, which catches an edge compared
        // strictly on one side only.
        EXPECT_EQ(c.other.intersectsRect(base), c.intersects) << c.name;
    }
}

// ---------------------------------------------------------------- text forms

TEST(GeometryParseTest, PointAndSizeFromString)
{
    struct Case
    {
        const char* text;
        Vec2 expected;
    };
    // Text outside the braces is skipped, but inside them there must be exactly two non-empty
    // fields. A refused text gives zero for both coordinates, not the part that could be read.
    const Case cases[] = {
        {"{3.5,-2}", Vec2(3.5f, -2)},
        {"xx{1,2}yy", Vec2(1, 2)},
        {"{ 4 , 5 }", Vec2(4, 5)},
        {"{0.123456789,1}", Vec2(0.1234567f, 1)},
        {"{a,b}", Vec2(0, 0)}, // non-numeric fields read as 0 but the shape is right
        {"", Vec2::ZERO},
        {"{3.5}", Vec2::ZERO},
        {"{,2}", Vec2::ZERO},
        {"{2,}", Vec2::ZERO},
        {"{1,2,3}", Vec2::ZERO},
        {"3,4", Vec2::ZERO},
        {"}1,2{", Vec2::ZERO},
        {"{}", Vec2::ZERO},
        {"{1,2", Vec2::ZERO},
        {"{{1,2}", Vec2::ZERO},
    };
    for (const Case& c : cases) {
        Vec2 p = PointFromString(c.text);
        EXPECT_EQ(p, c.expected) << '"' << c.text << '"';
        // Sizes follow the same rules as points, so each text is put through both functions.
        Size s = SizeFromString(c.text);
        EXPECT_EQ(s, Size(c.expected.x, c.expected.y)) << '"' << c.text << '"';
    }
    // Digits past the seventh after the point are ignored, not rounded.
    EXPECT_EQ(PointFromString("{0.99999999,0}").x, 0.9999999f);
}

TEST(GeometryParseTest, RectFromString)
{
    struct Case
    {
        const char* text;
        Rect expected;
    };
    const Case cases[] = {
        {"{{1,2},{3,4}}", Rect(1, 2, 3, 4)},
        {"{{10,20},{30,40}}", Rect(10, 20, 30, 40)},
        {"{{-1.5,0.25},{100,0.5}}", Rect(-1.5f, 0.25f, 100, 0.5f)},
        {"  {{1, 2}, {3, 4}}  trailing", Rect(1, 2, 3, 4)},
        {"{{1,2}{3,4}}", Rect::ZERO}, // no comma between the groups
        {"{{1,2},{3,4}", Rect::ZERO}, // only two closing braces
        {"", Rect::ZERO},
        {"{1,2,3,4}", Rect::ZERO},
        {"{{1},{3,4}}", Rect::ZERO},
        {"{{1,2},{3}}", Rect::ZERO},
        {"{{1,2,5},{3,4}}", Rect::ZERO},
        {"}}}{{1,2},{3,4}}", Rect::ZERO},
        {"no braces", Rect::ZERO},
    };
    for (const Case& c : cases) {
        // A fault in either group refuses the whole rectangle; the good group is not kept.
        EXPECT_EQ(RectFromString(c.text), c.expected) << '"' << c.text << '"';
    }
}

// ---------------------------------------------------------------- affine transforms

TEST(AffineTransformTest, PointApplySumsInDoublePrecision)
{
    // In float, 16777216 + 1 + 1 rounds back to 16777216 at each step; summed in double
    // and rounded once it is 16777218, which float represents exactly.
    AffineTransform t = AffineTransformMake(1, 0, 1, 1, 1, 0);
    Vec2 p = __LYPointApplyAffineTransform(Vec2(16777216.0f, 1.0f), t);
    EXPECT_EQ(p.x, 16777218.0f);
    EXPECT_EQ(p.y, 1.0f);

    AffineTransform general = AffineTransformMake(2, 3, 4, 5, 6, 7);
    // The arguments are a, b, c, d, tx, ty, with x' = a*x + c*y + tx and y' = b*x + d*y + ty,
    // which gives (12, 15) for (1, 1).
    EXPECT_EQ(__LYPointApplyAffineTransform(Vec2(1, 1), general), Vec2(2 + 4 + 6, 3 + 5 + 7));
}

TEST(AffineTransformTest, ConcatAppliesTheFirstTransformFirst)
{
    AffineTransform translate = AffineTransformMake(1, 0, 0, 1, 5, 0);
    AffineTransform scale = AffineTransformMake(2, 0, 0, 2, 0, 0);
    AffineTransform both = AffineTransformConcat(translate, scale);
    // Moved first, x goes 1, 6, 12; scaled first, in the next line, it goes 1, 2, 7.
    EXPECT_EQ(__LYPointApplyAffineTransform(Vec2(1, 0), both), Vec2(12, 0));
    EXPECT_EQ(__LYPointApplyAffineTransform(Vec2(1, 0), AffineTransformConcat(scale, translate)), Vec2(7, 0));
}

TEST(AffineTransformTest, TranslateAndRotateActBeforeTheTransform)
{
    AffineTransform scale = AffineTransformMake(2, 0, 0, 2, 0, 0);
    AffineTransform moved = AffineTransformTranslate(scale, 1, 0);
    // The shift by 1 happens in the space before the scale, so the origin lands at 2 and not at 1.
    EXPECT_EQ(__LYPointApplyAffineTransform(Vec2(0, 0), moved), Vec2(2, 0));

    AffineTransform turned = AffineTransformRotate(AffineTransform::IDENTITY, kPi / 2);
    // The cosine of a float quarter turn is not exactly zero, hence the tolerance.
    expectPointNear(__LYPointApplyAffineTransform(Vec2(1, 0), turned), Vec2(0, 1));

    // Rotate before a translation by (10, 0): (1, 0) → (0, 1) → (10, 1).
    AffineTransform shifted = AffineTransformMake(1, 0, 0, 1, 10, 0);
    expectPointNear(__LYPointApplyAffineTransform(Vec2(1, 0), AffineTransformRotate(shifted, kPi / 2)),
                    Vec2(10, 1));
}

TEST(AffineTransformTest, InvertUndoesTheTransform)
{
    // The determinant is 2*3 - 1*(-1) = 7, so the inverse exists, but its sevenths are rounded and
    // the product is only near the identity.
    AffineTransform t = AffineTransformMake(2, 1, -1, 3, 5, -7);
    AffineTransform identity = AffineTransformConcat(t, AffineTransformInvert(t));
    EXPECT_NEAR(identity.a, 1, 1e-6f);
    EXPECT_NEAR(identity.b, 0, 1e-6f);
    EXPECT_NEAR(identity.c, 0, 1e-6f);
    EXPECT_NEAR(identity.d, 1, 1e-6f);
    EXPECT_NEAR(identity.tx, 0, 1e-5f);
    EXPECT_NEAR(identity.ty, 0, 1e-5f);

    // A singular transform is not tested for: the result is not finite.
    AffineTransform singular = AffineTransformInvert(AffineTransformMake(1, 2, 2, 4, 0, 0));
    // The determinant is 1*4 - 2*2 = 0, and dividing by it gives infinity or NaN; isfinite rejects
    // both.
    EXPECT_FALSE(std::isfinite(singular.a));
}

TEST(AffineTransformTest, RectanglesBecomeTheirBoundingBox)
{
    // A quarter turn of a 10 × 20 rectangle at the origin.
    AffineTransform turn = AffineTransformRotate(AffineTransform::IDENTITY, kPi / 2);
    // The turn sends (x, y) to (-y, x), so the corner (10, 20) goes to (-20, 10) and the box spans
    // x from -20 to 0 and y from 0 to 10.
    expectRectNear(RectApplyAffineTransform(Rect(0, 0, 10, 20), turn), Rect(-20, 0, 20, 10));

    AffineTransform mirror = AffineTransformMake(-1, 0, 0, 2, 3, 0);
    // Here x' = 3 - x takes 1..5 to 2..-2, so the edges change places and the box must be rebuilt
    // from the smaller one; y' = 2*y takes 1..3 to 2..6.
    expectRectNear(RectApplyAffineTransform(Rect(1, 1, 4, 2), mirror), Rect(-2, 2, 4, 4));

    Mat4 m;
    Mat4::createTranslation(100, 200, 50, &m);
    m.scale(Vec3(2, 3, 1));
    // The scale was added after the translation but acts first on a point: (1, 1) becomes (2, 3)
    // and then (102, 203). The z shift of 50 leaves the rectangle alone.
    expectRectNear(RectApplyTransform(Rect(1, 1, 4, 2), m), Rect(102, 203, 8, 6));
    expectPointNear(PointApplyTransform(Vec2(1, 1), m), Vec2(102, 203));

    Mat4 rz;
    Mat4::createRotationZ(kPi / 2, &rz);
    expectRectNear(RectApplyTransform(Rect(0, 0, 10, 20), rz), Rect(-20, 0, 20, 10));
}

TEST(AffineTransformTest, MatrixBridgesRoundTripExactly)
{
    AffineTransform t = AffineTransformMake(0.3f, -1.7f, 2.5f, 1e-7f, 123.456f, -0.001f);
    float m[16];
    for (float& e : m) {
        // Filling with a value that is not expected anywhere exposes an element that CGAffineToGL
        // leaves unwritten.
        e = 99.0f;
    }
    CGAffineToGL(t, m);
    const float expected[16] = {0.3f, -1.7f, 0, 0, 2.5f, 1e-7f, 0, 0, 0, 0, 1, 0, 123.456f, -0.001f, 0, 1};
    // The bytes are compared, so the values must pass through unrounded and the zeros must be
    // positive zeros.
    EXPECT_EQ(std::memcmp(m, expected, sizeof m), 0);

    AffineTransform back = AffineTransformMake(9, 9, 9, 9, 9, 9);
    GLToCGAffine(m, &back);
    EXPECT_TRUE(AffineTransformEqualToTransform(back, t));

    Mat4 a;
    Mat4::createTranslation(1, 2, 3, &a);
    Mat4 b;
    Mat4::createScale(2, 2, 2, &b);
    // Translation and scale do not commute, so this also fixes the order of the factors.
    EXPECT_EQ(TransformConcat(a, b), a * b);
}

class AffineTransformAssertTest : public test::AssertRecorder
{
};

TEST_F(AffineTransformAssertTest, NullMatrixArgumentsAssertAndWriteNothing)
{
    AffineTransform t = AffineTransformMake(1, 2, 3, 4, 5, 6);
    // Each of the three calls passes one null, as the target matrix, the source matrix and the
    // target transform in turn, so one message per call is expected. The check of t at the end
    // shows that the second call did not touch it.
    CGAffineToGL(t, nullptr);
    GLToCGAffine(nullptr, &t);
    const float m[16] = {};
    GLToCGAffine(m, nullptr);
    ASSERT_EQ(asserts().size(), 3u);
    for (const std::string& message : asserts()) {
        EXPECT_NE(message.find("refused a null"), std::string::npos) << message;
    }
    EXPECT_TRUE(AffineTransformEqualToTransform(t, AffineTransformMake(1, 2, 3, 4, 5, 6)));
}

} // namespace
} // namespace lyra
