/*
 * Fires an interval timer by polling, at most once per Update, however late that call comes.
 */
#include "VTXTimer.h"

#include "VTApi.h"

namespace VTBaseLib {

void VTXTimer::Start()
{
    m_running = true;
    m_lastFire = VT_API_GET_TIME();
}

void VTXTimer::Update()
{
    if (!m_running) {
        return;
    }
    if (VT_API_ELAPSED(m_lastFire, VT_API_GET_TIME()) < m_interval) {
        return;
    }
    VTXEvent event(kTimerEvent);
    Dispatch(event);
    // Read again after Dispatch, so handler time delays the next firing.
    m_lastFire = VT_API_GET_TIME();
}

void VTXTimer::Stop()
{
    m_running = false;
    m_lastFire = 0;
}

} // namespace VTBaseLib
