// Timers that the scheduler runs once per frame.
//
// A Timer counts the time handed to it by the scheduler and fires its trigger at its
// interval, after an optional delay, a given number of times or forever. The scheduler owns
// its timers (through its per-target timer arrays); a script timer is owned by the script
// handler entry that made it.
#pragma once

#include <cstdint>

#include "base/Ref.h"

namespace lyra {

class Scheduler;

// Repeat count meaning "never stop" (deliberately one below the largest unsigned value).
constexpr uint32_t kRepeatForever = 0xFFFFFFFEu;

class Timer : public Ref
{
public:
    // Restarts the clock: the next update only starts counting.
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);

    virtual void trigger() = 0;
    virtual void cancel() = 0;

    // Adds dt and fires at most once; the first update after set-up only starts the clock.
    void update(float dt);

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }

protected:
    Timer();

    Scheduler* _scheduler;
    float _elapsed;
    bool _runForever;
    bool _useDelay;
    uint32_t _timesExecuted;
    uint32_t _repeat;
    float _delay;
    float _interval;
};

// Fires a script function: each firing sends a SCHEDULE_EVENT for its handler id.
class TimerScriptHandler : public Timer
{
public:
    TimerScriptHandler();

    // Sets only the handler and the interval: a script timer repeats until its entry goes.
    // Always returns true.
    bool initWithScriptHandler(int handler, float seconds);
    int getScriptHandler() const { return _scriptHandler; }

    void trigger() override;
    // Script timers are stopped by removing their entry, never by their own count.
    void cancel() override;

private:
    int32_t _scriptHandler;
};

} // namespace lyra
