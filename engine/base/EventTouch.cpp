#include "base/EventTouch.h"

namespace lyra {

// The phase starts out as "began" only so that it is never read uninitialised; the creator
// sets the real one.
EventTouch::EventTouch() : Event(Type::TOUCH), _eventCode(EventCode::BEGAN)
{
    _touches.reserve(MAX_TOUCHES);
}

EventTouch::~EventTouch() = default;

} // namespace lyra
