/*
 * Connects a callback taking an EventCustom to the base's generic event callback. The event name
 * passed to create becomes the listener id, and the lambda made in init casts an event only after
 * checking its type.
 */
#include "base/EventListenerCustom.h"

#include "base/EventCustom.h"

namespace lyra {

EventListenerCustom::EventListenerCustom() = default;

EventListenerCustom::~EventListenerCustom() = default;

bool EventListenerCustom::init(const ListenerID& listenerId, const CustomCallback& callback)
{
    _onCustomEvent = callback;
    auto listener = [this](Event* event) {
        // A custom listener named like a built-in id may be handed a built-in event, which
        // is not an EventCustom.
        if (event == nullptr || event->getType() != Event::Type::CUSTOM) {
            return;
        }
        if (_onCustomEvent) {
            _onCustomEvent(static_cast<EventCustom*>(event));
        }
    };
    return EventListener::init(Type::CUSTOM, listenerId, listener);
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName, const CustomCallback& callback)
{
    auto* ret = new EventListenerCustom();
    if (ret->init(eventName, callback)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerCustom::checkAvailable()
{
    // The base test alone would accept an empty custom callback, because init stores a non-empty
    // lambda in _onEvent either way.
    return EventListener::checkAvailable() && _onCustomEvent != nullptr;
}

EventListenerCustom* EventListenerCustom::clone()
{
    // _listenerID holds the event name, so it serves as the name for the copy.
    return create(_listenerID, _onCustomEvent);
}

} // namespace lyra
