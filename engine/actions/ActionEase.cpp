/*
 * Runs interval actions through a timing curve. Each create() goes through make(), which wraps the
 * inner action and takes its duration; start and stop are then forwarded to that action, and each
 * concrete update() passes the time through its tweenfunc curve first. Copies and reversals wrap a
 * cloned or reversed inner action and carry over or adapt the curve's parameters. The rate,
 * elastic and parameterless families get their bodies from one macro each, so an edit to a macro
 * changes its whole family.
 */
#include "actions/ActionEase.h"

#include "actions/TweenFunction.h"
#include "base/Macros.h"

namespace lyra {

// ActionEase

ActionEase::~ActionEase()
{
    // Undoes the holdInner() of initWithAction(). It also runs for an ease whose wrapping failed,
    // because make() releases such an object; _inner is then still null.
    dropInner(_inner);
}

// Each test that fails returns before _inner is touched, so a refused ease holds nothing. On
// false, make() releases the new object and its caller gets null.
bool ActionEase::initWithAction(ActionInterval* action)
{
    if (action == nullptr) {
        // The return after the assertion keeps a null pointer from reaching getDuration() whenever
        // LYASSERT lets execution go on.
        LYASSERT(false, "an ease action refused a null inner action");
        return false;
    }
    if (!acceptsInnerActions({action})) {
        return false;
    }
    // The duration is read once, here: an inner action of 2 seconds gives an ease of 2 seconds,
    // and a later change to the inner action's duration does not reach the ease.
    if (!ActionInterval::initWithDuration(action->getDuration())) {
        return false;
    }
    // Comes last, when no test is left that could fail, so no error path has to give the hold
    // back.
    holdInner(_inner, action);
    return true;
}

// Adds to the list without clearing it, so entries already there stay. An ease adds one entry once
// it has wrapped an action and none before.
void ActionEase::appendHeldActions(std::vector<const Action*>& held) const
{
    if (_inner) {
        held.push_back(_inner);
    }
}

// Hands out the pointer without giving up the ease's hold: a caller that needs the action beyond
// the ease's life must retain it.
ActionInterval* ActionEase::getInnerAction()
{
    return _inner;
}

// The base class goes first because the inner action is given the member _target, not the
// parameter, so the member has to be up to date by then. _inner is used without a test, so the
// ease must have been wrapped.
void ActionEase::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _inner->startWithTarget(_target);
}

// Works in the opposite order to startWithTarget(): the inner action is stopped while the ease's
// own state is still in place, and the base class closes last.
void ActionEase::stop()
{
    _inner->stop();
    ActionInterval::stop();
}

// The identity curve: a time of 0.25 reaches the inner action as 0.25. The concrete eases replace
// this method and call the inner action's update() themselves.
void ActionEase::update(float time)
{
    _inner->update(time);
}

// EaseBezierAction

EaseBezierAction* EaseBezierAction::create(ActionInterval* action)
{
    return make<EaseBezierAction>(action);
}

// Stores the values unchecked. update() reads them afresh, so a call during a run takes effect at
// the next update between the ends.
void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3)
{
    _p0 = p0;
    _p1 = p1;
    _p2 = p2;
    _p3 = p3;
}

// The inner action is cloned rather than shared, so that the copy and this ease do not both drive
// the same object.
EaseBezierAction* EaseBezierAction::clone() const
{
    // With the quiet flag, a failed inner clone comes back as null without a second report.
    EaseBezierAction* copy = make<EaseBezierAction>(_inner->clone(), true);
    if (copy) {
        copy->setBezierParamer(_p0, _p1, _p2, _p3);
    }
    return copy;
}

// Wraps the reversed inner action in another ease of the same class. If the inner action answers
// null, make() does too, and there is no object to give control values to.
EaseBezierAction* EaseBezierAction::reverse() const
{
    EaseBezierAction* reversed = make<EaseBezierAction>(_inner->reverse(), true);
    if (reversed) {
        reversed->setBezierParamer(_p3, _p2, _p1, _p0);
    }
    return reversed;
}

