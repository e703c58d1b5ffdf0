#include "platform/Device.h"

namespace lyra {

namespace {

// The device's accelerometer: one per process, like the sensor it stands for.
struct Accelerometer
{
    bool enabled = false;
    float interval = Device::kDefaultAccelerometerInterval;
};

Accelerometer& accelerometer()
{
    static Accelerometer shared;
    return shared;
}

} // namespace

void Device::setAccelerometerEnabled(bool isEnabled)
{
    accelerometer().enabled = isEnabled;
}

void Device::setAccelerometerInterval(float interval)
{
    accelerometer().interval = interval;
}

bool Device::isAccelerometerEnabled()
{
    return accelerometer().enabled;
}

float Device::getAccelerometerInterval()
{
    return accelerometer().interval;
}

} // namespace lyra
