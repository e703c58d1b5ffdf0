// Editor UI actions read from GUI files our tests write (JSON and the writer's binary twin):
// key-frame timing, jumps in time, easing wrappers, lookup by file name, looping callbacks
// and callbacks that drop the actions they belong to.
#include "studio/StudioTestSupport.h"

#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "editor-support/ActionFrame.h"
#include "ui/UIHelper.h"
#include "ui/UIImageView.h"

namespace lyra::test {
namespace {

using lystudio::ActionManagerEx;
using lystudio::ActionObject;
using lystudio::GUIReader;

// The action "spin" reaches the image through tag 5. Its key frames 0, 10 and 20 at 0.1 seconds a
// frame lie at 0, 1 and 2 seconds. extraActions is pasted behind "spin" inside the same array, so
// text that isn't empty must begin with a comma.
std::string rotationScreen(const std::string& extraActions = "")
{
    return R"({"version": "0.3.0.0", "designWidth": 200, "designHeight": 160,
  "widgetTree": {"classname": "Panel", "options": {"width": 200, "height": 160, "name": "root"},
    "children": [{"classname": "ImageView", "options": {"name": "spinner", "actiontag": 5, "x": 100, "y": 80,
      "width": 20, "height": 20}, "children": []}]},
  "animation": {"actionlist": [{"name": "spin", "loop": false, "unittime": 0.1, "actionnodelist": [
    {"ActionTag": 5, "actionframelist": [
      {"frameid": 0, "tweenType": 0, "rotation": 0},
      {"frameid": 10, "tweenType": 0, "rotation": 90},
      {"frameid": 20, "tweenType": 0, "rotation": 45}]}]})"
           + extraActions + "]}}";
}

class ActionTest : public StudioTest
{
protected:
    // Reads the screen from one of its two files and adds it to the scene. The stem becomes part
    // of the name under which the actions are looked up, so screens that must be told apart need
    // different stems.
    ui::Widget* load(const std::string& stem, const std::string& json, bool binary)
    {
        const std::string lsb = writeTwin(stem, json);
        ui::Widget* root = binary ? GUIReader::getInstance()->widgetFromBinaryFile(lsb.c_str())
                                  : GUIReader::getInstance()->widgetFromJsonFile((dir + "/" + stem + ".json").c_str());
        // A screen that could not be read is handed back as null for the test to assert on.
        if (root) {
            scene->addChild(root);
        }
        return root;
    }

    // Runs whole director passes, so actions move on by the fixture's clock, about sixty passes to
    // a second.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            director->mainLoop();
        }
    }
};

TEST_F(ActionTest, RotationFramesPlayInTurnAndJumpsInterpolate)
{
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "json");
        const std::string stem = binary ? "spin-b" : "spin-j";
        ui::Widget* root = load(stem, rotationScreen(), binary);
        ASSERT_NE(root, nullptr);
        ui::Widget* spinner = ui::Helper::seekWidgetByName(root, "spinner");
        ASSERT_NE(spinner, nullptr);
        ActionObject* action = ActionManagerEx::getInstance()->getActionByName((stem + (binary ? ".lsb" : ".json")).c_str(), "spin");
        ASSERT_NE(action, nullptr);
        // The last key frame is 20 and a frame lasts 0.1 seconds, which gives 2 seconds.
        EXPECT_FLOAT_EQ(action->getTotalTime(), 2.0f);

        // 1.5 seconds is frame 15, halfway from 90 degrees at frame 10 to 45 at frame 20: 67.5.
        action->updateToFrameByTime(1.5f);
        EXPECT_NEAR(spinner->getRotation(), 67.5f, 1e-3);
        // A jump backwards that lands exactly on key frame 10 gives its own value, with no share
        // of a neighbour.
        action->updateToFrameByTime(1.0f);
        EXPECT_NEAR(spinner->getRotation(), 90.0f, 1e-3);

        action->play();
        // play puts the widget on the first key frame at once, before a frame has passed.
        EXPECT_NEAR(spinner->getRotation(), 0.0f, 1e-3);
        // One pass more than a second carries the action just beyond key frame 10. The next
        // stretch turns 45 degrees in a second, under one degree a pass, so the tolerance of 2
        // covers the overshoot.
        frames(61);
        EXPECT_NEAR(spinner->getRotation(), 90.0f, 2.0f);
        frames(60);
        EXPECT_NEAR(spinner->getRotation(), 45.0f, 2.0f);
        // Takes the screen out of the scene before the next format is loaded.
        root->removeFromParent();
    }
}

TEST_F(ActionTest, ActionsAreKeptUnderTheFileNameAfterItsLastSlash)
{
    ASSERT_NE(load("main", rotationScreen(), false), nullptr);
    const std::string withDirectory = dir + "/main.json";
    // The lookup does not strip a directory from the name it is given, so the full path finds
    // nothing although the file was loaded by that path.
    EXPECT_EQ(ActionManagerEx::getInstance()->getActionByName(withDirectory.c_str(), "spin"), nullptr);
    EXPECT_NE(ActionManagerEx::getInstance()->getActionByName("main.json", "spin"), nullptr);
    EXPECT_EQ(ActionManagerEx::getInstance()->getActionByName("main.json", "nope"), nullptr);
    // Playing from a file that was not loaded returns null.
    EXPECT_EQ(ActionManagerEx::getInstance()->playActionByName("other.json", "spin"), nullptr);
}

