// The extension controls: invocation lists and script events of the base, the colour helpers,
// the push button's release rules, zoom and drag filter, the slider's ranges and the switch's
// tap, drag and mask, driven by touches through the headless GL view and read back.
#include "ExtensionTestSupport.h"

#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "extensions/ControlButton.h"
#include "extensions/ControlSlider.h"
#include "extensions/ControlSwitch.h"
#include "extensions/ControlUtils.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using extension::Control;
using extension::ControlButton;
using extension::ControlSlider;
using extension::ControlSwitch;
using extension::ControlUtils;
using extension::HSV;
using extension::RGBA;
using extension::Scale9Sprite;
using EventType = Control::EventType;

// A native target that records the events it receives, and may run something on each.
class EventRecorder : public Ref
{
public:
    // Stores the bit as a number, and the tests compare with these: 1 touch down, 2 drag inside, 8
    // drag enter, 16 drag exit, 32 release inside, 64 release outside, 128 cancel, 256 value
    // changed.
    void onEvent(Ref*, EventType event) { events.push_back(static_cast<int>(event)); }
    void onOther(Ref*, EventType event) { others.push_back(static_cast<int>(event)); }

    std::vector<int> events;
    std::vector<int> others;
};

class ControlTest : public ExtensionDirectorTest
{
protected:
    // Control events the recording script engine received, as (control, mask) pairs.
    std::vector<std::pair<void*, int>> scriptControlEvents() const
    {
        std::vector<std::pair<void*, int>> out;
        for (const SentEvent& e : scriptLog.events) {
            // The log takes other script events as well, so they are filtered out here. For a
            // control event, nodeAction carries the mask that was sent.
            if (e.type == CONTROL_EVENT) {
                out.emplace_back(e.nativeObject, e.nodeAction);
            }
        }
        return out;
    }

    // A w × h sprite of one colour from a generated picture.
    Sprite* solid(const std::string& name, int w, int h, Pixel colour)
    {
        return Sprite::create(writeSolidPNG(name, w, h, colour));
    }

    Scale9Sprite* solid9(const std::string& name, Pixel colour)
    {
        // A small picture is enough: it has one colour, so it looks the same however far the nine
        // parts are stretched.
        return Scale9Sprite::create(writeSolidPNG(name, 12, 12, colour));
    }
};

TEST_F(ControlTest, TargetsRunOncePerBitAndTheScriptHearsTheWholeMaskPerBit)
{
    Control* control = Control::create();
    ASSERT_NE(control, nullptr);
    EventRecorder recorder;
    control->addTargetWithActionForControlEvents(&recorder, ly_control_selector(EventRecorder::onEvent),
                                                 EventType::TOUCH_DOWN | EventType::TOUCH_UP_INSIDE);
    control->addTargetWithActionForControlEvents(&recorder, ly_control_selector(EventRecorder::onOther),
                                                 EventType::DRAG_INSIDE);
    // The mask is 1 | 2 = 3. A native action is called with the single bit it was registered for,
    // so onEvent sees 1 and onOther sees 2, while the script gets the whole 3 once for each bit.
    control->sendActionsForControlEvents(EventType::TOUCH_DOWN | EventType::DRAG_INSIDE);
    EXPECT_EQ(recorder.events, (std::vector<int>{1}));
    EXPECT_EQ(recorder.others, (std::vector<int>{2}));
    const std::vector<std::pair<void*, int>> twice = {{control, 3}, {control, 3}};
    EXPECT_EQ(scriptControlEvents(), twice);

    // Null target and action empty one bit's list only.
    control->removeTargetWithActionForControlEvents(nullptr, nullptr, EventType::TOUCH_DOWN);
    recorder.events.clear();
    control->sendActionsForControlEvents(EventType::TOUCH_DOWN | EventType::TOUCH_UP_INSIDE);
    // The mask sent was 1 | 32. The list for 1 is empty now, but the same action registered for 32
    // is untouched.
    EXPECT_EQ(recorder.events, (std::vector<int>{32}));
    // Removing by action keeps the other action of the same target.
    control->removeTargetWithActionForControlEvents(&recorder, ly_control_selector(EventRecorder::onEvent),
                                                    EventType::DRAG_INSIDE | EventType::TOUCH_UP_INSIDE);
    recorder.events.clear();
    recorder.others.clear();
    // onEvent was never registered for DRAG_INSIDE, so removing it there changes nothing and
    // onOther still runs for that bit.
    control->sendActionsForControlEvents(EventType::DRAG_INSIDE | EventType::TOUCH_UP_INSIDE);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(recorder.others, (std::vector<int>{2}));
}

