/*
 * Turns the progress of an action into eased progress. The tweenTo overloads choose a curve by
 * type, and the curves keep no state, so their results depend on the arguments alone. In the
 * polynomial, circle and back families, the in-out form doubles the time and joins two half-height
 * pieces at 0.5. Progress outside 0–1 is not clamped in general; the circle and power helpers
 * guard the inputs their formulas cannot take.
 */
#include "actions/TweenFunction.h"

#include <cmath>

namespace lyra {
namespace tweenfunc {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPiOver2 = 1.5707964f;
constexpr float kDefaultElasticPeriod = 0.3f;
// 0.3 × 1.5 as a float.
constexpr float kDefaultElasticInOutPeriod = 0.45000002f;

// Each pair differs by exactly 1, so t²·((s + 1)·t − s) gives 1 at t = 1. Change both constants of
// a pair together.
constexpr float kBackOvershoot = 1.70158f;
constexpr float kBackOvershootPlusOne = 2.70158f;
constexpr float kBackInOutOvershoot = 2.5949094f;
constexpr float kBackInOutOvershootPlusOne = 3.5949094f;

// The circle curves are defined for |x| <= 1 only. An overshooting curve nested outside
// them (back, elastic) feeds progress beyond 0–1: past the edge the circle stays at its
// edge value instead of answering NaN.
float circleRoot(float x)
{
    const float radicand = 1 - x * x;
    return radicand > 0.0f ? sqrtf(radicand) : 0.0f;
}

// A power curve for any progress. A fractional power of a negative base (progress before 0
// from an overshooting curve) has no value: the curve holds its start there. A result that
// is not finite (an infinite or huge rate, progress beyond 1) holds the nearer end.
float ratePower(float base, float exponent)
{
    // Whole exponents keep a negative base: −0.5 to the power 3 is −0.125, while the power 2.5 is
    // taken of 0 instead.
    if (base < 0.0f && std::isfinite(exponent) && exponent != std::floor(exponent)) {
        base = 0.0f;
    }
    const float result = powf(base, exponent);
    if (std::isfinite(result)) {
        return result;
    }
    // Base 2 with exponent 1000 overflows, so it is retried as 1 to the power 1000, which is 1.
    // Base 0 with a negative exponent stays infinite, and 0 is returned.
    const float held = powf(base < 0.0f ? 0.0f : (base > 1.0f ? 1.0f : base), exponent);
    return std::isfinite(held) ? held : 0.0f;
}

// Every named curve starts at exactly 0 and ends at exactly 1, whatever its formula gives there
// in floats (the exponential's 2^0 - 0.001, a rate of 0's 0^0): an action eased by it reaches its
// end, and what a sequence holds after it runs. (A custom curve's ends are its file's points.)
bool atAnEnd(float time)
{
    return time == 0.0f || time == 1.0f;
}

float elasticPeriod(float easingParam[])
{
    return easingParam ? easingParam[0] : kDefaultElasticPeriod;
}

} // namespace

float tweenTo(float time, TweenType type, const float* easingParam, int easingParamCount)
{
    // The const is cast away only to suit the other overload; the curves read the parameters and
    // do not write them. A count of 0 gives null, which selects the default elastic period.
    float* params = easingParamCount > 0 ? const_cast<float*>(easingParam) : nullptr;
    if (type == CUSTOM_EASING) {
        // customEase reads up to index 7, so with a count other than 8 the progress stays linear.
        return easingParamCount == 8 ? customEase(time, params) : time;
    }
    return tweenTo(time, type, params);
}

float tweenTo(float time, TweenType type, float* easingParam)
{
    switch (type) {
    case CUSTOM_EASING:
        // No count is known here: the caller must pass either null or at least eight floats.
        return customEase(time, easingParam);
    case Linear:
        return time;
    case Sine_EaseIn:
        return sineEaseIn(time);
    case Sine_EaseOut:
        return sineEaseOut(time);
    case Sine_EaseInOut:
        return sineEaseInOut(time);
    case Quad_EaseIn:
        return quadraticIn(time);
    case Quad_EaseOut:
        return quadraticOut(time);
    case Quad_EaseInOut:
        return quadraticInOut(time);
    case Cubic_EaseIn:
        return cubicEaseIn(time);
    case Cubic_EaseOut:
        return cubicEaseOut(time);
    case Cubic_EaseInOut:
        return cubicEaseInOut(time);
    case Quart_EaseIn:
        return quartEaseIn(time);
    case Quart_EaseOut:
        return quartEaseOut(time);
    case Quart_EaseInOut:
        return quartEaseInOut(time);
    case Quint_EaseIn:
        return quintEaseIn(time);
    case Quint_EaseOut:
        return quintEaseOut(time);
    case Quint_EaseInOut:
        return quintEaseInOut(time);
    case Expo_EaseIn:
        return expoEaseIn(time);
    case Expo_EaseOut:
        return expoEaseOut(time);
    case Expo_EaseInOut:
        return expoEaseInOut(time);
    case Circ_EaseIn:
        return circEaseIn(time);
    case Circ_EaseOut:
        return circEaseOut(time);
    case Circ_EaseInOut:
        return circEaseInOut(time);
    case Elastic_EaseIn:
        return elasticEaseIn(time, elasticPeriod(easingParam));
    case Elastic_EaseOut:
        return elasticEaseOut(time, elasticPeriod(easingParam));
    case Elastic_EaseInOut:
        return elasticEaseInOut(time, elasticPeriod(easingParam));
    case Back_EaseIn:
        return backEaseIn(time);
    case Back_EaseOut:
        return backEaseOut(time);
    case Back_EaseInOut:
        return backEaseInOut(time);
    case Bounce_EaseIn:
        return bounceEaseIn(time);
    case Bounce_EaseOut:
        return bounceEaseOut(time);
    case Bounce_EaseInOut:
        return bounceEaseInOut(time);
    default:
        // A type without a case of its own eases as sine in-out.
        return sineEaseInOut(time);
    }
}

float sineEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // The cosine falls slowly from 1 at first, so the curve starts gently: time 0.5 gives about
    // 0.293.
    return -1 * cosf(time * kPiOver2) + 1;
}

float sineEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return sinf(time * kPiOver2);
}

float sineEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return -0.5f * (cosf(kPi * time) - 1);
}

float quadraticIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return powf(time, 2);
}

float quadraticOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // This is t·(2 − t), so time 0.5 gives 0.75.
    return -time * (time - 2);
}

float quadraticInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    float resultTime = time;
    time = time * 2;
    if (time < 1) {
        resultTime = time * time * 0.5f;
    } else {
        // The second half is shifted to run from 0 to 1 again: time 0.75 becomes 0.5 and gives
        // 0.875.
        --time;
        resultTime = -0.5f * (time * (time - 2) - 1);
    }
    return resultTime;
}

float cubicEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return time * time * time;
}

float cubicEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // The shifted time runs from −1 to 0 and its cube keeps the sign, so adding 1 gives a rise
    // from 0 to 1.
    time -= 1;
    return (time * time * time + 1);
}

float cubicEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time = time * 2;
    if (time < 1) {
        return 0.5f * time * time * time;
    }
    // Time 0.75 becomes −0.5 here and gives 0.5·(−0.125 + 2) = 0.9375.
    time -= 2;
    return 0.5f * (time * time * time + 2);
}

float quartEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return time * time * time * time;
}

float quartEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time -= 1;
    // An even power loses the sign of the shifted time, hence the subtraction and negation where
    // the cubic adds: time 0.5 gives 0.9375.
    return -(time * time * time * time - 1);
}

float quartEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time = time * 2;
    if (time < 1) {
        return 0.5f * time * time * time * time;
    }
    time -= 2;
    return -0.5f * (time * time * time * time - 2);
}

float quintEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return time * time * time * time * time;
}

float quintEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time -= 1;
    return (time * time * time * time * time + 1);
}

float quintEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time = time * 2;
    if (time < 1) {
        return 0.5f * time * time * time * time * time;
    }
    time -= 2;
    return 0.5f * (time * time * time * time * time + 2);
}

float expoEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // 2^−10 is slightly less than the 0.001 taken off, so just after 0 the result is about
    // −0.00002.
    return time == 0 ? 0 : powf(2, 10 * (time / 1 - 1)) - 1 * 0.001f;
}

float expoEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return time == 1 ? 1 : (-powf(2, -10 * time / 1) + 1);
}

float expoEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // After doubling, both pieces give 0.5 at 1, so the curve has no jump in the middle.
    time /= 0.5f;
    if (time < 1) {
        return 0.5f * powf(2, 10 * (time - 1));
    }
    return 0.5f * (-powf(2, -10 * (time - 1)) + 2);
}

float circEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return -1 * (circleRoot(time) - 1);
}

float circEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // The shifted time runs along the other side of the circle: time 0.4 becomes −0.6 and gives
    // 0.8.
    time = time - 1;
    return circleRoot(time);
}

float circEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time = time * 2;
    if (time < 1) {
        return -0.5f * (circleRoot(time) - 1);
    }
    time -= 2;
    return 0.5f * (circleRoot(time) + 1);
}

float elasticEaseIn(float time, float period)
{
    if (time == 0 || time == 1) {
        return time;
    }
    if (period == 0) {
        // A zero period would divide by zero and write NaN into the node.
        period = kDefaultElasticPeriod;
    }
    // The quarter-period shift puts the sine at −1 when the shifted time is 0, so the negated
    // product reaches 1 at the end.
    const float s = period / 4;
    time = time - 1;
    return -powf(2, 10 * time) * sinf((time - s) * kPi * 2.0f / period);
}

