#include "actions/ActionComposite.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "2d/Node.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"

namespace lyra {

namespace {

// The first member's share of a sequence. A sequence whose duration was set to 0 (or to
// anything that is not a positive number) runs as an instant: the members keep the order
// and shares of their own durations, and both are done at its one update of 1. The share
// stays within 0–1, so a duration set shorter than the first member still reaches the second.
float splitOf(float first, float second, float duration)
{
    float split;
    if (duration > 0.0f && std::isfinite(duration)) {
        split = first / duration;
    } else {
        const float total = first + second;
        split = total > 0.0f ? first / total : 0.0f;
    }
    if (!(split > 0.0f)) {
        return 0.0f;
    }
    return split < 1.0f ? split : 1.0f;
}

// Drops a held reference after the field no longer names it, so that a destructor running
// inside release never sees the field pointing at a dying object.
template <class T> void dropMember(T*& member)
{
    T* old = member;
    member = nullptr;
    if (old) {
        old->release();
    }
}

// Stores value in member, retaining the new and releasing the old; nothing when equal.
template <class T> void replaceMember(T*& member, T* value)
{
    if (member == value) {
        return;
    }
    if (value) {
        value->retain();
    }
    T* old = member;
    member = value;
    if (old) {
        old->release();
    }
}

// The pairs over actions[begin, end), two or more: the first half (the larger, when the count
// is odd) before the second. Only for lists whose left fold would pass the bound: a left fold
// nests one level per action, and every start and update of a long list would recurse as deep.
template <class Pair>
Pair* foldBalanced(const std::vector<FiniteTimeAction*>& actions, size_t begin, size_t end)
{
    const size_t middle = begin + (end - begin + 1) / 2;
    FiniteTimeAction* first = middle - begin == 1 ? actions[begin] : foldBalanced<Pair>(actions, begin, middle);
    FiniteTimeAction* second = end - middle == 1 ? actions[middle] : foldBalanced<Pair>(actions, middle, end);
    if (first == nullptr || second == nullptr) {
        return nullptr;
    }
    return Pair::createWithTwoActions(first, second);
}

// The levels an action spans and its duration as an interval stores it, to measure a fold
// before any pair of it is made: pairs made and dropped would still count as holders of the
// list's actions until the frame ends.
struct Extent
{
    int levels;
    float duration;
};

float storedDuration(float duration)
{
    return duration == 0.0f ? FLT_EPSILON : duration;
}

template <class Pair> Extent extentOfPair(Extent one, Extent two);

template <> Extent extentOfPair<Sequence>(Extent one, Extent two)
{
    return {1 + std::max(one.levels, two.levels), storedDuration(one.duration + two.duration)};
}

template <> Extent extentOfPair<Spawn>(Extent one, Extent two)
{
    // The shorter member is padded by a sequence with a delay, one level more.
    const int levelsOne = one.levels + (one.duration < two.duration ? 1 : 0);
    const int levelsTwo = two.levels + (one.duration > two.duration ? 1 : 0);
    return {1 + std::max(levelsOne, levelsTwo), storedDuration(one.duration < two.duration ? two.duration : one.duration)};
}

Extent extentOf(const FiniteTimeAction* action)
{
    return {action->getNestingLevels(), action->getDuration()};
}

// The fold shared by the list and vector factories of Sequence and Spawn: the actions up to
// the first null, folded to the left, ((a, b), c), d, whose member boundaries games count
// frames by; a list whose left fold would span more than the bound allows is folded into a
// balanced tree instead.
template <class Pair, class Next>
Pair* foldActions(FiniteTimeAction* first, Next&& next)
{
    std::vector<FiniteTimeAction*> actions{first};
    for (FiniteTimeAction* following = next(); following != nullptr; following = next()) {
        actions.push_back(following);
    }
    if (actions.size() == 1) {
        // A single action still makes a pair, padded with a do-nothing partner.
        return Pair::createWithTwoActions(first, ExtraAction::create());
    }
    Extent folded = extentOf(first);
    for (size_t index = 1; index < actions.size(); ++index) {
        folded = extentOfPair<Pair>(folded, extentOf(actions[index]));
        if (folded.levels > Action::kMaxNestingLevels) {
            return foldBalanced<Pair>(actions, 0, actions.size());
        }
    }
    Pair* result = Pair::createWithTwoActions(first, actions[1]);
    for (size_t index = 2; index < actions.size() && result != nullptr; ++index) {
        result = Pair::createWithTwoActions(result, actions[index]);
    }
    return result;
}

template <class Pair> Pair* foldList(FiniteTimeAction* first, va_list args)
{
    if (first == nullptr) {
        LYASSERT(false, "a Sequence or Spawn refused a list whose first action is null");
        return nullptr;
    }
    return foldActions<Pair>(first, [&args]() { return va_arg(args, FiniteTimeAction*); });
}

template <class Pair> Pair* foldVector(const Vector<FiniteTimeAction*>& actions)
{
    if (actions.empty()) {
        return nullptr;
    }
    ssize_t index = 1;
    return foldActions<Pair>(actions.at(0), [&]() {
        return index < actions.size() ? actions.at(index++) : static_cast<FiniteTimeAction*>(nullptr);
    });
}

template <class T> T* finishComposite(T* action, bool initialised)
{
    if (!initialised) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}

} // namespace

// OnceIfInstant

void OnceIfInstant::hold(const FiniteTimeAction* member)
{
    _instant = dynamic_cast<const ActionInstant*>(member) != nullptr;
    _acted = false;
}

void OnceIfInstant::update(FiniteTimeAction* member, float time)
{
    if (_instant) {
        if (_acted) {
            return;
        }
        _acted = true;
    }
    member->update(time);
}

// ExtraAction

ExtraAction* ExtraAction::create()
{
    auto* action = new ExtraAction();
    action->autorelease();
    return action;
}

ExtraAction* ExtraAction::clone() const
{
    return create();
}

ExtraAction* ExtraAction::reverse() const
{
    return create();
}

void ExtraAction::update(float) {}

void ExtraAction::step(float) {}

// Sequence

Sequence::Sequence() : _actions{nullptr, nullptr}, _split(0.0f), _last(-1) {}

Sequence::~Sequence()
{
    dropInner(_actions[0]);
    dropInner(_actions[1]);
}

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    auto* sequence = new Sequence();
    return finishComposite(sequence, sequence->initWithTwoActions(actionOne, actionTwo));
}