// A target dies without being removed from the control (as a builder document's owner may go
// before its control); a new object is then made in the very memory it lay in. The control
// calls the new one only for what it added itself, and its own removal leaves others' alone.
TEST_F(ControlTest, ATargetsDeathEndsItsInvocationsAndAnObjectMadeWhereItLayIsANewTarget)
{
    Control* control = Control::create();
    ASSERT_NE(control, nullptr);
    const auto onEvent = ly_control_selector(EventRecorder::onEvent);
    const auto onOther = ly_control_selector(EventRecorder::onOther);
    // Lives through the whole test beside the target that dies, to show that its own invocations
    // survive both the death and the later removal.
    EventRecorder keeper;
    control->addTargetWithActionForControlEvents(&keeper, onEvent, EventType::TOUCH_DOWN);
    // Placement into the same buffer guarantees that both objects get the same address. With
    // ordinary allocation that would be left to chance.
    alignas(EventRecorder) unsigned char storage[sizeof(EventRecorder)];
    auto* first = new (storage) EventRecorder();
    control->addTargetWithActionForControlEvents(first, onEvent, EventType::TOUCH_DOWN | EventType::VALUE_CHANGED);
    // Only the destructor runs, because the memory belongs to the test. The control is not told
    // separately, so it has to learn of the death from the object's end.
    first->~EventRecorder();

    auto* second = new (storage) EventRecorder();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    control->sendActionsForControlEvents(EventType::TOUCH_DOWN | EventType::VALUE_CHANGED);
    // An invocation kept by address alone would have called the new object here.
    EXPECT_TRUE(second->events.empty());
    EXPECT_EQ(keeper.events, (std::vector<int>{1}));
    control->addTargetWithActionForControlEvents(second, onOther, EventType::VALUE_CHANGED);
    control->addTargetWithActionForControlEvents(&keeper, onOther, EventType::VALUE_CHANGED);
    // A null action removes every action of this target for the given bits. In the TOUCH_DOWN list
    // there is only keeper, whose entry must stay.
    control->removeTargetWithActionForControlEvents(second, nullptr, EventType::TOUCH_DOWN | EventType::VALUE_CHANGED);
    control->sendActionsForControlEvents(EventType::TOUCH_DOWN | EventType::VALUE_CHANGED);
    EXPECT_TRUE(second->events.empty());
    EXPECT_TRUE(second->others.empty());
    // One touch down from each of the two sends. The 256 in others comes from the second send
    // alone, since onOther was added after the first.
    EXPECT_EQ(keeper.events, (std::vector<int>{1, 1}));
    EXPECT_EQ(keeper.others, (std::vector<int>{256}));
    second->~EventRecorder();
}

TEST_F(ControlTest, StatesFollowEnabledButNotSelected)
{
    Control* control = Control::create();
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    control->setSelected(true);
    EXPECT_TRUE(control->isSelected());
    // Being selected is a flag of its own and leaves the state as it was.
    EXPECT_EQ(control->getState(), Control::State::NORMAL);
    control->setEnabled(false);
    EXPECT_EQ(control->getState(), Control::State::DISABLED);
    control->setHighlighted(true);
    // Disabled wins over highlighted, whichever is set last.
    EXPECT_EQ(control->getState(), Control::State::DISABLED);
    // Touches only while on stage.
    EXPECT_FALSE(control->isTouchEnabled());
    scene->addChild(control);
    EXPECT_TRUE(control->isTouchEnabled());
    control->removeFromParent();
}

