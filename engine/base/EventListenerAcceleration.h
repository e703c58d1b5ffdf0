// A listener of accelerometer samples.
#pragma once

#include "base/EventListener.h"

#include <functional>
#include <string>

namespace lyra {

class Acceleration;

class EventListenerAcceleration : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using AccelerationCallback = std::function<void(Acceleration*, Event*)>;

    // Autoreleased, holding the callback; null if it cannot be made.
    static EventListenerAcceleration* create(const AccelerationCallback& callback);

    ~EventListenerAcceleration() override;

    // Always true; an empty callback is only offered to the engine assertion, silently.
    bool checkAvailable() override;
    // A new listener holding the same callback.
    EventListenerAcceleration* clone() override;

    // Receives the event's own copy of the sample, then the event.
    AccelerationCallback onAccelerationEvent;

protected:
    EventListenerAcceleration();
    bool init(const AccelerationCallback& callback);
};

} // namespace lyra
