/*
 * Wraps one interval action and passes start, step and stop on to it, multiplying each time step
 * by a factor. Creation and the setters check a value before storing it, so a refused one leaves
 * the earlier state. An inner action replaced during a run is only marked as new; the next step
 * starts it on the current target before stepping it.
 */
#include "actions/Speed.h"

#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"

namespace lyra {

Speed* Speed::create(ActionInterval* action, float speed)
{
    auto* result = new Speed();
    if (!result->initWithAction(action, speed)) {
        result->release();
        return nullptr;
    }
    result->autorelease();
    return result;
}

Speed::~Speed()
{
    dropInner(_innerAction);
}

bool Speed::initWithAction(ActionInterval* action, float speed)
{
    if (action == nullptr) {
        LYASSERT(false, "Speed: refused a null inner action");
        return false;
    }
    if (!Scheduler::acceptTimeScale("Speed::initWithAction", speed, _speed)) {
        return false;
    }
    // setInnerAction makes the same test but returns nothing, so it is made here first to let a
    // refusal fail the creation.
    if (!acceptsInnerActions({action})) {
        return false;
    }
    setInnerAction(action);
    _speed = speed;
    return true;
}

void Speed::setSpeed(float speed)
{
    if (Scheduler::acceptTimeScale("Speed::setSpeed", speed, _speed)) {
        _speed = speed;
    }
}

void Speed::setInnerAction(ActionInterval* action)
{
    // Setting the same action again must not raise the swap flag, or a running action would start
    // over.
    if (action == _innerAction) {
        return;
    }
    if (action != nullptr && !acceptsInnerActions({action})) {
        return;
    }
    holdInner(_innerAction, action);
    // Outside a run the flag stays false, because startWithTarget starts whichever action is held
    // by then.
    _innerSwapped = _running;
}

void Speed::appendHeldActions(std::vector<const Action*>& held) const
{
    if (_innerAction) {
        held.push_back(_innerAction);
    }
}

Speed* Speed::clone() const
{
    return _innerAction ? create(_innerAction->clone(), _speed) : nullptr;
}

Speed* Speed::reverse() const
{
    return _innerAction ? create(_innerAction->reverse(), _speed) : nullptr;
}

void Speed::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _running = true;
    _innerSwapped = false;
    if (_innerAction) {
        _innerAction->startWithTarget(target);
    }
}

void Speed::stop()
{
    if (_innerAction) {
        _innerAction->stop();
    }
    _running = false;
    _innerSwapped = false;
    Action::stop();
}

void Speed::step(float dt)
{
    ActionInterval* inner = _innerAction;
    if (inner == nullptr) {
        return;
    }
    // Kept for the length of its step: a call inside it may give this action another one.
    RefGuard keep(inner);
    // The flag is cleared before the start, so a swap made from inside that call raises it again
    // and is not lost.
    if (_innerSwapped) {
        _innerSwapped = false;
        inner->startWithTarget(_target);
    }
    // With a speed of 2, a dt of 0.1 advances the inner action by 0.2; a speed of 0 holds it
    // still.
    inner->step(dt * _speed);
}

bool Speed::isDone() const
{
    // An inner action taken away by setInnerAction(nullptr) leaves nothing to wait for; one
    // set while running is not started yet, and its end is still to come.
    return _innerAction == nullptr || (!_innerSwapped && _innerAction->isDone());
}

} // namespace lyra
