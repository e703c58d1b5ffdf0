// A touch event: one phase (began, moved, ended, cancelled) of one or more fingers.
//
// The GL view builds it from the device's touches, sets the phase and the touches and hands
// it to the event dispatcher. The event only borrows the Touch records: the GL view's touch
// table owns them for as long as the fingers are down.
#pragma once

#include "base/Event.h"

#include <cstdint>
#include <vector>

namespace lyra {

class Touch;

class EventTouch : public Event
{
public:
    // The system's limit of simultaneous touches; the event reserves room for that many.
    static constexpr int MAX_TOUCHES = 5;

    enum class EventCode : int32_t
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };

    // The phase is left for the creator to set with setEventCode before dispatching.
    EventTouch();
    ~EventTouch() override;

    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode eventCode) { _eventCode = eventCode; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode;
    std::vector<Touch*> _touches;
};

} // namespace lyra
