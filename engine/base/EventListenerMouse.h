// A listener of mouse buttons, moves and scrolls.
#pragma once

#include "base/EventListener.h"

#include <functional>
#include <string>

namespace lyra {

class EventListenerMouse : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using MouseCallback = std::function<void(Event*)>;

    // Autoreleased, with every slot empty; null if it cannot be made.
    static EventListenerMouse* create();

    ~EventListenerMouse() override;

    // Always true: a mouse listener with no slot set simply hears nothing.
    bool checkAvailable() override;
    // Copies the four slots.
    EventListenerMouse* clone() override;

    MouseCallback onMouseDown;
    MouseCallback onMouseUp;
    MouseCallback onMouseMove;
    MouseCallback onMouseScroll;

protected:
    EventListenerMouse();
    bool init();
};

} // namespace lyra
