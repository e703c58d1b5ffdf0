// The game widgets driven by a script through the runner (tests/game/bundles/widgets): each
// class made from Lua with its calling forms and refusals, then taps, a cancel and a drag from
// the bundle's input script, and the blade's ribbon read back from the last frame.
#include <gtest/gtest.h>

#include "RunnerSupport.h"
#include "common/ImageFixtures.h"

#include "platform/Image.h"

#include <sstream>
#include <string>
#include <vector>

namespace game_widget_script_test {

using game::test::RunResult;
using game::test::runRunner;

std::vector<std::string> gotLines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("got ", 0) == 0) {
            found.push_back(line.substr(4));
        }
    }
    return found;
}

TEST(GameWidgetScript, ScriptsMakeAndDriveTheGameWidgets)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = std::string(LYRA_TEST_BUNDLES) + "/widgets";
    // The blade's picture, found through the writable directory searched first: white,
    // opaque everywhere.
    const lyra::test::Bytes white(16 * 8 * 4, 255);
    const lyra::test::Bytes png = lyra::test::makeRGBAPNG(16, 8, white);
    lyra::test::writeFile(scratch / "writable/Resources/res/blade.png", std::string(png.begin(), png.end()));
    const RunResult run = runRunner(scratch, bundle, 50, "--input '" + bundle + "/input/play.txt'");
    // It passes nil objects on purpose.
    game::test::expectOnlyEngineMessagesCounted(run.status, run.out + run.err);
    EXPECT_EQ(std::string::npos, run.err.find("Lua error")) << run.err;

    const std::vector<std::string> expected = {
        // LYShake:create(0.5, 4) is createWithStrength(0.5, 4, 4); other counts answer nothing.
        "shake types LYShake LYShake",
        "shake durations 0.5 0.5",
        "shake short form 0 0",
        "shake init true 0.25",
        // The layer item: the layer's size; 511 passes as 255; colour stored; nil refused.
        "item ly.LYMenuItemLayer 200 80 true",
        "item opacity 255",
        "item colour 1 2 3 false",
        "item nil layer 0",
        "item keeps layer true",
        "item refuses the layer above true 1",
        // Each part holding its widget refused: the part keeps only its own reference.
        "ring refused mask sprite 1",
        "ring refused progress bar 1",
        "ring refused radio image 1",
        "ring refused radio background 1",
        "ring refused radio label 1",
        "ring refused radio state label 1",
        "ring refused radio state background 1",
        "ring refused radio state image 1",
        "ring refused table ex cells 1",
        "ring refused dialog menu 1",
        "ring refused table slider 1",
        "ring refused table ex slider 1",
        "ring refused table n slider 1",
        "item init true 0",
        "disabled item selected false",
        // The dialog: factories; addChild and init hidden for the other counts; nil touches.
        "dialog CModalDialogLayer CModalDialogLayer CModalDialogLayer",
        "dialog addChild one true",
        "dialog addChild three true",
        "dialog addChild two true 3",
        "dialog init 0 true",
        "dialog nil touch 0 0",
        // The blade: null for a missing file and a nil texture; the file and texture forms.
        "blade missing file nil",
        "blade nil texture nil",
        "blade LYBlade LYBlade true",
        "blade stroke 5 1",
        "blade huge limit nil",
        "blade drain 0.5 0",
        "blade auto drain 0.016667",
        "watcher CheckMoveLayer",
        "watcher list done",
        // Input: a tap beside the item reaches the backdrop; the item opens the dialog; the
        // dialog swallows a tap outside its button and a cancelled press; its button closes
        // it; the backdrop hears again; the drag starts a blade. The watcher crosses 100
        // and 200 on its way, calling with its y.
        "beneath",
        "item tapped",
        "band first 300",
        "dialog ok",
        "beneath",
        "blade started",
        "band second 300",
        "shake 1 true true true",
        "shake 2 true true true",
    };
    EXPECT_EQ(expected, gotLines(run.out)) << run.out << run.err;
    // The number list's element that is not a number, reported through the assertion.
    EXPECT_NE(std::string::npos, (run.out + run.err).find("int type is needed")) << run.out << run.err;

    // The ribbon along the drag (design y 100, newest point at x 850), red on black.
    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    ASSERT_EQ(960, frame.getWidth());
    ASSERT_EQ(640, frame.getHeight());
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (960u * 640u);
    auto at = [&](int x, int y) {
        const unsigned char* p = frame.getData() + (static_cast<size_t>(639 - y) * 960 + x) * bytes;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    for (int x = 450; x <= 840; x += 30) {
        const std::vector<int> c = at(x, 100);
        EXPECT_TRUE(c[0] > 150 && c[1] < 40 && c[2] < 40) << "trail at x " << x << ": " << c[0] << "," << c[1];
    }
    for (int x = 450; x <= 840; x += 130) {
        EXPECT_LT(at(x, 130)[0], 40) << "off the trail at x " << x;
    }
    EXPECT_LT(at(870, 100)[0], 40) << "nothing past the newest point";
}

} // namespace game_widget_script_test

namespace game_widget_script_test {

TEST(GameWidgetScript, DemoShowsATrailAShakenTitleAndAWatchedDialog)
{
    lyra::test::ScratchDir scratch;
    const std::string bundle = LYRA_DEMO_BUNDLE;
    const RunResult run = runRunner(scratch, bundle, 120, "--input '" + bundle + "/input/widgets.txt'");
    ASSERT_EQ(0, run.status) << run.out << run.err;
    std::vector<std::string> demo;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("title shaken") != std::string::npos || line.find("dialog") != std::string::npos ||
            line.find("band watcher") != std::string::npos || line.find("blade trail") != std::string::npos) {
            demo.push_back(line);
        }
    }
    // The panel slides from x -360 to 300 past the boundaries 0, 150 and 300.
    const std::vector<std::string> expected = {
        "demo: title shaken",
        "demo: dialog opened",
        "demo: band watcher: panel at x 8, y 220",
        "demo: band watcher: panel at x 153, y 220",
        "demo: band watcher: panel at x 300, y 220",
        "demo: dialog closed",
        "demo: blade trail drawn over 12 moves",
    };
    EXPECT_EQ(expected, demo) << run.out;

    // The trail's light blue near the drag's newest points (design y = 640 − input y).
    lyra::Image frame;
    ASSERT_TRUE(frame.initWithImageFileThreadSafe(scratch / "out/frame.png"));
    ASSERT_EQ(960, frame.getWidth());
    const size_t bytes = static_cast<size_t>(frame.getDataLen()) / (960u * 640u);
    for (auto [x, y] : {std::pair{660, 322}, std::pair{720, 312}, std::pair{780, 306}}) {
        const unsigned char* p = frame.getData() + (static_cast<size_t>(639 - y) * 960 + x) * bytes;
        EXPECT_TRUE(p[2] > 200 && p[1] > 170 && p[0] < 200) << x << "," << y << ": " << int(p[0]) << ","
                                                            << int(p[1]) << "," << int(p[2]);
    }
}

} // namespace game_widget_script_test
