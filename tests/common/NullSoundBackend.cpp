// Linked into every test and fuzz executable. The machines the tests run on have no sound card,
// and on many of them OpenAL Soft's default device list starts with PulseAudio: probing it
// loads the PulseAudio client library, which starts threads of its own and leaks when no sound
// server answers (LeakSanitizer fails the process at exit). Tests check what would be heard on
// loopback devices, which need no back-end at all, and everything else gets the null back-end:
// set before main, so before any thread or device exists, and inherited by the runners and
// servers the tests start. Whatever the environment or a stray alsoft.conf says is overridden
// on purpose: no test may reach a real output device.
#include <cstdlib>

namespace {

struct NullSoundBackend
{
    NullSoundBackend() { setenv("ALSOFT_DRIVERS", "null", 1); }
};

const NullSoundBackend nullSoundBackend;

} // namespace
