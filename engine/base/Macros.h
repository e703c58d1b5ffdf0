// The engine assertion and the small helpers every module shares.
//
// LYASSERT never aborts: a false condition offers the message to the installed script
// engine first (which may turn it into a script error), logs "Assert failed: <msg>" when
// the engine declines and the message is not empty, then execution carries on. Callers
// therefore follow every LYASSERT with the failure value they return.
#pragma once

#include <string>

namespace lyra {

// Offered to the installed script engine; false when none is installed or it declines.
bool ly_assert_script_compatible(const char* message);

// The out-of-line part of LYASSERT.
void assertFailed(const char* message);
inline void assertFailed(const std::string& message) { assertFailed(message.c_str()); }

// A call refused (its value kept, its failure value answered): logs the message and tells the
// installed script engine, which names the script line that made the call and counts it as
// the scripts' mistake. Unlike LYASSERT it never unwinds, so it may run deep in the engine.
void refuseCall(const char* message);
inline void refuseCall(const std::string& message) { refuseCall(message.c_str()); }

// For a setter of a length, factor or time that everything after it divides by or turns into
// whole pixels or refreshes: true for a positive finite value, otherwise the call is refused
// ("<setter>: refused <value>, which is not a positive finite number; the old value is kept").
bool acceptPositiveFinite(const char* setter, double value);

// For destructors and noexcept code: logs a non-empty message but never offers it to the
// script engine, whose answer may be a script error that unwinds through the caller.
void assertFailedNoScript(const char* message);

} // namespace lyra

#define LYASSERT(cond, msg)                                                                          \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::lyra::assertFailed(msg);                                                               \
        }                                                                                            \
    } while (0)

#define LYASSERT_NO_SCRIPT(cond, msg)                                                                \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::lyra::assertFailedNoScript(msg);                                                       \
        }                                                                                            \
    } while (0)

#define LY_SAFE_RELEASE(p)                                                                           \
    do {                                                                                             \
        if (p) {                                                                                     \
            (p)->release();                                                                          \
        }                                                                                            \
    } while (0)

#define LY_SAFE_RELEASE_NULL(p)                                                                      \
    do {                                                                                             \
        if (p) {                                                                                     \
            (p)->release();                                                                          \
            (p) = nullptr;                                                                           \
        }                                                                                            \
    } while (0)

#define LY_SAFE_RETAIN(p)                                                                            \
    do {                                                                                             \
        if (p) {                                                                                     \
            (p)->retain();                                                                           \
        }                                                                                            \
    } while (0)
