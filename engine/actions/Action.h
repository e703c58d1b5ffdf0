// The bases of every action: something that changes one node over time.
//
// An action is started on a node, stepped once per frame with the frame's time step, asked
// whether it is done, and stopped. The ActionManager drives that cycle; composite actions
// drive their members directly through startWithTarget, update and stop.
//
// Ownership: an action never retains its target or original target (while it runs, the
// action manager's entry for the node holds the node), and it never keeps either past the
// node's end: a node that dies is forgotten by every action that names it, which then answers
// null. Actions that wrap other objects retain them. Factories hand out autoreleased actions
// with tag -1 and no target.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"

namespace lyra {

class Node;

class Action : public Ref, public Clonable
{
public:
    // The tag of an action that was never tagged.
    static constexpr int INVALID_TAG = -1;
    // The most levels an action may span, itself included (one that holds no action is one
    // level). Starting, updating, copying and releasing a composite recurse once per level, so
    // a composite that would span more is not made, and an inner action that would make it, or
    // any action holding it however high, span more is refused. A list given to Sequence or
    // Spawn whose left fold would span more is folded into a balanced tree instead.
    static constexpr int kMaxNestingLevels = 512;

    // "<Action | Tag = %d", deliberately without a closing bracket.
    virtual std::string description() const;
    // A new, autoreleased, unstarted copy.
    Action* clone() const override = 0;
    // A new, autoreleased action running backwards; null for actions that cannot reverse.
    virtual Action* reverse() const = 0;
    virtual bool isDone() const;
    // Binds the action to the node (and remembers it as the original target).
    virtual void startWithTarget(Node* target);
    // Unbinds the target and forgets the original target: a stopped action (one kept to be
    // run again) holds no node that may be gone before it runs.
    virtual void stop();
    // Called once per frame with the time step in seconds.
    virtual void step(float dt);
    // Applies normalised progress, 0 to 1.
    virtual void update(float time);

    Node* getTarget() const { return _target; }
    void setTarget(Node* target);
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* originalTarget);
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    // Whether the action manager calls stop() when it lets the action go before its end
    // (stopAction, stopActionByTag, stopAllActions, a node's cleanup). True for an action whose
    // stop() puts back what it changed on its node (a blink, an animation restoring its
    // frame), and for every action holding one however deep, kept current as the actions held
    // change, so that the node is put back however the action ends; false for the others,
    // which are only stopped at their end.
    bool stopsWhenRemoved() const { return _stopsWhenRemoved; }
    // The levels the action spans, itself included, kept current as the actions it holds, and
    // those they hold, change.
    int getNestingLevels() const { return _nestingLevels; }

    // Called at the start of a node's destruction: every action that names the node as its
    // target or original target forgets it.
    static void forgetNode(const Node* node);

protected:
    Action();
    ~Action() override;

    // Appends the actions this one holds and drives; none here, composites override it.
    virtual void appendHeldActions(std::vector<const Action*>& held) const;
    // Appends the other objects this one keeps a reference on (a node it runs on or follows, a
    // callback's target); none here.
    virtual void appendHeldReferences(std::vector<const Ref*>& held) const;
    // Told when an action is asked to keep an object that holds the action: neither would
    // ever be freed.
    static constexpr const char* kHoldsWhatHoldsIt = "An action cannot hold an object that holds it";
    // The check of every composite before it takes inner actions: reports, and answers false
    // for, inner actions of which one is this action or holds it (a cycle every start and
    // update would walk without end), that would make this action, or an action holding it,
    // span more than kMaxNestingLevels, or that hold this action through any other object (a
    // node keeping it as user object, an array, a call's target: a ring whose counts never
    // reach zero), the same check a node or a forced target is given.
    bool acceptsInnerActions(std::initializer_list<const Action*> inner);
    // Whether anything but the code that made this action may hold it: false only for one
    // with its first reference alone, held by no action and holding nothing yet.
    bool mayBeHeld() const;
    // Stores an inner action in a member: retains it and records this action as its holder,
    // then forgets the one it replaces, and brings the levels of this action and of every
    // action holding it up to date. Nothing when both are the same. The replaced action is
    // let go through the frame's pool, not at once: the setter may be called from inside that
    // action's own step (a call it runs), which must not be freed under it.
    template <class T> void holdInner(T*& member, T* action)
    {
        if (member == action) {
            return;
        }
        T* old = member;
        member = action;
        exchangeInner(old, action);
    }
    // Empties a member for a destructor: the inner action forgets this holder, then is
    // released (its own destructor may run and re-enter the engine). A holder being destroyed
    // is not stepping, so neither is what it holds.
    template <class T> void dropInner(T*& member)
    {
        T* old = member;
        member = nullptr;
        exchangeInner(old, nullptr, false);
    }

