// A listener of key presses and releases.
#pragma once

#include "base/EventKeyboard.h"
#include "base/EventListener.h"

#include <functional>
#include <string>

namespace lyra {

class EventListenerKeyboard : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using KeyCallback = std::function<void(EventKeyboard::KeyCode, Event*)>;

    // Autoreleased, with both slots empty; null if it cannot be made.
    static EventListenerKeyboard* create();

    ~EventListenerKeyboard() override;

    // False, reported as "Invalid EventListenerKeyboard!", when neither slot is set.
    bool checkAvailable() override;
    // Copies both slots.
    EventListenerKeyboard* clone() override;

    KeyCallback onKeyPressed;
    KeyCallback onKeyReleased;

protected:
    EventListenerKeyboard();
    bool init();
};

} // namespace lyra
