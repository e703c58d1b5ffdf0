// Linked into the test executables (and the runner they start) of the ThreadSanitizer build
// only. The runtime asks for its defaults before main, so a binary run by hand or by CTest
// reads the same suppressions;
// TSAN_OPTIONS in the environment still overrides them.
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>

extern "C" const char* __tsan_default_options()
{
    // clear_shadow_mmap_threshold: the software rasteriser allocates and frees blocks of a few
    // hundred kilobytes for every draw. Above this threshold the runtime resets a block's shadow
    // by mapping fresh pages over it, and every such mapping costs a TLB shootdown across the
    // process's threads, which on these virtual machines took more time than the frames'
    // drawing; below it the shadow is cleared in place. What is checked is the same.
    return "suppressions=" LYRA_TSAN_SUPPRESSIONS
           ":second_deadlock_stack=1:history_size=4:clear_shadow_mmap_threshold=1073741824";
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
// build asks dlopen(nullptr) for the program's own handle and closes it again.
// ThreadSanitizer's dlopen and dlclose interceptors walk every loaded module again on each call
// (to track which are instrumented), and the mappings they make and drop for that walk cost TLB
// shootdowns across the process's threads: about a fifth of a runner's start-up in this build.
// The program's own handle never changes, loads nothing and is never unloaded, so it is asked
// through the interceptor once and answered from then on, and closing it does nothing; every
// other dlopen and dlclose goes through the interceptors as before. (Exported from each
// executable by lyra_sanitizer_options, so the libraries' calls land here.)
namespace {

std::atomic<void*> programHandle{nullptr};

} // namespace

#if defined(__clang__)
// clang links its runtime into the executable, where the interceptors' own definitions of
// dlopen and dlclose are weak: these ones take their place, and the interceptors are reached by
// their own names (RTLD_NEXT would skip them and go straight to the C library). GCC's runtime is
// a shared library loaded after the executable, which RTLD_NEXT finds.
extern "C" void* __interceptor_dlopen(const char* file, int mode);
extern "C" int __interceptor_dlclose(void* handle);
#endif

extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
#if defined(__clang__)
    static const Open next = &__interceptor_dlopen;
#else
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
#endif
    if (!next) {
        return nullptr;
    }
    if (file) {
        return next(file, mode);
    }
    static void* const self = next(nullptr, mode);
    programHandle.store(self);
    return self;
}

extern "C" int dlclose(void* handle)
{
    using Close = int (*)(void*);
#if defined(__clang__)
    static const Close next = &__interceptor_dlclose;
#else
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
#endif
    // Nothing is ours to keep open until the program's own handle was given out.
    void* const self = programHandle.load();
    if (self && handle == self) {
        return 0;
    }
    return next ? next(handle) : -1;
}
