// The base of everything the event dispatcher delivers.
//
// An event is a short-lived value, usually built on the stack of whoever dispatches it, and
// handed to the listeners registered for it. It carries its kind, a stop flag a listener sets
// to end the delivery, and the node of the listener being called (not retained; set by the
// dispatcher just before each callback, null for fixed-priority listeners).
#pragma once

#include "base/Ref.h"

#include <cstdint>

namespace lyra {

class Node;

class Event : public Ref
{
public:
    enum class Type : int32_t
    {
        TOUCH = 0,
        KEYBOARD = 1,
        ACCELERATION = 2,
        MOUSE = 3,
        FOCUS = 4,
        GAME_CONTROLLER = 5,
        CUSTOM = 6,
    };

    explicit Event(Type type);
    ~Event() override;

    Type getType() const { return _type; }
    // The dispatcher stops after the listener during whose callback this was called.
    void stopPropagation() { _isStopped = true; }
    bool isStopped() const { return _isStopped; }
    // The node of the listener now being called; null before dispatch and for listeners
    // with a fixed priority.
    Node* getCurrentTarget() const { return _currentTarget; }

protected:
    void setCurrentTarget(Node* target) { _currentTarget = target; }

    Type _type;
    bool _isStopped;
    Node* _currentTarget;

    friend class EventDispatcher;
};

} // namespace lyra
