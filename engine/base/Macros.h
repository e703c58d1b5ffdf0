// The engine's two kinds of assertion and the small helpers every module shares.
//
// LYASSERT is the refusal: what a caller passed, or the state it called in, cannot be served
// (a bad argument, a call in the wrong state, a file or a resource the call needed that is not
// there). It never aborts: a false condition offers the message to the installed script
// engine first (which may turn it into a script error told at the script's line once the
// engine call the script made has returned: it never unwinds through the engine), logs
// "Assert failed: <msg>" when the engine declines, then execution carries on. Callers
// therefore follow every LYASSERT with the failure value they return, having done nothing.
// The message says what was refused: a string literal must not be empty (the build fails on
// one), and a message made at run time that comes out empty is an engine defect, told as a
// broken invariant beside the refusal.
// LYASSERT_NO_SCRIPT is the same refusal where no script may be told (destructors, noexcept
// code, worker threads): it is only logged.
//
// LYINVARIANT states an invariant of the engine itself, which no order of calls a caller may
// make can break (a node destroyed while marked running, a node entered twice, a listener kind
// the dispatcher does not hold): a false one is a defect of the engine, never the caller's
// mistake. It is logged as "Engine invariant broken: <msg>" and handed to the process's
// invariant handler (the tests fail the case, the fuzz targets stop on it as a finding, the
// runner counts it as a script error), and execution carries on without unwinding, so it may
// stand in destructors and deep in walks. It is never offered to the script engine.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace lyra {

namespace assert_detail {

// A refusal's message. A literal is checked when compiled; the other two forms at run time.
template <std::size_t N> constexpr const char* refusal(const char (&text)[N])
{
    static_assert(N > 1, "an assertion says what it refuses: its message must not be empty");
    return text;
}
template <typename T, std::enable_if_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, int> = 0>
const char* refusal(T text)
{
    return text;
}
inline const char* refusal(const std::string& text) { return text.c_str(); }

} // namespace assert_detail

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

// For destructors and noexcept code: logs the message but never offers it to the script
// engine, whose answer may be a script error that unwinds through the caller.
void assertFailedNoScript(const char* message);

// The out-of-line part of LYINVARIANT: logs the message and calls the installed handler.
void invariantBroken(const char* message);
inline void invariantBroken(const std::string& message) { invariantBroken(message.c_str()); }

// What the process does with a broken invariant beyond the log line; none by default. Called
// on the thread that found it, with the message; it must not unwind. Answers the handler it
// replaces.
using InvariantHandler = void (*)(const char* message);
InvariantHandler setInvariantHandler(InvariantHandler handler);

// How many invariants this process has found broken.
unsigned long brokenInvariantCount();

} // namespace lyra

#define LYASSERT(cond, msg)                                                                          \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::lyra::assertFailed(::lyra::assert_detail::refusal(msg));                               \
        }                                                                                            \
    } while (0)

#define LYINVARIANT(cond, msg)                                                                       \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::lyra::invariantBroken(::lyra::assert_detail::refusal(msg));                            \
        }                                                                                            \
    } while (0)

#define LYASSERT_NO_SCRIPT(cond, msg)                                                                \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            ::lyra::assertFailedNoScript(::lyra::assert_detail::refusal(msg));                       \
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
