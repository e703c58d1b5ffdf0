/*
 * Holds four touch slots, one per phase, without any code here that calls them. create returns a
 * listener with the slots empty, the creator fills those it needs, and checkAvailable then accepts
 * it.
 */
#include "base/EventListenerTouchAllAtOnce.h"

#include "base/Macros.h"

namespace lyra {

const std::string EventListenerTouchAllAtOnce::LISTENER_ID = "__ly_touch_all_at_once";

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;

EventListenerTouchAllAtOnce::~EventListenerTouchAllAtOnce() = default;

// Touches never go through the event callback: the dispatcher drives the slots itself.
bool EventListenerTouchAllAtOnce::init()
{
    // The null callback leaves _onEvent empty, so the base checkAvailable would return false for
    // this kind; the override below looks at the slots instead.
    return EventListener::init(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr);
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create()
{
    auto* ret = new EventListenerTouchAllAtOnce();
    if (ret->init()) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

bool EventListenerTouchAllAtOnce::checkAvailable()
{
    // A single slot is enough: a listener with only onTouchesEnded set passes.
    if (onTouchesBegan == nullptr && onTouchesMoved == nullptr && onTouchesEnded == nullptr &&
        onTouchesCancelled == nullptr) {
        LYASSERT(false, "Invalid EventListenerTouchAllAtOnce!");
        return false;
    }
    return true;
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone()
{
    EventListenerTouchAllAtOnce* ret = create();
    if (ret) {
        ret->onTouchesBegan = onTouchesBegan;
        ret->onTouchesMoved = onTouchesMoved;
        ret->onTouchesEnded = onTouchesEnded;
        ret->onTouchesCancelled = onTouchesCancelled;
    }
    return ret;
}

} // namespace lyra
