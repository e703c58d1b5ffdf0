// The easing curves of the whole engine as pure functions of normalised time: 0 at the start
// of an animation, 1 at its end. Results may leave 0..1 (back and elastic curves overshoot)
// and are never clamped. Ease actions call one curve each; the editor timelines pick a curve
// by the numeric TweenType code stored in their files and go through tweenTo.
// Single precision throughout; nothing is allocated and no state is kept.
#pragma once

namespace lyra {
namespace tweenfunc {

// The codes are stored in editor files and must not change. An int underneath, so that a
// code read from a file that names no curve is still a value of the type (tweenTo answers
// sine ease-in-out for it) rather than undefined behaviour.
enum TweenType : int
{
    CUSTOM_EASING = -1,

    Linear = 0,

    Sine_EaseIn = 1,
    Sine_EaseOut = 2,
    Sine_EaseInOut = 3,

    Quad_EaseIn = 4,
    Quad_EaseOut = 5,
    Quad_EaseInOut = 6,

    Cubic_EaseIn = 7,
    Cubic_EaseOut = 8,
    Cubic_EaseInOut = 9,

    Quart_EaseIn = 10,
    Quart_EaseOut = 11,
    Quart_EaseInOut = 12,

    Quint_EaseIn = 13,
    Quint_EaseOut = 14,
    Quint_EaseInOut = 15,

    Expo_EaseIn = 16,
    Expo_EaseOut = 17,
    Expo_EaseInOut = 18,

    Circ_EaseIn = 19,
    Circ_EaseOut = 20,
    Circ_EaseInOut = 21,

    Elastic_EaseIn = 22,
    Elastic_EaseOut = 23,
    Elastic_EaseInOut = 24,

    Back_EaseIn = 25,
    Back_EaseOut = 26,
    Back_EaseInOut = 27,

    Bounce_EaseIn = 28,
    Bounce_EaseOut = 29,
    Bounce_EaseInOut = 30,
};

// The curve of the code. easingParam (may be null): element 0 is the elastic period for codes
// 22 to 24 (0.3 when null); eight floats, four (x, y) control points, for code -1. Codes
// outside -1..30 give sine in-out.
float tweenTo(float time, TweenType type, float* easingParam);
// The same with the number of parameters the array holds, which is never read past: a custom
// easing (code -1) with other than eight parameters is linear, and the elastic codes take
// their default period when there is none.
float tweenTo(float time, TweenType type, const float* easingParam, int easingParamCount);

// Every named curve below is exactly 0 at time 0 and exactly 1 at time 1, whatever its
// formula gives there in floats, so that an eased action reaches its end; in between each
// follows its formula.
float sineEaseIn(float time);
float sineEaseOut(float time);
float sineEaseInOut(float time);

float quadraticIn(float time);
float quadraticOut(float time);
float quadraticInOut(float time);

float cubicEaseIn(float time);
float cubicEaseOut(float time);
float cubicEaseInOut(float time);

float quartEaseIn(float time);
float quartEaseOut(float time);
float quartEaseInOut(float time);

float quintEaseIn(float time);
float quintEaseOut(float time);
float quintEaseInOut(float time);

// The in-curve's formula would end 0.1 % short (2^0 - 0.001); it ends at 1 all the same.
float expoEaseIn(float time);
float expoEaseOut(float time);
float expoEaseInOut(float time);

float circEaseIn(float time);
float circEaseOut(float time);
float circEaseInOut(float time);

// A period of 0 has no wave: the in and out curves then take the default period 0.3, and
// the in-out curve its own default 0.45 (0.3 × 1.5).
float elasticEaseIn(float time, float period);
float elasticEaseOut(float time, float period);
float elasticEaseInOut(float time, float period);

float backEaseIn(float time);
float backEaseOut(float time);
float backEaseInOut(float time);

// The bounce shape shared by the three bounce curves.
float bounceTime(float time);
float bounceEaseIn(float time);
float bounceEaseOut(float time);
float bounceEaseInOut(float time);

// The y values (elements 1, 3, 5, 7) of four control points as a cubic Bezier over the time;
// a null array gives the time unchanged.
float customEase(float time, float* easingParam);

float easeIn(float time, float rate);
float easeOut(float time, float rate);
float easeInOut(float time, float rate);

// The cubic Bezier of a, b, c, d at t.
float bezieratFunction(float a, float b, float c, float d, float t);

} // namespace tweenfunc
} // namespace lyra
