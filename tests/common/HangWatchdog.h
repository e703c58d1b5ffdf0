// For tests whose fault is a call that never returns (an open waiting on a FIFO for ever):
// the process is ended by SIGALRM after the given seconds rather than holding CI until its
// own time-out. One per process at a time; its destructor disarms it.
#pragma once

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace lyra::test {

class HangWatchdog
{
public:
    explicit HangWatchdog(unsigned seconds)
    {
        std::signal(SIGALRM, [](int) {
            static const char message[] = "\nHangWatchdog: a call under test never returned\n";
            (void)!::write(2, message, sizeof message - 1);
            ::_exit(124);
        });
        ::alarm(seconds);
    }
    ~HangWatchdog()
    {
        ::alarm(0);
        std::signal(SIGALRM, SIG_DFL);
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;
};

} // namespace lyra::test
