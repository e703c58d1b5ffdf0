#include "actions/ActionManager.h"

#include <cstdlib>
#include <unordered_map>

#include <uthash.h>

#include "2d/Node.h"
#include "actions/Action.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/lyCArray.h"

namespace lyra {

namespace {
constexpr ssize_t kActionArrayCapacity = 4;
constexpr std::size_t kCursorReserve = 4;
// A node with more actions than this finds them through an index rather than by search.
constexpr ssize_t kIndexedActions = 16;

// Registers a walk's next entry for the duration of a scope.
class CursorGuard
{
public:
    CursorGuard(std::vector<_hashElement**>& cursors, _hashElement** cursor) : _cursors(cursors)
    {
        _cursors.push_back(cursor);
    }
    ~CursorGuard() { _cursors.pop_back(); }

private:
    std::vector<_hashElement**>& _cursors;
};
} // namespace

// One per node with actions; allocated zero-filled.
//
// A removed action leaves a hole (a null slot) where it was, so that removing one costs the
// same however many the node has and the slots after it keep their places for the step loop.
// Holes are closed up once the node's turn in the update is over, or outside the update when
// they outnumber the actions; nothing outside the manager sees them.
struct _hashElement
{
    _lyArray* actions;
    Node* target;
    ssize_t actionIndex;
    Action* currentAction;
    bool currentActionSalvaged;
    bool paused;
    // Null slots in actions.
    ssize_t holes;
    // The slot of each action, kept while the node has many (null otherwise).
    std::unordered_map<Action*, ssize_t>* slots;
    UT_hash_handle hh;
};

namespace {

ssize_t liveActions(const _hashElement* element)
{
    return element->actions->num - element->holes;
}

// The action's slot in the node's array, or LY_INVALID_INDEX.
ssize_t slotOf(_hashElement* element, Action* action)
{
    if (element->slots) {
        auto found = element->slots->find(action);
        if (found != element->slots->end() && element->actions->arr[found->second] == action) {
            return found->second;
        }
        return LY_INVALID_INDEX;
    }
    return lyArrayGetIndexOfObject(element->actions, action);
}

// Closes up the holes, keeping the order of the actions; no release happens.
void closeHoles(_hashElement* element)
{
    if (element->holes == 0) {
        return;
    }
    Ref** slots = element->actions->arr;
    ssize_t kept = 0;
    for (ssize_t i = 0; i < element->actions->num; ++i) {
        if (slots[i] != nullptr) {
            if (element->slots) {
                (*element->slots)[static_cast<Action*>(slots[i])] = kept;
            }
            slots[kept++] = slots[i];
        }
    }
    element->actions->num = kept;
    element->holes = 0;
}

} // namespace

ActionManager::ActionManager()
    : _targets(nullptr), _currentTarget(nullptr), _currentTargetSalvaged(false), _updating(false),
      _nestedUpdateReported(false)
{
    _cursors.reserve(kCursorReserve);
}

ActionManager::~ActionManager()
{
    removeAllActions();
    // An entry left over (only possible when the manager dies inside its own update) still
    // owns its node and actions.
    while (_targets) {
        deleteHashElement(_targets);
    }
}

void ActionManager::deleteHashElement(_hashElement* element)
{
    for (_hashElement** cursor : _cursors) {
        if (*cursor == element) {
            *cursor = static_cast<_hashElement*>(element->hh.next);
        }
    }
    // Unlinked before anything is released, so that destructors run by the releases can no
    // longer find the entry.
    HASH_DEL(_targets, element);
    closeHoles(element);
    for (ssize_t i = 0; i < element->actions->num; ++i) {
        static_cast<Action*>(element->actions->arr[i])->_managed = false;
    }
    delete element->slots;
    lyArrayFree(element->actions);
    Node* target = element->target;
    std::free(element);
    target->release();
}

void ActionManager::actionAllocWithHashElement(_hashElement* element)
{
    if (!element->actions) {
        element->actions = lyArrayNew(kActionArrayCapacity);
    } else if (element->actions->num == element->actions->max) {
        lyArrayDoubleCapacity(element->actions);
    }
}

namespace {

// An action that asks for it and is still bound to its node is stopped when it leaves the
// manager early. Called once the manager's own state is settled; the caller holds the action,
// and the node is held here, since stop() may re-enter the engine.
void stopIfRemovedEarly(Action* action)
{
    Node* target = action->getTarget();
    if (!action->stopsWhenRemoved() || target == nullptr) {
        return;
    }
    RefGuard keepTarget(target);
    action->stop();
}

} // namespace

void ActionManager::removeActionAtIndex(ssize_t index, _hashElement* element)
{
    Action* action = static_cast<Action*>(element->actions->arr[index]);
    // Held across the entry's deletion below, which releases the node.
    Node* target = action->stopsWhenRemoved() ? action->getTarget() : nullptr;
    if (target) {
        target->retain();
    }

    if (action == element->currentAction && !element->currentActionSalvaged) {
        // Keeps the running action alive until its own step returns.
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }

    // The array's reference passes to this call, released below.
    element->actions->arr[index] = nullptr;
    action->_managed = false;
    ++element->holes;
    if (element->slots) {
        auto found = element->slots->find(action);
        if (found != element->slots->end() && found->second == index) {
            element->slots->erase(found);
        }
    }

    if (liveActions(element) == 0) {
        if (_currentTarget == element) {
            _currentTargetSalvaged = true;
        } else {
            deleteHashElement(element);
        }
    } else if (_currentTarget != element && element->holes > liveActions(element)) {
        closeHoles(element);
    }

    stopIfRemovedEarly(action);
    if (target) {
        target->release();
    }
    // Released last: by now neither the array nor the entry refers to it.
    action->release();
}

void ActionManager::pauseTarget(Node* target)
{
    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (element) {
        element->paused = true;
    }
}

void ActionManager::resumeTarget(Node* target)
{
    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (element) {
        element->paused = false;
    }
}

Vector<Node*> ActionManager::pauseAllRunningActions()
{
    Vector<Node*> idsWithActions;
    for (_hashElement* element = _targets; element; element = static_cast<_hashElement*>(element->hh.next)) {
        if (!element->paused) {
            element->paused = true;
            idsWithActions.pushBack(element->target);
        }
    }
    return idsWithActions;
}

void ActionManager::resumeTargets(const Vector<Node*>& targetsToResume)
{
    for (Node* node : targetsToResume) {
        resumeTarget(node);
    }
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target) {
        LYASSERT(false, "ActionManager::addAction: refused a null action or target");
        return;
    }
    // Started again it would be stepped twice a frame, or by two nodes that each stop it for
    // the other.
    if (action->_managed) {
        _hashElement* own = nullptr;
        HASH_FIND_PTR(_targets, &target, own);
        if (own != nullptr && slotOf(own, action) != LY_INVALID_INDEX) {
            LYASSERT(false, "The action is already running on this node: an action runs on one node at a time, once");
        } else {
            LYASSERT(false, "The action is already running on another node: an action runs on one node at a time "
                            "(run a clone of it)");
        }
        return;
    }

    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) {
        element = static_cast<_hashElement*>(std::calloc(1, sizeof(_hashElement)));
        element->paused = paused;
        target->retain();
        element->target = target;
        HASH_ADD_PTR(_targets, target, element);
    }

    actionAllocWithHashElement(element);

    lyArrayAppendObject(element->actions, action);
    action->_managed = true;
    if (element->slots) {
        (*element->slots)[action] = element->actions->num - 1;
    } else if (liveActions(element) > kIndexedActions) {
        // Holes stay where they are: this may be the node whose actions the update is stepping.
        element->slots = new std::unordered_map<Action*, ssize_t>();
        for (ssize_t i = 0; i < element->actions->num; ++i) {
            if (element->actions->arr[i] != nullptr) {
                (*element->slots)[static_cast<Action*>(element->actions->arr[i])] = i;
            }
        }
    }

    action->startWithTarget(target);
}

