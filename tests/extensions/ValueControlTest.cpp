// The knob and the stepper: the knob's value follows the angle swept around its centre
// (shown by the radial progress and the turning thumb, read back in pixels), its bounds push
// each other; the stepper's steps on release, its auto-repeat timing, wrapping, greyed
// labels at the limits, and what a lost touch leaves behind.
#include "ExtensionTestSupport.h"

#include "2d/text/Label.h"
#include "2d/drawing/ProgressTimer.h"
#include "2d/sprites/Sprite.h"
#include "extensions/ControlPotentiometer.h"
#include "extensions/ControlStepper.h"

#include <string>
#include <vector>

namespace lyra::test {
namespace {

using extension::Control;
using extension::ControlPotentiometer;
using extension::ControlStepper;
using EventType = Control::EventType;

// Records the control's value at every value changed, with the frame it came in.
class ValueRecorder : public Ref
{
public:
    void onKnob(Ref* sender, EventType)
    {
        values.push_back(static_cast<ControlPotentiometer*>(sender)->getValue());
        frames.push_back(frame);
    }
    void onStepper(Ref* sender, EventType)
    {
        values.push_back(static_cast<ControlStepper*>(sender)->getValue());
        frames.push_back(frame);
    }

    std::vector<double> values;
    std::vector<int> frames;
    int frame = 0;
};

class ValueControlTest : public ExtensionDirectorTest
{
protected:
    Sprite* solid(const std::string& name, int w, int h, Pixel colour)
    {
        return Sprite::create(writeSolidPNG(name, w, h, colour));
    }

    // A 60 × 60 knob centred at (80, 60): grey track, blue progress, a 6 × 24 white thumb.
    ControlPotentiometer* makeKnob()
    {
        ControlPotentiometer* knob =
            ControlPotentiometer::create(writeSolidPNG("track.png", 60, 60, {90, 90, 90, 255}).c_str(),
                                         writeSolidPNG("progress.png", 60, 60, {0, 0, 255, 255}).c_str(),
                                         writeSolidPNG("thumb.png", 6, 24, {255, 255, 255, 255}).c_str());
        EXPECT_NE(knob, nullptr);
        knob->setPosition(Vec2(80, 60));
        knob->addTargetWithActionForControlEvents(&recorder, ly_control_selector(ValueRecorder::onKnob),
                                                  EventType::VALUE_CHANGED);
        scene->addChild(knob);
        runFrames(1);
        return knob;
    }

    // Minus and plus buttons of 30 × 20 side by side, the pair centred at (80, 60).
    ControlStepper* makeStepper()
    {
        ControlStepper* stepper = ControlStepper::create(solid("minus.png", 30, 20, {200, 200, 200, 255}),
                                                         solid("plus.png", 30, 20, {200, 200, 200, 255}));
        EXPECT_NE(stepper, nullptr);
        stepper->setPosition(Vec2(80, 60));
        stepper->addTargetWithActionForControlEvents(&recorder, ly_control_selector(ValueRecorder::onStepper),
                                                     EventType::VALUE_CHANGED);
        scene->addChild(stepper);
        runFrames(1);
        return stepper;
    }

