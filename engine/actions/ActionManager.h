// Owner of every running action.
//
// For each node with actions the manager keeps one entry holding the node's actions in the
// order they were added; the entries are visited in the order the nodes first got actions.
// Once per frame (scheduled by the director at Scheduler::PRIORITY_SYSTEM) update() steps
// every action of every unpaused node, stops and removes the finished ones, and forgets
// nodes with no actions left.
//
// Ownership: each entry holds one reference to its node and one to each of its actions, from
// addAction until the action is removed. An action may remove itself, other actions or all
// actions of its node from inside its own step: it stays alive until the step returns.
// Main thread only.
#pragma once

#include <sys/types.h>

#include <vector>

#include "base/Ref.h"
#include "base/Vector.h"

namespace lyra {

class Action;
class Node;

struct _hashElement;

class ActionManager : public Ref
{
public:
    ActionManager();
    ~ActionManager() override;

    // Starts the action on the target. paused applies only when the target has no entry yet.
    // A null action or target is reported and nothing happens.
    void addAction(Action* action, Node* target, bool paused);

    void removeAllActions();
    // Nothing for a null target or one without actions. Never calls stop().
    void removeAllActionsFromTarget(Node* target);
    // Found through the action's original target (through every entry when it has none, as
    // after a stop by hand); nothing when not registered.
    void removeAction(Action* action);
    // Removes only the first action with that tag whose original target is the target (or
    // none, after a stop by hand).
    void removeActionByTag(int tag, Node* target);

    // The first action of the target with that tag, or null.
    Action* getActionByTag(int tag, const Node* target) const;
    // The number of actions of the target, paused ones included; 0 without an entry.
    ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // Pauses every running entry and returns their nodes (already paused ones excluded).
    Vector<Node*> pauseAllRunningActions();
    void resumeTargets(const Vector<Node*>& targetsToResume);

    // Steps every action of every unpaused target; called by the scheduler once per frame.
    // A call from inside the manager's own update (an action calling it) does nothing; the
    // first such call is logged.
    void update(float dt);

protected:
    void removeActionAtIndex(ssize_t index, _hashElement* element);
    void deleteHashElement(_hashElement* element);
    void actionAllocWithHashElement(_hashElement* element);

    _hashElement* _targets;
    _hashElement* _currentTarget;
    bool _currentTargetSalvaged;
    // Where the walks in progress continue. Releasing a node or an action can run arbitrary
    // destructors that remove other entries; deleting an entry moves any walk that was about
    // to visit it on to its successor.
    std::vector<_hashElement**> _cursors;
    bool _updating;
    bool _nestedUpdateReported;
};

} // namespace lyra
