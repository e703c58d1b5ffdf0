// The runner's keys reach the widgets' d-pad navigation: with navigation on, focus moves
// between two widgets of a vertical box when an arrow key is let go (the arrows arrive as the
// d-pad codes), never on the press.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include <sstream>
#include <string>
#include <vector>

namespace runner_focus_test {

using game::test::RunResult;
using game::test::runRunner;

// The script logs each change as lost>got, with - for no widget. Its listener is added before
// requestFocus, so that first request already gives the line ->first, and the key releases account
// for the three moves after it.
TEST(RunnerFocus, FocusMovesBetweenTwoWidgetsOnTheArrowKeys)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = scratch / "bundle";
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", R"(
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_GetConfig(key) return '' end
local function say(text) io.write('got ', text, '\n') io.flush() end
function launch()
    local scene = ly.Scene:create()
    local box = lyui.VBox:create({ width = 200, height = 200 })
    scene:addChild(box)
    for _, name in ipairs({ "first", "second" }) do
        local w = lyui.Widget:create()
        w:setName(name)
        w:setContentSize({ width = 100, height = 40 })
        box:addChild(w)
    end
    local focus = ly.EventListenerFocus:create()
    focus:registerScriptHandler(function(lost, got)
        say('focus ' .. (lost and lost:getName() or '-') .. '>' .. (got and got:getName() or '-'))
    end)
    scene:getEventDispatcher():addEventListenerWithFixedPriority(focus, 1)
    box:getChildByName("first"):requestFocus()
    lyui.Widget:enableDpadNavigation(true)
    ly.Director:getInstance():runWithScene(scene)
end
)");
    const std::string input = scratch / "keys.txt";
    // The presses on frames 3 and 5 and the letter key on frame 7 must add no line. The down
    // release on frame 8 has no press before it and still has to move focus, which shows that the
    // release alone drives the navigation.
    lyra::test::writeFile(input, "3 key down press\n4 key down release\n5 key up press\n6 key up release\n"
                                 "7 key a release\n8 key down release\n");
    // Ten frames let the last key, on frame 8, act before the run ends.
    const RunResult run = runRunner(scratch, bundle, 10, "--input '" + input + "'");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    std::vector<std::string> focusLines;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // The prefix is ten characters long, so substr(10) leaves the pair alone: "got focus
        // first>second" becomes "first>second".
        if (line.rfind("got focus ", 0) == 0) {
            focusLines.push_back(line.substr(10));
        }
    }
    // Comparing the whole list catches an extra move on a press as well as a missing or misordered
    // one.
    EXPECT_EQ((std::vector<std::string>{"->first", "first>second", "second>first", "first>second"}), focusLines)
        << run.out;
    EXPECT_EQ(std::string::npos, run.err.find("Lua error")) << run.err;
}

} // namespace runner_focus_test
