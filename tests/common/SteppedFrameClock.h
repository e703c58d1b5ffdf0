// For headless stages (benchmarks, fuzz targets): nothing ticks the frame clock there but the
// director's own reads, so this clock moves by 1/60 s at every read, and every mainLoop is
// one whole frame whatever the machine's speed.
#pragma once

#include "base/Director.h"

#include <sys/time.h>

namespace lyra::test {

inline void useSteppedFrameClock()
{
    lyra::Director::setTimeSource([](struct timeval* tv) {
        static long long micros = 1000000;
        micros += 16667;
        tv->tv_sec = static_cast<time_t>(micros / 1000000);
        tv->tv_usec = static_cast<suseconds_t>(micros % 1000000);
        return 0;
    });
}

} // namespace lyra::test
