// A double-buffered queue for any number of producers and exactly one consumer thread.
// Producers append to the write side under the mutex (Enqueue); the consumer takes from
// the read side without it and, when that runs dry, swaps the sides under the mutex, so a
// busy stream costs the consumer one lock per batch. Items are stored by value: a queue of
// pointers never deletes what they point to.
#pragma once

#include "Mutex.h"

#include <deque>

namespace VTBaseLib {

template <class T, class Container = std::deque<T>> class ThreadSafeSwapQueue
{
public:
    ThreadSafeSwapQueue() : m_write(&m_first), m_read(&m_second) {}
    ThreadSafeSwapQueue(const ThreadSafeSwapQueue&) = delete;
    ThreadSafeSwapQueue& operator=(const ThreadSafeSwapQueue&) = delete;

    // The producer's side: appends under the mutex.
    void Enqueue(const T& item)
    {
        MutexLock lock(m_mutex);
        m_write->push_back(item);
    }

    // Consumer only. 0 with the front item in out; -1 (out untouched) when both sides are
    // empty.
    int Dequeue(T& out)
    {
        if (m_read->empty()) {
            m_mutex.Lock();
            Container* filled = m_write;
            m_write = m_read;
            m_read = filled;
            m_mutex.Unlock();
            if (m_read->empty()) {
                return -1;
            }
        }
        out = m_read->front();
        m_read->pop_front();
        return 0;
    }

    // Consumer only: both sides empty.
    bool Empty()
    {
        MutexLock lock(m_mutex);
        return m_first.empty() && m_second.empty();
    }

    // The mutex that guards the write side, for producers that append themselves.
    Mutex& GetMutex() { return m_mutex; }
    Container* GetWriteSide() { return m_write; }

private:
    Container* m_write;
    Container* m_read;
    Container m_first;
    Container m_second;
    Mutex m_mutex;
};

} // namespace VTBaseLib
