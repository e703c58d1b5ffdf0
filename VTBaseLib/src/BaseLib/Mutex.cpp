/*
 * Wraps the pthread mutex calls, which return their error number instead of setting errno, so that
 * number is what gets printed.
 */
#include "Mutex.h"

#include <cstdio>
#include <cstdlib>

namespace VTBaseLib {

Mutex::Mutex()
{
    const int err = pthread_mutex_init(&m_mutex, nullptr);
    if (err != 0) {
        std::fprintf(stderr, "pthread_mutex_init() failed: %d\n", err);
        std::abort();
    }
}

Mutex::~Mutex()
{
    // A failure here is only reported, unlike in the other calls, and destruction carries on.
    const int err = pthread_mutex_destroy(&m_mutex);
    if (err != 0) {
        std::fprintf(stderr, "pthread_mutex_destroy() failed: %d\n", err);
    }
}

int Mutex::Lock()
{
    const int err = pthread_mutex_lock(&m_mutex);
    if (err != 0) {
        std::fprintf(stderr, "pthread_mutex_lock() failed: %d\n", err);
        std::abort();
    }
    // Failure never returns, so callers can ignore the result.
    return 0;
}

int Mutex::Unlock()
{
    const int err = pthread_mutex_unlock(&m_mutex);
    if (err != 0) {
        std::fprintf(stderr, "pthread_mutex_unlock() failed: %d\n", err);
        std::abort();
    }
    return 0;
}

} // namespace VTBaseLib