    // Subclasses read these directly; every store goes through retarget, which keeps the
    // record forgetNode walks.
    Node* _originalTarget;
    Node* _target;
    int _tag;

    // For the constructor of an action whose stop() puts back what it changed on its node.
    void restoresOnStop() { _restoresOnStop = _stopsWhenRemoved = true; }

private:
    // Everything an action keeps a reference on, for the check that no object comes to hold
    // itself.
    static void appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held);
    void retarget(Node* originalTarget, Node* target);
    // The bookkeeping of holdInner and dropInner, after the member names the new action. A
    // replaced action (replacing) waits for the frame's pool; a dropped one is released now.
    void exchangeInner(Action* old, Action* action, bool replacing = true);
    // Recounts the levels of this action and whether it stops when removed from the actions it
    // holds and, where they changed, those of the actions holding it, walked with a list of
    // its own.
    void refreshFromHeld();

    // Set while an action manager holds the action (from addAction until it is removed): an
    // action runs on one node at a time, once.
    bool _managed = false;
    friend class ActionManager;
    // The levels this action spans, itself included.
    int _nestingLevels = 1;
    // Whether this action's own stop() puts something back; _stopsWhenRemoved adds the held.
    bool _restoresOnStop = false;
    bool _stopsWhenRemoved = false;
    // The actions holding this one, each with the number of its members naming it. Not
    // retained: a holder retains what it holds and takes itself out before it lets go. Most
    // actions have one holder at most, kept in place; the others are keyed, so that one of
    // many holders (an action shared by thousands of sequences) comes and goes without a
    // search through the rest.
    class Holders
    {
    public:
        void add(Action* holder);
        // One member of holder fewer names this action.
        void remove(Action* holder);
        bool empty() const { return _first == nullptr && (!_others || _others->empty()); }
        template <class Visit> void forEach(Visit&& visit) const
        {
            if (_first) {
                visit(_first);
            }
            if (_others) {
                for (const auto& entry : *_others) {
                    visit(entry.first);
                }
            }
        }

    private:
        Action* _first = nullptr;
        unsigned int _firstCount = 0;
        std::unique_ptr<std::unordered_map<Action*, unsigned int>> _others;
    };
    Holders _holders;
};

// The rounds of repeats one step of an action may still run, whatever the repeats are held by
// and however deep: all the repeats a step reaches draw on one count, so that a step runs a
// bounded number of rounds in all (a bound per repeat would multiply with every level of
// nesting). A repeat the count stops keeps the rounds its time reached for the following steps,
// and what holds it learns of that by comparing cuts() before and after the update it gave:
// it neither closes the round under way nor moves past the repeat, and the whole action is not
// done before those rounds have run. Actions run on the main thread only, as does the count.
class RoundBudget
{
public:
    // The most rounds one step runs.
    static constexpr unsigned int kMaxRoundsPerStep = 1024;

    // Held for the length of a step (and of a repeat's update given from outside any step): the
    // outermost one begins a step with the whole count, those inside it share that.
    class Step
    {
    public:
        Step();
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
    };

    // Takes one round from the count; false when none is left, which counts as a cut.
    static bool take();
    // The cuts made so far: each a repeat that found no round left to take.
    static unsigned long cuts();
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action
{
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override = 0;

protected:
    FiniteTimeAction();
    ~FiniteTimeAction() override;

    float _duration;
};

// An action spread over its duration. The first step after a start always delivers progress
// 0, whatever the time step, so even a zero-duration interval takes two frames. One whose last
// step left a repeat in it with rounds carried over (see RoundBudget) is not done before a
// later step runs them, whatever its elapsed time.
class ActionInterval : public FiniteTimeAction
{
public:
    float getElapsed() const { return _elapsed; }
    // Whether the last step (for a repeat, also the last update) left rounds of a repeat in
    // this action, or of this repeat, for the following steps.
    bool hasCarriedRounds() const { return _carried; }

    // Stores a duration of 0 as FLT_EPSILON so that progress never divides by zero.
    // Always returns true.
    bool initWithDuration(float d);

    // Only grid actions carry an amplitude rate: here both calls report misuse, change
    // nothing, and the getter answers 0.
    void setAmplitudeRate(float amp);
    float getAmplitudeRate();

    bool isDone() const override;
    void step(float dt) override;
    // Rewinds: the next step starts from elapsed 0.
    void startWithTarget(Node* target) override;

    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;

protected:
    ActionInterval();
    ~ActionInterval() override;

    float _elapsed;
    bool _firstTick;
    bool _carried = false;
};

// An action that happens at once: done after its first step, which delivers progress 1.
class ActionInstant : public FiniteTimeAction
{
public:
    bool isDone() const override;
    void step(float dt) override;
    void update(float time) override;

    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;

protected:
    ActionInstant();
    ~ActionInstant() override;
};

} // namespace lyra
