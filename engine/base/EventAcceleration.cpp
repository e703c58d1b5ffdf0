#include "base/EventAcceleration.h"

namespace lyra {

// Ref forbids copying (a copy would share the reference count and object id), so the record
// is copied field by field into the event's own Acceleration.
EventAcceleration::EventAcceleration(const Acceleration& acc) : Event(Type::ACCELERATION)
{
    _acc.x = acc.x;
    _acc.y = acc.y;
    _acc.z = acc.z;
    _acc.timestamp = acc.timestamp;
}

EventAcceleration::~EventAcceleration() = default;

} // namespace lyra
