// The game widgets from a bundle's own script, run by the runner: a radio group of three that
// the input script taps, reported through the scripts' control handlers, and the outlined
// label, the masked picture, the scissor view and the progress bar made and driven from Lua.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace runner_game_widgets_test {

using game::test::RunResult;
using game::test::runRunner;

// Put in front of the case's own script in the same file, because say is a Lua local and is
// visible only to code later in that chunk. Its "got " prefix is what linesAfter looks for, and
// the flush after each line keeps the output in step with the run.
const char* const kQuietStartup = "function G_Is91Platform() return false end\n"
                                  "function G_IsPPPlatform() return false end\n"
                                  "function G_IsTBTPlatform() return false end\n"
                                  "function G_IsJYPlatform() return false end\n"
                                  "function G_IsYDPlatform() return false end\n"
                                  "function G_IsYDAPPPlatform() return false end\n"
                                  "function G_GetConfig(key) return '' end\n"
                                  "local function say(text) io.write('got ', text, '\\n') io.flush() end\n";

// Keeps the matching lines in their order and drops the prefix: with "got radio ", the line "got
// radio 2 32 true" gives "2 32 true". A line equal to the prefix gives an empty string, and no
// match gives an empty list.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // compare stops at the end of the line, so a line shorter than the prefix is simply
        // unequal and never reaches substr.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

// The widget answers are printed while launch builds the scene, and the radio lines come later,
// when the scripted taps reach the handlers. The handler mask 32 + 256 asks for two events: 256
// reports a changed selection and 32 a tap.
TEST(RunnerGameWidgets, ScriptedTapsDriveARadioGroupAndTheOtherWidgetsAnswerFromLua)
{
    lyra::test::ScratchDir scratch;
    const std::string sheet = std::string(LYRA_DEMO_BUNDLE) + "/res/demo_sheet.png";
    const std::string bundle = scratch / "bundle";
    // The sheet's path is pasted into a double-quoted Lua string, so it must hold no quote or
    // backslash. In the script, the bar is set to 150 and must answer 100, its sprite then having
    // the full width of 200. The extra parentheses around the refused create calls cut their
    // results to exactly one value, so tostring prints nil even if a call returns nothing, where
    // it would otherwise raise an error.
    lyra::test::writeFile(bundle + "/publicscript/gameconfig.lua", std::string(kQuietStartup) + R"(
local SHEET = ")" + sheet + R"("
local function slice(x, y)
    return ly.Scale9Sprite:create(SHEET, { x = x, y = y, width = 40, height = 40 })
end
function launch()
    local scene = ly.Scene:create()
    local group = CUISystem:getRadioGroup('tabs')
    for i = 1, 3 do
        local r = LYControlRadio:create(slice(0, 0), slice(40, 0))
        r:setSingleSelect(true)
        r:setGroup(group)
        r:setPosition(100 + 100 * i, 320)
        r:registerControlEventHandler(function(sender, event)
            say('radio ' .. i .. ' ' .. event .. ' ' .. tostring(sender:isSelected()))
        end, 32 + 256)
        scene:addChild(r)
    end
    say('group ' .. group:getGroupId() .. ' ' .. group:getChildrenCount())
    say('same group ' .. tostring(CUISystem:getRadioGroup('tabs') == group))

    local bar = LYCustomProgressTimer:create(slice(80, 0), { width = 200, height = 20 })
    bar:setPosition(480, 100)
    scene:addChild(bar)
    bar:setPercentage(150)
    say('bar ' .. bar:getPercentage() .. ' ' .. bar:getScale9Sprite():getPreferredSize().width)
    bar:setReverseDirection(true)
    say('bar reversed ' .. tostring(bar:isReverseDirection()))

    local fx = LYLabelFX:create('outlined', '', 24)
    fx:setPosition(480, 500)
    fx:setColor2({ r = 255, g = 255, b = 0 }, { r = 255, g = 0, b = 0 })
    scene:addChild(fx)
    say('label ' .. tolua.type(fx) .. ' [' .. fx:description() .. ']')
    say('label nine arguments ' .. tostring((LYLabelFX:create('a', '', 1, { width = 0, height = 0 }, 1, 0, 1,
        { r = 0, g = 0, b = 0, a = 0 }, 9))))

    local masked = LYMaskSprite:create(SHEET, SHEET)
    masked:needsLayout()
    scene:addChild(masked)
    say('mask ' .. tolua.type(masked) .. ' ' .. masked:getSprite():getPositionX())
    say('mask nil ' .. tostring((LYMaskSprite:create(nil, ly.Sprite:create(SHEET)))))

    local view = LYScissorView:create({ width = 100, height = 60 })
    view:addChild(ly.LayerColor:create({ r = 255, g = 0, b = 0, a = 255 }, 400, 400))
    scene:addChild(view)
    say('view ' .. tolua.type(view))
    ly.Director:getInstance():runWithScene(scene)
end
)");
    // Touches in view points from the top left: the radios stand at design y 320.
    const std::string input = scratch / "taps.txt";
    // The radios stand at x = 100 + 100 * i, that is 200, 300 and 400, so x 300 hits the second
    // and x 400 the third. On a view 640 points high, y 320 is the same point counted from the top
    // or from the bottom.
    lyra::test::writeFile(input, "3 touch began 1 300 320\n4 touch ended 1 300 320\n"
                                 "6 touch began 1 400 320\n7 touch ended 1 400 320\n"
                                 "9 touch began 1 400 320\n10 touch ended 1 400 320\n");
    // Twelve frames leave room for the last touch, which ends on frame 10.
    const RunResult run = runRunner(scratch, bundle, 12, "--input '" + input + "'");
    // It passes nil objects on purpose.
    game::test::expectOnlyEngineMessagesCounted(run.status, run.out + run.err);
    EXPECT_EQ(std::string::npos, run.err.find("Lua error")) << run.err;
    // Each entry reads index, event, selected. The exact comparison below also fixes the order of
    // the events and shows that the first radio, never tapped, reports nothing.
    const std::vector<std::string> radios = linesAfter(run.out, "got radio ");
    // The second radio is selected; the third takes over (the second sends its value change
    // first); tapping the selected third again is a tap without a value change.
    EXPECT_EQ(radios, (std::vector<std::string>{"2 256 true", "2 32 true", "2 256 false", "3 256 true", "3 32 true",
                                                "3 32 true"}))
        << run.out;
    // This shorter prefix takes in the radio lines too, which does no harm because the loop below
    // looks for each expected line anywhere in the list.
    const std::vector<std::string> said = linesAfter(run.out, "got ");
    for (const char* expected :
         {"group tabs 3", "same group true", "bar 100 200", "bar reversed true", "label LYLabelFX []",
          "label nine arguments nil", "mask ly.LYMaskSprite 160", "mask nil nil", "view ly.LYScissorView"}) {
        // find compares whole lines, so "bar 100 200" would not be satisfied by a line that merely
        // begins that way.
        EXPECT_NE(std::find(said.begin(), said.end(), expected), said.end()) << expected << "\n" << run.out;
    }
}

} // namespace runner_game_widgets_test
