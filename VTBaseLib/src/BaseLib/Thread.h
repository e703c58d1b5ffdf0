// An abstract worker: Start runs Prepare, then a joinable thread calls Kernel until it
// answers a negative value or Stop raises the stop flag; Stop joins and runs Finish.
// Thread creation and join failures are fatal (printed, then abort).
#pragma once

#include <atomic>
#include <pthread.h>

namespace VTBaseLib {

class Thread
{
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // -1 (nothing started) when Prepare answers a negative value; otherwise 0.
    int Start();
    // Raises the stop flag, joins the worker (a Kernel call in progress finishes first) and
    // calls Finish; 0. Does nothing more than Finish when no worker was started.
    int Stop();

    virtual int Prepare() = 0;
    virtual int Kernel() = 0;
    virtual int Finish() = 0;

private:
    static void* Run(void* self);

    pthread_t m_thread{};
    // Read by the worker between Kernel calls while another thread may set it.
    std::atomic<bool> m_stop{true};
    bool m_started = false;
};

} // namespace VTBaseLib
