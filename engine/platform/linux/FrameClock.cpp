/*
 * Gives frames their time and their pace, from either the system clocks or a counter of refreshes.
 * Each query goes through getEffectiveMode, so both now and waitForNextFrame follow a change of
 * mode or view at once. The fixed-step time is computed from the counter on demand, and the
 * real-time branch keeps only the previous frame's moment. All of it lives in one ClockState
 * shared by the whole process.
 */
#include "platform/linux/FrameClock.h"

#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYEAGLView.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace lyra {

namespace {

struct ClockState
{
    FrameClock::Mode mode = FrameClock::Mode::Auto;
    // Whole refreshes and the fixed-step start; kept apart so that long runs do not drift.
    long long refreshes = 0;
    double fixedStart = 0.0;
    // While false, lastFrame holds no usable moment.
    bool paced = false;
    std::chrono::steady_clock::time_point lastFrame;
};

ClockState& state()
{
    static ClockState s;
    return s;
}

} // namespace

void FrameClock::setMode(Mode mode)
{
    state().mode = mode;
}

FrameClock::Mode FrameClock::getMode()
{
    return state().mode;
}

FrameClock::Mode FrameClock::getEffectiveMode()
{
    if (state().mode != Mode::Auto) {
        return state().mode;
    }
    DeviceGLContext::Kind kind = DeviceGLContext::preferredKind();
    // The kind of a live view's context overrides the preferred kind, which decides only until
    // there is one.
    if (LYEAGLView* view = LYDirectorCaller::getView()) {
        if (DeviceGLContext* context = view->context()) {
            kind = context->getKind();
        }
    }
    return kind == DeviceGLContext::Kind::Window ? Mode::RealTime : Mode::FixedStep;
}

double FrameClock::now()
{
    if (getEffectiveMode() == Mode::FixedStep) {
        // With a start of 0, 90 refreshes give 1.5 seconds.
        return state().fixedStart + static_cast<double>(state().refreshes) / kRefreshRate;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

void FrameClock::getTimeOfDay(struct timeval* tv)
{
    if (!tv) {
        return;
    }
    if (getEffectiveMode() != Mode::FixedStep) {
        gettimeofday(tv, nullptr);
        return;
    }
    const double t = now();
    double whole = std::floor(t);
    long micro = std::lround((t - whole) * 1000000.0);
    // Rounding can reach a full second: 2.9999996 gives 1000000 microseconds, which becomes 3
    // seconds and 0, as tv_usec must stay below a million.
    if (micro >= 1000000) {
        whole += 1.0;
        micro -= 1000000;
    }
    tv->tv_sec = static_cast<time_t>(whole);
    tv->tv_usec = static_cast<suseconds_t>(micro);
}

void FrameClock::advance(int refreshes)
{
    if (refreshes > 0) {
        state().refreshes += refreshes;
    }
}

void FrameClock::waitForNextFrame(int refreshes)
{
    if (refreshes < 1) {
        refreshes = 1;
    }
    if (getEffectiveMode() == Mode::FixedStep) {
        advance(refreshes);
        return;
    }
    ClockState& s = state();
    const auto now = std::chrono::steady_clock::now();
    // The first frame after a restart has nothing to be measured from, so it only records its
    // moment and does not sleep.
    if (!s.paced) {
        s.paced = true;
        s.lastFrame = now;
        return;
    }
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(refreshes / kRefreshRate));
    // Counted from the planned moment, not from the wake-up, so small delays do not add up. At 2
    // refreshes the step is about 33 ms: a frame arriving after 40 ms does not sleep, and the
    // following one is still due at about 67 ms.
    auto next = s.lastFrame + step;
    if (next > now) {
        std::this_thread::sleep_until(next);
    } else if (now - next > step) {
        // Far behind (a stall, a breakpoint): start afresh rather than rush to catch up.
        next = now;
    }
    s.lastFrame = next;
}

void FrameClock::restartPacing()
{
    state().paced = false;
}

void FrameClock::setFixedStepTime(double seconds)
{
    state().fixedStart = seconds;
    state().refreshes = 0;
}

} // namespace lyra
