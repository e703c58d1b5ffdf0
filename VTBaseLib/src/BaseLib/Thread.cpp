/*
 * Runs a subclass's Kernel in a loop on a pthread, with Prepare before it on the starting thread
 * and Finish after the join on the stopping thread.
 */
#include "Thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VTBaseLib {

int Thread::Start()
{
    if (Prepare() < 0) {
        return -1;
    }
    // Cleared before the thread exists, since Run tests it ahead of its first Kernel call and
    // would otherwise return at once.
    m_stop = false;
    const int err = pthread_create(&m_thread, nullptr, &Thread::Run, this);
    if (err != 0) {
        std::fprintf(stderr, "pthreadcreate() failed: %s\n", std::strerror(err));
        std::abort();
    }
    m_started = true;
    return 0;
}

int Thread::Stop()
{
    m_stop = true;
    if (m_started) {
        m_started = false;
        const int err = pthread_join(m_thread, nullptr);
        if (err != 0) {
            std::fprintf(stderr, "pthreadjoin() failed: %s\n", std::strerror(err));
            std::abort();
        }
    }
    Finish();
    return 0;
}

void* Thread::Run(void* self)
{
    auto* thread = static_cast<Thread*>(self);
    while (!thread->m_stop) {
        if (thread->Kernel() < 0) {
            break;
        }
    }
    return nullptr;
}

} // namespace VTBaseLib
