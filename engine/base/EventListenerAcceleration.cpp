/*
 * Adapts a callback taking an acceleration sample to the base's generic event callback. The lambda
 * installed by init checks the event type, unpacks the sample and forwards it, reading
 * onAccelerationEvent at each call, so a slot replaced later takes effect at once.
 */
#include "base/EventListenerAcceleration.h"

#include "base/EventAcceleration.h"
#include "base/Macros.h"

namespace lyra {

const std::string EventListenerAcceleration::LISTENER_ID = "__ly_acceleration";

EventListenerAcceleration::EventListenerAcceleration() = default;

EventListenerAcceleration::~EventListenerAcceleration() = default;

bool EventListenerAcceleration::init(const AccelerationCallback& callback)
{
    auto listener = [this](Event* event) {
        // A custom event may carry this listener's id as its name; it has no sample.
        if (event == nullptr || event->getType() != Event::Type::ACCELERATION) {
            return;
        }
        if (onAccelerationEvent) {
            onAccelerationEvent(static_cast<EventAcceleration*>(event)->getAcceleration(), event);
        }
    };
    if (!EventListener::init(Type::ACCELERATION, LISTENER_ID, listener)) {
        return false;
    }
    onAccelerationEvent = callback;
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::create(const AccelerationCallback& callback)
{
    auto* ret = new EventListenerAcceleration();
    if (ret->init(callback)) {
        ret->autorelease();
        return ret;
    }
    // On this path the object was not handed to autorelease, so it is deleted directly.
    delete ret;
    return nullptr;
}

bool EventListenerAcceleration::checkAvailable()
{
    LYASSERT(onAccelerationEvent != nullptr, "EventListenerAcceleration: refused a listener without a callback");
    return true;
}

EventListenerAcceleration* EventListenerAcceleration::clone()
{
    // Going through create gives the copy a lambda that captures the copy; copying _onEvent would
    // keep calling into this listener.
    return create(onAccelerationEvent);
}

} // namespace lyra