void EaseBezierAction::update(float time)
{
    // The curve's own ends are p0 and p3; the ease, as every ease, starts its action at exactly 0
    // and ends it at exactly 1, so that the action reaches its end whatever the points.
    const bool atAnEnd = time == 0.0f || time == 1.0f;
    // The comparison is exact, so a time of 0.999 still goes through the curve while 1 does not.
    // With p0 = 0.2, time 0 reaches the inner action as 0 and not as the curve's own start of 0.2.
    // The curve's result is not clamped here.
    _inner->update(atAnEnd ? time : tweenfunc::bezieratFunction(_p0, _p1, _p2, _p3, time));
}

// The rate family

#define LY_EASE_RATE_IMPL(NAME, CURVE, REVERSE_RATE)                                                          \
    NAME* NAME::create(ActionInterval* action, float rate)                                                    \
    {                                                                                                          \
        NAME* ease = make<NAME>(action);                                                                   \
        if (ease) {                                                                                            \
            ease->_rate = rate;                                                                                \
        }                                                                                                      \
        return ease;                                                                                           \
    }                                                                                                          \
    NAME* NAME::clone() const                                                                                  \
    {                                                                                                          \
        NAME* copy = make<NAME>(_inner->clone(), true);                                                   \
        if (copy) {                                                                                            \
            copy->_rate = _rate;                                                                               \
        }                                                                                                      \
        return copy;                                                                                           \
    }                                                                                                          \
    NAME* NAME::reverse() const                                                                                \
    {                                                                                                          \
        NAME* reversed = make<NAME>(_inner->reverse(), true);                                             \
        if (reversed) {                                                                                        \
            reversed->_rate = (REVERSE_RATE);                                                                  \
        }                                                                                                      \
        return reversed;                                                                                       \
    }                                                                                                          \
    void NAME::update(float time) { _inner->update(tweenfunc::CURVE(time, _rate)); }

// The third argument is the reversed ease's rate, evaluated inside reverse() on the object being
// reversed. EaseIn at rate 2 reverses to EaseIn at 1 / 2 = 0.5, and reversing that gives 1 / 0.5 =
// 2 again; _rate is a float, so this is no integer division. A rate of 0 has no finite reciprocal.
// EaseInOut passes its rate on as it is, so 2 stays 2.
LY_EASE_RATE_IMPL(EaseIn, easeIn, 1 / _rate)
LY_EASE_RATE_IMPL(EaseOut, easeOut, 1 / _rate)
LY_EASE_RATE_IMPL(EaseInOut, easeInOut, _rate)
#undef LY_EASE_RATE_IMPL

// The elastic family

#define LY_EASE_ELASTIC_IMPL(NAME, CURVE, REVERSE)                                                            \
    NAME* NAME::create(ActionInterval* action) { return create(action, 0.3f); }                               \
    NAME* NAME::create(ActionInterval* action, float period)                                                  \
    {                                                                                                          \
        NAME* ease = make<NAME>(action);                                                                   \
        if (ease) {                                                                                            \
            ease->_period = period;                                                                            \
        }                                                                                                      \
        return ease;                                                                                           \
    }                                                                                                          \
    NAME* NAME::clone() const                                                                                  \
    {                                                                                                          \
        NAME* copy = make<NAME>(_inner->clone(), true);                                                   \
        if (copy) {                                                                                            \
            copy->_period = _period;                                                                           \
        }                                                                                                      \
        return copy;                                                                                           \
    }                                                                                                          \
    EaseElastic* NAME::reverse() const                                                                         \
    {                                                                                                          \
        ActionInterval* inner = _inner->reverse();                                                             \
        return inner ? REVERSE::create(inner, _period) : nullptr;                                              \
    }                                                                                                          \
    void NAME::update(float time) { _inner->update(tweenfunc::CURVE(time, _period)); }

LY_EASE_ELASTIC_IMPL(EaseElasticIn, elasticEaseIn, EaseElasticOut)
LY_EASE_ELASTIC_IMPL(EaseElasticOut, elasticEaseOut, EaseElasticIn)
LY_EASE_ELASTIC_IMPL(EaseElasticInOut, elasticEaseInOut, EaseElasticInOut)
#undef LY_EASE_ELASTIC_IMPL

// The curves without a parameter

