// The device's accelerometer: turns motion samples into engine acceleration events.
//
// On the phone a motion manager sampled the sensor and called `accelerometer` with each
// sample. This machine has no motion sensor, so samples are injected (tests, scripted input)
// through `injectSample`, which delivers them only while updates are enabled, as the motion
// manager would. Each sample is rotated to the status bar's orientation (MainScreen) and
// dispatched as an EventAcceleration through the director's event dispatcher.
//
// One per process, made on first use by sharedAccelerometerDispather (the name is the
// script-visible one and is kept as it is); `destroy` deletes it. Main thread only: samples
// are delivered on the thread that enabled the updates, which is the main thread.
#pragma once

namespace lyra {

class Acceleration;

// One reading of the motion sensor: acceleration in units of gravity, time in seconds.
struct AccelerometerSample
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double timestamp = 0.0;
};

class LYAccelerometerDispatcher
{
public:
    static LYAccelerometerDispatcher* sharedAccelerometerDispather();
    // Deletes the shared instance; the next use makes a new one.
    static void destroy();

    // Starts or stops the delivery of samples.
    void setAccelerometerEnabled(bool isEnabled);
    // The sampling interval, in seconds; kept as given.
    void setAccelerometerInterval(float interval);
    bool isAccelerometerEnabled() const { return _enabled; }
    float getAccelerometerInterval() const { return _interval; }

    // The motion source's delivery: passes the sample to `accelerometer` while updates are
    // enabled; ignored otherwise.
    void injectSample(const AccelerometerSample& sample);
    // Copies the sample, rotates x and y to the status bar's orientation and dispatches an
    // EventAcceleration (nothing is dispatched without a director). An orientation outside
    // the four is reported as "unknow orientation" and leaves the values unrotated.
    void accelerometer(const AccelerometerSample& sample);

private:
    LYAccelerometerDispatcher();
    ~LYAccelerometerDispatcher();

    Acceleration* _acceleration = nullptr;
    bool _enabled = false;
    float _interval;
};

} // namespace lyra
