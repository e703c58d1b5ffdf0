// The easing curves: a golden table of every type code at five times (computed from the
// curves' definitions in double precision), the exact values the engine pins, the dispatcher's
// handling of unknown codes and parameters, and the power and Bezier helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "actions/TweenFunction.h"

namespace lyra::tweenfunc {
namespace {

// Checks tweenTo and the curve functions behind it in two ways: against stored numbers with a
// small tolerance, and against each other or the end values 0 and 1 with exact equality. Plain
// integers are cast to TweenType on the way in, so the tests fix which number selects which curve,
// not just the shapes. Each test calls pure functions with its own tables and shares no state, so
// their order is free. A new curve needs a golden row and, if it takes only a time, an entry in
// both tables of named functions.
struct Golden
{
    int code;
    float values[5]; // at t = 0, 0.25, 0.5, 0.75, 1
};

// Rows hold results, not formulas. Code 16 at 0.5 is 2^(10 × (0.5 − 1)) − 0.001 = 0.03025. The
// same formula gives 0.999 at time 1, yet the row says 1, because the ends are pinned apart from
// the formula. Codes 22 to 27 leave the range 0 to 1 on purpose.
const Golden kGoldens[] = {
    {0, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
    {1, {0.0f, 0.0761204675f, 0.292893219f, 0.617316568f, 1.0f}},
    {2, {0.0f, 0.382683432f, 0.707106781f, 0.923879533f, 1.0f}},
    {3, {0.0f, 0.146446609f, 0.5f, 0.853553391f, 1.0f}},
    {4, {0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f}},
    {5, {0.0f, 0.4375f, 0.75f, 0.9375f, 1.0f}},
    {6, {0.0f, 0.125f, 0.5f, 0.875f, 1.0f}},
    {7, {0.0f, 0.015625f, 0.125f, 0.421875f, 1.0f}},
    {8, {0.0f, 0.578125f, 0.875f, 0.984375f, 1.0f}},
    {9, {0.0f, 0.0625f, 0.5f, 0.9375f, 1.0f}},
    {10, {0.0f, 0.00390625f, 0.0625f, 0.31640625f, 1.0f}},
    {11, {0.0f, 0.68359375f, 0.9375f, 0.99609375f, 1.0f}},
    {12, {0.0f, 0.03125f, 0.5f, 0.96875f, 1.0f}},
    {13, {0.0f, 0.0009765625f, 0.03125f, 0.237304688f, 1.0f}},
    {14, {0.0f, 0.762695312f, 0.96875f, 0.999023438f, 1.0f}},
    {15, {0.0f, 0.015625f, 0.5f, 0.984375f, 1.0f}},
    {16, {0.0f, 0.00452427173f, 0.03025f, 0.175776695f, 1.0f}},
    {17, {0.0f, 0.823223305f, 0.96875f, 0.994475728f, 1.0f}},
    {18, {0.0f, 0.015625f, 0.5f, 0.984375f, 1.0f}},
    {19, {0.0f, 0.0317541634f, 0.133974596f, 0.338562172f, 1.0f}},
    {20, {0.0f, 0.661437828f, 0.866025404f, 0.968245837f, 1.0f}},
    {21, {0.0f, 0.0669872981f, 0.5f, 0.933012702f, 1.0f}},
    {22, {0.0f, -0.00552427173f, -0.015625f, 0.0883883476f, 1.0f}},
    {23, {0.0f, 0.911611652f, 1.015625f, 1.00552427f, 1.0f}},
    {24, {0.0f, -0.0078125f, 0.5f, 1.0078125f, 1.0f}},
    {25, {0.0f, -0.0641365625f, -0.0876975f, 0.182590312f, 1.0f}},
    {26, {0.0f, 0.817409688f, 1.0876975f, 1.06413656f, 1.0f}},
    {27, {0.0f, -0.0996818437f, 0.5f, 1.09968184f, 1.0f}},
    {28, {0.0f, 0.02734375f, 0.234375f, 0.52734375f, 1.0f}},
    {29, {0.0f, 0.47265625f, 0.765625f, 0.97265625f, 1.0f}},
    {30, {0.0f, 0.1171875f, 0.5f, 0.8828125f, 1.0f}},
};

TEST(TweenFunctionTest, EveryCodeFollowsItsGoldenCurve)
{
    const float times[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (const Golden& golden : kGoldens) {
        for (int i = 0; i < 5; ++i) {
            // Floats just above 1 lie about 1.2e-7 apart, so 2e-6 allows some sixteen steps of
            // rounding but no visible change of shape. The null parameters make the elastic codes
            // 22 to 24 use their default period.
            EXPECT_NEAR(tweenTo(times[i], static_cast<TweenType>(golden.code), nullptr), golden.values[i], 2e-6)
                << "code " << golden.code << " at " << times[i];
        }
    }
}

TEST(TweenFunctionTest, NamedCurvesAgreeWithTheirCodes)
{
    using Curve = float (*)(float);
    // Codes 22 to 24 are left out because the elastic functions also take a period and do not fit
    // the Curve pointer type.
    const struct
    {
        int code;
        Curve curve;
    } named[] = {
        {1, sineEaseIn},     {2, sineEaseOut},    {3, sineEaseInOut},   {4, quadraticIn},    {5, quadraticOut},
        {6, quadraticInOut}, {7, cubicEaseIn},    {8, cubicEaseOut},    {9, cubicEaseInOut}, {10, quartEaseIn},
        {11, quartEaseOut},  {12, quartEaseInOut}, {13, quintEaseIn},   {14, quintEaseOut},  {15, quintEaseInOut},
        {16, expoEaseIn},    {17, expoEaseOut},   {18, expoEaseInOut},  {19, circEaseIn},    {20, circEaseOut},
        {21, circEaseInOut}, {25, backEaseIn},    {26, backEaseOut},    {27, backEaseInOut}, {28, bounceEaseIn},
        {29, bounceEaseOut}, {30, bounceEaseInOut},
    };
    for (const auto& entry : named) {
        // An eighth is exact in binary, so the sum reaches 1.0 exactly and the end is tested too.
        for (float t = 0.0f; t <= 1.0f; t += 0.125f) {
            // Codes 15 and 18 have the same golden row, so only the times between the quarters
            // tell them apart: at 0.125 the quintic gives about 0.0005 and the exponential about
            // 0.0028.
            EXPECT_EQ(tweenTo(t, static_cast<TweenType>(entry.code), nullptr), entry.curve(t))
                << "code " << entry.code << " at " << t;
        }
    }
}

TEST(TweenFunctionTest, PinnedValues)
{
    EXPECT_FLOAT_EQ(tweenTo(0.25f, Sine_EaseInOut, nullptr), 0.14644661f);
    EXPECT_EQ(expoEaseIn(0), 0.0f);
    EXPECT_EQ(expoEaseOut(1), 1.0f);
    EXPECT_EQ(bounceTime(0), 0.0f);
    // 7.5625 × (0.5 − 6/11)² + 0.75 = 0.765625.
    EXPECT_FLOAT_EQ(bounceTime(0.5f), 0.765625f);
    // This helper may miss 1 by rounding, while the named bounce curves built for callers must
    // reach it exactly.
    EXPECT_NEAR(bounceTime(1), 1.0f, 1e-6);
    // With the overshoot 1.70158 this is 0.25 × (2.70158 × 0.5 − 1.70158). The out curve is its
    // mirror image, 1 minus this value.
    EXPECT_FLOAT_EQ(backEaseIn(0.5f), -0.0876975f);
    EXPECT_FLOAT_EQ(backEaseOut(0.5f), 1.0876975f);
    EXPECT_NEAR(elasticEaseOut(0.5f, 0.3f), 1.015625f, 1e-6);
    EXPECT_NEAR(elasticEaseIn(0.5f, 0.3f), -0.015625f, 1e-7);
    for (float period : {0.3f, 0.45f, 1.0f}) {
        EXPECT_EQ(elasticEaseIn(0, period), 0.0f);
        EXPECT_EQ(elasticEaseIn(1, period), 1.0f);
        EXPECT_EQ(elasticEaseOut(0, period), 0.0f);
        EXPECT_EQ(elasticEaseOut(1, period), 1.0f);
        EXPECT_EQ(elasticEaseInOut(0, period), 0.0f);
        EXPECT_EQ(elasticEaseInOut(1, period), 1.0f);
    }
    // The first half is (2t)^rate / 2, here 0.5² / 2 = 0.125, and the second half mirrors it to
    // 0.875.
    EXPECT_EQ(easeInOut(0.25f, 2), 0.125f);
    EXPECT_EQ(easeInOut(0.75f, 2), 0.875f);
    EXPECT_EQ(easeIn(0.5f, 3), 0.125f);
    // easeOut raises the time to 1/rate, so this is the square root of 0.25. It is not the
    // mirrored curve of quadraticOut, which gives 0.4375 here.
    EXPECT_EQ(easeOut(0.25f, 2), 0.5f);
}

// Whatever a curve's formula gives there in floats, every named curve is exactly 0 at its start
// and exactly 1 at its end, so that an eased action reaches its end.
TEST(TweenFunctionTest, EveryNamedCurveStartsAtExactlyZeroAndEndsAtExactlyOne)
{
    using Curve = float (*)(float);
    const struct
    {
        const char* name;
        Curve curve;
    } plain[] = {
        {"sineEaseIn", sineEaseIn},         {"sineEaseOut", sineEaseOut},       {"sineEaseInOut", sineEaseInOut},
        {"quadraticIn", quadraticIn},       {"quadraticOut", quadraticOut},     {"quadraticInOut", quadraticInOut},
        {"cubicEaseIn", cubicEaseIn},       {"cubicEaseOut", cubicEaseOut},     {"cubicEaseInOut", cubicEaseInOut},
        {"quartEaseIn", quartEaseIn},       {"quartEaseOut", quartEaseOut},     {"quartEaseInOut", quartEaseInOut},
        {"quintEaseIn", quintEaseIn},       {"quintEaseOut", quintEaseOut},     {"quintEaseInOut", quintEaseInOut},
        {"expoEaseIn", expoEaseIn},         {"expoEaseOut", expoEaseOut},       {"expoEaseInOut", expoEaseInOut},
        {"circEaseIn", circEaseIn},         {"circEaseOut", circEaseOut},       {"circEaseInOut", circEaseInOut},
        {"backEaseIn", backEaseIn},         {"backEaseOut", backEaseOut},       {"backEaseInOut", backEaseInOut},
        {"bounceEaseIn", bounceEaseIn},     {"bounceEaseOut", bounceEaseOut},   {"bounceEaseInOut", bounceEaseInOut},
    };
    for (const auto& entry : plain) {
        EXPECT_EQ(entry.curve(0.0f), 0.0f) << entry.name;
        EXPECT_EQ(entry.curve(1.0f), 1.0f) << entry.name;
    }
    using RateCurve = float (*)(float, float);
    const struct
    {
        const char* name;
        RateCurve curve;
    } rated[] = {
        {"easeIn", easeIn},
        {"easeOut", easeOut},
        {"easeInOut", easeInOut},
        {"elasticEaseIn", elasticEaseIn},
        {"elasticEaseOut", elasticEaseOut},
        {"elasticEaseInOut", elasticEaseInOut},
    };
    for (const auto& entry : rated) {
        // Zero and negative parameters are the hard cases: 0 to the power 0 is 1, and 0 to a
        // negative power is infinite, so the power alone cannot give the required 0 at the start.
        for (float parameter : {0.0f, 0.3f, 0.45f, 1.0f, 2.0f, 7.5f, -1.0f, -2.0f}) {
            EXPECT_EQ(entry.curve(0.0f, parameter), 0.0f) << entry.name << " " << parameter;
            EXPECT_EQ(entry.curve(1.0f, parameter), 1.0f) << entry.name << " " << parameter;
        }
    }
    // Repeats the end check through the dispatcher, without the tolerance of the golden table.
    for (int code = 0; code <= 30; ++code) {
        EXPECT_EQ(tweenTo(0.0f, static_cast<TweenType>(code), nullptr), 0.0f) << "code " << code;
        EXPECT_EQ(tweenTo(1.0f, static_cast<TweenType>(code), nullptr), 1.0f) << "code " << code;
    }
}

TEST(TweenFunctionTest, UnknownCodesGiveSineInOut)
{
    for (int code : {31, -2, 100, -1000}) {
        // Time 0.5 is avoided because the in-out curves all give 0.5 there and a wrong fallback
        // would go unseen.
        for (float t : {0.1f, 0.25f, 0.6f, 0.9f}) {
            EXPECT_EQ(tweenTo(t, static_cast<TweenType>(code), nullptr), sineEaseInOut(t)) << code;
        }
    }
}

TEST(TweenFunctionTest, ElasticPeriodComesFromTheParametersAndZeroStaysFinite)
{
    float three[1] = {0.3f};
    float one[1] = {1.0f};
    // For the in-out check below, 0.3f × 1.5f rounds to the float just above 0.45f, hence the
    // literal 0.45000002f in an exact comparison.
    float zero[1] = {0.0f};
    for (float t : {0.1f, 0.35f, 0.5f, 0.8f}) {
        EXPECT_EQ(tweenTo(t, Elastic_EaseIn, nullptr), elasticEaseIn(t, 0.3f));
        EXPECT_EQ(tweenTo(t, Elastic_EaseOut, three), elasticEaseOut(t, 0.3f));
        EXPECT_EQ(tweenTo(t, Elastic_EaseInOut, one), elasticEaseInOut(t, 1.0f));
        // In-out reads a zero period as 0.3 × 1.5.
        EXPECT_EQ(tweenTo(t, Elastic_EaseInOut, zero), elasticEaseInOut(t, 0.45000002f));
        // In and out have no wave at period 0; they take the default period, not NaN.
        EXPECT_EQ(elasticEaseIn(t, 0), elasticEaseIn(t, 0.3f));
        EXPECT_EQ(elasticEaseOut(t, 0), elasticEaseOut(t, 0.3f));
        EXPECT_TRUE(std::isfinite(tweenTo(t, Elastic_EaseOut, zero)));
    }
}

TEST(TweenFunctionTest, CustomEaseUsesOnlyTheYValues)
{
    // Four x, y pairs with y values 0, 0, 1, 1. The wild x values would spoil the result if any
    // were read.
    float params[8] = {99, 0, -99, 0, 42, 1, 7, 1};
    EXPECT_FLOAT_EQ(customEase(0.5f, params), 0.5f);
    EXPECT_FLOAT_EQ(tweenTo(0.5f, CUSTOM_EASING, params), 0.5f);
    EXPECT_EQ(customEase(0.5f, nullptr), 0.5f);
    // Without parameters the time comes back unchanged. Time 0.3 proves it, since the y values 0,
    // 0, 1, 1 would give 0.216, whereas at 0.5 both give 0.5.
    EXPECT_EQ(tweenTo(0.3f, CUSTOM_EASING, nullptr), 0.3f);
    // The first and last y values sit at indices 1 and 7. A custom curve starts and ends on them
    // and is not pinned to 0 and 1.
    float ends[8] = {0, 0.2f, 0, 0, 0, 0, 0, 0.9f};
    EXPECT_FLOAT_EQ(customEase(0, ends), 0.2f);
    EXPECT_FLOAT_EQ(customEase(1, ends), 0.9f);

    EXPECT_FLOAT_EQ(bezieratFunction(0, 0.2f, 0.8f, 1, 0.5f), 0.5f);
    // The weights are those of a cubic Bezier: 3 × 0.25² × 0.75 + 0.25³ = 0.15625.
    EXPECT_FLOAT_EQ(bezieratFunction(0, 0, 1, 1, 0.25f), 0.15625f);
    EXPECT_EQ(bezieratFunction(3, 5, 7, 9, 0), 3.0f);
    EXPECT_EQ(bezieratFunction(3, 5, 7, 9, 1), 9.0f);
}

} // namespace
} // namespace lyra::tweenfunc
