/*
 * Null-tolerant wrappers around C memory and string functions, a number formatter, and a
 * millisecond clock that restarts every 65,536 seconds. The time source is one atomic global, so
 * replacing it affects later readings across the whole process.
 */
#include "VTApi.h"

#include "Log.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <sys/time.h>

namespace VTBaseLib {

namespace {
std::atomic<VTTimeSource> g_timeSource{nullptr};
constexpr const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
} // namespace

void VT_API_MEMSET(void* p, int value, int n)
{
    if (p && n > 0) {
        std::memset(p, value & 0xFF, static_cast<size_t>(n));
    }
}

void* VT_API_MEMCPY(void* dst, const void* src, int n)
{
    if (dst && src && n > 0) {
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
    return dst;
}

int VT_API_STRLEN(const char* s)
{
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

int VT_API_STRCMP(const char* a, const char* b)
{
    if (!a && !b) {
        return 0;
    }
    if (!a || !b) {
        VT_LOG(5, "string pointer param is null");
        return 1;
    }
    return std::strcmp(a, b);
}

int VT_API_STRCASECMP(const char* a, const char* b)
{
    if (!a || !b) {
        return (!a && !b) ? 0 : 1;
    }
    return strcasecmp(a, b);
}

char* VT_API_STRNEW(const char* s)
{
    if (!s) {
        return nullptr;
    }
    const size_t n = std::strlen(s);
    // The trailing () zero-fills the array, which supplies the terminator that the n-byte copy
    // leaves out.
    char* copy = new char[n + 1]();
    std::memcpy(copy, s, n);
    return copy;
}

char* VT_API_ITOA(int value, char* out, int base)
{
    if (!out) {
        return out;
    }
    // kDigits has 36 symbols, so a larger base would index past it; base 1 would never shrink the
    // magnitude and base 0 would divide by zero.
    if (base < 2 || base > 36) {
        out[0] = '\0';
        return out;
    }
    int i = 0;
    // The magnitude is taken unsigned so that the most negative int has one too.
    unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
    if (magnitude == 0) {
        out[i++] = '0';
    }
    while (magnitude > 0) {
        // Digits come out lowest first and the sign last, hence the reversal at the end: -10 in
        // base 2 is built as "0101-" and becomes "-1010".
        out[i++] = kDigits[magnitude % static_cast<unsigned int>(base)];
        magnitude /= static_cast<unsigned int>(base);
    }
    if (value < 0) {
        out[i++] = '-';
    }
    out[i] = '\0';
    std::reverse(out, out + i);
    return out;
}

uint64_t VT_API_GET_TIME()
{
    if (VTTimeSource source = g_timeSource.load()) {
        return source() % kClockCycleMs;
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec % 65536) * 1000ULL + static_cast<uint64_t>(tv.tv_usec) / 1000ULL;
}

uint64_t VT_API_ELAPSED(uint64_t start, uint64_t now)
{
    start %= kClockCycleMs;
    now %= kClockCycleMs;
    // With start 65,535,900 and now 100 the result is 100 + 65,536,000 - 65,535,900 = 200 ms.
    return now >= start ? now - start : now + kClockCycleMs - start;
}

void VT_API_SET_TIME_SOURCE(VTTimeSource source)
{
    g_timeSource.store(source);
}

} // namespace VTBaseLib
