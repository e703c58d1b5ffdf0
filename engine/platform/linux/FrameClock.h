// The clock that paces frames in place of the display's refresh signal.
//
// The display refreshes kRefreshRate times a second; a frame takes a whole number of
// refreshes (the frame interval). In a window the clock runs in real time and waits for the
// next frame's moment. Headless it runs on a fixed step: time stands still between frames and
// jumps by exactly one frame interval per frame, so runs and tests are deterministic. The
// director reads the time of day from here (getTimeOfDay) so that its frame times follow the
// same clock. Main thread only.
#pragma once

#include <sys/time.h>

namespace lyra {

class FrameClock
{
public:
    static constexpr double kRefreshRate = 60.0;

    enum class Mode
    {
        // Real time in a window, fixed steps headless (by the kind of the frame clock's view).
        Auto,
        RealTime,
        FixedStep,
    };

    static void setMode(Mode mode);
    static Mode getMode();
    // What Auto stands for now: never Auto.
    static Mode getEffectiveMode();

    // Seconds on the clock: real time of day, or the fixed-step time (0 at the start).
    static double now();
    // `now` as a time of day; always succeeds.
    static void getTimeOfDay(struct timeval* tv);

    // Moves the fixed-step time on by that many refreshes; real time is not moved.
    static void advance(int refreshes);
    // Real time: sleeps until one frame interval of `refreshes` after the previous frame (or
    // returns at once when that moment has passed). Fixed step: advances instead.
    static void waitForNextFrame(int refreshes);
    // Forgets the previous frame's moment, so that the next wait starts from now.
    static void restartPacing();
    // Sets the fixed-step time; for tests and for runs that must start at a known time.
    static void setFixedStepTime(double seconds);
};

} // namespace lyra
