/*
 * Routes a mouse event to one of four optional slots by its mouse event type. init installs the
 * routing lambda in the base, create returns the listener with the slots empty, and clone makes a
 * new listener and copies the slots into it.
 */
#include "base/EventListenerMouse.h"

#include "base/EventMouse.h"

namespace lyra {

const std::string EventListenerMouse::LISTENER_ID = "__ly_mouse";

EventListenerMouse::EventListenerMouse() = default;

EventListenerMouse::~EventListenerMouse() = default;

bool EventListenerMouse::init()
{
    auto listener = [this](Event* event) {
        // A custom event may carry this listener's id as its name; it is not a mouse event.
        if (event == nullptr || event->getType() != Event::Type::MOUSE) {
            return;
        }
        auto* mouseEvent = static_cast<EventMouse*>(event);
        switch (mouseEvent->getMouseEventType()) {
        case EventMouse::MouseEventType::MOUSE_DOWN:
            // An empty std::function must not be called, so each case tests its slot first; an
            // event whose slot is empty is dropped.
            if (onMouseDown) {
                // The slot gets the base Event pointer, so a callback that needs the mouse details
                // has to cast it to EventMouse itself.
                onMouseDown(event);
            }
            break;
        case EventMouse::MouseEventType::MOUSE_UP:
            if (onMouseUp) {
                onMouseUp(event);
            }
            break;
        case EventMouse::MouseEventType::MOUSE_MOVE:
            if (onMouseMove) {
                onMouseMove(event);
            }
            break;
        case EventMouse::MouseEventType::MOUSE_SCROLL:
            if (onMouseScroll) {
                onMouseScroll(event);
            }
            break;
        // Any other mouse event type reaches no slot.
        default:
            break;
        }
    };
    return EventListener::init(Type::MOUSE, LISTENER_ID, listener);
}

EventListenerMouse* EventListenerMouse::create()
{
    auto* ret = new EventListenerMouse();
    if (ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerMouse::checkAvailable()
{
    return true;
}

EventListenerMouse* EventListenerMouse::clone()
{
    EventListenerMouse* ret = create();
    if (ret) {
        ret->onMouseDown = onMouseDown;
        ret->onMouseUp = onMouseUp;
        ret->onMouseMove = onMouseMove;
        ret->onMouseScroll = onMouseScroll;
    }
    return ret;
}

} // namespace lyra
