#include "platform/LockDescriptors.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace lyra::lock_descriptors {

namespace {

struct Kept
{
    std::mutex mutex;
    std::vector<int> descriptors;
};

// Never destroyed: a lock may be let go of by a static's destructor at exit.
Kept& kept()
{
    static Kept* instance = new Kept();
    return *instance;
}

// The list is taken for the fork, so that the copy finds it whole.
void beforeFork()
{
    kept().mutex.lock();
}

void afterForkInParent()
{
    kept().mutex.unlock();
}

void afterForkInCopy()
{
    Kept& k = kept();
    for (const int fd : k.descriptors) {
        ::close(fd);
    }
    k.descriptors.clear();
    k.mutex.unlock();
}

void watchForks()
{
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(beforeFork, afterForkInParent, afterForkInCopy); });
}

} // namespace

int openKept(const std::function<int()>& open, pid_t& keeper)
{
    watchForks();
    keeper = ::getpid();
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    const int fd = open();
    if (fd >= 0) {
        k.descriptors.push_back(fd);
    }
    return fd;
}

pid_t keep(int fd)
{
    watchForks();
    if (fd >= 0) {
        Kept& k = kept();
        std::lock_guard<std::mutex> guard(k.mutex);
        k.descriptors.push_back(fd);
    }
    return ::getpid();
}

bool release(int fd, pid_t keeper)
{
    if (fd < 0 || keeper != ::getpid()) {
        return true;
    }
    // Closed while the list is held: a fork in between would give the copy the lock.
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    auto found = std::find(k.descriptors.begin(), k.descriptors.end(), fd);
    if (found != k.descriptors.end()) {
        k.descriptors.erase(found);
    }
    return ::close(fd) == 0;
}

int keptCount()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> guard(k.mutex);
    return static_cast<int>(k.descriptors.size());
}

} // namespace lyra::lock_descriptors
