// Linked into the test executables (and the runner they start) of the ThreadSanitizer build
// only. The runtime asks for its defaults before main, so a binary run by hand or by CTest
// reads the same suppressions;
// TSAN_OPTIONS in the environment still overrides them.
#include <cstdlib>

extern "C" const char* __tsan_default_options()
{
    return "suppressions=" LYRA_TSAN_SUPPRESSIONS ":second_deadlock_stack=1:history_size=4";
}

namespace {

// Mesa's llvmpipe is not instrumented, and with render threads it hands every frame's fence
// over through its own futex waits, which ThreadSanitizer reports as races on the fence when
// the frame is presented. Drawing on the calling thread leaves nothing of Mesa to suppress
// (tests/tsan.supp), so every process of this build draws that way however it was started:
// set before main, so before any GL screen exists, and inherited by the runners the tests
// start. Overridden on purpose, as a value from the environment would bring the reports back.
struct SingleThreadedRasteriser
{
    SingleThreadedRasteriser() { setenv("LP_NUM_THREADS", "0", 1); }
};

const SingleThreadedRasteriser singleThreadedRasteriser;

} // namespace
