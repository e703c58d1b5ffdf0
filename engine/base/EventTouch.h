// Touch events handed to the event dispatcher.
//
// Only the touch phase is defined here so far; the script event records need it. The event
// object itself is completed together with the rest of the event classes.
#pragma once

#include <cstdint>

namespace lyra {

class EventTouch
{
public:
    enum class EventCode : int32_t
    {
        BEGAN = 0,
        MOVED = 1,
        ENDED = 2,
        CANCELLED = 3,
    };
};

} // namespace lyra