TEST_F(ControlTest, ColourHelpersHandleGreyBlackAndTheFullCircle)
{
    const HSV grey = ControlUtils::HSVfromRGB(RGBA{0.5, 0.5, 0.5, 1});
    EXPECT_EQ(grey.s, 0.0);
    // Grey has equal channels, so the hue has no direction to come from and is not a number.
    // Callers must test the saturation before using it.
    EXPECT_TRUE(std::isnan(grey.h));
    EXPECT_EQ(grey.v, 0.5);
    const HSV black = ControlUtils::HSVfromRGB(RGBA{0, 0, 0, 1});
    // Black is told apart from grey by a hue of −1; its saturation is 0 and not a division by a
    // zero maximum.
    EXPECT_EQ(black.h, -1.0);
    EXPECT_EQ(black.s, 0.0);
    const HSV blue = ControlUtils::HSVfromRGB(RGBA{0, 0, 1, 1});
    EXPECT_DOUBLE_EQ(blue.h, 240.0);

    struct Case
    {
        HSV in;
        RGBA want;
    };
    // Worked through: 480 − 360 = 120 is green, −120 + 360 = 240 is blue and 720 comes back to 0,
    // red. An infinite hue has no place on the circle either and reads as red, at value 0.5 as
    // half red.
    const Case cases[] = {
        {{360, 1, 1}, {1, 0, 0, 1}}, // 360 is 0
        {{120, 1, 1}, {0, 1, 0, 1}},
        {{std::nan(""), 0, 0.5}, {0.5, 0.5, 0.5, 1}},
        {{200, 0, 0.25}, {0.25, 0.25, 0.25, 1}}, // no saturation: grey whatever the hue
        {{-1, 0, 0}, {0, 0, 0, 1}},
        // Saturated colours of hues outside 0-360 wrap round the circle; a hue that is not a
        // number reads as red.
        {{720, 1, 1}, {1, 0, 0, 1}},
        {{480, 1, 1}, {0, 1, 0, 1}},
        {{-120, 1, 1}, {0, 0, 1, 1}},
        {{std::nan(""), 1, 1}, {1, 0, 0, 1}},
        {{HUGE_VAL, 1, 0.5}, {0.5, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const RGBA out = ControlUtils::RGBfromHSV(c.in);
        EXPECT_DOUBLE_EQ(out.r, c.want.r) << c.in.h;
        EXPECT_DOUBLE_EQ(out.g, c.want.g) << c.in.h;
        EXPECT_DOUBLE_EQ(out.b, c.want.b) << c.in.h;
        EXPECT_DOUBLE_EQ(out.a, 1.0);
    }
    // The union runs in x from 0 to 5 + 20 = 25 and in y from −5 to 10, which gives 25 × 15.
    EXPECT_TRUE(ControlUtils::RectUnion(Rect(0, 0, 10, 10), Rect(5, -5, 20, 5)).equals(Rect(0, -5, 25, 15)));
}

class ControlButtonTest : public ControlTest
{
protected:
    // A 40 × 20 button centred at (80, 60) with a red background (green when highlighted).
    ControlButton* makeButton()
    {
        // The title is empty so that no glyph covers the background at the centre, where the tests
        // read pixels.
        ControlButton* button = ControlButton::create(Label::createWithSystemFont("", "Helvetica", 12),
                                                      solid9("normal.png", {255, 0, 0, 255}));
        button->setBackgroundSpriteForState(solid9("pressed.png", {0, 255, 0, 255}),
                                            Control::State::HIGH_LIGHTED);
        button->setPreferredSize(Size(40, 20));
        // The button then covers x 60 to 100 and y 50 to 70, the numbers that the touches below
        // are built on.
        button->setPosition(Vec2(80, 60));
        button->addTargetWithActionForControlEvents(
            &recorder, ly_control_selector(EventRecorder::onEvent),
            EventType(static_cast<int>(EventType::TOUCH_DOWN) | static_cast<int>(EventType::DRAG_INSIDE) |
                      static_cast<int>(EventType::DRAG_ENTER) | static_cast<int>(EventType::DRAG_EXIT) |
                      static_cast<int>(EventType::TOUCH_UP_INSIDE) |
                      static_cast<int>(EventType::TOUCH_UP_OUTSIDE) |
                      static_cast<int>(EventType::TOUCH_CANCEL)));
        scene->addChild(button);
        runFrames(1);
        return button;
    }

    EventRecorder recorder;
};

TEST_F(ControlButtonTest, AReleaseJustOutsideCountsAsInsideOnlyWhenIgnoringOutside)
{
    ControlButton* button = makeButton();
    EXPECT_TRUE(button->getContentSize().equals(Size(40, 20)));
    struct Case
    {
        bool ignoreOutside;
        float releaseX;
        int want;
    };
    // The right edge is at 100. A release at 140, 40 points beyond it, counts as inside only with
    // the flag set; 160 is outside even then, so the tolerance ends somewhere between 40 and 60
    // points.
    const Case cases[] = {
        {true, 80 + 20 + 40, 32},
        {false, 80 + 20 + 40, 64},
        {true, 80 + 20 + 60, 64},
        {false, 85, 32},
    };
    for (const Case& c : cases) {
        button->setIgnoreOutside(c.ignoreOutside);
        recorder.events.clear();
        touchDown(1, 80, 60);
        EXPECT_TRUE(button->isPushed());
        touchUp(1, c.releaseX, 60);
        EXPECT_FALSE(button->isPushed());
        // Must stop the test here, since front() and back() on an empty vector are undefined.
        ASSERT_FALSE(recorder.events.empty());
        EXPECT_EQ(recorder.events.front(), 1);
        EXPECT_EQ(recorder.events.back(), c.want)
            << "release at " << c.releaseX << " ignore " << c.ignoreOutside;
        // Lets the zoom back to normal size finish, so the next case starts from a button at rest.
        runFrames(5);
    }
}

TEST_F(ControlButtonTest, AParentScrolledAwayUnderTheFingerMakesTheTapOutside)
{
    Node* parent = Node::create();
    scene->addChild(parent);
    ControlButton* button = makeButton();
    // Taking the button off the scene may drop its last reference. This one keeps it alive until
    // the new parent holds it.
    button->retain();
    button->removeFromParent();
    parent->addChild(button);
    button->release();
    // With this set, the button takes into account how far it has itself moved between press and
    // release.
    button->setIgnorebyMoved(true);
    runFrames(1);
    struct Case
    {
        float moved;
        int want;
    };
    // A shift of 15 still gives a tap and one of 25 does not, so the limit lies between them.
    for (const Case& c : {Case{25, 64}, Case{15, 32}, Case{0, 32}}) {
        parent->setPosition(Vec2(0, 0));
        recorder.events.clear();
        touchDown(1, 80, 60);
        parent->setPosition(Vec2(0, c.moved));
        // The finger moves along with the parent and stays on the button's centre: shifted by 25,
        // the button covers y 75 to 95 and the release is at 85. Only the shift itself can make
        // this release count as outside.
        touchUp(1, 80, 60 + c.moved);
        EXPECT_EQ(recorder.events.back(), c.want) << "moved " << c.moved;
        runFrames(5);
    }
}

TEST_F(ControlButtonTest, SlowSlidesSendNoDragInsideAndAQuickStepDoes)
{
    makeButton();
    touchDown(1, 70, 60);
    // Ten moves of one point each. They are small enough to be filtered out, so a finger trembling
    // on the button sends no drags.
    for (float x = 71; x <= 80; x += 1) {
        touchMove(1, x, 60);
    }
    EXPECT_EQ(recorder.events, (std::vector<int>{1}));
    // A single step of 15 points, from 80 to 95, passes the filter.
    touchMove(1, 95, 60);
    EXPECT_EQ(recorder.events, (std::vector<int>{1, 2}));
    // Out of the bounds: drag exit, then back in: drag enter.
    touchMove(1, 150, 60);
    touchMove(1, 90, 60);
    // Leaving adds 16 and coming back adds 8. Neither of these moves adds another drag inside,
    // although both are long.
    EXPECT_EQ(recorder.events, (std::vector<int>{1, 2, 16, 8}));
    touchCancel(1, 90, 60);
    EXPECT_EQ(recorder.events.back(), 128);
}

TEST_F(ControlButtonTest, PressingZoomsByATenthAndShowsTheHighlightedBackground)
{
    ControlButton* button = makeButton();
    const Pixel red = {255, 0, 0, 255};
    const Pixel green = {0, 255, 0, 255};
    EXPECT_EQ(at(drawFrame(), 80, 60), red);

    touchDown(1, 80, 60);
    EXPECT_EQ(button->getState(), Control::State::HIGH_LIGHTED);
    // Four frames are enough for the zoom to reach its end.
    runFrames(4);
    EXPECT_NEAR(button->getScale(), 1.1f, 0.001f);
    const std::vector<uint8_t> pressed = drawFrame();
    // The second pixel read from this picture is at x = 59. The resting button begins at 60 and
    // the grown one at 58, so it is green only if the button has really grown.
    EXPECT_EQ(at(pressed, 80, 60), green);
    // Grown by a tenth: 44 wide instead of 40.
    EXPECT_EQ(at(pressed, 80 - 21, 60), green);
    touchUp(1, 80, 60);
    runFrames(4);
    EXPECT_NEAR(button->getScale(), 1.0f, 0.001f);
    EXPECT_EQ(at(drawFrame(), 80, 60), red);

    // A button at scale 2 grows to 2.1.
    ControlButton* big = ControlButton::create(Label::createWithSystemFont("", "Helvetica", 12),
                                               solid9("big.png", {255, 0, 0, 255}));
    // Set before the highlight, because the zoom starts from the scale the button has. It adds 0.1
    // and does not multiply, which would give 2.2, and afterwards returns to 2 and not to 1.
    big->setScale(2);
    scene->addChild(big);
    // The highlight alone starts the zoom; no touch is needed.
    big->setHighlighted(true);
    runFrames(5);
    EXPECT_NEAR(big->getScaleX(), 2.1f, 0.001f);
    big->setHighlighted(false);
    runFrames(5);
    EXPECT_NEAR(big->getScaleX(), 2.0f, 0.001f);
}

TEST_F(ControlButtonTest, StatesWithoutTheirOwnEntriesShowTheNormalOnes)
{
    ControlButton* button = ControlButton::create("OK", "Helvetica", 14);
    ASSERT_NE(button, nullptr);
    // On stage, so that leaving it ends the zoom the highlight starts.
    scene->addChild(button);
    EXPECT_EQ(button->getTitleForState(Control::State::HIGH_LIGHTED), "OK");
    EXPECT_EQ(button->getTitleColorForState(Control::State::DISABLED), Color3B::WHITE);
    // The fallback hands out the very same node and not a copy, so a change to it shows in both
    // states.
    EXPECT_EQ(button->getTitleLabelForState(Control::State::SELECTED),
              button->getTitleLabelForState(Control::State::NORMAL));
    EXPECT_EQ(button->getBackgroundSpriteForState(Control::State::HIGH_LIGHTED),
              button->getBackgroundSpriteForState(Control::State::NORMAL));
    button->setTitleForState("Pressed", Control::State::HIGH_LIGHTED);
    button->setTitleColorForState(Color3B(1, 2, 3), Control::State::HIGH_LIGHTED);
    button->setHighlighted(true);
    // Once the highlighted state has entries of its own, they replace the normal ones while the
    // button is highlighted.
    EXPECT_EQ(button->getCurrentTitle(), "Pressed");
    EXPECT_EQ(button->getCurrentTitleColor(), Color3B(1, 2, 3));
    EXPECT_EQ(button->getTitleTTFForState(Control::State::NORMAL), "Helvetica");
    EXPECT_FLOAT_EQ(button->getTitleTTFSizeForState(Control::State::NORMAL), 14);
    EXPECT_EQ(button->getTitleBMFontForState(Control::State::NORMAL), "");
    // Setting the same label again keeps it.
    Node* label = button->getTitleLabelForState(Control::State::NORMAL);
    button->setTitleLabelForState(label, Control::State::NORMAL);
    // The setter is given the node it already holds, so removing the old label must not end up
    // removing the new one. It has to remain a child of the button.
    EXPECT_EQ(button->getTitleLabelForState(Control::State::NORMAL), label);
    EXPECT_EQ(label->getParent(), button);

    // Null parts: the assertions, and a control that never lays out.
    ControlButton* broken = ControlButton::create(nullptr, nullptr);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->getTitleLabel(), nullptr);
    // The label is reported before the background. Since the whole list is compared, this also
    // shows that nothing earlier in the test raised an assertion.
    const std::vector<std::string> want = {"node must not be nil.", "Background sprite must not be nil."};
    EXPECT_EQ(asserts(), want);
}

class ControlSliderTest : public ControlTest
{
protected:
    // A 100-point track centred at (80, 60) with a 10-point thumb.
    ControlSlider* makeSlider()
    {
        ControlSlider* slider = ControlSlider::create(solid("track.png", 100, 10, {80, 80, 80, 255}),
                                                      solid("progress.png", 100, 10, {0, 0, 255, 255}),
                                                      solid("thumb.png", 10, 16, {255, 255, 255, 255}));
        // The track then runs from x 30 to 130, and with the default range of 0 to 1 a value v
        // lies at 30 + 100 · v.
        slider->setPosition(Vec2(80, 60));
        slider->addTargetWithActionForControlEvents(&recorder, ly_control_selector(EventRecorder::onEvent),
                                                    EventType::VALUE_CHANGED);
        scene->addChild(slider);
        runFrames(1);
        return slider;
    }

    EventRecorder recorder;
};

TEST_F(ControlSliderTest, BoundsMoveEachOtherAndEverySetValueIsSent)
{
    ControlSlider* slider = makeSlider();
    EXPECT_FLOAT_EQ(slider->getMinimumValue(), 0);
    EXPECT_FLOAT_EQ(slider->getMaximumValue(), 1);
    recorder.events.clear();
    slider->setMinimumValue(5);
    // The new minimum 5 is above the maximum 1, so the maximum moves to 5 + 1 = 6. The value 0 is
    // raised to 5, and the whole change sends one event.
    EXPECT_FLOAT_EQ(slider->getMaximumValue(), 6);
    EXPECT_FLOAT_EQ(slider->getValue(), 5);
    EXPECT_EQ(recorder.events, (std::vector<int>{256}));
    slider->setValue(5);
    // The value was 5 already, yet setting it sends an event again. Listeners must not take an
    // event as proof of a change.
    EXPECT_EQ(recorder.events.size(), 2);
    slider->setMaximumValue(2);
    // The same rule the other way round: the maximum 2 is below the minimum 5, so the minimum
    // becomes 2 − 1 = 1, and the value 5 is cut to 2.
    EXPECT_FLOAT_EQ(slider->getMinimumValue(), 1);
    EXPECT_FLOAT_EQ(slider->getValue(), 2);
    // setValue is limited by the minimum and maximum only.
    slider->setMinimumAllowedValue(1.5f);
    slider->setValue(1.2f);
    // 1.2 is below the allowed minimum of 1.5 but within 1 to 2, so it is kept. The allowed range
    // takes effect for touches, as the next test shows.
    EXPECT_FLOAT_EQ(slider->getValue(), 1.2f);
}

TEST_F(ControlSliderTest, TouchesStopAtTheAllowedRange)
{
    ControlSlider* slider = makeSlider();
    slider->setMinimumAllowedValue(0.2f);
    slider->setMaximumAllowedValue(0.8f);
    // The left edge of the track in the view: its centre less half its width.
    const float left = 80 - 50;
    touchDown(1, left + 5, 60);
    EXPECT_TRUE(slider->isSelected());
    EXPECT_FALSE(slider->getThumbSprite()->isVisible());
    EXPECT_TRUE(slider->getSelectedThumbSprite()->isVisible());
    // The touch at 5 points would mean 0.05 and is raised to 0.2. The thumb goes to 20 and not to
    // the finger; likewise the move to 99 below stops at 0.8.
    EXPECT_NEAR(slider->getValue(), 0.2f, 0.001f);
    EXPECT_NEAR(slider->getThumbSprite()->getPositionX(), 20, 0.01f);
    touchMove(1, left + 99, 60);
    EXPECT_NEAR(slider->getValue(), 0.8f, 0.001f);
    touchMove(1, left + 50, 60);
    EXPECT_NEAR(slider->getValue(), 0.5f, 0.01f);
    // Progress is shown by cutting the sprite's texture rectangle: half the value range leaves 50
    // of its 100 points.
    EXPECT_NEAR(slider->getProgressSprite()->getTextureRect().size.width, 50, 0.5f);
    recorder.events.clear();
    touchUp(1, left + 50, 60);
    // The release sends the value once more, even though the finger has not moved since the last
    // event.
    EXPECT_EQ(recorder.events, (std::vector<int>{256}));
    EXPECT_FALSE(slider->isSelected());
    EXPECT_TRUE(slider->getThumbSprite()->isVisible());

    // A cancelled touch ends the selection and sends nothing.
    touchDown(2, left + 30, 60);
    // Cleared after the press, so that what the press itself sends does not count against the
    // cancel.
    recorder.events.clear();
    touchCancel(2, left + 30, 60);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_FALSE(slider->isSelected());
    EXPECT_TRUE(slider->getThumbSprite()->isVisible());
    EXPECT_FALSE(slider->getSelectedThumbSprite()->isVisible());

    // Disabled: half-transparent thumb, no touches.
    slider->setEnabled(false);
    // Half of 255, rounded up.
    EXPECT_EQ(slider->getThumbSprite()->getOpacity(), 128);
    touchDown(3, left + 80, 60);
    EXPECT_FALSE(slider->isSelected());
    touchUp(3, left + 80, 60);
}

TEST_F(ControlSliderTest, MissingPartsAreReportedAndLeaveABareControl)
{
    // The slider's factory returns the control even when its init failed; the switch's none.
    ControlSlider* slider = ControlSlider::create(static_cast<Sprite*>(nullptr), nullptr, nullptr);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getThumbSprite(), nullptr);
    // Setting a value on a slider without sprites must get by without moving a thumb or cutting a
    // progress sprite.
    slider->setValue(0.5f);
    EXPECT_EQ(ControlSwitch::create(nullptr, nullptr, nullptr, nullptr), nullptr);
    // Every missing part is reported; the checks do not end at the first. The slider gives the
    // first four messages, the thumb's coming twice, and the switch's four parts give the rest.
    const std::vector<std::string> want = {
        "Background sprite must be not nil", "Progress sprite must be not nil", "Thumb sprite must be not nil",
        "Thumb sprite must be not nil",      "Mask must not be nil.",             "onSprite must not be nil.",       "offSprite must not be nil.",
        "thumbSprite must not be nil."};
    EXPECT_EQ(asserts(), want);
}