Sequence* Sequence::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Sequence* result = createWithVariableList(action1, args);
    va_end(args);
    return result;
}

Sequence* Sequence::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return foldList<Sequence>(action1, args);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return foldVector<Sequence>(arrayOfActions);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo)
{
    if (actionOne == nullptr || actionTwo == nullptr) {
        LYASSERT(false, "Sequence: refused a null action");
        return false;
    }
    if (!acceptsInnerActions({actionOne, actionTwo})) {
        return false;
    }
    initWithDuration(actionOne->getDuration() + actionTwo->getDuration());
    holdInner(_actions[0], actionOne);
    holdInner(_actions[1], actionTwo);
    _once[0].hold(actionOne);
    _once[1].hold(actionTwo);
    return true;
}

void Sequence::appendHeldActions(std::vector<const Action*>& held) const
{
    for (const FiniteTimeAction* member : _actions) {
        if (member) {
            held.push_back(member);
        }
    }
}

Sequence* Sequence::clone() const
{
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Sequence* Sequence::reverse() const
{
    return createWithTwoActions(_actions[1]->reverse(), _actions[0]->reverse());
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _split = splitOf(_actions[0]->getDuration(), _actions[1]->getDuration(), _duration);
    _last = -1;
    _once[0].rewind();
    _once[1].rewind();
}

void Sequence::stop()
{
    if (_last != -1) {
        _actions[_last]->stop();
    }
    ActionInterval::stop();
}

void Sequence::update(float t)
{
    int found;
    float memberTime;
    if (t < _split) {
        found = 0;
        memberTime = _split != 0.0f ? t / _split : 1.0f;
    } else {
        found = 1;
        memberTime = _split == 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
    }

    // A member left with rounds of a repeat in it carried over is not left: it is given the
    // same end again at the next update, until they have run.
    if (found == 1 && _last != 1) {
        if (_last == -1) {
            // Jumped past the split without ever running the first member.
            _actions[0]->startWithTarget(_target);
            _last = 0;
        }
        const unsigned long cuts = RoundBudget::cuts();
        _once[0].update(_actions[0], 1.0f);
        if (RoundBudget::cuts() != cuts) {
            return;
        }
        _actions[0]->stop();
    } else if (found == 0 && _last == 1) {
        // Time runs backwards (reversed or overshooting eases).
        const unsigned long cuts = RoundBudget::cuts();
        _once[1].update(_actions[1], 0.0f);
        if (RoundBudget::cuts() != cuts) {
            return;
        }
        _actions[1]->stop();
    }

    if (found == _last && _actions[found]->isDone()) {
        return;
    }
    if (found != _last) {
        _actions[found]->startWithTarget(_target);
    }
    _once[found].update(_actions[found], memberTime);
    _last = found;
}

// Spawn

Spawn::Spawn() : _one(nullptr), _two(nullptr) {}

Spawn::~Spawn()
{
    dropInner(_one);
    dropInner(_two);
}

void Spawn::appendHeldActions(std::vector<const Action*>& held) const
{
    for (const FiniteTimeAction* member : {_one, _two}) {
        if (member) {
            held.push_back(member);
        }
    }
}

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    auto* spawn = new Spawn();
    return finishComposite(spawn, spawn->initWithTwoActions(action1, action2));
}

