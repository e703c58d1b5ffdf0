/*
 * Keeps, per listener, the identities of the touches it has claimed, beside the callbacks and the
 * swallow flag. A listener comes from create or clone, has its slots filled, and must pass
 * checkAvailable to be usable. The two claims overloads and dropClaim search the same vector by
 * identity.
 */
#include "base/EventListenerTouchOneByOne.h"

#include "base/Macros.h"

#include <algorithm>

namespace lyra {

const std::string EventListenerTouchOneByOne::LISTENER_ID = "__ly_touch_one_by_one";

EventListenerTouchOneByOne::EventListenerTouchOneByOne() : _needSwallow(false) {}

EventListenerTouchOneByOne::~EventListenerTouchOneByOne() = default;

// Touches never go through the event callback: the dispatcher drives the slots itself.
bool EventListenerTouchOneByOne::init()
{
    return EventListener::init(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create()
{
    auto* ret = new EventListenerTouchOneByOne();
    if (ret->init()) {
        ret->autorelease();
        return ret;
    }
    // Deleted directly because autorelease has not been called yet; the pool holds nothing to
    // release later.
    delete ret;
    return nullptr;
}

bool EventListenerTouchOneByOne::checkAvailable()
{
    // Only this slot is required; the other three may stay empty.
    if (onTouchBegan == nullptr) {
        LYASSERT(false, "Invalid EventListenerTouchOneByOne!");
        return false;
    }
    return true;
}

bool EventListenerTouchOneByOne::claims(const Touch* touch) const
{
    // Reads the identity through the pointer, so the touch must be non-null and still alive.
    return claims(touch->getIdentity());
}

bool EventListenerTouchOneByOne::claims(const Touch::Identity& touch) const
{
    return std::find(_claimedTouches.begin(), _claimedTouches.end(), touch) != _claimedTouches.end();
}

void EventListenerTouchOneByOne::dropClaim(const Touch::Identity& identity)
{
    auto found = std::find(_claimedTouches.begin(), _claimedTouches.end(), identity);
    if (found != _claimedTouches.end()) {
        _claimedTouches.erase(found);
    }
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone()
{
    EventListenerTouchOneByOne* ret = create();
    if (ret) {
        ret->onTouchBegan = onTouchBegan;
        ret->onTouchMoved = onTouchMoved;
        ret->onTouchEnded = onTouchEnded;
        ret->onTouchCancelled = onTouchCancelled;
        // A clone made in mid-touch answers claims as the source does at that moment; afterwards
        // each vector changes separately.
        ret->_claimedTouches = _claimedTouches;
        ret->_needSwallow = _needSwallow;
    }
    return ret;
}

} // namespace lyra
