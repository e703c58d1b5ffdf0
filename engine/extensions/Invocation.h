// One native target of a control event: a member function of the target called with the
// sending control and the event bit. The target is not retained; should it die without being
// removed from the control (a builder document's owner gone before its control), its death
// empties the invocation, which then calls nothing and names no target, so that an object made
// later at the same address is neither called for it nor taken for it by a removal.
#pragma once

#include "base/Ref.h"

namespace lyra {
namespace extension {

// Bit values of the control events; a mask combines them.
enum class ControlEventType
{
    TOUCH_DOWN = 1 << 0,
    DRAG_INSIDE = 1 << 1,
    DRAG_OUTSIDE = 1 << 2,
    DRAG_ENTER = 1 << 3,
    DRAG_EXIT = 1 << 4,
    TOUCH_UP_INSIDE = 1 << 5,
    TOUCH_UP_OUTSIDE = 1 << 6,
    TOUCH_CANCEL = 1 << 7,
    VALUE_CHANGED = 1 << 8,
};

using ControlHandler = void (Ref::*)(Ref* sender, ControlEventType event);
#define ly_control_selector(_SELECTOR) static_cast<::lyra::extension::ControlHandler>(&_SELECTOR)

class Invocation : public Ref
{
public:
    static Invocation* create(Ref* target, ControlHandler action, ControlEventType controlEvent);

    Invocation(Ref* target, ControlHandler action, ControlEventType controlEvent);
    ~Invocation() override;

    // Calls the target's action with (sender, control event) when both are set.
    void invoke(Ref* sender);

    virtual ControlHandler getAction() const { return _action; }
    virtual Ref* getTarget() const { return _target; }
    virtual ControlEventType getControlEvent() const { return _controlEvent; }

private:
    // Told of the death of every object an invocation ever named.
    static void targetDied(Ref* target);

    ControlHandler _action;
    Ref* _target;
    ControlEventType _controlEvent;
};

} // namespace extension
} // namespace lyra