void ActionManager::removeAllActions()
{
    // The releases below run destructors, which may let go of this manager.
    RefGuard keep(this);
    _hashElement* next = nullptr;
    CursorGuard guard(_cursors, &next);
    for (_hashElement* element = _targets; element; element = next) {
        next = static_cast<_hashElement*>(element->hh.next);
        removeAllActionsFromTarget(element->target);
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (!target) {
        return;
    }

    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) {
        return;
    }
    // The stops and releases below may let go of this manager, which looks at its entries after.
    RefGuard keep(this);

    if (element->currentAction && !element->currentActionSalvaged &&
        lyArrayContainsObject(element->actions, element->currentAction)) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }

    // The actions leave the array before any of them is released, so that destructors run
    // by the releases never meet a half-emptied array.
    std::vector<Ref*> removed;
    removed.reserve(static_cast<size_t>(liveActions(element)));
    for (ssize_t i = 0; i < element->actions->num; ++i) {
        if (element->actions->arr[i] != nullptr) {
            removed.push_back(element->actions->arr[i]);
            static_cast<Action*>(element->actions->arr[i])->_managed = false;
        }
    }
    element->actions->num = 0;
    element->holes = 0;
    if (element->slots) {
        element->slots->clear();
    }
    {
        // The array's references now belong to `removed`, which keeps the actions alive
        // through the stops; the entry still holds the node.
        RefGuard keepTarget(target);
        for (Ref* object : removed) {
            stopIfRemovedEarly(static_cast<Action*>(object));
        }
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        (*it)->release();
    }

    // The releases may have run code that removed the entry or gave it new actions.
    element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element || liveActions(element) > 0) {
        return;
    }
    if (_currentTarget == element) {
        _currentTargetSalvaged = true;
    } else {
        deleteHashElement(element);
    }
}

