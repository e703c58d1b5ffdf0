/*
 * Resolves host names without blocking the caller. GetHostByName looks in the table and, on a
 * miss, starts a detached thread and returns null; the caller asks again later and finds the entry
 * that thread stored. Both sides share one ResolverState under its mutex, while the blocking
 * lookup itself runs outside the lock. A failed lookup leaves the state at 1 until AbandonLookup
 * resets it, and until then GetHostByName returns null for every name.
 */
#include "SockUtility.h"

#include "Log.h"
#include "Mutex.h"
#include "VTApi.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/socket.h>

namespace VTBaseLib {

namespace {

struct ResolverState
{
    Mutex mutex;
    hostent* table[SockUtility::kHostTableSize] = {};
    int tableLen = 0;
    uint64_t lookupStart = 0;
    // 1 while a lookup is under way, otherwise 0.
    int lookupState = 0;
    // Which lookup may end the "under way" state: a lookup that outlived its give-up must
    // not clear the state of the one started after it.
    unsigned long generation = 0;
    pthread_t threadId{};
};

// Never destroyed: detached lookup threads may still finish while the process exits.
ResolverState& state()
{
    static ResolverState* s = new ResolverState();
    return *s;
}

// Null selects getaddrinfo. Atomic because the lookup thread reads it without the mutex.
std::atomic<SockUtility::Resolver> g_resolver{nullptr};

bool resolveWithGetaddrinfo(const char* name, in_addr* out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) {
        return false;
    }
    bool found = false;
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr) {
            *out = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr;
            // The address has been copied out, so the list can be freed before returning.
            found = true;
            break;
        }
    }
    freeaddrinfo(result);
    return found;
}

// Builds a hostent in the netdb layout from separate new[] blocks, which freeEntry must mirror.
// The value-initialised arrays supply the null ends: no aliases, and one address followed by null.
hostent* makeEntry(const char* name, const in_addr& address)
{
    auto* entry = new hostent();
    entry->h_name = VT_API_STRNEW(name);
    entry->h_aliases = new char*[1]();
    entry->h_addrtype = AF_INET;
    entry->h_length = static_cast<int>(sizeof(in_addr));
    entry->h_addr_list = new char*[2]();
    entry->h_addr_list[0] = new char[sizeof(in_addr)];
    std::memcpy(entry->h_addr_list[0], &address, sizeof(in_addr));
    return entry;
}

void freeEntry(hostent* entry)
{
    if (!entry) {
        return;
    }
    delete[] entry->h_name;
    delete[] entry->h_aliases;
    if (entry->h_addr_list) {
        delete[] entry->h_addr_list[0];
        delete[] entry->h_addr_list;
    }
    delete entry;
}

struct LookupJob
{
    std::string name;
    unsigned long generation;
};

} // namespace

hostent* SockUtility::GetHostByName(const char* name)
{
    if (!name || std::strlen(name) > static_cast<size_t>(kMaxNameLength)) {
        VT_LOG(1, "server name invalid:%s.", name ? name : "(null)");
        return nullptr;
    }
    ResolverState& s = state();
    s.mutex.Lock();
    // Tested before the table, so even a cached name gets null while a lookup runs.
    if (s.lookupState == 1) {
        s.mutex.Unlock();
        VT_LOG(5, "The gethostbyname thread is running.");
        return nullptr;
    }
    for (int i = 0; i < s.tableLen; ++i) {
        if (s.table[i] && std::strcmp(s.table[i]->h_name, name) == 0) {
            hostent* found = s.table[i];
            s.mutex.Unlock();
            // The table keeps ownership; the pointer is good until ClearHostTable.
            return found;
        }
    }
    const uint64_t now = VT_API_GET_TIME();
    // Cached names were answered above, so this limits only new lookups: one started at 10,000 ms
    // holds back a miss at 11,500 but not at 12,000.
    if (s.lookupStart != 0 && VT_API_ELAPSED(s.lookupStart, now) < kLookupIntervalMs) {
        s.mutex.Unlock();
        return nullptr;
    }
    // Set before the thread exists, so a failed pthread_create also waits out the interval before
    // the next try.
    s.lookupStart = now;
    s.lookupState = 1;
    // The job holds its own copy of the name and belongs to the thread once creation succeeds;
    // otherwise it is deleted below.
    auto* job = new LookupJob{name, ++s.generation};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const int err = pthread_create(&s.threadId, &attr, &SockUtility::threadGetHostByNameProcess, job);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        s.lookupState = 0;
        s.mutex.Unlock();
        delete job;
        VT_LOG(5, "start get server:%s.", name);
        VT_LOG(5, "pthread_create failed:%d.", err);
        return nullptr;
    }
    s.mutex.Unlock();
    // Logged after unlocking: the listener runs at once on this thread, and the mutex is not
    // recursive, so a listener calling back into this class would otherwise lock it twice.
    VT_LOG(5, "start get server:%s.", name);
    return nullptr;
}

void* SockUtility::threadGetHostByNameProcess(void* arg)
{
    std::unique_ptr<LookupJob> job(static_cast<LookupJob*>(arg));
    // Loaded once, so the null test and the call see the same function even if SetResolver runs in
    // between.
    Resolver resolver = g_resolver.load();
    in_addr address{};
    const bool ok = resolver ? resolver(job->name.c_str(), &address) : resolveWithGetaddrinfo(job->name.c_str(), &address);
    ResolverState& s = state();
    MutexLock lock(s.mutex);
    if (!ok) {
        // The waiting connection gives up after its time and clears the state itself.
        return nullptr;
    }
    // An abandoned lookup and its successor may both resolve the same name; only the first to
    // finish adds an entry.
    bool present = false;
    for (int i = 0; i < s.tableLen; ++i) {
        if (s.table[i] && std::strcmp(s.table[i]->h_name, job->name.c_str()) == 0) {
            present = true;
        }
    }
    if (!present && s.tableLen < kHostTableSize) {
        s.table[s.tableLen] = makeEntry(job->name.c_str(), address);
        ++s.tableLen;
    }
    // If lookup 1 was abandoned and lookup 2 is running, a late finish of 1 stores its address,
    // but 1 differs from 2, so the state stays 1.
    if (job->generation == s.generation) {
        s.lookupState = 0;
    }
    return nullptr;
}

void SockUtility::ClearHostTable()
{
    ResolverState& s = state();
    // Entries are detached under the lock and freed after it. The lookup state is untouched, so a
    // lookup still running can add its entry to the emptied table.
    hostent* entries[kHostTableSize] = {};
    {
        MutexLock lock(s.mutex);
        for (int i = 0; i < kHostTableSize; ++i) {
            entries[i] = s.table[i];
            s.table[i] = nullptr;
        }
        s.tableLen = 0;
    }
    for (hostent* entry : entries) {
        freeEntry(entry);
    }
}

void SockUtility::SetResolver(Resolver resolver)
{
    g_resolver.store(resolver);
}

uint64_t SockUtility::GetLookupStartTime()
{
    MutexLock lock(state().mutex);
    return state().lookupStart;
}

int SockUtility::GetLookupState()
{
    MutexLock lock(state().mutex);
    return state().lookupState;
}

void SockUtility::AbandonLookup()
{
    MutexLock lock(state().mutex);
    // The thread is not stopped and its result may still reach the table. The start time stays, so
    // the next lookup keeps to the interval.
    state().lookupState = 0;
}

int SockUtility::GetHostTableLen()
{
    MutexLock lock(state().mutex);
    return state().tableLen;
}

} // namespace VTBaseLib
