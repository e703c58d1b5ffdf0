#include "actions/Action.h"

#include <algorithm>
#include <cfloat>

#include "base/Macros.h"
#include "base/StringUtils.h"

namespace lyra {

// Action

Action::Action() : _originalTarget(nullptr), _target(nullptr), _tag(INVALID_TAG) {}

Action::~Action() = default;

std::string Action::description() const
{
    return StringUtils::format("<Action | Tag = %d", _tag);
}

bool Action::isDone() const
{
    return true;
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = target;
    _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float dt) {}

void Action::update(float time) {}

// FiniteTimeAction

FiniteTimeAction::FiniteTimeAction() : _duration(0.0f) {}

FiniteTimeAction::~FiniteTimeAction() = default;

// ActionInterval

ActionInterval::ActionInterval() : _elapsed(0.0f), _firstTick(true) {}

ActionInterval::~ActionInterval() = default;

bool ActionInterval::initWithDuration(float d)
{
    _duration = d;
    if (_duration == 0.0f) {
        _duration = FLT_EPSILON;
    }
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

void ActionInterval::setAmplitudeRate(float amp)
{
    LYASSERT(false, "");
}

float ActionInterval::getAmplitudeRate()
{
    LYASSERT(false, "");
    return 0.0f;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration;
}

void ActionInterval::step(float dt)
{
    if (_firstTick) {
        // The frame that started the action is not counted.
        _firstTick = false;
        _elapsed = 0.0f;
    } else {
        _elapsed += dt;
    }

    const float t = _elapsed / std::max(_duration, FLT_EPSILON);
    float progress;
    if (t <= 0.0f) {
        progress = 0.0f;
    } else if (t < 1.0f) {
        progress = t;
    } else {
        // Also the value for a progress that is not a number.
        progress = 1.0f;
    }
    update(progress);
}

void ActionInterval::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

// ActionInstant

ActionInstant::ActionInstant() = default;

ActionInstant::~ActionInstant() = default;

bool ActionInstant::isDone() const
{
    return true;
}

void ActionInstant::step(float dt)
{
    update(1.0f);
}

void ActionInstant::update(float time) {}

} // namespace lyra
