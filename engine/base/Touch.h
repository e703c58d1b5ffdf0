// One finger on the screen, as the engine's listeners see it.
//
// The GL view creates a Touch when a finger comes down, updates it as the finger moves and
// releases it when the finger lifts or the touch is cancelled; listeners only borrow it. The
// id is the GL view's slot number (0 to 4), not the device's own touch id. Points are in view
// coordinates: design-resolution units, origin at the top left, y downwards; the location
// getters without "InView" convert them into the scene's GL coordinates (origin bottom left)
// through the director.
//
// The slot id comes back with every new finger, and a new touch may be made where a freed one
// lay: whoever must recognise a touch later keeps its identity (id and generation), never its
// address.
#pragma once

#include <cstdint>

#include "base/Ref.h"
#include "math/Vec2.h"

namespace lyra {

class Touch : public Ref
{
public:
    // How a touch listener hears fingers: all of an event's touches in one call, or each
    // touch on its own with claiming and swallowing.
    enum class DispatchMode : int32_t
    {
        ALL_AT_ONCE = 0,
        ONE_BY_ONE = 1,
    };

    // What names one touch for its whole life: its slot id and a generation no other touch
    // of the process shares.
    struct Identity
    {
        int id = 0;
        uint64_t generation = 0;

        bool operator==(const Identity& other) const { return id == other.id && generation == other.generation; }
        bool operator!=(const Identity& other) const { return !(*this == other); }
    };

    Touch();
    ~Touch() override = default;

    // Stores the id; the previous point takes the old current point and the current point
    // becomes (x, y). The first call also captures (x, y) as the start point; it leaves the
    // previous point at its old value, so right after it the previous point is still (0, 0).
    void setTouchInfo(int id, float x, float y);

    int getID() const { return _id; }
    uint64_t getGeneration() const { return _generation; }
    Identity getIdentity() const { return Identity{_id, _generation}; }

    // The points converted by the director into GL coordinates (origin at the bottom left).
    Vec2 getLocation() const;
    Vec2 getPreviousLocation() const;
    Vec2 getStartLocation() const;
    // The converted point minus the converted previous point.
    Vec2 getDelta() const;

    Vec2 getLocationInView() const { return _point; }
    Vec2 getPreviousLocationInView() const { return _prevPoint; }
    Vec2 getStartLocationInView() const { return _startPoint; }

private:
    int _id = 0;
    uint64_t _generation;
    bool _startPointCaptured = false;
    Vec2 _startPoint;
    Vec2 _point;
    Vec2 _prevPoint;
};

} // namespace lyra
