/*
 * Calls a stored member function on a target that it does not retain, and forgets that target when
 * it dies. The constructor files the invocation in a table keyed by target and has the target
 * watched; the destructor takes it out again. The death callback clears the pointer in the
 * invocations filed under the dead target, so a later invoke does nothing.
 */
#include "extensions/Invocation.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace lyra::extension {

namespace {

// The invocations naming each target, so that its death reaches them. Never destroyed:
// targets die during the program's exit too.
std::unordered_map<const Ref*, std::vector<Invocation*>>& invocationsByTarget()
{
    static auto* named = new std::unordered_map<const Ref*, std::vector<Invocation*>>();
    return *named;
}

} // namespace

Invocation* Invocation::create(Ref* target, ControlHandler action, ControlEventType controlEvent)
{
    auto* invocation = new Invocation(target, action, controlEvent);
    invocation->autorelease();
    return invocation;
}

Invocation::Invocation(Ref* target, ControlHandler action, ControlEventType controlEvent)
    : _action(action), _target(target), _controlEvent(controlEvent)
{
    if (_target != nullptr) {
        addRefDeathWatcher(&Invocation::targetDied);
        invocationsByTarget()[_target].push_back(this);
        _target->watchDeath();
    }
}

Invocation::~Invocation()
{
    // Null when no target was given or its death has already emptied this invocation; the table
    // then holds nothing for it.
    if (_target == nullptr) {
        return;
    }
    auto& all = invocationsByTarget();
    auto found = all.find(_target);
    if (found == all.end()) {
        return;
    }
    std::vector<Invocation*>& named = found->second;
    named.erase(std::remove(named.begin(), named.end(), this), named.end());
    if (named.empty()) {
        all.erase(found);
    }
}

void Invocation::targetDied(Ref* target)
{
    auto& all = invocationsByTarget();
    auto found = all.find(target);
    if (found == all.end()) {
        return;
    }
    // Moved out before the erase, which would destroy the list still needed by the loop below.
    const std::vector<Invocation*> named = std::move(found->second);
    all.erase(found);
    for (Invocation* invocation : named) {
        invocation->_target = nullptr;
    }
}

void Invocation::invoke(Ref* sender)
{
    if (_target && _action) {
        (_target->*_action)(sender, _controlEvent);
    }
}

} // namespace lyra::extension
