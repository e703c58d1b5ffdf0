// Linked into the test executables (and the runner they start) of the AddressSanitizer and
// UndefinedBehaviorSanitizer build only, so that a test run by hand or by a bare `ctest` runs
// as scripts/test runs it. The runtimes ask for their defaults before main; ASAN_OPTIONS,
// LSAN_OPTIONS and UBSAN_OPTIONS in the environment still override them one by one.
//
// GCC 12's LeakSanitizer misreads the dynamic thread-local blocks of libraries that glibc 2.36
// loads with dlopen (Mesa's driver), and its thread-stopping tracer then crashes at exit
// ("Tracer caught signal 11") in GL processes now and then, depending on layout: thread-local
// storage is not scanned, and tests/lsan.supp names what that costs.
#include <cstdlib>

// Allocation and free stacks of 10 frames, not 30: a report's own stack stays whole, and
// walking 30 frames at every allocation was a sixth of the sanitizer pass's time.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:malloc_context_size=10";
}

extern "C" const char* __lsan_default_options()
{
    return "use_tls=0:suppressions=" LYRA_LSAN_SUPPRESSIONS;
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

namespace {

// With Mesa's render threads alive at exit the same tracer crashes in some GL processes; the
// software rasteriser draws on the calling thread instead. Set before main, so before any GL
// screen exists, and inherited by the runners the tests start. Overridden on purpose: a value
// from the environment would bring the crashes back.
struct SanitizedRasteriser
{
    SanitizedRasteriser() { setenv("LP_NUM_THREADS", "0", 1); }
};

const SanitizedRasteriser sanitizedRasteriser;

} // namespace
