// An interval timer: while running, Update raises a type -1 event through the timer once
// the interval has passed since the last firing.
#pragma once

#include "NetEventDispatcher.h"

#include <cstdint>

namespace VTBaseLib {

class VTXTimer : public NetEventDispatcher
{
public:
    static constexpr int kTimerEvent = -1;

    explicit VTXTimer(unsigned long intervalMs) : m_interval(intervalMs) {}

    // Arms the timer: running, counting from now.
    void Start();
    void Update();
    void Stop();
    bool IsRunning() const { return m_running; }

private:
    uint64_t m_lastFire = 0;
    uint64_t m_interval;
    bool m_running = false;
};

} // namespace VTBaseLib