Spawn* Spawn::create(FiniteTimeAction* action1, ...)
{
    va_list args;
    va_start(args, action1);
    Spawn* result = createWithVariableList(action1, args);
    va_end(args);
    return result;
}

Spawn* Spawn::createWithVariableList(FiniteTimeAction* action1, va_list args)
{
    return foldList<Spawn>(action1, args);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& arrayOfActions)
{
    return foldVector<Spawn>(arrayOfActions);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2)
{
    if (action1 == nullptr || action2 == nullptr) {
        LYASSERT(false, "Spawn: refused a null action");
        return false;
    }
    const float d1 = action1->getDuration();
    const float d2 = action2->getDuration();
    FiniteTimeAction* one = action1;
    FiniteTimeAction* two = action2;
    if (d1 > d2) {
        two = Sequence::createWithTwoActions(action2, DelayTime::create(d1 - d2));
    } else if (d1 < d2) {
        one = Sequence::createWithTwoActions(action1, DelayTime::create(d2 - d1));
    }
    // A padding sequence is refused for a member already at the deepest level.
    if (one == nullptr || two == nullptr || !acceptsInnerActions({one, two})) {
        return false;
    }
    // Only once taken: a refused pair leaves the spawn as it was.
    initWithDuration(d1 < d2 ? d2 : d1);
    holdInner(_one, one);
    holdInner(_two, two);
    _onceOne.hold(one);
    _onceTwo.hold(two);
    return true;
}

Spawn* Spawn::clone() const
{
    return createWithTwoActions(_one->clone(), _two->clone());
}

Spawn* Spawn::reverse() const
{
    return createWithTwoActions(_one->reverse(), _two->reverse());
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _onceOne.rewind();
    _onceTwo.rewind();
    _carriedOne = _carriedTwo = false;
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    _one->stop();
    _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float time)
{
    // The same time again, after an update that left rounds of a repeat carried over in a
    // member, is for that member's rounds: the other has had that update already.
    const bool again = (_carriedOne || _carriedTwo) && time == _lastTime;
    _lastTime = time;
    if (_one && (!again || _carriedOne)) {
        const unsigned long cuts = RoundBudget::cuts();
        _onceOne.update(_one, time);
        _carriedOne = RoundBudget::cuts() != cuts;
    }
    if (_two && (!again || _carriedTwo)) {
        const unsigned long cuts = RoundBudget::cuts();
        _onceTwo.update(_two, time);
        _carriedTwo = RoundBudget::cuts() != cuts;
    }
}

// Repeat

Repeat::Repeat() : _times(0), _total(0), _actionInstant(false), _innerAction(nullptr) {}

Repeat::~Repeat()
{
    dropInner(_innerAction);
}

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times)
{
    auto* repeat = new Repeat();
    return finishComposite(repeat, repeat->initWithAction(action, times));
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times)
{
    if (action == nullptr) {
        LYASSERT(false, "Repeat: refused a null inner action");
        return false;
    }
    if (!acceptsInnerActions({action})) {
        return false;
    }
    initWithDuration(action->getDuration() * static_cast<float>(times));
    _times = times;
    holdInner(_innerAction, action);
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    if (_actionInstant && _times > 0) {
        // An instant member only runs inside the boundary loop of update, one round short.
        _times -= 1;
    }
    _total = 0;
    return true;
}

