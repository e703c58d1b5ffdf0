// The slider and the loading bar: percents, clamping, the thumb-only hit and dragging with
// one event per move, and bars cropped from either side, read back from the headless view.
#include "ui/UITestSupport.h"

#include "2d/sprites/Sprite.h"
#include "ui/UILoadingBar.h"
#include "ui/UISlider.h"

namespace lyra::test {
namespace {

using ui::LoadingBar;
using ui::Slider;

const Pixel kBarsRed = {255, 0, 0, 255};
const Pixel kBarsGreen = {0, 255, 0, 255};
const Pixel kBarsBlue = {0, 0, 255, 255};
const Pixel kBarsBlack = {0, 0, 0, 255};

class BarWidgetsTest : public UITest
{
protected:
    std::string solid(const std::string& name, int w, int h, Pixel colour)
    {
        Bytes rgba(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            for (int c = 0; c < 4; ++c) {
                rgba[i + c] = colour[c];
            }
        }
        return writePNG(name, w, h, rgba);
    }

    // A 100 × 10 blue track with a red progress and a 10 × 10 green thumb, centred at
    // (100, 80): the track runs from x 50 to 150.
    Slider* sliderInScene()
    {
        Slider* slider = Slider::create();
        slider->loadBarTexture(solid("track.png", 100, 10, kBarsBlue));
        slider->loadProgressBarTexture(solid("progress.png", 100, 10, kBarsRed));
        const std::string thumb = solid("thumb.png", 10, 10, kBarsGreen);
        slider->loadSlidBallTextures(thumb, thumb, "");
        slider->setPosition(Vec2(100, 80));
        slider->addEventListener([this](Ref*, Slider::EventType) { events.push_back(-1); });
        slider->addEventListener([this, slider](Ref*, Slider::EventType type) {
            EXPECT_EQ(type, Slider::EventType::ON_PERCENTAGE_CHANGED);
            events.push_back(slider->getPercent());
        });
        scene->addChild(slider);
        drawFrame();
        return slider;
    }

    // How many pixels of row y between x0 and x1 have the colour.
    static int countRow(const std::vector<uint8_t>& pixels, int y, int x0, int x1, Pixel colour)
    {
        int n = 0;
        for (int x = x0; x < x1; ++x) {
            if (at(pixels, x, y) == colour) {
                ++n;
            }
        }
        return n;
    }

    std::vector<int> events;
};

TEST_F(BarWidgetsTest, SliderPercentIsClampedAndRaisesNoEvent)
{
    Slider* slider = sliderInScene();
    const struct
    {
        int given;
        int kept;
    } cases[] = {{150, 100}, {-3, 0}, {42, 42}, {100, 100}};
    for (const auto& c : cases) {
        slider->setPercent(c.given);
        EXPECT_EQ(slider->getPercent(), c.kept) << c.given;
        EXPECT_FLOAT_EQ(slider->getSlidBallRenderer()->getPositionX(), c.kept * 1.0f) << c.given;
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(BarWidgetsTest, OnlyTheThumbTakesATouch)
{
    Slider* slider = sliderInScene();
    tap(130, 80);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(slider->getPercent(), 0);
    tap(52, 80);
    EXPECT_EQ(events, (std::vector<int>{2}));
}

TEST_F(BarWidgetsTest, DraggingTheThumbMovesItAndTheProgressInPixels)
{
    Slider* slider = sliderInScene();
    auto pixels = drawFrame();
    EXPECT_EQ(at(pixels, 50, 80), kBarsGreen);
    EXPECT_EQ(at(pixels, 100, 80), kBarsBlue);

    touch(0, 50, 80);
    touch(1, 100, 80);
    pixels = drawFrame();
    // The view's scale may round the finger by a fraction of a point.
    EXPECT_NEAR(slider->getPercent(), 50, 1);
    EXPECT_EQ(at(pixels, 100, 80), kBarsGreen);
    EXPECT_EQ(at(pixels, 75, 80), kBarsRed);
    EXPECT_EQ(at(pixels, 125, 80), kBarsBlue);

    // Past the end: the percent stays 100 and each move still reports.
    touch(1, 190, 80);
    touch(1, 195, 80);
    touch(2, 195, 80);
    EXPECT_EQ(slider->getPercent(), 100);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], 0);
    EXPECT_NEAR(events[1], 50, 1);
    EXPECT_EQ(events[2], 100);
    EXPECT_EQ(events[3], 100);
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 140, 80), kBarsRed);
    EXPECT_EQ(at(pixels, 150, 80), kBarsGreen);
}

TEST_F(BarWidgetsTest, SliderWithoutLengthTakesTouchesWithoutDividingByZero)
{
    Slider* slider = Slider::create();
    const std::string thumb = solid("thumb.png", 10, 10, kBarsGreen);
    slider->loadSlidBallTextureNormal(thumb);
    slider->setPosition(Vec2(100, 80));
    slider->addEventListener(
        [this, slider](Ref*, Slider::EventType) { events.push_back(slider->getPercent()); });
    scene->addChild(slider);
    drawFrame();
    EXPECT_EQ(slider->getBarLength(), 0.0f);
    touch(0, 100, 80);
    touch(1, 120, 80);
    touch(2, 120, 80);
    EXPECT_EQ(events, (std::vector<int>{0, 0}));
}

