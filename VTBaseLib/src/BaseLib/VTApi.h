// Portable helpers of the network library and its clock.
//
// The library clock counts milliseconds within a 65,536-second cycle of the wall clock, so
// it starts again at 0 once per cycle. Waits compare readings with VT_API_ELAPSED, which
// treats a later reading that is smaller than the earlier one as having crossed that
// restart, so a wait that spans it neither ends at once nor lasts forever.
#pragma once

#include <cstdint>

namespace VTBaseLib {

// Length of one clock cycle in milliseconds (65,536 seconds).
constexpr uint64_t kClockCycleMs = 65536ULL * 1000ULL;

void VT_API_MEMSET(void* p, int value, int n);
void* VT_API_MEMCPY(void* dst, const void* src, int n);
// 0 for a null pointer.
int VT_API_STRLEN(const char* s);
// Both null: 0; exactly one null: 1 (and a level-5 log line); otherwise strcmp.
int VT_API_STRCMP(const char* a, const char* b);
// Both must be non-null; a null argument compares as different (1).
int VT_API_STRCASECMP(const char* a, const char* b);
// A new zero-filled copy owned by the caller (delete[]); null for null.
char* VT_API_STRNEW(const char* s);
// value in base 2 to 36, NUL-terminated; out must hold 34 bytes. Another base writes the
// empty text. Returns out.
char* VT_API_ITOA(int value, char* out, int base);
// (seconds mod 65,536) × 1,000 + microseconds ÷ 1,000 of the wall clock, or the source set
// with VT_API_SET_TIME_SOURCE.
uint64_t VT_API_GET_TIME();
// Milliseconds from `start` to `now`, two clock readings, across at most one restart.
uint64_t VT_API_ELAPSED(uint64_t start, uint64_t now);

// Replaces the wall clock behind VT_API_GET_TIME (tests drive the library's time limits
// with it); null restores the wall clock. The function must answer within one cycle.
using VTTimeSource = uint64_t (*)();
void VT_API_SET_TIME_SOURCE(VTTimeSource source);

} // namespace VTBaseLib
