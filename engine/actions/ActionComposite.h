// Actions made of other actions: one after another (Sequence), side by side (Spawn), a fixed
// number of times (Repeat), endlessly (RepeatForever), backwards (ReverseTime), on another
// node (TargetedAction), plus the plain wait (DelayTime) and the do-nothing partner that pads
// a single action into a pair (ExtraAction).
//
// Composites drive their members through startWithTarget, update and stop (RepeatForever
// alone steps its inner action), so any finite-time action can be a member, composites
// included. Every member, and TargetedAction's forced target, is retained while stored.
// Factories answer null for a null member or an empty list; the member is reported through
// the engine assertion first.
#pragma once

#include <cstdarg>

#include "actions/Action.h"
#include "base/Vector.h"

namespace lyra {

// Does nothing and lasts no time: the second half of a one-action Sequence or Spawn.
class ExtraAction : public FiniteTimeAction
{
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void update(float time) override;
    void step(float dt) override;

protected:
    ExtraAction() = default;
};

// What a composite keeps of one member so that an instant action held there acts once per run
// of the composite (from its start to the next): an instant does its whole work in every update
// it is given, and a composite's time may pass the instant's place more than once (a spawn of
// no length is updated at 0 and again at 1; an ease or a reversal walks a sequence back and
// forth).
class OnceIfInstant
{
public:
    // For the member just stored: whether it is instant; it has not acted yet.
    void hold(const FiniteTimeAction* member);
    // A new run of the composite: the instant may act again.
    void rewind() { _acted = false; }
    // The member's update with the time, unless it is an instant that acted in this run.
    void update(FiniteTimeAction* member, float time);

private:
    bool _instant = false;
    bool _acted = false;
};

class Sequence : public ActionInterval
{
public:
    // Null when either action is null.
    static Sequence* createWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);
    // A null-terminated list folded to the left: (a, b, c, d) runs as ((a, b), c), d. A list
    // whose left fold would span more than kMaxNestingLevels is folded into a balanced tree of
    // pairs instead, the first half before the second. Null when the first action is null or a
    // pair is refused; a single action is paired with an ExtraAction.
    static Sequence* create(FiniteTimeAction* action1, ...);
    static Sequence* createWithVariableList(FiniteTimeAction* action1, va_list args);
    // Null for an empty vector; otherwise as the list form.
    static Sequence* create(const Vector<FiniteTimeAction*>& arrayOfActions);

    // False (after the report) when either action is null.
    bool initWithTwoActions(FiniteTimeAction* actionOne, FiniteTimeAction* actionTwo);

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    Sequence();
    ~Sequence() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    FiniteTimeAction* _actions[2];
    OnceIfInstant _once[2];
    // The first member's share of the whole duration.
    float _split;
    // The member that got the last update: -1 none yet, 0 or 1. A member with rounds of a
    // repeat carried over stays the last until they have run.
    int _last;
};

class Spawn : public ActionInterval
{
public:
    static Spawn* createWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);
    static Spawn* create(FiniteTimeAction* action1, ...);
    static Spawn* createWithVariableList(FiniteTimeAction* action1, va_list args);
    static Spawn* create(const Vector<FiniteTimeAction*>& arrayOfActions);

    // The shorter member is padded with a DelayTime, so both last the whole duration.
    bool initWithTwoActions(FiniteTimeAction* action1, FiniteTimeAction* action2);

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    Spawn();
    ~Spawn() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    FiniteTimeAction* _one;
    FiniteTimeAction* _two;
    OnceIfInstant _onceOne;
    OnceIfInstant _onceTwo;
    // Whether a member's last update left rounds of a repeat in it for later, and the time of
    // the last update.
    bool _carriedOne = false;
    bool _carriedTwo = false;
    float _lastTime = 0.0f;
};

// Rounds a step reaches beyond what RoundBudget leaves it are carried over to the following
// steps, and the repeat is not done until every round has run: a count of billions of rounds
// shorter than a frame, however nested, costs each frame at most that bound.
class Repeat : public ActionInterval
{
public:
    // Null for a null action. An instant action is run times - 1 times (scripts count on
    // that); a count of 0 runs nothing and is done at once.
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    bool initWithAction(FiniteTimeAction* action, unsigned int times);

    FiniteTimeAction* getInnerAction() { return _innerAction; }
    // A null action, or one that is or holds this action (through other actions or any other
    // object) or would make it, or an action holding it, span more than kMaxNestingLevels, is
    // reported and changes nothing. Otherwise the instant flag and the duration follow the new
    // action, the stored count of rounds stays, and a running repeat drives the new action from
    // its next step: the round under way starts again with it, the rounds run still count.
    void setInnerAction(FiniteTimeAction* action);

    // Copies keep the stored count as it is.
    Repeat* clone() const override;
    Repeat* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float time) override;
    bool isDone() const override;

protected:
    Repeat();
    ~Repeat() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    unsigned int _times;
    unsigned int _total;
    bool _actionInstant;
    // The rounds an update reached that the budget left for later (0 when none are owed).
    unsigned int _owed = 0;
    FiniteTimeAction* _innerAction;
    // Started and not stopped since.
    bool _running = false;
    // The inner action was replaced while running: the next step starts the new one.
    bool _innerSwapped = false;
};

class RepeatForever : public ActionInterval
{
public:
    static RepeatForever* create(ActionInterval* action);
    bool initWithAction(ActionInterval* action);

    ActionInterval* getInnerAction() { return _innerAction; }
    // A null action, or one that is or holds this action (through other actions or any other
    // object) or would make it, or an action holding it, span more than kMaxNestingLevels, is
    // reported and changes nothing. A running repeat starts the new action at its next step.
    void setInnerAction(ActionInterval* action);

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    void startWithTarget(Node* target) override;
    // The base stop: the inner action is left as it is.
    void stop() override;
    // Restarts the inner action whenever it finishes, carrying the overshoot into the next
    // round.
    void step(float dt) override;
    // Never done: it ends only when removed.
    bool isDone() const override;

protected:
    RepeatForever();
    ~RepeatForever() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    ActionInterval* _innerAction;
    // Started and not stopped since.
    bool _running = false;
    // The inner action was replaced while running: the next step starts the new one.
    bool _innerSwapped = false;
};

class DelayTime : public ActionInterval
{
public:
    static DelayTime* create(float d);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;
    void update(float time) override;

protected:
    DelayTime() = default;
};

// Plays a clone of the given action from its end to its start.
class ReverseTime : public ActionInterval
{
public:
    static ReverseTime* create(FiniteTimeAction* action);
    // False (after the report) for a null action or the one already held.
    bool initWithAction(FiniteTimeAction* action);

    ReverseTime* clone() const override;
    // A clone of the held action, running forwards again. A held action that is not an
    // interval action comes padded into a Sequence, which runs it forwards the same way.
    ActionInterval* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    ReverseTime();
    ~ReverseTime() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;

    FiniteTimeAction* _other;
    OnceIfInstant _once;
};

// Runs its action on the forced target instead of its own.
class TargetedAction : public ActionInterval
{
public:
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    bool initWithTarget(Node* target, FiniteTimeAction* action);

    Node* getForcedTarget() { return _forcedTarget; }
    const Node* getForcedTarget() const { return _forcedTarget; }
    void setForcedTarget(Node* forcedTarget);

    TargetedAction* clone() const override;
    TargetedAction* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float time) override;

protected:
    TargetedAction();
    ~TargetedAction() override;
    void appendHeldActions(std::vector<const Action*>& held) const override;
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    FiniteTimeAction* _action;
    OnceIfInstant _once;
    Node* _forcedTarget;
};

} // namespace lyra
