// Linked into the test executables (and the runner they start) of the ThreadSanitizer build
// only. The runtime asks for its defaults before main, so a binary run by hand or by CTest
// reads the same suppressions;
// TSAN_OPTIONS in the environment still overrides them.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" LYRA_TSAN_SUPPRESSIONS ":second_deadlock_stack=1:history_size=4";
}
