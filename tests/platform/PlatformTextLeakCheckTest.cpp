// A leak check made while the process lives, as libFuzzer makes one after an input that kept
// memory, once the text engine has started fontconfig: what fontconfig keeps for its
// configuration until the process ends is no leak. Only LeakSanitizer builds can check it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/PlatformTextRenderer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LYRA_TEST_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(LYRA_TEST_LEAK_CHECKED)
#define LYRA_TEST_LEAK_CHECKED 1
#endif
#ifdef LYRA_TEST_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace lyra::test {

TEST(PlatformTextLeakCheckTest, FontconfigsConfigurationIsNoLeakWhileTheProcessLives)
{
#ifdef LYRA_TEST_LEAK_CHECKED
    // In a process of its own (this case run again alone): in one that ran other cases
    // first, what they left (the test framework's records of threads that ended) counts too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A named font that is not installed, then the system font: fontconfig reads its
            // configuration on the first, and matches through its rules on both.
            PlatformTextRenderer::fontWithName("Helvetica", 12);
            if (PlatformTextRenderer::systemFont(12) == nullptr) {
                std::fputs("no system font\n", stderr);
                std::exit(2);
            }
            std::exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#else
    GTEST_SKIP() << "LeakSanitizer is not in this build";
#endif
}

} // namespace lyra::test