TEST_F(ActionTest, BinaryListGivesEachActionItsOwnElement)
{
    // "second" leaves out "loop" and must read as false, while "third" sets it. The unit times
    // 0.1, 0.2 and 0.3 all differ, so an action read from a neighbour's element shows up in the
    // checks below.
    const std::string extra = R"(,
    {"name": "second", "unittime": 0.2, "actionnodelist": []},
    {"name": "third", "loop": true, "unittime": 0.3, "actionnodelist": []})";
    ASSERT_NE(load("three", rotationScreen(extra), true), nullptr);
    auto* manager = ActionManagerEx::getInstance();
    ActionObject* second = manager->getActionByName("three.lsb", "second");
    ActionObject* third = manager->getActionByName("three.lsb", "third");
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(second, third);
    EXPECT_FLOAT_EQ(second->getUnitTime(), 0.2f);
    EXPECT_FALSE(second->getLoop());
    EXPECT_TRUE(third->getLoop());
    EXPECT_FLOAT_EQ(third->getUnitTime(), 0.3f);
}

// Calls getAction on a bare frame, without a widget or a file, and tells the wrappers apart by
// dynamic_cast.
TEST_F(ActionTest, EasingTypesPickTheirWrapper)
{
    lystudio::ActionRotationFrame frame;
    frame.setRotation(30.0f);
    struct Case
    {
        int type;
        bool quarticOut;
        bool bezier;
    };
    // 11 must give the quartic wrapper and -1 the Bezier one; 31 and -2 must give the plain
    // rotation without a wrapper.
    for (const Case& c : {Case{11, true, false}, Case{31, false, false}, Case{-2, false, false}, Case{-1, false, true}}) {
        frame.setEasingType(c.type);
        // A custom easing short of its four controls reads 0 for the rest.
        frame.setEasingParameter({0.5f});
        ActionInterval* action = frame.getAction(1.0f);
        ASSERT_NE(action, nullptr) << c.type;
        EXPECT_EQ(dynamic_cast<EaseQuarticActionOut*>(action) != nullptr, c.quarticOut) << c.type;
        EXPECT_EQ(dynamic_cast<EaseBezierAction*>(action) != nullptr, c.bezier) << c.type;
        // A wrapper is not itself a RotateTo, so this cast succeeds just in the two cases that
        // have none.
        EXPECT_EQ(dynamic_cast<RotateTo*>(action) != nullptr, !c.quarticOut && !c.bezier) << c.type;
    }
    // The base frame has no property to animate and gives null, which callers must allow for.
    lystudio::ActionFrame base;
    EXPECT_EQ(base.getAction(1.0f), nullptr);
}

TEST_F(ActionTest, LoopingCallbackRunsEveryPassAndMayDropTheActions)
{
    // Key frames 0 and 3 at 0.1 seconds a frame make one pass of 0.3 seconds.
    const std::string loop = R"({"version": "0.3.0.0", "widgetTree": {"classname": "Panel", "options": {"width": 10,
      "height": 10}, "children": [{"classname": "ImageView", "options": {"actiontag": 3}}]},
      "animation": {"actionlist": [{"name": "blink", "loop": true, "unittime": 0.1, "actionnodelist": [
        {"ActionTag": 3, "actionframelist": [{"frameid": 0, "opacity": 255}, {"frameid": 3, "opacity": 0}]}]}]}})";
    ASSERT_NE(load("loop", loop, false), nullptr);
    int passes = 0;
    CallFunc* callback = CallFunc::create([&passes]() { ++passes; });
    ASSERT_NE(ActionManagerEx::getInstance()->playActionByName("loop.json", "blink", callback), nullptr);
    // 80 passes of the director are about 1.3 seconds, time for four rounds of 0.3. Asking for
    // three leaves room for frames lost between rounds.
    frames(80);
    EXPECT_GE(passes, 3);

    // A callback that releases every action, its own included, ends the playback cleanly.
    ASSERT_NE(load("loop2", loop, false), nullptr);
    int dropped = 0;
    // The counters are captured by reference, so playback must not go on after the test body
    // returns. Releasing the actions here also drops those of the first screen.
    CallFunc* dropper = CallFunc::create([&dropped]() {
        ++dropped;
        ActionManagerEx::getInstance()->releaseActions();
    });
    ASSERT_NE(ActionManagerEx::getInstance()->playActionByName("loop2.json", "blink", dropper), nullptr);
    // About 0.67 seconds, enough for a second round of 0.3, so a count of 1 shows that playback
    // really ended with the release.
    frames(40);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(ActionManagerEx::getInstance()->getActionByName("loop2.json", "blink"), nullptr);
}

TEST_F(ActionTest, ActionOutlivesItsWidgetSafely)
{
    ui::Widget* root = load("gone", rotationScreen(), false);
    ASSERT_NE(root, nullptr);
    root->removeFromParent();
    // Lets two frames pass between removing the screen and using its action.
    frames(2);
    // The manager keeps the action under its file name after the screen has left the scene, so it
    // can still be found and played.
    ActionObject* action = ActionManagerEx::getInstance()->getActionByName("gone.json", "spin");
    ASSERT_NE(action, nullptr);
    action->play();
    frames(5);
    // Playing, jumping and stopping have no value to compare here; the test passes if each call
    // copes with the missing widget.
    action->updateToFrameByTime(0.5f);
    action->stop();
}

} // namespace
} // namespace lyra::test