TEST_F(BarWidgetsTest, ASliderBarOfAlmostNoLengthSaturatesThePercentOfADrag)
{
    // A bar a script sized to almost nothing: a drag of a few points is a percent far past
    // what an int holds, which must clamp like any other drag past the end.
    Slider* slider = sliderInScene();
    slider->ignoreContentAdaptWithSize(false);
    slider->setContentSize(Size(1e-30f, 10));
    drawFrame();
    ASSERT_GT(slider->getBarLength(), 0.0f);
    touch(0, 100, 80);
    touch(1, 120, 80);
    touch(1, 80, 80);
    touch(2, 80, 80);
    EXPECT_EQ(events, (std::vector<int>{0, 100, 0}));
}

TEST_F(BarWidgetsTest, SliderNineSliceFitsTheBarsToTheWidget)
{
    Slider* slider = sliderInScene();
    slider->setScale9Enabled(true);
    // Thin edges, so that the filled part may shrink to a few points.
    slider->setCapInsets(Rect(2, 2, 96, 6));
    EXPECT_FALSE(slider->isIgnoreContentAdaptWithSize());
    slider->setContentSize(Size(80, 10));
    slider->setPercent(50);
    auto pixels = drawFrame();
    // The track now runs from x 60 to 140; half of it is filled.
    EXPECT_EQ(at(pixels, 80, 80), kBarsRed);
    EXPECT_EQ(at(pixels, 120, 80), kBarsBlue);
    EXPECT_EQ(at(pixels, 55, 80), kBarsBlack);
    slider->setScale9Enabled(false);
    EXPECT_TRUE(slider->isIgnoreContentAdaptWithSize());
}

TEST_F(BarWidgetsTest, LoadingBarPercentsKeepTheirRange)
{
    const std::string red = solid("bar.png", 100, 10, kBarsRed);
    LoadingBar* bar = LoadingBar::create(red, 30);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getPercent(), 30.0f);
    EXPECT_EQ(bar->getTotalLength(), 100.0f);
    for (float bad : {100.5f, -1.0f}) {
        bar->setPercent(bad);
        EXPECT_EQ(bar->getPercent(), 30.0f) << bad;
    }
    bar->setPosition(Vec2(100, 80));
    scene->addChild(bar);
    auto pixels = drawFrame();
    EXPECT_NEAR(countRow(pixels, 80, 0, kViewW, kBarsRed), 30, 1);
    EXPECT_EQ(at(pixels, 55, 80), kBarsRed);

    // A percent given before any picture is kept and shown once the picture comes.
    LoadingBar* early = LoadingBar::create();
    early->setPercent(40);
    EXPECT_EQ(early->getPercent(), 40.0f);
    early->loadTexture(red);
    EXPECT_EQ(early->getPercent(), 40.0f);
    auto* sprite = dynamic_cast<Sprite*>(early->getVirtualRenderer());
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->getTextureRect().size.width, 40.0f);
}

TEST_F(BarWidgetsTest, RightGrowingBarFillsFromTheRight)
{
    const std::string red = solid("bar.png", 100, 10, kBarsRed);
    LoadingBar* bar = LoadingBar::create(red, 40);
    bar->setDirection(LoadingBar::Direction::RIGHT);
    auto* sprite = dynamic_cast<Sprite*>(bar->getVirtualRenderer());
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_EQ(sprite->getAnchorPoint(), Vec2(1.0f, 0.5f));
    bar->setPosition(Vec2(100, 80));
    scene->addChild(bar);
    auto pixels = drawFrame();
    EXPECT_NEAR(countRow(pixels, 80, 50, 150, kBarsRed), 40, 1);
    EXPECT_NEAR(countRow(pixels, 80, 110, 150, kBarsRed), 40, 1);
    EXPECT_EQ(at(pixels, 100, 80), kBarsBlack);

    // Nine-slice, sized by hand: the same share of the new width.
    bar->setScale9Enabled(true);
    bar->setCapInsets(Rect(2, 2, 96, 6));
    bar->setContentSize(Size(60, 10));
    bar->setPercent(50);
    pixels = drawFrame();
    EXPECT_NEAR(countRow(pixels, 80, 0, kViewW, kBarsRed), 30, 1);
    EXPECT_EQ(at(pixels, 125, 80), kBarsRed);
    EXPECT_EQ(at(pixels, 85, 80), kBarsBlack);
}

TEST_F(BarWidgetsTest, ClonesCarryPicturesAndPercents)
{
    Slider* slider = sliderInScene();
    slider->setPercent(70);
    auto* copy = dynamic_cast<Slider*>(slider->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPercent(), 70);

    LoadingBar* bar = LoadingBar::create(solid("bar.png", 100, 10, kBarsRed), 25);
    bar->setDirection(LoadingBar::Direction::RIGHT);
    auto* barCopy = dynamic_cast<LoadingBar*>(bar->clone());
    ASSERT_NE(barCopy, nullptr);
    EXPECT_EQ(barCopy->getPercent(), 25.0f);
    EXPECT_EQ(barCopy->getDirection(), LoadingBar::Direction::RIGHT);
}

} // namespace
} // namespace lyra::test