#define LY_EASE_PLAIN_IMPL(NAME, BASE, CURVE, REVERSE)                                                        \
    NAME* NAME::create(ActionInterval* action) { return make<NAME>(action); }                             \
    NAME* NAME::clone() const { return make<NAME>(_inner->clone(), true); }                              \
    BASE* NAME::reverse() const { return make<REVERSE>(_inner->reverse(), true); }                       \
    void NAME::update(float time) { _inner->update(tweenfunc::CURVE(time)); }

LY_EASE_PLAIN_IMPL(EaseExponentialIn, ActionEase, expoEaseIn, EaseExponentialOut)
LY_EASE_PLAIN_IMPL(EaseExponentialOut, ActionEase, expoEaseOut, EaseExponentialIn)
LY_EASE_PLAIN_IMPL(EaseExponentialInOut, ActionEase, expoEaseInOut, EaseExponentialInOut)
LY_EASE_PLAIN_IMPL(EaseSineIn, ActionEase, sineEaseIn, EaseSineOut)
LY_EASE_PLAIN_IMPL(EaseSineOut, ActionEase, sineEaseOut, EaseSineIn)
LY_EASE_PLAIN_IMPL(EaseSineInOut, ActionEase, sineEaseInOut, EaseSineInOut)
LY_EASE_PLAIN_IMPL(EaseBounceIn, EaseBounce, bounceEaseIn, EaseBounceOut)
LY_EASE_PLAIN_IMPL(EaseBounceOut, EaseBounce, bounceEaseOut, EaseBounceIn)
LY_EASE_PLAIN_IMPL(EaseBounceInOut, EaseBounce, bounceEaseInOut, EaseBounceInOut)
LY_EASE_PLAIN_IMPL(EaseBackIn, ActionEase, backEaseIn, EaseBackOut)
LY_EASE_PLAIN_IMPL(EaseBackOut, ActionEase, backEaseOut, EaseBackIn)
LY_EASE_PLAIN_IMPL(EaseBackInOut, ActionEase, backEaseInOut, EaseBackInOut)
LY_EASE_PLAIN_IMPL(EaseQuadraticActionIn, ActionEase, quadraticIn, EaseQuadraticActionIn)
LY_EASE_PLAIN_IMPL(EaseQuadraticActionOut, ActionEase, quadraticOut, EaseQuadraticActionOut)
LY_EASE_PLAIN_IMPL(EaseQuadraticActionInOut, ActionEase, quadraticInOut, EaseQuadraticActionInOut)
LY_EASE_PLAIN_IMPL(EaseQuarticActionIn, ActionEase, quartEaseIn, EaseQuarticActionIn)
LY_EASE_PLAIN_IMPL(EaseQuarticActionOut, ActionEase, quartEaseOut, EaseQuarticActionOut)
LY_EASE_PLAIN_IMPL(EaseQuarticActionInOut, ActionEase, quartEaseInOut, EaseQuarticActionInOut)
LY_EASE_PLAIN_IMPL(EaseQuinticActionIn, ActionEase, quintEaseIn, EaseQuinticActionIn)
LY_EASE_PLAIN_IMPL(EaseQuinticActionOut, ActionEase, quintEaseOut, EaseQuinticActionOut)
LY_EASE_PLAIN_IMPL(EaseQuinticActionInOut, ActionEase, quintEaseInOut, EaseQuinticActionInOut)
LY_EASE_PLAIN_IMPL(EaseCircleActionIn, ActionEase, circEaseIn, EaseCircleActionIn)
LY_EASE_PLAIN_IMPL(EaseCircleActionOut, ActionEase, circEaseOut, EaseCircleActionOut)
LY_EASE_PLAIN_IMPL(EaseCircleActionInOut, ActionEase, circEaseInOut, EaseCircleActionInOut)
LY_EASE_PLAIN_IMPL(EaseCubicActionIn, ActionEase, cubicEaseIn, EaseCubicActionIn)
LY_EASE_PLAIN_IMPL(EaseCubicActionOut, ActionEase, cubicEaseOut, EaseCubicActionOut)
LY_EASE_PLAIN_IMPL(EaseCubicActionInOut, ActionEase, cubicEaseInOut, EaseCubicActionInOut)
#undef LY_EASE_PLAIN_IMPL

} // namespace lyra
