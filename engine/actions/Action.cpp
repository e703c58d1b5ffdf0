#include "actions/Action.h"

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <unordered_map>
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

bool Action::mayBeHeld() const
{
    if (_referenceCount > 1 || !_holders.empty()) {
        return true;
    }
    std::vector<const Action*> actions;
    appendHeldActions(actions);
    std::vector<const Ref*> objects;
    appendHeldReferences(objects);
    return !actions.empty() || !objects.empty();
}

bool Action::acceptsInnerActions(std::initializer_list<const Action*> inner)
{
    int levels = 1;
    for (const Action* action : inner) {
        if (action != nullptr) {
            levels = std::max(levels, action->_nestingLevels + 1);
        }
    }
    // Walked upwards from this action, with a list of its own, through every action holding
    // it however high, each with the levels it would span: one holding this action through
    // several members is seen again only when it would span more than seen before. An inner
    // action met on the way holds this action already. Every action above is walked, whatever
    // the order the holders come in, so that a cycle is told before a depth.
    std::unordered_map<const Action*, int> spans{{this, levels}};
    std::vector<const Action*> pending{this};
    bool tooDeep = false;
    while (!pending.empty()) {
        const Action* action = pending.back();
        pending.pop_back();
        if (std::find(inner.begin(), inner.end(), action) != inner.end()) {
            LYASSERT(false, "An action cannot hold itself or an action that holds it");
            return false;
        }
        const int span = spans[action];
        tooDeep = tooDeep || span > kMaxNestingLevels;
        action->_holders.forEach([&](const Action* holder) {
            auto seen = spans.find(holder);
            if (seen == spans.end()) {
                spans.emplace(holder, std::max(holder->_nestingLevels, span + 1));
                pending.push_back(holder);
            } else if (seen->second < span + 1) {
                seen->second = span + 1;
                pending.push_back(holder);
            }
        });
    }
    if (tooDeep) {
        LYASSERT(false, "An action cannot span more than " + std::to_string(kMaxNestingLevels) + " levels of actions");
        return false;
    }
    // A ring through other objects: an inner action aimed at, calling or following a node that
    // keeps this action (or an action holding it) as user object, or keeps an array that does.
    // An action just made, that nothing but its maker can name yet, closes none; the walk is
    // spared for it, so that a list folded into thousands of pairs is not walked once per pair.
    if (mayBeHeld()) {
        for (const Action* action : inner) {
            if (action != nullptr && refusesRing(this, action, kHoldsWhatHoldsIt)) {
                return false;
            }
        }
    }
    return true;
}

void Action::exchangeInner(Action* old, Action* action, bool replacing)
{
    if (action) {
        action->retain();
        action->_holders.add(this);
    }
    if (old) {
        old->_holders.remove(this);
    }
    if (replacing) {
        refreshFromHeld();
    }
    if (old) {
        if (replacing) {
            old->autorelease();
        } else {
            old->release();
        }
    }
}

void Action::refreshFromHeld()
{
    // A change moves the levels of every action above the same way, so each is recounted only
    // while its count (or its stop flag) still moves, and the walk ends within the bound.
    std::vector<Action*> pending{this};
    std::vector<const Action*> held;
    while (!pending.empty()) {
        Action* action = pending.back();
        pending.pop_back();
        held.clear();
        action->appendHeldActions(held);
        int levels = 1;
        bool stops = action->_restoresOnStop;
        for (const Action* member : held) {
            levels = std::max(levels, member->_nestingLevels + 1);
            stops = stops || member->_stopsWhenRemoved;
        }
        if (levels != action->_nestingLevels || stops != action->_stopsWhenRemoved) {
            action->_nestingLevels = levels;
            action->_stopsWhenRemoved = stops;
            action->_holders.forEach([&pending](Action* holder) { pending.push_back(holder); });
        }
    }
}

void Action::Holders::add(Action* holder)
{
    if (holder == _first) {
        ++_firstCount;
        return;
    }
    if (_others) {
        auto entry = _others->find(holder);
        if (entry != _others->end()) {
            ++entry->second;
            return;
        }
    }
    if (_first == nullptr) {
        _first = holder;
        _firstCount = 1;
        return;
    }
    if (!_others) {
        _others = std::make_unique<std::unordered_map<Action*, unsigned int>>();
    }
    _others->emplace(holder, 1u);
}

void Action::Holders::remove(Action* holder)
{
    if (holder == _first) {
        if (--_firstCount == 0) {
            _first = nullptr;
        }
        return;
    }
    if (_others) {
        auto entry = _others->find(holder);
        if (entry != _others->end() && --entry->second == 0) {
            _others->erase(entry);
        }
    }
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

// RoundBudget

namespace {

struct Rounds
{
    unsigned int steps = 0; // the steps under way, nested
    unsigned int left = 0;
    unsigned long cuts = 0;
};

// Actions run on the main thread only.
Rounds s_rounds;

} // namespace

RoundBudget::Step::Step()
{
    if (s_rounds.steps++ == 0) {
        s_rounds.left = kMaxRoundsPerStep;
    }
}

RoundBudget::Step::~Step()
{
    --s_rounds.steps;
}

bool RoundBudget::take()
{
    if (s_rounds.left == 0) {
        ++s_rounds.cuts;
        return false;
    }
    --s_rounds.left;
    return true;
}

unsigned long RoundBudget::cuts()
{
    return s_rounds.cuts;
}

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
    LYASSERT(false, "setAmplitudeRate: refused on an action without an amplitude (only the amplitude effects take one)");
}

float ActionInterval::getAmplitudeRate()
{
    LYASSERT(false, "getAmplitudeRate: asked of an action without an amplitude (only the amplitude effects have one); answered 0");
    return 0.0f;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration && !_carried;
}

void ActionInterval::step(float dt)
{
    RoundBudget::Step rounds;
    const unsigned long cuts = RoundBudget::cuts();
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
    _carried = RoundBudget::cuts() != cuts;
}

void ActionInterval::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
    _carried = false;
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
