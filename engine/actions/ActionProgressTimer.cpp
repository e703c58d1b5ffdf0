/*
 * Moves the percentage of a progress timer along a straight line over the action's duration.
 * Starting an action looks its target up as a ProgressTimer and keeps the pointer for update(),
 * which writes the value for the progress it is given. An action must be started before update()
 * has an effect.
 */
#include "actions/ActionProgressTimer.h"

#include "2d/drawing/ProgressTimer.h"
#include "base/Macros.h"

namespace lyra {

namespace {

// Takes over the reference that new gave: a failed initialisation drops it and gives null, a
// successful one hands it to the autorelease pool.
template <class T> T* finishProgressAction(T* action, bool initialised)
{
    if (!initialised) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

} // namespace

// ProgressTo

ProgressTo* ProgressTo::create(float duration, float percent)
{
    auto* action = new ProgressTo();
    return finishProgressAction(action, action->initWithDuration(duration, percent));
}

bool ProgressTo::initWithDuration(float duration, float percent)
{
    ActionInterval::initWithDuration(duration);
    _to = percent;
    return true;
}

ProgressTo* ProgressTo::clone() const
{
    return create(_duration, _to);
}

ProgressTo* ProgressTo::reverse() const
{
    LYASSERT(false, "reverse() not supported in ProgressTo");
    return nullptr;
}

void ProgressTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Looked up again on each start, so a reused action does not write to the timer of an earlier
    // run.
    _timer = dynamic_cast<ProgressTimer*>(target);
    if (_timer) {
        // Captured here rather than in clone(), which carries only the final percentage.
        _from = _timer->getPercentage();
    }
}

void ProgressTo::update(float time)
{
    // Only while started, and only on a progress timer.
    if (_target && _timer) {
        // From 20 to 80, a time of 0.25 gives 35.
        _timer->setPercentage(_from + (_to - _from) * time);
    }
}

// ProgressFromTo

ProgressFromTo* ProgressFromTo::create(float duration, float fromPercentage, float toPercentage)
{
    auto* action = new ProgressFromTo();
    return finishProgressAction(action, action->initWithDuration(duration, fromPercentage, toPercentage));
}

bool ProgressFromTo::initWithDuration(float duration, float fromPercentage, float toPercentage)
{
    ActionInterval::initWithDuration(duration);
    _from = fromPercentage;
    _to = toPercentage;
    return true;
}

ProgressFromTo* ProgressFromTo::clone() const
{
    return create(_duration, _from, _to);
}

ProgressFromTo* ProgressFromTo::reverse() const
{
    return create(_duration, _to, _from);
}

void ProgressFromTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // The starting percentage stays as given, so the first update moves the timer there whatever
    // it showed before.
    _timer = dynamic_cast<ProgressTimer*>(target);
}

void ProgressFromTo::update(float time)
{
    if (_target && _timer) {
        _timer->setPercentage(_from + (_to - _from) * time);
    }
}

} // namespace lyra
