// What a game saves the obvious way (a set, no flush) is there at the next run after the
// runner's last frame (the scripts ending the director: tests/scripting/lua/user_defaults.lua).
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include <sstream>
#include <string>
#include <vector>

namespace game::test {
namespace {

std::vector<std::string> savedLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) {
        const size_t at = line.find("saved ");
        if (at != std::string::npos) {
            lines.push_back(line.substr(at + 6));
        }
    }
    return lines;
}

TEST(RunnerUserDefaults, ValuesSetWithoutAFlushAreThereAtTheNextRun)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    // Each run says what the earlier one saved, then saves values of its own without a flush
    // and lets the runner end after its three frames.
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua",
                          "function launch()\n"
                          "  local defaults = ly.UserDefault:getInstance()\n"
                          "  io.write('saved runs=' .. defaults:getIntegerForKey('runs') ..\n"
                          "           ' best=' .. defaults:getIntegerForKey('best', -1) .. '\\n')\n"
                          "  defaults:setIntegerForKey('runs', defaults:getIntegerForKey('runs') + 1)\n"
                          "  defaults:setIntegerForKey('best', 4213)\n"
                          "  io.flush()\n"
                          "end\n");
    const std::vector<std::string> expected = {"runs=0 best=-1", "runs=1 best=4213"};
    for (const std::string& line : expected) {
        const RunResult run = runRunner(scratch, bundle, 3);
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_EQ(std::vector<std::string>{line}, savedLines(run.out)) << run.out;
    }
}

} // namespace
} // namespace game::test
