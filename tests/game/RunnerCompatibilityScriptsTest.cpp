// The runner finds the engine's own compatibility scripts after the bundle's files: the demo,
// which ships none, starts without the loader's "file not found" line for any of them.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include <string>

TEST(RunnerFrames, TheEngineCompatibilityScriptsAreFoundForTheDemo)
{
    lyra::test::ScratchDir scratch;
    const game::test::RunResult run = game::test::runRunner(scratch, LYRA_DEMO_BUNDLE, 1);
    ASSERT_EQ(0, run.status) << run.err;
    for (const char* name : {"ly/DeprecatedEnum.lua", "ly/DeprecatedClass.lua", "ly/Deprecated.lua"}) {
        const std::string missing = std::string("file not found: ") + name;
        EXPECT_EQ(std::string::npos, run.out.find(missing)) << run.out;
        EXPECT_EQ(std::string::npos, run.err.find(missing)) << run.err;
    }
}
