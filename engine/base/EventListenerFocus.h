// A listener of UI focus changes.
#pragma once

#include "base/EventListener.h"

#include <functional>
#include <string>

namespace lyra {

namespace ui {
class Widget;
}

class EventListenerFocus : public EventListener
{
public:
    static const std::string LISTENER_ID;

    // The widget losing focus, then the widget getting it; either may be null.
    using FocusChangedCallback = std::function<void(ui::Widget*, ui::Widget*)>;

    // Autoreleased, with the slot empty; null if it cannot be made.
    static EventListenerFocus* create();

    ~EventListenerFocus() override;

    // False, reported as "Invalid EventListenerFocus!", without onFocusChanged.
    bool checkAvailable() override;
    // Copies onFocusChanged.
    EventListenerFocus* clone() override;

    FocusChangedCallback onFocusChanged;

protected:
    EventListenerFocus();
    bool init();
};

} // namespace lyra