    ValueRecorder recorder;
};

TEST_F(ValueControlTest, AKnobDragTurnsTheProgressAndTheThumbAndStopsAtTheLimits)
{
    ControlPotentiometer* knob = makeKnob();
    ASSERT_NE(knob, nullptr);
    const Pixel grey = {90, 90, 90, 255};
    const Pixel blue = {0, 0, 255, 255};
    const Pixel white = {255, 255, 255, 255};
    std::vector<uint8_t> pixels = drawFrame();
    EXPECT_EQ(at(pixels, 95, 75), grey);
    EXPECT_EQ(at(pixels, 80, 70), white);
    EXPECT_EQ(at(pixels, 90, 60), grey);

    // From 12 o'clock to 3 o'clock: a quarter turn clockwise.
    touchDown(1, 80, 80);
    EXPECT_TRUE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::GRAY);
    touchMove(1, 100, 60);
    EXPECT_NEAR(knob->getValue(), 0.25f, 1e-5f);
    EXPECT_NEAR(knob->getProgressTimer()->getPercentage(), 25, 1e-3f);
    EXPECT_NEAR(knob->getThumbSprite()->getRotation(), 90, 1e-3f);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 95, 75), blue);
    EXPECT_EQ(at(pixels, 65, 75), grey);
    EXPECT_EQ(at(pixels, 65, 45), grey);
    // The thumb (grey while held) now lies across the centre.
    const Pixel held = {Color3B::GRAY.r, Color3B::GRAY.g, Color3B::GRAY.b, 255};
    EXPECT_EQ(at(pixels, 90, 60), held);
    EXPECT_NE(at(pixels, 80, 70), held);

    // Past 6 o'clock in small steps: no jump of a whole turn.
    touchMove(1, 85, 40);
    const float before = knob->getValue();
    touchMove(1, 75, 40);
    EXPECT_GT(knob->getValue(), before);
    EXPECT_LT(knob->getValue() - before, 0.1f);
    touchMove(1, 60, 60);
    EXPECT_NEAR(knob->getValue(), 0.75f, 1e-4f);
    touchMove(1, 80, 80);
    touchMove(1, 100, 60);
    EXPECT_FLOAT_EQ(knob->getValue(), 1.0f);
    touchUp(1, 100, 60);
    EXPECT_FALSE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::WHITE);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 65, 75), blue);

    // Counter-clockwise takes it back down.
    touchDown(2, 80, 80);
    touchMove(2, 60, 60);
    EXPECT_NEAR(knob->getValue(), 0.75f, 1e-4f);
    // A lost touch lets go as a release.
    touchCancel(2, 60, 60);
    EXPECT_FALSE(knob->isSelected());
    EXPECT_EQ(knob->getThumbSprite()->getColor(), Color3B::WHITE);

    // Outside the circle (a corner of the track) nothing is taken.
    touchDown(3, 80 + 27, 60 + 27);
    EXPECT_FALSE(knob->isSelected());
    touchUp(3, 80 + 27, 60 + 27);

    knob->setEnabled(false);
    EXPECT_EQ(knob->getThumbSprite()->getOpacity(), 128);
    touchDown(4, 80, 80);
    EXPECT_FALSE(knob->isSelected());
    touchUp(4, 80, 80);
}

TEST_F(ValueControlTest, KnobBoundsSetTheValueToTheOtherEnd)
{
    ControlPotentiometer* knob = makeKnob();
    ASSERT_NE(knob, nullptr);
    recorder.values.clear();
    knob->setMinimumValue(5);
    EXPECT_FLOAT_EQ(knob->getMaximumValue(), 6);
    EXPECT_FLOAT_EQ(knob->getValue(), 6);
    knob->setMaximumValue(2);
    EXPECT_FLOAT_EQ(knob->getMinimumValue(), 1);
    EXPECT_FLOAT_EQ(knob->getValue(), 1);
    knob->setValue(7);
    EXPECT_FLOAT_EQ(knob->getValue(), 2);
    EXPECT_EQ(recorder.values, (std::vector<double>{6, 1, 2}));
    EXPECT_FLOAT_EQ(ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
                        Vec2(0, 0), Vec2(1, 0), Vec2(0, 0), Vec2(0, 1)),
                    90);
    EXPECT_FLOAT_EQ(ControlPotentiometer::distanceBetweenPointAndPoint(Vec2(1, 1), Vec2(4, 5)), 5);

    EXPECT_EQ(ControlPotentiometer::create("no-such-track.png", "no-such.png", "no-such.png"), nullptr);
}

