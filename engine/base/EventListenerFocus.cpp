/*
 * Turns a focus event into a call with the two widgets, losing one first. create returns a
 * listener whose lambda is installed but whose slot is empty, so the creator has to fill
 * onFocusChanged before checkAvailable accepts it.
 */
#include "base/EventListenerFocus.h"

#include "base/EventFocus.h"
#include "base/Macros.h"

namespace lyra {

const std::string EventListenerFocus::LISTENER_ID = "__ly_focus_event";

EventListenerFocus::EventListenerFocus() = default;

EventListenerFocus::~EventListenerFocus() = default;

bool EventListenerFocus::init()
{
    auto listener = [this](Event* event) {
        // A custom event may carry this listener's id as its name; it names no widgets.
        if (event == nullptr || event->getType() != Event::Type::FOCUS) {
            return;
        }
        auto* focusEvent = static_cast<EventFocus*>(event);
        if (onFocusChanged) {
            onFocusChanged(focusEvent->getWidgetLoseFocus(), focusEvent->getWidgetGetFocus());
        }
    };
    return EventListener::init(Type::FOCUS, LISTENER_ID, listener);
}

EventListenerFocus* EventListenerFocus::create()
{
    auto* ret = new EventListenerFocus();
    if (ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerFocus::checkAvailable()
{
    // Tests the slot and not _onEvent, which init has already set whether or not anyone listens.
    if (onFocusChanged == nullptr) {
        LYASSERT(false, "Invalid EventListenerFocus!");
        return false;
    }
    return true;
}

EventListenerFocus* EventListenerFocus::clone()
{
    // create binds a fresh lambda to the new object, so only the public slot is left to copy.
    EventListenerFocus* ret = create();
    if (ret) {
        ret->onFocusChanged = onFocusChanged;
    }
    return ret;
}

} // namespace lyra
