/*
 * Pins down the numeric behaviour of Vec2, Vec3, Vec4, Mat4 and Quaternion: exact bits where a
 * value has to pass through unchanged, small tolerances where rounding is expected. Expected
 * values are worked out by hand or by helpers here that do their own arithmetic in double
 * precision, so a library error does not leak into the expectation. Several tests pass an operand
 * as the destination too, which fails if a result is written before the inputs are read. The
 * fixtures built on AssertRecorder collect refusal messages, and their loops clear the record
 * first so that a count belongs to a single call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "AssertRecorder.h"
#include "math/Mat4.h"
#include "math/MathBase.h"
#include "math/Quaternion.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "math/Vec4.h"

namespace lyra {
namespace {

using test::AssertRecorder;

// The nearest float lies slightly above pi, so the sine of this value is about -8.7e-8 rather than
// 0. Results of turning by it are therefore compared with a tolerance.
constexpr float kMathPi = 3.14159265358979f;

// Copied freely and held inline in vertex buffers and matrix stacks.
static_assert(std::is_trivially_copyable_v<Vec2> && std::is_trivially_copyable_v<Vec3> &&
                  std::is_trivially_copyable_v<Vec4> && std::is_trivially_copyable_v<Quaternion> &&
                  std::is_trivially_copyable_v<Mat4>,
              "math values copy as plain bytes");
static_assert(sizeof(Mat4) == 16 * sizeof(float), "Mat4 is its 16 floats and nothing else");

// Stricter than comparing floats: 0.0f and -0.0f are equal as numbers but differ here. Use it
// where a value must come back untouched, not where it is recomputed by another route.
bool sameBits(const void* a, const void* b, std::size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// Has no symmetry, and its bottom row is not 0, 0, 0, 1, so swapped indices or a shortcut for
// affine matrices would change the results. It is built afresh on each call, so a test may
// overwrite its copy and still compare with the original.
Mat4 sampleA()
{
    return Mat4(2, 0.5f, -1, 3, 0.25f, 1, 4, -2, 7, -3, 0.5f, 1, 0, 1, 2, 1);
}
Mat4 sampleB()
{
    return Mat4(1, 2, 3, 4, -1, 0.5f, 2, 0, 3, 1, -2, 5, 0.75f, -4, 1, 2);
}

// Textbook row-by-column product in double precision, independent of the storage code.
Mat4 referenceProduct(const Mat4& a, const Mat4& b)
{
    Mat4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Storage is column by column, so row r, column k sits at k * 4 + r: row 1, column
                // 2 is m[9]. The sum is rounded to float once, after all four products.
                sum += static_cast<double>(a.m[k * 4 + r]) * b.m[c * 4 + k];
            }
            out.m[c * 4 + r] = static_cast<float>(sum);
        }
    }
    return out;
}

// The tolerance is absolute, so it suits elements of modest size. EXPECT rather than ASSERT lets
// one run report every element that is off.
void expectMatNear(const Mat4& actual, const Mat4& expected, float tolerance)
{
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
    }
}

// ---------------------------------------------------------------- vectors

TEST(Vec2Test, NormalizeLeavesZeroTinyAndUnitVectorsAlone)
{
    struct Case
    {
        Vec2 in;
        Vec2 expected;
        // True where normalize() must return its input untouched, false where it has to divide:
        // (3, 4) has length 5 and becomes (0.6, 0.8).
        bool exactBits;
    };
    const Case cases[] = {
        {Vec2(0, 0), Vec2(0, 0), true},
        {Vec2(1, 0), Vec2(1, 0), true},
        {Vec2(0, -1), Vec2(0, -1), true},
        // Length below the math tolerance: unchanged rather than blown up.
        {Vec2(1e-38f, 0), Vec2(1e-38f, 0), true},
        {Vec2(3, 4), Vec2(0.6f, 0.8f), false},
        {Vec2(-5, 0), Vec2(-1, 0), false},
    };
    for (const Case& c : cases) {
        Vec2 v = c.in;
        v.normalize();
        Vec2 copy = c.in.getNormalized();
        if (c.exactBits) {
            EXPECT_TRUE(sameBits(&v, &c.expected, sizeof v)) << c.in.x << "," << c.in.y;
        } else {
            EXPECT_NEAR(v.x, c.expected.x, 1e-6f);
            EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
        }
        // The in-place and the copying form must agree to the last bit, in the computed cases too.
        EXPECT_TRUE(sameBits(&v, &copy, sizeof v));
    }
    Vec2 original(3, 4);
    // The result is dropped on purpose: the point is that the call leaves its object alone.
    original.getNormalized();
    EXPECT_EQ(original, Vec2(3, 4));
}

TEST(Vec3Test, NormalizeLeavesZeroAndUnitVectorsAlone)
{
    Vec3 zero;
    zero.normalize();
    EXPECT_EQ(zero, Vec3::ZERO);

    Vec3 unit(0, 0, 1);
    unit.normalize();
    EXPECT_EQ(unit, Vec3(0, 0, 1));

    // The squares 4 + 9 + 36 add up to 49, so the length is exactly 7.
    Vec3 v(2, 3, 6);
    v.normalize();
    EXPECT_NEAR(v.x, 2.0f / 7, 1e-6f);
    EXPECT_NEAR(v.y, 3.0f / 7, 1e-6f);
    EXPECT_NEAR(v.z, 6.0f / 7, 1e-6f);
}

TEST(Vec2Test, EqualsIsStrictlyWithinSingleEpsilon)
{
    // This is the gap between 1 and the next float, so 1 + eps differs from 1 by exactly the limit
    // and must count as different. Floats just above 0.5 lie 2^-24 apart, half the limit, and must
    // count as equal.
    const float eps = std::ldexp(1.0f, -23);
    struct Case
    {
        Vec2 a;
        Vec2 b;
        bool equal;
    };
    const Case cases[] = {
        {Vec2(1, 2), Vec2(1, 2), true},          {Vec2(1, 0), Vec2(1 + eps, 0), false}, // exactly 2^-23 apart
        {Vec2(0, 1), Vec2(0, 1 + eps), false},   {Vec2(0.5f, 0), Vec2(0.5f + std::ldexp(1.0f, -24), 0), true},
        {Vec2(0, 0), Vec2(1e-8f, -1e-8f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.equals(c.b), c.equal) << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y;
        // Swapping the operands must not change the answer.
        EXPECT_EQ(c.b.equals(c.a), c.equal);
    }
}

TEST(Vec2Test, LineIntersectionParametersAndRefusals)
{
    struct Case
    {
        const char* name;
        Vec2 A, B, C, D;
        bool hit;
        // The crossing point is A + S * (B - A) and also C + T * (D - C). In the first case S =
        // 0.5 and T = 0.5 both give (1, 0). The lines count as endless, so values outside 0 to 1
        // are still hits: S = -2 from (0, 0) towards (1, 1) gives (-2, -2).
        float S, T;
    };
    const Case cases[] = {
        {"perpendicular", Vec2(0, 0), Vec2(2, 0), Vec2(1, -1), Vec2(1, 1), true, 0.5f, 0.5f},
        {"beyond the segments", Vec2(0, 0), Vec2(1, 0), Vec2(3, -1), Vec2(3, 1), true, 3.0f, 0.5f},
        {"behind the start", Vec2(0, 0), Vec2(1, 1), Vec2(-2, 0), Vec2(-2, 1), true, -2.0f, -2.0f},
        {"A equals B", Vec2(1, 1), Vec2(1, 1), Vec2(0, 0), Vec2(0, 5), false, 0, 0},
        {"C equals D", Vec2(0, 0), Vec2(1, 0), Vec2(2, 2), Vec2(2, 2), false, 0, 0},
        {"parallel", Vec2(0, 0), Vec2(1, 1), Vec2(0, 1), Vec2(1, 2), false, 0, 0},
        {"same line", Vec2(0, 0), Vec2(2, 0), Vec2(1, 0), Vec2(3, 0), false, 0, 0},
    };
    for (const Case& c : cases) {
        // Two different markers, neither of them an expected result, so a refused call that writes
        // to an output, even a zero, is noticed.
        float S = 42.0f;
        float T = 43.0f;
        EXPECT_EQ(Vec2::isLineIntersect(c.A, c.B, c.C, c.D, &S, &T), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(S, c.S) << c.name;
            EXPECT_FLOAT_EQ(T, c.T) << c.name;
        } else {
            EXPECT_EQ(S, 42.0f) << c.name;
            EXPECT_EQ(T, 43.0f) << c.name;
        }
        // The outputs are optional.
        EXPECT_EQ(Vec2::isLineIntersect(c.A, c.B, c.C, c.D), c.hit) << c.name;
    }
}

TEST(Vec2Test, RotateByAngleTurnsAboutThePivotAndKeepsThis)
{
    Vec2 p(2, 1);
    // Relative to the pivot the point is (1, 0); half a turn makes it (-1, 0), and adding the
    // pivot back gives (0, 1).
    Vec2 r = p.rotateByAngle(Vec2(1, 1), kMathPi);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_EQ(p, Vec2(2, 1));

    // Half a turn looks the same in both directions, so this quarter turn settles it: positive
    // angles run from +x towards +y.
    Vec2 q = Vec2(1, 0).rotateByAngle(Vec2::ZERO, kMathPi / 2);
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
}

TEST(Vec2Test, LerpAndArithmetic)
{
    EXPECT_EQ(Vec2(0, 0).lerp(Vec2(10, -10), 0.25f), Vec2(2.5f, -2.5f));
    // alpha is not clamped.
    EXPECT_EQ(Vec2(0, 0).lerp(Vec2(1, 2), 2.0f), Vec2(2, 4));
    EXPECT_FLOAT_EQ(Vec2(3, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vec2(1, 1).distance(Vec2(4, 5)), 5.0f);
    EXPECT_FLOAT_EQ(Vec2(1, 2).dot(Vec2(3, 4)), 11.0f);
    EXPECT_EQ(Vec2(1, 2) + Vec2(3, 4), Vec2(4, 6));
    EXPECT_EQ(Vec2(1, 2) - Vec2(3, 4), Vec2(-2, -2));
    EXPECT_EQ(-Vec2(1, -2), Vec2(-1, 2));
    EXPECT_EQ(Vec2(1, 2) * 3.0f, Vec2(3, 6));
    EXPECT_EQ(2.0f * Vec2(1, 2), Vec2(2, 4));
    EXPECT_EQ(Vec2(3, 6) / 3.0f, Vec2(1, 2));
    EXPECT_EQ(Vec2::ANCHOR_MIDDLE, Vec2(0.5f, 0.5f));
    // Anchors count y upwards, so the top edge is y = 1 and the bottom left corner is the origin.
    EXPECT_EQ(Vec2::ANCHOR_TOP_LEFT, Vec2(0, 1));
    EXPECT_EQ(Vec2::ANCHOR_BOTTOM_LEFT, Vec2::ZERO);
}

TEST(Vec3Test, CrossAndSubtractMayWriteIntoAnOperand)
{
    Vec3 a(1, 0, 0);
    Vec3 b(0, 1, 0);
    // Storing x first would set a.x to 0, and z = a.x * b.y - a.y * b.x would then come out as 0
    // instead of 1. The next case puts the result into the second operand.
    Vec3::cross(a, b, &a);
    EXPECT_EQ(a, Vec3(0, 0, 1));

    Vec3 c(1, 2, 3);
    Vec3 d(2, 3, 4);
    Vec3::cross(c, d, &d);
    EXPECT_EQ(d, Vec3(2 * 4 - 3 * 3, 3 * 2 - 1 * 4, 1 * 3 - 2 * 2));

    Vec3 e(5, 5, 5);
    Vec3::subtract(e, Vec3(1, 2, 3), &e);
    EXPECT_EQ(e, Vec3(4, 3, 2));
    EXPECT_FLOAT_EQ(Vec3::dot(Vec3(1, 2, 3), Vec3(4, 5, 6)), 32.0f);
    EXPECT_EQ(Vec3::ONE, Vec3(1, 1, 1));
}

// ---------------------------------------------------------------- matrices

TEST(Mat4Test, RowArgumentsAreStoredColumnMajor)
{
    // The constructor reads like a written matrix, row by row, while memory runs down the columns:
    // the second stored float is 5, the start of the second row.
    Mat4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const float expected[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    EXPECT_TRUE(sameBits(m.m, expected, sizeof expected));

    // An array is taken in storage order, without transposing, so the same 16 floats rebuild m.
    Mat4 fromArray(expected);
    EXPECT_EQ(fromArray, m);
    EXPECT_EQ(Mat4(), Mat4::IDENTITY);
    EXPECT_TRUE(Mat4().isIdentity());
}

TEST(Mat4Test, MultiplyIntoAnOperandEqualsMultiplyIntoAThirdMatrix)
{
    const Mat4 a = sampleA();
    const Mat4 b = sampleB();
    Mat4 third;
    Mat4::multiply(a, b, &third);
    expectMatNear(third, referenceProduct(a, b), 1e-5f);

    // The separate result has been checked against the reference, so from here on the aliased
    // calls are held to it bit for bit. Overlap may not change even the rounding.
    Mat4 intoFirst = a;
    Mat4::multiply(intoFirst, b, &intoFirst);
    EXPECT_TRUE(sameBits(intoFirst.m, third.m, sizeof third.m));

    Mat4 intoSecond = b;
    Mat4::multiply(a, intoSecond, &intoSecond);
    EXPECT_TRUE(sameBits(intoSecond.m, third.m, sizeof third.m));

    // The hardest overlap: both operands and the destination are one object.
    Mat4 squared = a;
    Mat4::multiply(squared, squared, &squared);
    Mat4 squaredThird;
    Mat4::multiply(a, a, &squaredThird);
    EXPECT_TRUE(sameBits(squared.m, squaredThird.m, sizeof squared.m));

    Mat4 member = a;
    // The member form puts its argument on the right, giving a * b and not b * a.
    member.multiply(b);
    EXPECT_EQ(member, third);
    EXPECT_EQ(a * b, third);
}

TEST(Mat4Test, ProductAppliesTheRightOperandFirst)
{
    Mat4 t;
    Mat4::createTranslation(10, 0, 0, &t);
    Mat4 s;
    Mat4::createScale(2, 2, 2, &s);
    Vec3 p(1, 0, 0);
    (t * s).transformPoint(&p);
    // Scaling comes first, 1 to 2, then the move by 10 gives 12. The other order would give 22.
    EXPECT_EQ(p, Vec3(12, 0, 0));

    // The in-place forms post-multiply as well.
    Mat4 m = t;
    m.scale(Vec3(2, 2, 2));
    EXPECT_EQ(m, t * s);
    // Starting from the scale and appending the translation reverses the effect: the point moves
    // to 11, then doubles to 22.
    Mat4 n = s;
    n.translate(10, 0, 0);
    Vec3 q(1, 0, 0);
    n.transformPoint(&q);
    EXPECT_EQ(q, Vec3(22, 0, 0));
}

TEST(Mat4Test, ScalarMultiplyScalesEveryElement)
{
    Mat4 m = sampleA();
    Mat4::multiply(m, -2.0f, &m);
    for (int i = 0; i < 16; ++i) {
        // Multiplying these values by -2 is exact in float, so no tolerance is needed. The zero
        // element may turn into -0.0, which still compares equal.
        EXPECT_EQ(m.m[i], sampleA().m[i] * -2.0f);
    }
}

TEST(Mat4Test, InverseOfARegularMatrix)
{
    Mat4 m = sampleA();
    // ASSERT stops the test here, since a refused inverse leaves m as it was and the checks below
    // would say nothing.
    ASSERT_TRUE(m.inverse());
    expectMatNear(referenceProduct(sampleA(), m), Mat4::IDENTITY, 1e-5f);
    EXPECT_EQ(sampleA().getInversed(), m);

    Mat4 t;
    Mat4::createTranslation(3, -4, 5, &t);
    Mat4 inv = t.getInversed();
    Mat4 expected;
    Mat4::createTranslation(-3, 4, -5, &expected);
    EXPECT_EQ(inv, expected);
}

TEST(Mat4Test, SingularMatrixIsLeftUnchanged)
{
    struct Case
    {
        const char* name;
        Mat4 m;
    };
    // In the first two, the determinant is simply the first diagonal element. With the 1e-36
    // matrix below, they place the limit between 2e-37 and 1e-36. Equal rows make the determinant
    // zero without any tiny element.
    const Case cases[] = {
        {"determinant 1e-38", Mat4(1e-38f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"determinant 2e-37", Mat4(2e-37f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"all zero", Mat4::ZERO},
        {"two equal rows", Mat4(1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        Mat4 m = c.m;
        EXPECT_FALSE(m.inverse()) << c.name;
        EXPECT_TRUE(sameBits(m.m, c.m.m, sizeof m.m)) << c.name;
        // getInversed() has no return value to signal failure: a singular matrix comes back as a
        // plain copy. Callers who need to know must use inverse() and its result.
        Mat4 copy = c.m.getInversed();
        EXPECT_TRUE(sameBits(copy.m, c.m.m, sizeof m.m)) << c.name;
    }
    // Just above the tolerance the matrix is invertible.
    Mat4 small(1e-36f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_TRUE(small.inverse());
    EXPECT_FLOAT_EQ(small.m[0], 1e36f);
}

TEST(Mat4Test, RotationsFromAnglesAndQuaternions)
{
    Mat4 m;
    Mat4::createRotation(Quaternion(0, 0, 0, 1), &m);
    EXPECT_EQ(m, Mat4::IDENTITY);
    // The all-zero quaternion also gives the identity (it is not normalised).
    Mat4::createRotation(Quaternion::zero(), &m);
    EXPECT_EQ(m, Mat4::IDENTITY);

    // A quaternion holds the sine and cosine of half the angle, so 90 degrees needs those of 45
    // degrees, both the square root of 0.5.
    const float h = std::sqrt(0.5f);
    Mat4::createRotation(Quaternion(0, 0, h, h), &m); // 90 degrees about z
    Vec3 p(1, 0, 0);
    m.transformPoint(&p);
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);
    EXPECT_NEAR(p.z, 0, 1e-6f);

    // The angle versions take radians and must agree with the quaternion route. The checks below
    // fix the direction of the other two axes: a positive turn about x takes y to z, and one about
    // y takes z to x.
    Mat4 z;
    Mat4::createRotationZ(kMathPi / 2, &z);
    expectMatNear(m, z, 1e-6f);

    Mat4 x;
    Mat4::createRotationX(kMathPi / 2, &x);
    Vec3 y(0, 1, 0);
    x.transformPoint(&y);
    EXPECT_NEAR(y.z, 1, 1e-6f);
    EXPECT_NEAR(y.y, 0, 1e-6f);

    Mat4 ry;
    Mat4::createRotationY(kMathPi / 2, &ry);
    Vec3 zAxis(0, 0, 1);
    ry.transformPoint(&zAxis);
    EXPECT_NEAR(zAxis.x, 1, 1e-6f);
    EXPECT_NEAR(zAxis.z, 0, 1e-6f);

    Mat4 rotated = sampleA();
    rotated.rotate(Quaternion(0, 0, h, h));
    // rotate() appends on the right, like scale() and translate(), so the rotation acts on a point
    // before the rest of the matrix.
    EXPECT_EQ(rotated, sampleA() * m);
}

TEST(Mat4Test, TransformVectorReadsItsInputBeforeWriting)
{
    const Mat4 a = sampleA();
    Vec4 v(1, 2, 3, 4);
    Vec4 separate;
    // Has to run before the aliased call, which overwrites v.
    a.transformVector(v, &separate);
    a.transformVector(v, &v);
    EXPECT_EQ(v, separate);
    EXPECT_FLOAT_EQ(separate.x, 2 * 1 + 0.5f * 2 - 1 * 3 + 3 * 4);
    EXPECT_FLOAT_EQ(separate.w, 0 * 1 + 1 * 2 + 2 * 3 + 1 * 4);

    Vec4 w(1, 2, 3, 4);
    a.transformVector(&w);
    EXPECT_EQ(w, separate);

    Vec3 three;
    // The Vec3 output drops w and does not divide by it: w is 12 here, so a division would show.
    a.transformVector(1, 2, 3, 4, &three);
    EXPECT_EQ(three, Vec3(separate.x, separate.y, separate.z));
}

TEST(Mat4Test, LookAtBuildsTheViewBasis)
{
    Mat4 view;
    // The up vector has length 2 on purpose; the resulting view must not be stretched by it.
    // Looking from z = 10 at the origin needs no rotation, which leaves a plain shift by -10.
    Mat4::createLookAt(Vec3(0, 0, 10), Vec3(0, 0, 0), Vec3(0, 2, 0), &view);
    Mat4 expected;
    Mat4::createTranslation(0, 0, -10, &expected);
    expectMatNear(view, expected, 1e-6f);

    Mat4 nine;
    Mat4::createLookAt(0, 0, 10, 0, 0, 0, 0, 2, 0, &nine);
    EXPECT_EQ(nine, view);

    // Looking down -x from (5, 0, 0): the target ends up straight ahead on -z.
    Mat4::createLookAt(Vec3(5, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0), &view);
    Vec3 target(0, 0, 0);
    view.transformPoint(&target);
    EXPECT_NEAR(target.x, 0, 1e-6f);
    EXPECT_NEAR(target.y, 0, 1e-6f);
    EXPECT_NEAR(target.z, -5, 1e-6f);
}

TEST(Mat4Test, OrthographicOffCenterMapsTheBoxToClipSpace)
{
    Mat4 ortho;
    Mat4::createOrthographicOffCenter(0, 960, 0, 640, -1024, 1024, &ortho);
    struct Case
    {
        Vec3 in;
        Vec3 clip;
    };
    // Near and far are distances along -z, so z = 1024 lies on the near plane of -1024 and maps to
    // -1. In x, 480 is half of 960 and maps to 0.
    const Case cases[] = {
        {Vec3(0, 0, 0), Vec3(-1, -1, 0)},
        {Vec3(960, 640, 0), Vec3(1, 1, 0)},
        {Vec3(480, 320, 1024), Vec3(0, 0, -1)},
    };
    for (const Case& c : cases) {
        Vec3 p = c.in;
        ortho.transformPoint(&p);
        EXPECT_NEAR(p.x, c.clip.x, 1e-6f);
        EXPECT_NEAR(p.y, c.clip.y, 1e-6f);
        EXPECT_NEAR(p.z, c.clip.z, 1e-6f);
    }
}

TEST(Mat4Test, PerspectiveElements)
{
    Mat4 p;
    Mat4::createPerspective(60, 1.5f, 10, 100, &p);
    // The field of view covers the full height, so half of 60 degrees enters the tangent and the
    // factor is about 1.732. Width is divided by the aspect ratio in m[0].
    const float factor = 1.0f / std::tan(30.0f * kMathPi / 180.0f);
    EXPECT_NEAR(p.m[5], factor, 1e-5f);
    EXPECT_NEAR(p.m[0], factor / 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(p.m[10], -110.0f / 90.0f);
    // Makes w equal to -z, so that the later division by w shrinks distant points. m[10] and m[14]
    // are -(far + near) / (far - near) and -2 * far * near / (far - near).
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_FLOAT_EQ(p.m[14], -2000.0f / 90.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) {
        EXPECT_EQ(p.m[i], 0.0f) << i;
    }
}

// The director's 3D projection of a 960 × 640 window: eye at height / 1.1566 above the
// centre, field of view 60 degrees, near 10, far zEye + height / 2.
TEST(Mat4Test, ThreeDimensionalProjectionOfA640HighWindow)
{
    const float width = 960;
    const float height = 640;
    const float zEye = height / 1.1566f;
    EXPECT_NEAR(zEye, 553.35f, 0.01f);
    EXPECT_NEAR(zEye + height / 2, 873.35f, 0.01f);

    Mat4 projection;
    Mat4::createPerspective(60, width / height, 10, zEye + height / 2, &projection);
    Mat4 view;
    Mat4::createLookAt(Vec3(width / 2, height / 2, zEye), Vec3(width / 2, height / 2, 0), Vec3(0, 1, 0),
                       &view);
    // The view is on the right, so points go into eye space first and are projected afterwards.
    Mat4 clip = projection * view;

    // The plane z = 0 shows about 319.5 points above and below the centre instead of 320.
    const float visibleHalfHeight = zEye * std::tan(30.0f * kMathPi / 180.0f);
    EXPECT_NEAR(visibleHalfHeight, 319.5f, 0.05f);
    Vec4 top(width / 2, height / 2 + visibleHalfHeight, 0, 1);
    clip.transformVector(&top);
    // A point at the edge of the visible height must land on the edge of clip space once divided
    // by w.
    EXPECT_NEAR(top.y / top.w, 1.0f, 1e-4f);
    Vec4 corner(width, height, 0, 1);
    clip.transformVector(&corner);
    // The window's top edge at 320 lies just outside the visible 319.5, so the ratio is about
    // 1.0016.
    EXPECT_GT(corner.y / corner.w, 1.0f);
    EXPECT_LT(corner.y / corner.w, 1.002f);

    // Clip space back to the window through the inverse, as the director's point conversion does.
    Mat4 inverse = clip.getInversed();
    Vec4 centre(width / 2, height / 2, 0, 1);
    // Overwrites centre with clip coordinates, which the inverse then takes back. The tolerance
    // below is wider because the values are in the hundreds and have passed through an inverted
    // matrix.
    clip.transformVector(&centre);
    Vec4 back;
    inverse.transformVector(centre, &back);
    EXPECT_NEAR(back.x / back.w, width / 2, 1e-2f);
    EXPECT_NEAR(back.y / back.w, height / 2, 1e-2f);
}

// ---------------------------------------------------------------- assertions

class Mat4AssertTest : public AssertRecorder
{
};

TEST_F(Mat4AssertTest, PerspectiveAtZeroOrHalfTurnLeavesDestinationUntouched)
{
    // Halved, these angles are 0, 90, 180 and -90 degrees, where the tangent is zero or has no
    // finite value. Unlike the degenerate planes in the next test, this is skipped silently: no
    // assertion is recorded.
    for (float fov : {0.0f, 180.0f, 360.0f, -180.0f}) {
        Mat4 dst = sampleB();
        Mat4::createPerspective(fov, 1.5f, 10, 100, &dst);
        EXPECT_TRUE(sameBits(dst.m, sampleB().m, sizeof dst.m)) << fov;
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(Mat4AssertTest, DegenerateProjectionsAreRefusedOnceAndLeaveTheMatrix)
{
    struct Case
    {
        const char* name;
        std::function<void(Mat4*)> build;
        std::size_t expectedAsserts;
    };
    const std::vector<Case> cases = {
        {"perspective near = far", [](Mat4* d) { Mat4::createPerspective(60, 1, 10, 10, d); }, 1},
        {"perspective aspect 0", [](Mat4* d) { Mat4::createPerspective(60, 0, 10, 100, d); }, 1},
        {"ortho left = right", [](Mat4* d) { Mat4::createOrthographicOffCenter(5, 5, 0, 1, -1, 1, d); }, 1},
        {"ortho bottom = top", [](Mat4* d) { Mat4::createOrthographicOffCenter(0, 1, 3, 3, -1, 1, d); }, 1},
        {"ortho near = far", [](Mat4* d) { Mat4::createOrthographicOffCenter(0, 1, 0, 1, 2, 2, d); }, 1},
        // One call, one refusal, however many of its arguments are wrong.
        {"ortho all three", [](Mat4* d) { Mat4::createOrthographicOffCenter(1, 1, 1, 1, 1, 1, d); }, 1},
    };
    for (const Case& c : cases) {
        clearAsserts();
        Mat4 dst = sampleA();
        testing::internal::CaptureStdout();
        c.build(&dst);
        const std::string logged = testing::internal::GetCapturedStdout();
        // Must be ASSERT: the lines below read asserts()[0], which does not exist if nothing was
        // recorded.
        ASSERT_EQ(asserts().size(), c.expectedAsserts) << c.name;
        // The whole output is compared, so the refusal is logged once, with the same text the
        // recorder received, and nothing else is printed.
        EXPECT_EQ(logged, "lyra: Assert failed: " + asserts()[0] + "\n") << c.name;
        EXPECT_NE(asserts()[0].find("refused"), std::string::npos) << c.name << ": " << asserts()[0];
        // Not done: the matrix is the one given.
        EXPECT_EQ(dst, sampleA()) << c.name;
    }
}

TEST_F(Mat4AssertTest, NullPointersAreRefusedWithAMessageAndTouchNothing)
{
    Mat4 m = sampleA();
    Vec3 v3(1, 2, 3);
    Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    float component = 7.0f;
    // The calls share m, v3, q and component by reference. Those are compared after the loop, so a
    // single stray write by one of the calls fails the test.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"createTranslation", [] { Mat4::createTranslation(1, 2, 3, nullptr); }},
        {"createTranslation Vec3", [] { Mat4::createTranslation(Vec3(1, 2, 3), nullptr); }},
        {"createRotationX", [] { Mat4::createRotationX(1, nullptr); }},
        {"createRotationY", [] { Mat4::createRotationY(1, nullptr); }},
        {"createRotation", [] { Mat4::createRotation(Quaternion(), nullptr); }},
        {"createLookAt", [] { Mat4::createLookAt(Vec3(0, 0, 1), Vec3(), Vec3(0, 1, 0), nullptr); }},
        {"createPerspective", [] { Mat4::createPerspective(60, 1, 1, 10, nullptr); }},
        {"createOrthographicOffCenter",
         [] { Mat4::createOrthographicOffCenter(0, 1, 0, 1, -1, 1, nullptr); }},
        {"multiply scalar", [&] { Mat4::multiply(m, 2.0f, nullptr); }},
        {"multiply", [&] { Mat4::multiply(m, m, nullptr); }},
        {"transformPoint in place", [&] { m.transformPoint(nullptr); }},
        {"transformPoint", [&] { m.transformPoint(v3, nullptr); }},
        {"transformVector xyzw", [&] { m.transformVector(1, 2, 3, 4, nullptr); }},
        {"transformVector in place", [&] { m.transformVector(static_cast<Vec4*>(nullptr)); }},
        {"transformVector", [&] { m.transformVector(Vec4(), nullptr); }},
        {"Mat4::set", [&] { m.set(static_cast<const float*>(nullptr)); }},
        {"Vec3::set", [&] { v3.set(static_cast<const float*>(nullptr)); }},
        {"Vec3::cross", [] { Vec3::cross(Vec3(1, 0, 0), Vec3(0, 1, 0), nullptr); }},
        {"Vec3::subtract", [] { Vec3::subtract(Vec3(1, 0, 0), Vec3(0, 1, 0), nullptr); }},
        {"Quaternion::set", [&] { q.set(static_cast<const float*>(nullptr)); }},
        {"slerp", [&] { Quaternion::slerp(q, q, 0.5f, nullptr); }},
        {"slerp components",
         [&] {
             // One missing output out of four must stop the other three from being written, so
             // component keeps its 7.
             Quaternion::slerp(0, 0, 0, 1, 0, 0, 1, 0, 0.5f, &component, nullptr, &component, &component);
         }},
    };
    for (const auto& call : calls) {
        clearAsserts();
        testing::internal::CaptureStdout();
        call.second();
        const std::string logged = testing::internal::GetCapturedStdout();
        ASSERT_EQ(asserts().size(), 1u) << call.first;
        EXPECT_EQ(logged, "lyra: Assert failed: " + asserts()[0] + "\n") << call.first;
        EXPECT_NE(asserts()[0].find("refused a null"), std::string::npos) << call.first << ": " << asserts()[0];
    }
    EXPECT_EQ(m, sampleA());
    EXPECT_EQ(v3, Vec3(1, 2, 3));
    EXPECT_EQ(q, Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    EXPECT_EQ(component, 7.0f);

    // Drops the message left by the last call in the loop, so that the count of 2 below covers the
    // two constructors alone.
    clearAsserts();
    // A constructor has no earlier value to keep, so it reports the null and falls back to the
    // identity.
    Mat4 fromNull(static_cast<const float*>(nullptr));
    EXPECT_EQ(fromNull, Mat4::IDENTITY);
    Quaternion quatFromNull(static_cast<const float*>(nullptr));
    EXPECT_TRUE(quatFromNull.isIdentity());
    EXPECT_EQ(asserts().size(), 2u);
}

// ---------------------------------------------------------------- quaternions

// Exact spherical interpolation in double precision, for comparison.
Quaternion referenceSlerp(const Quaternion& a, const Quaternion& b, double t)
{
    double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    // q and -q describe the same rotation. A negative dot product means the given signs lead the
    // long way round, so b is flipped to take the shorter arc.
    double sign = dot < 0 ? -1 : 1;
    dot *= sign;
    // Rounding can push the dot product of unit quaternions just above 1, where acos would return
    // NaN.
    double theta = std::acos(std::min(1.0, dot));
    // Undefined for theta = 0, so callers must pass different rotations. The smallest turn used
    // here, 0.01, gives a theta of 0.005.
    double wa = std::sin((1 - t) * theta) / std::sin(theta);
    double wb = sign * std::sin(t * theta) / std::sin(theta);
    return Quaternion(float(wa * a.x + wb * b.x), float(wa * a.y + wb * b.y), float(wa * a.z + wb * b.z),
                      float(wa * a.w + wb * b.w));
}

// The angle is in radians and the axis may have any length except zero, since s divides by that
// length. (0, 1, 1) works as it stands.
Quaternion aboutAxis(float x, float y, float z, float angle)
{
    float len = std::sqrt(x * x + y * y + z * z);
    float s = std::sin(angle / 2) / len;
    return Quaternion(x * s, y * s, z * s, std::cos(angle / 2));
}

TEST(QuaternionTest, SharedConstants)
{
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::identity(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::zero(), Quaternion(0, 0, 0, 0));
    // Compares addresses: the function returns a reference to one shared object, not a new value
    // per call.
    EXPECT_EQ(&Quaternion::identity(), &Quaternion::identity());
    EXPECT_TRUE(Quaternion::zero().isZero());
    EXPECT_FALSE(Quaternion::identity().isZero());
    // The zero test has no tolerance: 1e-30 in w is enough to make it fail.
    EXPECT_FALSE(Quaternion(0, 0, -0.0f, 1e-30f).isZero());
    const float array[4] = {1, 2, 3, 4};
    EXPECT_EQ(Quaternion(array), Quaternion(1, 2, 3, 4));
}

TEST(QuaternionTest, SlerpEndsAndEqualInputsCopyBitExactly)
{
    // Deliberately not unit length: the early returns must not renormalise.
    const Quaternion q1(0.1f, 0.2f, 0.3f, 0.9f);
    // Neither input has unit length; the squares of q1 add up to 0.95. Renormalising would
    // therefore change the bits compared below.
    const Quaternion q2(-0.7f, 0.1f, 0.05f, 0.7f);
    Quaternion out;
    Quaternion::slerp(q1, q2, 0.0f, &out);
    EXPECT_TRUE(sameBits(&out, &q1, sizeof out));
    Quaternion::slerp(q1, q2, 1.0f, &out);
    EXPECT_TRUE(sameBits(&out, &q2, sizeof out));
    // Equal inputs have no angle between them, and the arc formula would divide by the sine of
    // zero, so the input has to be copied whatever the factor.
    Quaternion::slerp(q1, q1, 0.37f, &out);
    EXPECT_TRUE(sameBits(&out, &q1, sizeof out));
}

TEST(QuaternionTest, SlerpFollowsTheArc)
{
    const Quaternion starts[] = {Quaternion(), aboutAxis(1, 2, 3, 0.4f)};
    // The angle between the two quaternions is half the turn. Even at 3.1 the dot product is
    // cos(1.55), about 0.02 and still positive, so no sign flip happens in this test; the negated
    // case below covers that.
    const float angles[] = {0.01f, 0.5f, 1.5f, 2.5f, 3.1f};
    for (const Quaternion& start : starts) {
        for (float angle : angles) {
            Quaternion turn = aboutAxis(0, 1, 1, angle);
            Quaternion end;
            // end = turn · start, written out so the test does not depend on a product operator.
            end.w = turn.w * start.w - turn.x * start.x - turn.y * start.y - turn.z * start.z;
            end.x = turn.w * start.x + turn.x * start.w + turn.y * start.z - turn.z * start.y;
            end.y = turn.w * start.y - turn.x * start.z + turn.y * start.w + turn.z * start.x;
            end.z = turn.w * start.z + turn.x * start.y - turn.y * start.x + turn.z * start.w;
            // Interior factors only; 0 and 1 are copies and have their own bit-exact test.
            for (float t : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
                Quaternion got;
                Quaternion::slerp(start, end, t, &got);
                Quaternion want = referenceSlerp(start, end, t);
                EXPECT_NEAR(got.x, want.x, 2e-5f) << angle << " " << t;
                EXPECT_NEAR(got.y, want.y, 2e-5f) << angle << " " << t;
                EXPECT_NEAR(got.z, want.z, 2e-5f) << angle << " " << t;
                EXPECT_NEAR(got.w, want.w, 2e-5f) << angle << " " << t;
            }
        }
    }
}

TEST(QuaternionTest, SlerpToTheNegatedQuaternionStaysOnIt)
{
    const Quaternion q1 = aboutAxis(1, -2, 0.5f, 1.2f);
    // The same rotation with opposite signs. Blending without a flip would cancel to zero at t =
    // 0.5. The result must carry the signs of q2, not q1. The reference helper cannot serve here,
    // as its angle would be zero.
    const Quaternion q2(-q1.x, -q1.y, -q1.z, -q1.w);
    for (float t : {0.001f, 0.1f, 0.5f, 0.9f, 0.999f}) {
        Quaternion out;
        Quaternion::slerp(q1, q2, t, &out);
        EXPECT_NEAR(out.x, q2.x, 1e-5f) << t;
        EXPECT_NEAR(out.y, q2.y, 1e-5f) << t;
        EXPECT_NEAR(out.z, q2.z, 1e-5f) << t;
        EXPECT_NEAR(out.w, q2.w, 1e-5f) << t;
    }
}

TEST(QuaternionTest, SlerpPullsSlightlyLongInputsBackToUnitLength)
{
    Quaternion q1(0, 0, 0, 1.01f);
    Quaternion q2 = aboutAxis(0, 0, 1, 1.0f);
    q2.x *= 1.01f;
    q2.y *= 1.01f;
    q2.z *= 1.01f;
    q2.w *= 1.01f;
    Quaternion out;
    Quaternion::slerp(q1, q2, 0.5f, &out);
    float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w);
    // Both inputs are 1 percent too long. The tolerance is a tenth of that, so handing the excess
    // on unchanged would fail.
    EXPECT_NEAR(length, 1.0f, 1e-3f);
}

// A suite cannot mix TEST with TEST_F, so the tests that need the recorder get a name apart from
// QuaternionTest.
class QuaternionAssertTest : public AssertRecorder
{
};

TEST_F(QuaternionAssertTest, SlerpOutsideTheUnitIntervalAssertsAndCarriesOn)
{
    const Quaternion q1;
    const Quaternion q2 = aboutAxis(0, 0, 1, 1.0f);
    for (float t : {-0.5f, 1.5f}) {
        clearAsserts();
        // A marker that a refused call would leave in place. An out-of-range factor is reported
        // but still computed, unlike a null output, so the marker must be gone afterwards.
        Quaternion out(9, 9, 9, 9);
        Quaternion::slerp(q1, q2, t, &out);
        ASSERT_EQ(asserts().size(), 1u) << t;
        EXPECT_EQ(asserts()[0], "Quaternion::slerp: an interpolation factor outside 0 .. 1 extrapolates");
        EXPECT_NE(out, Quaternion(9, 9, 9, 9)) << t;
    }
    // The counterpart: a factor inside the interval must record nothing.
    clearAsserts();
    Quaternion out;
    Quaternion::slerp(q1, q2, 0.5f, &out);
    EXPECT_TRUE(asserts().empty());
}

} // namespace
} // namespace lyra
