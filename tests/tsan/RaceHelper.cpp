// A deliberate data race, built only in the ThreadSanitizer configuration. CTest expects this
// program's report of it: if ThreadSanitizer stops reporting it, the pass has silently stopped
// checking anything and the test turns red.
#include <cstdio>
#include <thread>

namespace {

// Plain int on purpose: two threads write it with nothing ordering them.
int g_counter = 0;

void bump()
{
    for (int i = 0; i < 1000; ++i) {
        g_counter = g_counter + 1;
    }
}

} // namespace

int main()
{
    std::thread a(bump);
    std::thread b(bump);
    a.join();
    b.join();
    std::printf("counter %d\n", g_counter);
    // Without a report this exits 0, which the WILL_FAIL test counts as a failure.
    return 0;
}