void ActionManager::removeAction(Action* action)
{
    if (!action) {
        return;
    }

    Node* target = action->getOriginalTarget();
    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (element) {
        const ssize_t index = slotOf(element, action);
        if (index != LY_INVALID_INDEX) {
            removeActionAtIndex(index, element);
        }
        return;
    }
    if (target != nullptr) {
        return;
    }
    // A registered action stopped by hand has forgotten its node: look for it in every entry.
    for (element = _targets; element; element = static_cast<_hashElement*>(element->hh.next)) {
        const ssize_t index = slotOf(element, action);
        if (index != LY_INVALID_INDEX) {
            removeActionAtIndex(index, element);
            return;
        }
    }
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    if (tag == Action::INVALID_TAG) {
        LYASSERT(false, "ActionManager::removeActionByTag: refused the invalid tag");
        return;
    }
    if (target == nullptr) {
        LYASSERT(false, "ActionManager::removeActionByTag: refused a null target");
        return;
    }

    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) {
        return;
    }
    for (ssize_t i = 0; i < element->actions->num; ++i) {
        auto* action = static_cast<Action*>(element->actions->arr[i]);
        // An action stopped by hand no longer names its node, but is still the node's.
        if (action != nullptr && action->getTag() == tag &&
            (action->getOriginalTarget() == target || action->getOriginalTarget() == nullptr)) {
            removeActionAtIndex(i, element);
            break;
        }
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    if (tag == Action::INVALID_TAG) {
        LYASSERT(false, "ActionManager::getActionByTag: refused the invalid tag; answered nil");
        return nullptr;
    }

    Node* key = const_cast<Node*>(target);
    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &key, element);
    if (!element || !element->actions) {
        return nullptr;
    }
    for (ssize_t i = 0; i < element->actions->num; ++i) {
        auto* action = static_cast<Action*>(element->actions->arr[i]);
        if (action != nullptr && action->getTag() == tag) {
            return action;
        }
    }
    return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    Node* key = const_cast<Node*>(target);
    _hashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &key, element);
    if (!element || !element->actions) {
        return 0;
    }
    return liveActions(element);
}

void ActionManager::update(float dt)
{
    // The walk's record (the current entry and action, the salvage flags) is one per manager:
    // a walk started from inside an action would wipe the outer walk's, which then lets the
    // running action be freed inside its own step.
    if (_updating) {
        if (!_nestedUpdateReported) {
            _nestedUpdateReported = true;
            log("ActionManager::update called from inside its own update; ignored");
        }
        return;
    }
    // An action's step may let go of the last reference to this manager (a call that closes
    // the node holding it): the walk goes on over it, and it goes once the walk is over.
    RefGuard keep(this);
    _updating = true;

    _hashElement* next = nullptr;
    CursorGuard guard(_cursors, &next);

    for (_hashElement* element = _targets; element; element = next) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        if (!element->paused) {
            // The count is read afresh each pass: actions added during a step run this frame.
            // A step that takes the node out of the running tree or pauses it (pausing its
            // entry) ends the node's turn: nothing of a node that does not run is stepped.
            for (element->actionIndex = 0; element->actionIndex < element->actions->num && !element->paused;
                 element->actionIndex++) {
                element->currentAction = static_cast<Action*>(element->actions->arr[element->actionIndex]);
                if (!element->currentAction) {
                    continue;
                }

                element->currentActionSalvaged = false;
                element->currentAction->step(dt);

                if (element->currentActionSalvaged) {
                    // Removed during its own step; this drops the reference that kept it.
                    element->currentAction->release();
                } else if (element->currentAction->isDone()) {
                    Action* action = element->currentAction;
                    action->stop();
                    element->currentAction = nullptr;
                    if (element->currentActionSalvaged) {
                        // stop() itself removed the action: only the salvage reference is left.
                        action->release();
                    } else {
                        // Through the entry: a stopped action no longer names its node.
                        const ssize_t at = element->actionIndex;
                        const ssize_t index = at < element->actions->num && element->actions->arr[at] == action
                                                  ? at
                                                  : slotOf(element, action);
                        if (index != LY_INVALID_INDEX) {
                            removeActionAtIndex(index, element);
                        }
                    }
                }

                element->currentAction = nullptr;
            }
        }

        next = static_cast<_hashElement*>(element->hh.next);
        closeHoles(element);

        // An entry emptied during its own turn goes now, unless it got new actions meanwhile.
        if (_currentTargetSalvaged && element->actions->num == 0) {
            _currentTarget = nullptr;
            deleteHashElement(element);
        }
    }

    _currentTarget = nullptr;
    _updating = false;
}

} // namespace lyra