TEST_F(ValueControlTest, AHeldStepperRepeatsOnItsTimetableAndStepsOnceMoreOnRelease)
{
    ControlStepper* stepper = makeStepper();
    ASSERT_NE(stepper, nullptr);
    EXPECT_EQ(stepper->getMinusLabel()->getString(), "-");
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), Color3B(147, 147, 147));
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), Color3B(55, 55, 55));
    EXPECT_EQ(stepper->getContentSize(), Size(60, 20));

    touchDown(1, 95, 60);
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::Part::PLUS);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::GRAY);
    for (recorder.frame = 1; recorder.frame <= 150; ++recorder.frame) {
        runFrames(1);
    }
    // 0.45, 0.9, 1.35, 1.8, 2.25 and 2.4 s at 60 frames a second.
    const std::vector<int> want = {27, 54, 81, 108, 135, 144};
    ASSERT_EQ(recorder.frames.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(recorder.frames[i], want[i], 1) << i;
    }
    EXPECT_DOUBLE_EQ(stepper->getValue(), 6);
    touchUp(1, 95, 60);
    EXPECT_DOUBLE_EQ(stepper->getValue(), 7);
    EXPECT_EQ(stepper->getPlusSprite()->getColor(), Color3B::WHITE);
    const size_t sent = recorder.values.size();
    runFrames(60);
    EXPECT_EQ(recorder.values.size(), sent);

    // Leaving stops the repeat and whitens both; coming back starts it again after 0.45 s.
    touchDown(2, 65, 60);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::GRAY);
    runFrames(20);
    touchMove(2, 65, 90);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::WHITE);
    EXPECT_EQ(stepper->getTouchedPart(), ControlStepper::Part::NONE);
    runFrames(40);
    EXPECT_DOUBLE_EQ(stepper->getValue(), 7);
    touchMove(2, 65, 60);
    runFrames(20);
    EXPECT_DOUBLE_EQ(stepper->getValue(), 7);
    runFrames(10);
    EXPECT_DOUBLE_EQ(stepper->getValue(), 6);

    // A lost touch stops the repeat for good and makes no step.
    touchCancel(2, 65, 60);
    runFrames(120);
    EXPECT_DOUBLE_EQ(stepper->getValue(), 6);
    EXPECT_EQ(stepper->getMinusSprite()->getColor(), Color3B::WHITE);
}

TEST_F(ValueControlTest, StepperLimitsWrapOrGreyTheLabels)
{
    ControlStepper* stepper = makeStepper();
    ASSERT_NE(stepper, nullptr);
    stepper->setAutorepeat(false);
    stepper->setValue(100);
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), Color3B(147, 147, 147));
    EXPECT_EQ(stepper->getMinusLabel()->getColor(), Color3B(55, 55, 55));
    struct Case
    {
        bool wraps;
        double start;
        float x;
        double want;
    };
    const Case cases[] = {
        {false, 100, 95, 100}, {true, 100, 95, 0}, {false, 0, 65, 0}, {true, 0, 65, 100}, {false, 50, 65, 49},
    };
    for (const Case& c : cases) {
        stepper->setWraps(c.wraps);
        stepper->setValue(c.start);
        touchDown(1, c.x, 60);
        touchUp(1, c.x, 60);
        EXPECT_DOUBLE_EQ(stepper->getValue(), c.want) << c.wraps << " " << c.start;
    }
    // Wrapping leaves the label colours as they were.
    stepper->setWraps(true);
    stepper->setValue(100);
    EXPECT_EQ(stepper->getPlusLabel()->getColor(), Color3B(55, 55, 55));

    // Refused limits and steps are kept as they were.
    stepper->setWraps(false);
    const double step = stepper->getStepValue();
    const double minimum = stepper->getMinimumValue();
    const double maximum = stepper->getMaximumValue();
    stepper->setStepValue(0);
    EXPECT_DOUBLE_EQ(stepper->getStepValue(), step);
    stepper->setMinimumValue(maximum + 100);
    stepper->setMaximumValue(minimum - 150);
    EXPECT_DOUBLE_EQ(stepper->getMinimumValue(), minimum);
    EXPECT_DOUBLE_EQ(stepper->getMaximumValue(), maximum);
    EXPECT_EQ(asserts(), (std::vector<std::string>{"Must be numerically greater than 0.",
                                                   "Must be numerically less than maximumValue.",
                                                   "Must be numerically greater than minimumValue."}));
    EXPECT_EQ(ControlStepper::create(nullptr, nullptr), nullptr);
    EXPECT_EQ(asserts().back(), "Plus sprite must be not nil");
}

// A stepper whose value handler removes it from the scene while a repeat is running.
TEST_F(ValueControlTest, AStepperRemovedByItsOwnHandlerStopsRepeating)
{
    ControlStepper* stepper = makeStepper();
    ASSERT_NE(stepper, nullptr);
    struct Remover : Ref
    {
        void onValue(Ref* sender, EventType)
        {
            ++calls;
            static_cast<Node*>(sender)->removeFromParent();
        }
        int calls = 0;
    } remover;
    stepper->addTargetWithActionForControlEvents(&remover, ly_control_selector(Remover::onValue),
                                                 EventType::VALUE_CHANGED);
    touchDown(1, 95, 60);
    runFrames(60);
    EXPECT_EQ(remover.calls, 1);
    touchUp(1, 95, 60);
}

} // namespace
} // namespace lyra::test
