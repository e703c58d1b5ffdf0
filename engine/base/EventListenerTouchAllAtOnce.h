// A touch listener that hears every finger of an event together.
//
// Each slot receives the touches of one phase that no swallowing one-by-one listener took
// (borrowed pointers, valid during the call) and the event.
#pragma once

#include "base/EventListener.h"

#include <functional>
#include <string>
#include <vector>

namespace lyra {

class Touch;

class EventListenerTouchAllAtOnce : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using ccTouchesCallback = std::function<void(const std::vector<Touch*>&, Event*)>;

    // Autoreleased, with every slot empty; null if it cannot be made.
    static EventListenerTouchAllAtOnce* create();

    ~EventListenerTouchAllAtOnce() override;

    // False, reported as "Invalid EventListenerTouchAllAtOnce!", when no slot is set.
    bool checkAvailable() override;
    // Copies the four slots.
    EventListenerTouchAllAtOnce* clone() override;

    ccTouchesCallback onTouchesBegan;
    ccTouchesCallback onTouchesMoved;
    ccTouchesCallback onTouchesEnded;
    ccTouchesCallback onTouchesCancelled;

protected:
    EventListenerTouchAllAtOnce();
    bool init();

    friend class EventDispatcher;
};

} // namespace lyra