void Repeat::setInnerAction(FiniteTimeAction* action)
{
    if (action == nullptr) {
        // Every later step, copy and stop would have nothing to call.
        LYASSERT(false, "Repeat::setInnerAction: refused a null action; the inner action is kept");
        return;
    }
    if (action == _innerAction || !acceptsInnerActions({action})) {
        return;
    }
    holdInner(_innerAction, action);
    // Worked out as a new repeat of the same stored count would: an instant kept as an
    // interval would be run at every step, an old duration would cut rounds short or long.
    _actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
    const float duration = action->getDuration() * static_cast<float>(_times);
    _duration = duration == 0.0f ? FLT_EPSILON : duration;
    _innerSwapped = _running;
}

void Repeat::appendHeldActions(std::vector<const Action*>& held) const
{
    if (_innerAction) {
        held.push_back(_innerAction);
    }
}

Repeat* Repeat::clone() const
{
    Repeat* copy = create(_innerAction->clone(), _times);
    if (copy) {
        // The count is already reduced for an instant member: a second reduction would make
        // each copy run one round less, and a copy of a single round wrap around.
        copy->_times = _times;
        copy->_duration = _duration;
    }
    return copy;
}

Repeat* Repeat::reverse() const
{
    Repeat* copy = create(_innerAction->reverse(), _times);
    if (copy) {
        copy->_times = _times;
        copy->_duration = _duration;
    }
    return copy;
}

void Repeat::startWithTarget(Node* target)
{
    _total = 0;
    _owed = 0;
    ActionInterval::startWithTarget(target);
    _running = true;
    _innerSwapped = false;
    _innerAction->startWithTarget(target);
}

void Repeat::stop()
{
    _innerAction->stop();
    _running = false;
    _innerSwapped = false;
    ActionInterval::stop();
}

void Repeat::step(float dt)
{
    if (_innerSwapped && !_firstTick) {
        // The round under way starts again with the new inner action, in its own length, and
        // the rounds still owed are counted again from that time.
        _elapsed = _innerAction->getDuration() * static_cast<float>(_total);
        _owed = 0;
    }
    ActionInterval::step(dt);
}

namespace {

// The rounds of `times` equal rounds whose end lies strictly before the normalised time t
// (0 < t < 1), worked out exactly on t's binary value: round k ends at k / times, and a float
// cannot hold those ends apart once there are more than 2^24 rounds.
unsigned int roundsEndedBefore(float t, unsigned int times)
{
    int exponent = 0;
    const float fraction = std::frexp(t, &exponent); // t = fraction * 2^exponent, exponent <= 0
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 24)); // below 2^24
    const int shift = 24 - exponent;                                         // t = mantissa / 2^shift
    const uint64_t scaled = mantissa * times;                                // below 2^56
    if (scaled == 0 || shift >= 64) {
        return 0;
    }
    // k ends before t when k * 2^shift < mantissa * times.
    const uint64_t ended = (scaled - 1) >> shift;
    return ended >= times ? times : static_cast<unsigned int>(ended);
}

} // namespace

