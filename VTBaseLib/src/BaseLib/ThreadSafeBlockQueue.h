// A first-in first-out queue for any number of producer and consumer threads. Dequeue waits
// up to whole seconds for an item (0: poll) and answers 1 on time-out. Items are stored by
// value: a queue of pointers never deletes what they point to.
#pragma once

#include "Mutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <pthread.h>

namespace VTBaseLib {

template <class T, class Container = std::deque<T>> class ThreadSafeBlockQueue
{
public:
    ThreadSafeBlockQueue()
    {
        const int err = pthread_cond_init(&m_cond, nullptr);
        if (err != 0) {
            std::fprintf(stderr, "pthread_cond_init() failed: %d\n", err);
            std::abort();
        }
    }

    ~ThreadSafeBlockQueue()
    {
        const int err = pthread_cond_destroy(&m_cond);
        if (err != 0) {
            std::fprintf(stderr, "pthread_cond_destroy() failed: %d\n", err);
            std::abort();
        }
    }

    ThreadSafeBlockQueue(const ThreadSafeBlockQueue&) = delete;
    ThreadSafeBlockQueue& operator=(const ThreadSafeBlockQueue&) = delete;

    int Enqueue(const T& item)
    {
        m_mutex.Lock();
        m_items.push_back(item);
        m_mutex.Unlock();
        const int err = pthread_cond_signal(&m_cond);
        if (err != 0) {
            std::fprintf(stderr, "pthread_cond_signal() failed: %d\n", err);
            std::abort();
        }
        return 0;
    }

    // 0 with the front item in out; 1 (out untouched) when none came within `seconds`.
    int Dequeue(T& out, long seconds)
    {
        m_mutex.Lock();
        if (m_items.empty() && seconds > 0) {
            timespec deadline{};
            deadline.tv_sec = std::time(nullptr) + seconds;
            deadline.tv_nsec = 0;
            while (m_items.empty()) {
                const int err = pthread_cond_timedwait(&m_cond, m_mutex.Native(), &deadline);
                if (err == ETIMEDOUT) {
                    break;
                }
                if (err != 0) {
                    std::fprintf(stderr, "pthread_cond_wait() failed: %d\n", err);
                    std::abort();
                }
            }
        }
        if (m_items.empty()) {
            m_mutex.Unlock();
            return 1;
        }
        out = m_items.front();
        m_items.pop_front();
        m_mutex.Unlock();
        return 0;
    }

    bool Empty()
    {
        MutexLock lock(m_mutex);
        return m_items.empty();
    }

    size_t Size()
    {
        MutexLock lock(m_mutex);
        return m_items.size();
    }

private:
    Container m_items;
    Mutex m_mutex;
    pthread_cond_t m_cond;
};

} // namespace VTBaseLib
