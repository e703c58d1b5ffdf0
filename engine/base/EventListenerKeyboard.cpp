/*
 * Splits keyboard events into presses and releases, each with its own optional slot. The lambda
 * set by init looks the slots up when an event arrives, so they can be filled after create.
 */
#include "base/EventListenerKeyboard.h"

#include "base/Macros.h"

namespace lyra {

const std::string EventListenerKeyboard::LISTENER_ID = "__ly_keyboard";

EventListenerKeyboard::EventListenerKeyboard() = default;

EventListenerKeyboard::~EventListenerKeyboard() = default;

bool EventListenerKeyboard::init()
{
    auto listener = [this](Event* event) {
        // A custom event may carry this listener's id as its name; it is not a key event.
        if (event == nullptr || event->getType() != Event::Type::KEYBOARD) {
            return;
        }
        auto* keyboardEvent = static_cast<EventKeyboard*>(event);
        if (keyboardEvent->isPressed()) {
            // Kept nested: joined to the isPressed test with &&, a press without onKeyPressed
            // would fall into the else branch and be reported as a release.
            if (onKeyPressed) {
                onKeyPressed(keyboardEvent->getKeyCode(), event);
            }
        } else if (onKeyReleased) {
            onKeyReleased(keyboardEvent->getKeyCode(), event);
        }
    };
    return EventListener::init(Type::KEYBOARD, LISTENER_ID, listener);
}

EventListenerKeyboard* EventListenerKeyboard::create()
{
    auto* ret = new EventListenerKeyboard();
    if (ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerKeyboard::checkAvailable()
{
    // One slot is enough. With only onKeyReleased set, a KEY_BACK press is dropped and its release
    // calls onKeyReleased(KEY_BACK, event).
    if (onKeyPressed == nullptr && onKeyReleased == nullptr) {
        LYASSERT(false, "Invalid EventListenerKeyboard!");
        return false;
    }
    return true;
}

EventListenerKeyboard* EventListenerKeyboard::clone()
{
    EventListenerKeyboard* ret = create();
    if (ret) {
        ret->onKeyPressed = onKeyPressed;
        ret->onKeyReleased = onKeyReleased;
    }
    return ret;
}

} // namespace lyra
