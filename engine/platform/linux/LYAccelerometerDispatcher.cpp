/*
 * Holds one shared dispatcher that takes motion samples, turns them to match the screen's
 * orientation and sends them on as engine events. injectSample is the gated entry: it drops
 * samples until setAccelerometerEnabled(true). A direct call to accelerometer skips that gate. The
 * interval is only stored and does not limit how often samples pass.
 */
#include "platform/linux/LYAccelerometerDispatcher.h"

#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/Macros.h"
#include "platform/Device.h"
#include "platform/linux/MainScreen.h"

namespace lyra {

namespace {

LYAccelerometerDispatcher* s_sharedAccelerometerDispatcher = nullptr;

} // namespace

LYAccelerometerDispatcher* LYAccelerometerDispatcher::sharedAccelerometerDispather()
{
    if (!s_sharedAccelerometerDispatcher) {
        s_sharedAccelerometerDispatcher = new LYAccelerometerDispatcher();
    }
    return s_sharedAccelerometerDispatcher;
}

void LYAccelerometerDispatcher::destroy()
{
    // The destructor clears the shared pointer, so the next sharedAccelerometerDispather call
    // makes a fresh object; with none made, deleting null does nothing.
    delete s_sharedAccelerometerDispatcher;
}

LYAccelerometerDispatcher::LYAccelerometerDispatcher()
    : _acceleration(new Acceleration())
    , _interval(Device::kDefaultAccelerometerInterval)
{
}

LYAccelerometerDispatcher::~LYAccelerometerDispatcher()
{
    if (s_sharedAccelerometerDispatcher == this) {
        s_sharedAccelerometerDispatcher = nullptr;
    }
    _acceleration->release();
}

void LYAccelerometerDispatcher::setAccelerometerEnabled(bool isEnabled)
{
    _enabled = isEnabled;
}

void LYAccelerometerDispatcher::setAccelerometerInterval(float interval)
{
    _interval = interval;
}

void LYAccelerometerDispatcher::injectSample(const AccelerometerSample& sample)
{
    if (_enabled) {
        accelerometer(sample);
    }
}

void LYAccelerometerDispatcher::accelerometer(const AccelerometerSample& sample)
{
    _acceleration->x = sample.x;
    _acceleration->y = sample.y;
    _acceleration->z = sample.z;
    _acceleration->timestamp = sample.timestamp;

    // Both raw values are kept before x is overwritten, since each landscape case builds y from
    // the old x. A sample of x 0.5, y 0.25 becomes -0.25, 0.5 in LandscapeRight and 0.25, -0.5 in
    // LandscapeLeft.
    const double x0 = _acceleration->x;
    const double y0 = _acceleration->y;
    switch (MainScreen::getStatusBarOrientation()) {
    case InterfaceOrientation::Portrait:
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        _acceleration->x = -y0;
        _acceleration->y = -x0;
        break;
    case InterfaceOrientation::LandscapeRight:
        _acceleration->x = -y0;
        _acceleration->y = x0;
        break;
    case InterfaceOrientation::LandscapeLeft:
        _acceleration->x = y0;
        _acceleration->y = -x0;
        break;
    default:
        LYASSERT(false, "unknow orientation");
        break;
    }

    Director* director = Director::peekInstance();
    EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr;
    if (dispatcher) {
        EventAcceleration event(*_acceleration);
        dispatcher->dispatchEvent(&event);
    }
}

} // namespace lyra
