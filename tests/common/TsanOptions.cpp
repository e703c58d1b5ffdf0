// Linked into the test executables (and the runner they start) of the ThreadSanitizer build
// only. The runtime asks for its defaults before main, so a binary run by hand or by CTest
// reads the same suppressions;
// TSAN_OPTIONS in the environment still overrides them.
#include <cstdlib>
#include <dlfcn.h>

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

// The software rasteriser builds a JIT engine for every shader variant it compiles, and each
// build asks dlopen(nullptr) for the program's own handle. ThreadSanitizer's dlopen interceptor
// walks every loaded module again on each call (to track which are instrumented), and the
// mappings it makes and drops for that walk cost TLB shootdowns across the process's threads:
// about a fifth of a runner's start-up in this build. The program's own handle never changes
// and loads nothing, so it is asked through the interceptor once and answered from then on;
// every other dlopen goes through the interceptor as before. (Exported from each executable by
// lyra_sanitizer_options, so the libraries' calls land here.)
extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (!next) {
        return nullptr;
    }
    if (file) {
        return next(file, mode);
    }
    static void* const self = next(nullptr, mode);
    return self;
}