float elasticEaseOut(float time, float period)
{
    if (time == 0 || time == 1) {
        return time;
    }
    if (period == 0) {
        period = kDefaultElasticPeriod;
    }
    const float s = period / 4;
    // At time 0 the same shift makes the sine −1, so the curve begins at 0; the power then damps
    // the swings around 1.
    return powf(2, -10 * time) * sinf((time - s) * kPi * 2.0f / period) + 1;
}

float elasticEaseInOut(float time, float period)
{
    if (time == 0 || time == 1) {
        return time;
    }
    time = time * 2;
    if (!period) {
        period = kDefaultElasticInOutPeriod;
    }
    const float s = period / 4;
    time = time - 1;
    // The sign of the shifted time picks the half, and both formulas give 0.5 at 0.
    if (time < 0) {
        return -0.5f * powf(2, 10 * time) * sinf((time - s) * kPi * 2.0f / period);
    }
    return powf(2, -10 * time) * sinf((time - s) * kPi * 2.0f / period) * 0.5f + 1;
}

float backEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    // The result is negative until time reaches about 0.63; time 0.5 gives about −0.088.
    return time * time * ((kBackOvershootPlusOne)*time - kBackOvershoot);
}

float backEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time = time - 1;
    // Mirrors the ease-in, so it passes 1 before settling: time 0.5 gives about 1.088.
    return time * time * ((kBackOvershootPlusOne)*time + kBackOvershoot) + 1;
}

float backEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    time = time * 2;
    if (time < 1) {
        return (time * time * ((kBackInOutOvershootPlusOne)*time - kBackInOutOvershoot)) / 2;
    }
    time = time - 2;
    return (time * time * ((kBackInOutOvershootPlusOne)*time + kBackInOutOvershoot)) / 2 + 1;
}

// Joins four parabolas of equal steepness that meet at height 1. The first rises from 0, and the
// later ones dip to 0.75, 0.9375 and 0.984375, so each bounce is shallower than the one before. It
// has no end check of its own; its callers make it.
float bounceTime(float time)
{
    // The thresholds compare in double precision, the offsets are floats.
    if (time < 1 / 2.75) {
        return 7.5625f * time * time;
    }
    if (time < 2 / 2.75) {
        time -= 1.5f / 2.75f;
        return 7.5625f * time * time + 0.75f;
    }
    if (time < 2.5 / 2.75) {
        time -= 2.25f / 2.75f;
        return 7.5625f * time * time + 0.9375f;
    }
    time -= 2.625f / 2.75f;
    return 7.5625f * time * time + 0.984375f;
}

float bounceEaseIn(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return 1 - bounceTime(1 - time);
}

float bounceEaseOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    return bounceTime(time);
}

float bounceEaseInOut(float time)
{
    if (atAnEnd(time)) {
        return time;
    }
    float newT = 0;
    if (time < 0.5f) {
        time = time * 2;
        // Time 0.25 becomes 0.5, where bounceTime gives 0.765625, so the result is about 0.117.
        newT = (1 - bounceTime(1 - time)) * 0.5f;
    } else {
        newT = bounceTime(time * 2 - 1) * 0.5f + 0.5f;
    }
    return newT;
}

float customEase(float time, float* easingParam)
{
    if (easingParam) {
        const float tt = 1 - time;
        // A cubic Bézier over the values at the odd indices, with the progress itself as the curve
        // parameter; the even indices are not read. Time 0 gives easingParam[1] and time 1 gives
        // easingParam[7].
        return easingParam[1] * tt * tt * tt + 3 * easingParam[3] * time * tt * tt +
               3 * easingParam[5] * time * time * tt + easingParam[7] * time * time * time;
    }
    return time;
}

float easeIn(float time, float rate)
{
    if (atAnEnd(time)) {
        return time;
    }
    return ratePower(time, rate);
}

float easeOut(float time, float rate)
{
    if (atAnEnd(time)) {
        return time;
    }
    // The reciprocal exponent makes this the inverse of easeIn: at rate 2, time 0.25 gives 0.5.
    return ratePower(time, 1 / rate);
}

float easeInOut(float time, float rate)
{
    if (atAnEnd(time)) {
        return time;
    }
    time *= 2;
    if (time < 1) {
        return 0.5f * ratePower(time, rate);
    }
    // The second half mirrors the first: at rate 2, time 0.75 doubles to 1.5, the base is 0.5, and
    // the result is 0.875.
    return (1.0f - 0.5f * ratePower(2 - time, rate));
}

float bezieratFunction(float a, float b, float c, float d, float t)
{
    // The weights of a, b, c and d add up to 1, so four equal values give that value back; t = 0
    // yields a and t = 1 yields d.
    return (powf(1 - t, 3) * a + 3 * t * (powf(1 - t, 2)) * b + 3 * powf(t, 2) * (1 - t) * c + powf(t, 3) * d);
}

} // namespace tweenfunc
} // namespace lyra
