/*
 * Interpolates a float between two endpoints and passes it on together with a key. Initialisation
 * only stores the endpoints; starting looks up the delegate and works out the span, so update
 * depends on startWithTarget having run first.
 */
#include "actions/ActionTween.h"

#include "2d/Node.h"
#include "base/Macros.h"

namespace lyra {

ActionTween* ActionTween::create(float duration, const std::string& key, float from, float to)
{
    auto* action = new ActionTween();
    if (!action->initWithDuration(duration, key, from, to)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

bool ActionTween::initWithDuration(float duration, const std::string& key, float from, float to)
{
    if (!ActionInterval::initWithDuration(duration)) {
        return false;
    }
    _key = key;
    _to = to;
    _from = from;
    return true;
}

void ActionTween::startWithTarget(Node* target)
{
    _delegate = dynamic_cast<ActionTweenDelegate*>(target);
    if (_delegate == nullptr) {
        LYASSERT(false, "target must implement ActionTweenDelegate");
    }
    ActionInterval::startWithTarget(target);
    _delta = _to - _from;
}

void ActionTween::update(float dt)
{
    // Only while started on a delegate.
    if (_target && _delegate) {
        // Counts back from the end value, so dt = 1 lands on _to itself. From 10 to 30 at dt =
        // 0.25 this gives 30 - 20 * 0.75 = 15.
        _delegate->updateTweenAction(_to - _delta * (1 - dt), _key);
    }
}

ActionTween* ActionTween::reverse() const
{
    return ActionTween::create(_duration, _key, _to, _from);
}

ActionTween* ActionTween::clone() const
{
    return ActionTween::create(_duration, _key, _from, _to);
}

} // namespace lyra
