// The name resolver: a process-wide cache of up to ten host entries and one background
// lookup at a time, at most one started every 2,000 ms.
//
// GetHostByName answers a cached entry or null; a miss starts a detached lookup thread
// whose result lands in the cache later. The cache and the lookup state are kept under one
// lock, so a lookup that outlives its waiting connection cannot corrupt a newer one; the
// lookup itself uses getaddrinfo (IPv4) on its own copy of the name. Entries live until the
// last socket object is destroyed.
#pragma once

#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>

namespace VTBaseLib {

class SockUtility
{
public:
    static constexpr int kHostTableSize = 10;
    static constexpr int kMaxNameLength = 1024;
    static constexpr uint64_t kLookupIntervalMs = 2000;

    // The resolving function: true with the first IPv4 address of name. May block; runs on
    // the lookup thread.
    using Resolver = bool (*)(const char* name, in_addr* out);

    static hostent* GetHostByName(const char* name);
    // Frees every cached entry.
    static void ClearHostTable();
    // Replaces getaddrinfo for later lookups (tests resolve names without DNS this way);
    // null restores it.
    static void SetResolver(Resolver resolver);

    static uint64_t GetLookupStartTime();
    static int GetLookupState();
    // Ends the wait for a lookup that gave up (state back to 0), as the connect step does
    // after its give-up time.
    static void AbandonLookup();
    static int GetHostTableLen();

private:
    static void* threadGetHostByNameProcess(void* arg);
};

} // namespace VTBaseLib
