// A touch listener that hears each finger on its own and may claim it.
//
// onTouchBegan decides: true claims the touch, and only a claimed touch delivers its moves,
// end and cancel to this listener. A swallowing listener that claims a touch hides it from the
// listeners called after it. The claimed touches are borrowed pointers; the claim ends when the
// dispatcher delivers the touch's end or cancel.
#pragma once

#include "base/EventListener.h"

#include <functional>
#include <string>
#include <vector>

namespace lyra {

class Touch;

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

protected:
    EventListenerTouchOneByOne();
    bool init();

    std::vector<Touch*> _claimedTouches;
    bool _needSwallow;

    friend class EventDispatcher;
};

} // namespace lyra
