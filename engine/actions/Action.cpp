#include "actions/Action.h"

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/Macros.h"
#include "base/RefHolding.h"
#include "base/NodeReferrers.h"
#include "base/StringUtils.h"

namespace lyra {

// Action

using ActionTargets = NodeReferrers<Action>;

Action::Action() : _originalTarget(nullptr), _target(nullptr), _tag(INVALID_TAG)
{
    // Once, with the first action: before it nothing can hold one.
    static const bool heldObjectsKnown = (addHeldObjectsReader(appendHeldObjects), true);
    (void)heldObjectsKnown;
}

Action::~Action()
{
    retarget(nullptr, nullptr);
}

void Action::appendHeldActions(std::vector<const Action*>&) const {}

void Action::appendHeldReferences(std::vector<const Ref*>&) const {}

void Action::appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held)
{
    const auto* action = dynamic_cast<const Action*>(holder);
    if (action == nullptr) {
        return;
    }
    std::vector<const Action*> actions;
    action->appendHeldActions(actions);
    held.insert(held.end(), actions.begin(), actions.end());
    action->appendHeldReferences(held);
}

bool Action::acceptsInnerActions(std::initializer_list<const Action*> inner)
{
    int levels = 1;
    for (const Action* action : inner) {
        if (action == this) {
            LYASSERT(false, "An action cannot hold itself or an action that holds it");
            return false;
        }
        if (action != nullptr) {
            levels = std::max(levels, action->_nestingLevels + 1);
        }
    }
    if (levels > kMaxNestingLevels) {
        LYASSERT(false, "An action cannot span more than " + std::to_string(kMaxNestingLevels) + " levels of actions");
        return false;
    }
    // Only an action someone else holds as well can be inside another: one referenced once is
    // held by its caller alone, and the walk is skipped.
    if (getReferenceCount() > 1 && holdsAnywhere(inner)) {
        LYASSERT(false, "An action cannot hold itself or an action that holds it");
        return false;
    }
    _nestingLevels = levels;
    return true;
}

bool Action::holdsAnywhere(std::initializer_list<const Action*> inner) const
{
    // Walked with a list of its own, each action once: one action may be held in many places
    // (a sequence of the same action twice, nested), and the walk must not go once per path.
    std::vector<const Action*> pending;
    std::unordered_set<const Action*> seen;
    for (const Action* action : inner) {
        if (action != nullptr) {
            pending.push_back(action);
        }
    }
    while (!pending.empty()) {
        const Action* action = pending.back();
        pending.pop_back();
        if (action == this) {
            return true;
        }
        if (seen.insert(action).second) {
            action->appendHeldActions(pending);
        }
    }
    return false;
}

void Action::retarget(Node* originalTarget, Node* target)
{
    if (originalTarget == _originalTarget && target == _target) {
        return;
    }
    ActionTargets& record = ActionTargets::shared();
    std::lock_guard<std::mutex> lock(record.mutex());
    record.remove(_originalTarget, this);
    if (_target != _originalTarget) {
        record.remove(_target, this);
    }
    _originalTarget = originalTarget;
    _target = target;
    record.add(originalTarget, this);
    if (target != originalTarget) {
        record.add(target, this);
    }
}

void Action::forgetNode(const Node* node)
{
    ActionTargets& record = ActionTargets::shared();
    std::lock_guard<std::mutex> lock(record.mutex());
    record.forgetNode(node, [node](Action* action) {
        if (action->_target == node) {
            action->_target = nullptr;
        }
        if (action->_originalTarget == node) {
            action->_originalTarget = nullptr;
        }
    });
}

void Action::setTarget(Node* target)
{
    retarget(_originalTarget, target);
}

void Action::setOriginalTarget(Node* originalTarget)
{
    retarget(originalTarget, _target);
}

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
    retarget(target, target);
}

void Action::stop()
{
    retarget(nullptr, nullptr);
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
