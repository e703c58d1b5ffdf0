// A touch listener that hears each finger on its own and may claim it.
//
// onTouchBegan decides: true claims the touch, and only a claimed touch delivers its moves,
// end and cancel to this listener. A swallowing listener that claims a touch hides it from the
// listeners called after it. A claim names the touch by its identity, never its address (a new
// touch may be made where an ended one lay); the dispatcher drops every claim of a touch when
// the touch ends or is cancelled, whether or not this listener is called then.
#pragma once

#include "base/EventListener.h"
#include "base/Touch.h"

#include <functional>
#include <string>
#include <vector>

namespace lyra {

class EventListenerTouchOneByOne : public EventListener
{
public:
    static const std::string LISTENER_ID;

    using ccTouchBeganCallback = std::function<bool(Touch*, Event*)>;
    using ccTouchCallback = std::function<void(Touch*, Event*)>;

    // Autoreleased, with every slot empty; null if it cannot be made.
    static EventListenerTouchOneByOne* create();

    ~EventListenerTouchOneByOne() override;

    void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
    bool isSwallowTouches() const { return _needSwallow; }

    // False, reported as "Invalid EventListenerTouchOneByOne!", without onTouchBegan.
    bool checkAvailable() override;
    // Copies the four slots, the claimed touches and the swallow flag.
    EventListenerTouchOneByOne* clone() override;

    // Answers whether the listener claims the touch.
    ccTouchBeganCallback onTouchBegan;
    ccTouchCallback onTouchMoved;
    ccTouchCallback onTouchEnded;
    ccTouchCallback onTouchCancelled;

    // Whether the listener holds a claim on the touch (it claimed it, and the touch has
    // neither ended nor been cancelled since).
    bool claims(const Touch* touch) const;
    bool claims(const Touch::Identity& touch) const;

protected:
    EventListenerTouchOneByOne();
    bool init();

    // Drops the claim of the touch with that identity, if any.
    void dropClaim(const Touch::Identity& identity);

    std::vector<Touch::Identity> _claimedTouches;
    bool _needSwallow;

    friend class EventDispatcher;
};

} // namespace lyra