void Repeat::update(float dt)
{
    // A repeat updated from outside any step (a script's own call) draws on a count of its own.
    RoundBudget::Step rounds;
    _carried = false;
    if (_times == 0) {
        // No round to run: done from the start.
        return;
    }
    // The inner action this step drives, kept for its length. A call it runs may give the
    // repeat another one: this step then leaves both alone, and the next starts the new one.
    FiniteTimeAction* inner = _innerAction;
    RefGuard keep(inner);
    if (_innerSwapped) {
        _innerSwapped = false;
        inner->startWithTarget(_target);
    }
    // Rounds of no length all end at the start; the last round of any ends at the end.
    const bool timed = inner->getDuration() > 0.0f;
    unsigned int due = 0;
    if (dt >= 1.0f) {
        due = _times;
    } else if (dt > 0.0f) {
        due = timed ? roundsEndedBefore(dt, _times) : _times;
    }
    // Rounds an earlier step reached and could not run are run first, even where the time has
    // gone back since (an ease, a reversal): no round the time reached is skipped.
    const unsigned int owed = std::max(due, _owed);
    bool lastRoundEnded = false;
    while (_total < owed) {
        if (!RoundBudget::take()) {
            // The rest run in the following steps, the round under way first.
            _owed = owed;
            _carried = true;
            return;
        }
        const unsigned long cuts = RoundBudget::cuts();
        inner->update(1.0f);
        if (_innerSwapped) {
            return;
        }
        if (RoundBudget::cuts() != cuts) {
            // A repeat inside finishes this round over its own following steps.
            _owed = owed;
            _carried = true;
            return;
        }
        _total++;
        inner->stop();
        if (_total == _times) {
            lastRoundEnded = true;
            break;
        }
        inner->startWithTarget(_target);
    }
    _owed = 0;
    if (_actionInstant) {
        return;
    }
    const unsigned long cuts = RoundBudget::cuts();
    if (_total == _times) {
        if (!lastRoundEnded) {
            inner->update(1.0f);
            inner->stop();
        }
    } else if (!timed) {
        inner->update(1.0f);
    } else {
        // Progress inside the round under way, in the inner action's own units; a time behind
        // the rounds already run (an ease going back) gives the place inside its own round.
        const double position = static_cast<double>(dt) * static_cast<double>(_times);
        const double within = position - static_cast<double>(_total);
        inner->update(static_cast<float>(within >= 0.0 ? std::min(within, 1.0) : std::fmod(position, 1.0)));
    }
    _carried = RoundBudget::cuts() != cuts;
}

bool Repeat::isDone() const
{
    return _total == _times;
}

// RepeatForever

RepeatForever::RepeatForever() : _innerAction(nullptr) {}

RepeatForever::~RepeatForever()
{
    dropInner(_innerAction);
}

RepeatForever* RepeatForever::create(ActionInterval* action)
{
    auto* repeat = new RepeatForever();
    return finishComposite(repeat, repeat->initWithAction(action));
}

bool RepeatForever::initWithAction(ActionInterval* action)
{
    if (action == nullptr) {
        LYASSERT(false, "RepeatForever: refused a null inner action");
        return false;
    }
    if (!acceptsInnerActions({action})) {
        return false;
    }
    holdInner(_innerAction, action);
    return true;
}

void RepeatForever::setInnerAction(ActionInterval* action)
{
    if (action == nullptr) {
        LYASSERT(false, "RepeatForever::setInnerAction: refused a null action; the inner action is kept");
        return;
    }
    if (action == _innerAction || !acceptsInnerActions({action})) {
        return;
    }
    holdInner(_innerAction, action);
    _innerSwapped = _running;
}

void RepeatForever::appendHeldActions(std::vector<const Action*>& held) const
{
    if (_innerAction) {
        held.push_back(_innerAction);
    }
}

RepeatForever* RepeatForever::clone() const
{
    return create(_innerAction->clone());
}

RepeatForever* RepeatForever::reverse() const
{
    return create(_innerAction->reverse());
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _running = true;
    _innerSwapped = false;
    _innerAction->startWithTarget(target);
}

void RepeatForever::stop()
{
    // Only ever stopped before its end: the round under way is stopped too, so that what it
    // puts back is put back (an inner action set but not started yet has changed nothing).
    if (_running && !_innerSwapped) {
        _innerAction->stop();
    }
    _running = false;
    _innerSwapped = false;
    ActionInterval::stop();
}

void RepeatForever::step(float dt)
{
    // The inner action's steps below share one count of rounds.
    RoundBudget::Step rounds;
    // The inner action this step drives, kept for its length. A call it runs may give the
    // repeat another one: this step then leaves both alone, and the next starts the new one.
    ActionInterval* inner = _innerAction;
    RefGuard keep(inner);
    if (_innerSwapped) {
        _innerSwapped = false;
        inner->startWithTarget(_target);
    }
    inner->step(dt);
    if (!_innerSwapped && inner->isDone()) {
        const float length = inner->getDuration();
        float diff = inner->getElapsed() - length;
        if (length <= 0.0f) {
            // An inner action of no length has no round to carry the overshoot into.
            diff = 0.0f;
        } else if (diff > length) {
            diff = fmodf(diff, length);
        }
        inner->startWithTarget(_target);
        // The restart's own first tick delivers progress 0, then the overshoot is replayed.
        inner->step(0.0f);
        inner->step(diff);
    }
}

