// A listener of one named custom event; its listener id is the event name.
#pragma once

#include "base/EventListener.h"

#include <functional>
#include <string>

namespace lyra {

class EventCustom;

class EventListenerCustom : public EventListener
{
public:
    using CustomCallback = std::function<void(EventCustom*)>;

    // Autoreleased, filed under eventName and holding the callback; null if it cannot be made.
    static EventListenerCustom* create(const std::string& eventName, const CustomCallback& callback);

    ~EventListenerCustom() override;

    // False, silently, when the custom callback is empty.
    bool checkAvailable() override;
    // A new listener for the same name with the same callback.
    EventListenerCustom* clone() override;

protected:
    EventListenerCustom();
    bool init(const ListenerID& listenerId, const CustomCallback& callback);

    CustomCallback _onCustomEvent;
};

} // namespace lyra
