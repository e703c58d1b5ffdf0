// The colour picker on the sheet drawn by tools/extensions: setColor moves both draggers
// without an event, the hue ring takes touches only strictly inside its ring, a touch on it
// recolours the square (read back in pixels), the square's values stop at its box, and a
// picker without its sheet or with a wrong sender does nothing harmful.
#include "ExtensionTestSupport.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "extensions/ControlColourPicker.h"
#include "extensions/ControlHuePicker.h"
#include "extensions/ControlSaturationBrightnessPicker.h"
#include "platform/FileUtils.h"

#include <string>
#include <vector>

namespace lyra::test {
namespace {

using extension::Control;
using extension::ControlColourPicker;
using extension::ControlHuePicker;
using extension::ControlSaturationBrightnessPicker;
using EventType = Control::EventType;

class ColourRecorder : public Ref
{
public:
    void onValue(Ref* sender, EventType) { colours.push_back(static_cast<Node*>(sender)->getColor()); }
    std::vector<Color3B> colours;
};

class ColourPickerTest : public ExtensionDirectorTest
{
protected:
    void SetUp() override
    {
        ExtensionDirectorTest::SetUp();
        savedPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(LYRA_DEMO_BUNDLE, true);
    }

    void TearDown() override
    {
        FileUtils::getInstance()->setSearchPaths(savedPaths);
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        ExtensionDirectorTest::TearDown();
    }

    // The 200-point panel at half size, centred in the view.
    ControlColourPicker* makePicker()
    {
        ControlColourPicker* picker = ControlColourPicker::create();
        picker->setPosition(Vec2(80, 60));
        // Scaled about its centre, which is its origin.
        picker->setAnchorPoint(Vec2::ZERO);
        picker->setScale(0.5f);
        picker->addTargetWithActionForControlEvents(&recorder, ly_control_selector(ColourRecorder::onValue),
                                                    EventType::VALUE_CHANGED);
        scene->addChild(picker);
        runFrames(1);
        return picker;
    }

    // A point of the picker's own space in the view.
    static Vec2 view(float x, float y) { return Vec2(80 + x * 0.5f, 60 + y * 0.5f); }

