#include "extensions/Invocation.h"

namespace lyra::extension {

Invocation* Invocation::create(Ref* target, ControlHandler action, ControlEventType controlEvent)
{
    auto* invocation = new Invocation(target, action, controlEvent);
    invocation->autorelease();
    return invocation;
}

Invocation::Invocation(Ref* target, ControlHandler action, ControlEventType controlEvent)
    : _action(action), _target(target), _controlEvent(controlEvent)
{
}

void Invocation::invoke(Ref* sender)
{
    if (_target && _action) {
        (_target->*_action)(sender, _controlEvent);
    }
}

} // namespace lyra::extension