class ControlSwitchTest : public ControlTest
{
protected:
    // A 40 × 20 switch centred at (80, 60): green on side, blue off side, white thumb; the
    // mask's four leftmost columns are transparent.
    ControlSwitch* makeSwitch()
    {
        Bytes mask;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Colour and alpha are written alike, so the first four columns are fully clear
                // and the others solid white. In the view the clear columns are x 60 to 63.
                const uint8_t a = x < 4 ? 0 : 255;
                mask.insert(mask.end(), {a, a, a, a});
            }
        }
        ControlSwitch* control = ControlSwitch::create(
            Sprite::create(writePNG("mask.png", 40, 20, mask)), solid("on.png", 40, 20, {0, 255, 0, 255}),
            solid("off.png", 40, 20, {0, 0, 255, 255}), solid("thumbs.png", 10, 20, {255, 255, 255, 255}));
        control->setPosition(Vec2(80, 60));
        control->addTargetWithActionForControlEvents(&recorder, ly_control_selector(EventRecorder::onEvent),
                                                     EventType::VALUE_CHANGED);
        scene->addChild(control);
        runFrames(1);
        return control;
    }

    EventRecorder recorder;
};

TEST_F(ControlSwitchTest, ATapSlidesToTheOtherSideAndADragSettlesOnTheNearerOne)
{
    ControlSwitch* control = makeSwitch();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isOn());
    extension::ControlSwitchSprite* sprite = control->getSwitchSprite();
    EXPECT_FLOAT_EQ(sprite->getOnPosition(), 0);
    // The off position is the width of a side less half the 10-point thumb, to the left: −40 + 5 =
    // −35.
    EXPECT_FLOAT_EQ(sprite->getOffPosition(), -40 + 5);

    touchDown(1, 80, 60);
    EXPECT_EQ(sprite->getThumbSprite()->getColor(), Color3B::GRAY);
    touchUp(1, 80, 60);
    // The answer changes at the release, before the slide has run. Code that asks isOn() need not
    // wait for the animation.
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(recorder.events, (std::vector<int>{256}));
    EXPECT_EQ(sprite->getThumbSprite()->getColor(), Color3B::WHITE);
    // The slide takes 0.2 s (12 frames).
    runFrames(6);
    // Half way through, the position must be clear of both ends, so a switch that jumped straight
    // to the other side would fail here.
    EXPECT_LT(sprite->getSliderXPosition(), -1);
    EXPECT_GT(sprite->getSliderXPosition(), -34);
    // Together with the six before, these make 14 frames, two more than the slide needs.
    runFrames(8);
    EXPECT_FLOAT_EQ(sprite->getSliderXPosition(), -35);

    // A drag to the right, released right of the middle: on.
    touchDown(2, 65, 60);
    touchMove(2, 90, 60);
    // This flag is what separates a drag from a tap: a moved touch settles by where the switch
    // stands at release, while an unmoved one goes to the other side.
    EXPECT_TRUE(control->hasMoved());
    touchUp(2, 90, 60);
    EXPECT_TRUE(control->isOn());
    // The slide must be over before the next drag begins, or that drag would start from a position
    // in between.
    runFrames(14);
    // A drag released left of the middle: off.
    touchDown(3, 90, 60);
    touchMove(3, 70, 60);
    touchUp(3, 70, 60);
    // The finger is released at 70, left of the centre at 80.
    EXPECT_FALSE(control->isOn());

    // Without animation at once; every setOn is sent.
    recorder.events.clear();
    control->setOn(true);
    // No frame has run since the last release, so its slide to off was still pending. The direct
    // call puts the position at 0 without waiting for a frame.
    EXPECT_FLOAT_EQ(sprite->getSliderXPosition(), 0);
    control->setOn(true);
    EXPECT_EQ(recorder.events, (std::vector<int>{256, 256}));

    // Disabled: half-transparent, no touches.
    control->setEnabled(false);
    EXPECT_EQ(sprite->getOpacity(), 128);
    touchDown(4, 80, 60);
    touchUp(4, 80, 60);
    // An enabled switch would have been turned off by this tap.
    EXPECT_TRUE(control->isOn());
}

TEST_F(ControlSwitchTest, TheSwitchDrawsOnlyInsideItsMask)
{
    makeSwitch();
    const std::vector<uint8_t> pixels = drawFrame();
    const Pixel green = {0, 255, 0, 255};
    const Pixel white = {255, 255, 255, 255};
    // The scene holds nothing else, so a pixel that the mask cuts away shows the opaque black
    // background.
    const Pixel clear = {0, 0, 0, 255};
    // The switch spans 60 to 100; the thumb sits over its right end (95 to 105).
    EXPECT_EQ(at(pixels, 70, 60), green);
    // x = 64 is the first column the mask lets through, while 61 below lies in its clear part.
    EXPECT_EQ(at(pixels, 64, 55), green);
    EXPECT_EQ(at(pixels, 97, 60), white);
    EXPECT_EQ(at(pixels, 61, 60), clear);
    // The thumb reaches to 105 but the mask ends at 100, so the thumb's outer half is cut off. The
    // last check is just past the switch's y range of 50 to 70.
    EXPECT_EQ(at(pixels, 102, 60), clear);
    EXPECT_EQ(at(pixels, 80, 71), clear);
}

} // namespace
} // namespace lyra::test