    std::vector<std::string> savedPaths;
    ColourRecorder recorder;
};

TEST_F(ColourPickerTest, SetColorMovesBothDraggersAndSendsNothing)
{
    ControlColourPicker* picker = makePicker();
    ASSERT_NE(picker->getHuePicker(), nullptr);
    ControlHuePicker* hue = picker->getHuePicker();
    ControlSaturationBrightnessPicker* square = picker->getcolourPicker();
    EXPECT_EQ(picker->getContentSize(), Size(200, 200));
    EXPECT_EQ(hue->getStartPos(), Vec2(-92, -92));
    EXPECT_EQ(square->getStartPos(), Vec2(-72, -72));
    EXPECT_EQ(square->getBoxSize(), 50);

    picker->setColor(Color3B(255, 0, 0));
    EXPECT_DOUBLE_EQ(picker->getHSV().h, 0);
    EXPECT_DOUBLE_EQ(picker->getHSV().s, 1);
    EXPECT_DOUBLE_EQ(picker->getHSV().v, 1);
    EXPECT_TRUE(recorder.colours.empty());
    // The hue dragger at −180° on a ring of radius 85 − 15 about (−7, −7).
    EXPECT_NEAR(hue->getSlider()->getPositionX(), -77, 1e-3);
    EXPECT_NEAR(hue->getSlider()->getPositionY(), -7, 1e-3);
    EXPECT_EQ(square->getBackground()->getColor(), Color3B(255, 0, 0));
    // Full saturation and brightness: the box's left edge at its top.
    EXPECT_EQ(square->getSlider()->getPosition(), Vec2(-37, 13));
    EXPECT_FLOAT_EQ(square->getSaturation(), 1);
    EXPECT_FLOAT_EQ(square->getBrightness(), 1);

    // Black has no hue: −1.
    picker->setColor(Color3B(0, 0, 0));
    EXPECT_FLOAT_EQ(hue->getHue(), -1);
    EXPECT_FLOAT_EQ(square->getBrightness(), 0);
    // Grey has a hue that is not a number; nothing breaks.
    picker->setColor(Color3B(128, 128, 128));
    EXPECT_TRUE(recorder.colours.empty());
}

TEST_F(ColourPickerTest, TheRingTakesOnlyPointsStrictlyInsideIt)
{
    ControlColourPicker* picker = makePicker();
    ControlHuePicker* hue = picker->getHuePicker();
    ASSERT_NE(hue, nullptr);
    struct Case
    {
        Vec2 point;
        bool taken;
    };
    const Case cases[] = {
        {Vec2(49, 0), false},   {Vec2(-10, 80), false}, {Vec2(50, 0), true},
        {Vec2(-10, -79), true}, {Vec2(-10, 0), false},  {Vec2(80, 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hue->checkSliderPosition(c.point), c.taken) << c.point.x << "," << c.point.y;
    }
    EXPECT_EQ(recorder.colours.size(), 2);
}

TEST_F(ColourPickerTest, ATouchOnTheRingRecoloursTheSquare)
{
    ControlColourPicker* picker = makePicker();
    ASSERT_NE(picker->getHuePicker(), nullptr);
    picker->setColor(Color3B(255, 0, 0));
    // The box's upper-left corner shows the pure hue.
    const Vec2 corner = view(-30, 5);
    std::vector<uint8_t> pixels = drawFrame();
    Pixel p = at(pixels, int(corner.x), int(corner.y));
    EXPECT_GT(p[0], 180);
    EXPECT_LT(p[2], 60);

    // The right of the ring is cyan.
    const Vec2 ring = view(60, -3);
    touchDown(1, ring.x, ring.y);
    EXPECT_NEAR(picker->getHSV().h, 183.4, 0.5);
    ASSERT_EQ(recorder.colours.size(), 1);
    EXPECT_LT(recorder.colours[0].r, 10);
    EXPECT_GT(recorder.colours[0].b, 245);
    pixels = drawFrame();
    p = at(pixels, int(corner.x), int(corner.y));
    EXPECT_LT(p[0], 60);
    EXPECT_GT(p[2], 180);
    touchUp(1, ring.x, ring.y);

    // A drag in the square changes saturation and value; the hue stays.
    const Vec2 low = view(-12, -30);
    touchDown(2, low.x, low.y);
    touchUp(2, low.x, low.y);
    EXPECT_NEAR(picker->getHSV().h, 183.4, 0.5);
    EXPECT_NEAR(picker->getHSV().s, 0.5, 0.03);
    EXPECT_NEAR(picker->getHSV().v, 0.14, 0.03);
    EXPECT_EQ(recorder.colours.size(), 2);
}

TEST_F(ColourPickerTest, TheSquareKeepsTheDraggerInItsCircleAndTheValuesInItsBox)
{
    ControlColourPicker* picker = makePicker();
    ControlSaturationBrightnessPicker* square = picker->getcolourPicker();
    ASSERT_NE(square, nullptr);
    // Left of the box, inside the circle about (−22, −22) of radius 50.
    EXPECT_TRUE(square->checkSliderPosition(Vec2(-60, -22)));
    EXPECT_EQ(square->getSlider()->getPosition(), Vec2(-60, -22));
    EXPECT_FLOAT_EQ(square->getSaturation(), 1);
    EXPECT_NEAR(square->getBrightness(), 0.3f, 1e-5f);
    // Outside the circle: refused.
    EXPECT_FALSE(square->checkSliderPosition(Vec2(40, 40)));
    // Placed from outside the circle: pulled onto it.
    square->updateSliderPosition(Vec2(78, -22));
    EXPECT_NEAR(square->getSlider()->getPositionX(), 28, 1e-3);
    EXPECT_NEAR(square->getSaturation(), 0.02f, 1e-5f);

    picker->setEnabled(false);
    EXPECT_FALSE(square->isEnabled());
    EXPECT_FALSE(picker->getHuePicker()->isEnabled());
    EXPECT_EQ(square->getSlider()->getOpacity(), 128);
    EXPECT_EQ(picker->getHuePicker()->getSlider()->getOpacity(), 128);
    const Vec2 ring = view(60, -3);
    touchDown(1, ring.x, ring.y);
    touchUp(1, ring.x, ring.y);
    EXPECT_EQ(recorder.colours.size(), 1);
}

TEST_F(ColourPickerTest, WrongSendersMissingFramesAndAPanelGoneFirstAreHarmless)
{
    ControlColourPicker* picker = makePicker();
    ASSERT_NE(picker->getHuePicker(), nullptr);
    picker->setColor(Color3B(0, 255, 0));
    Control* stranger = Control::create();
    picker->hueSliderValueChanged(stranger, EventType::VALUE_CHANGED);
    picker->colourSliderValueChanged(picker->getHuePicker(), EventType::VALUE_CHANGED);
    EXPECT_TRUE(recorder.colours.empty());
    EXPECT_EQ(picker->getColor(), Color3B(0, 255, 0));

    // An inner picker kept by someone else outlives the panel and no longer calls it.
    ControlHuePicker* hue = picker->getHuePicker();
    hue->retain();
    picker->removeFromParent();
    runFrames(1);
    hue->updateSliderPosition(Vec2(50, 0));
    hue->release();

    // Without the sheet's frames: empty pickers that ignore everything.
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    ControlHuePicker* ring = ControlHuePicker::create(nullptr, Vec2::ZERO);
    EXPECT_EQ(ring->getBackground(), nullptr);
    EXPECT_FALSE(ring->checkSliderPosition(Vec2(50, 0)));
    ring->setHue(90);
    EXPECT_FLOAT_EQ(ring->getHue(), 90);
    ControlSaturationBrightnessPicker* square =
        ControlSaturationBrightnessPicker::create(nullptr, Vec2::ZERO);
    EXPECT_FALSE(square->checkSliderPosition(Vec2(50, 50)));
    square->updateDraggerWithHSV(extension::HSV());
    square->updateWithHSV(extension::HSV());
    // And without the sheet file.
    ValueMap missing;
    missing[ControlColourPicker::kSheetFile] = Value("no-such-sheet.plist");
    FileUtils::getInstance()->setFilenameLookupDictionary(missing);
    ControlColourPicker* bare = ControlColourPicker::create();
    FileUtils::getInstance()->setFilenameLookupDictionary(ValueMap());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getHuePicker(), nullptr);
    bare->setColor(Color3B(1, 2, 3));
    bare->setEnabled(false);
    scene->addChild(bare);
    drawFrame();
}

} // namespace
} // namespace lyra::test
