// The device services the engine reaches through static calls: for now the accelerometer
// switch and its sampling interval.
//
// On a phone these go to the device's accelerometer dispatcher, which samples the motion
// sensor and dispatches each sample as an EventAcceleration. This machine has no motion
// sensor: the device keeps what it was told (whether delivery is on and the interval), so
// nothing samples, but callers and tests see the state a sensor would run with. Samples can
// still be dispatched as acceleration events by whoever builds them. Main thread only.
#pragma once

namespace lyra {

class Device
{
public:
    // Delivery interval of accelerometer samples before anyone sets one, in seconds.
    static constexpr float kDefaultAccelerometerInterval = 1.0f / 60.0f;

    // Starts (true) or stops (false) the delivery of accelerometer events.
    static void setAccelerometerEnabled(bool isEnabled);
    // The delivery interval of accelerometer events, in seconds; stored as given.
    static void setAccelerometerInterval(float interval);

    // What the accelerometer was last told: whether delivery is on, and the interval.
    static bool isAccelerometerEnabled();
    static float getAccelerometerInterval();

private:
    Device() = delete;
};

} // namespace lyra
