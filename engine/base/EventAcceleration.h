// An accelerometer sample and the event that carries it.
//
// The device's accelerometer fills an Acceleration record and builds an EventAcceleration
// from it; the event keeps its own copy, so the accelerometer may reuse its record at once.
#pragma once

#include "base/Event.h"

namespace lyra {

class Acceleration : public Ref
{
public:
    Acceleration() = default;
    ~Acceleration() override = default;

    // Along the three device axes, as the accelerometer reports them.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double timestamp = 0.0;
};

class EventAcceleration : public Event
{
public:
    explicit EventAcceleration(const Acceleration& acc);
    ~EventAcceleration() override;

    // The event's own copy, handed to acceleration listeners.
    Acceleration* getAcceleration() { return &_acc; }
    const Acceleration* getAcceleration() const { return &_acc; }

private:
    Acceleration _acc;
};

} // namespace lyra