bool RepeatForever::isDone() const
{
    return false;
}

// DelayTime

DelayTime* DelayTime::create(float d)
{
    auto* action = new DelayTime();
    action->initWithDuration(d);
    action->autorelease();
    return action;
}

DelayTime* DelayTime::clone() const
{
    return create(_duration);
}

DelayTime* DelayTime::reverse() const
{
    return create(_duration);
}

void DelayTime::update(float) {}

// ReverseTime

ReverseTime::ReverseTime() : _other(nullptr) {}

ReverseTime::~ReverseTime()
{
    dropInner(_other);
}

ReverseTime* ReverseTime::create(FiniteTimeAction* action)
{
    if (action == nullptr) {
        LYASSERT(false, "ReverseTime: refused a null action");
        return nullptr;
    }
    auto* reverse = new ReverseTime();
    return finishComposite(reverse, reverse->initWithAction(action->clone()));
}

bool ReverseTime::initWithAction(FiniteTimeAction* action)
{
    if (action == nullptr || action == _other) {
        // Taking the held action again would release it before retaining it.
        LYASSERT(false, "ReverseTime: refused a null action, or the action it reverses already");
        return false;
    }
    if (!acceptsInnerActions({action})) {
        return false;
    }
    initWithDuration(action->getDuration());
    holdInner(_other, action);
    _once.hold(action);
    return true;
}

void ReverseTime::appendHeldActions(std::vector<const Action*>& held) const
{
    if (_other) {
        held.push_back(_other);
    }
}

ReverseTime* ReverseTime::clone() const
{
    auto* copy = new ReverseTime();
    return finishComposite(copy, copy->initWithAction(_other->clone()));
}

ActionInterval* ReverseTime::reverse() const
{
    FiniteTimeAction* forwards = _other->clone();
    if (auto* interval = dynamic_cast<ActionInterval*>(forwards)) {
        return interval;
    }
    return Sequence::createWithTwoActions(forwards, ExtraAction::create());
}

void ReverseTime::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _once.rewind();
    _other->startWithTarget(target);
}

void ReverseTime::stop()
{
    _other->stop();
    ActionInterval::stop();
}

void ReverseTime::update(float time)
{
    if (_other) {
        _once.update(_other, 1.0f - time);
    }
}

// TargetedAction

TargetedAction::TargetedAction() : _action(nullptr), _forcedTarget(nullptr) {}

TargetedAction::~TargetedAction()
{
    dropMember(_forcedTarget);
    dropInner(_action);
}

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action)
{
    auto* targeted = new TargetedAction();
    return finishComposite(targeted, targeted->initWithTarget(target, action));
}

bool TargetedAction::initWithTarget(Node* target, FiniteTimeAction* action)
{
    if (action == nullptr) {
        LYASSERT(false, "TargetedAction: refused a null action");
        return false;
    }
    if (!acceptsInnerActions({action})) {
        return false;
    }
    if (refusesRing(this, target, kHoldsWhatHoldsIt)) {
        return false;
    }
    initWithDuration(action->getDuration());
    replaceMember(_forcedTarget, target);
    holdInner(_action, action);
    _once.hold(action);
    return true;
}

void TargetedAction::appendHeldActions(std::vector<const Action*>& held) const
{
    if (_action) {
        held.push_back(_action);
    }
}

void TargetedAction::appendHeldReferences(std::vector<const Ref*>& held) const
{
    if (_forcedTarget) {
        held.push_back(_forcedTarget);
    }
}

void TargetedAction::setForcedTarget(Node* forcedTarget)
{
    if (refusesRing(this, forcedTarget, kHoldsWhatHoldsIt)) {
        return;
    }
    replaceMember(_forcedTarget, forcedTarget);
}

TargetedAction* TargetedAction::clone() const
{
    return create(_forcedTarget, _action->clone());
}

TargetedAction* TargetedAction::reverse() const
{
    return create(_forcedTarget, _action->reverse());
}

void TargetedAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _once.rewind();
    _action->startWithTarget(_forcedTarget);
}

void TargetedAction::stop()
{
    _action->stop();
}

void TargetedAction::update(float time)
{
    _once.update(_action, time);
}

} // namespace lyra
