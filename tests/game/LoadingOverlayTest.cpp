// The facade's loading overlay on our stand-in of the device's view tree: one overlay at a
// time, its tagged views and sizes, and the scripts told once per show and hide.
#include "GameTestSupport.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/DeviceViewTree.h"
#include "platform/linux/MainScreen.h"

using namespace game::test;

namespace {

// The loading flag, the view tree and the screen bounds outlive a test, so SetUp brings them to
// known values and TearDown gives the screen its former size back.
class LoadingOverlayTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
        m_screen = lyra::MainScreen::getBounds();
        lyra::MainScreen::setBounds(320, 480);
        // recorded() joins these words with commas, so a test sees both how often the scripts were
        // told and in which order.
        runLua("function showmasklayer() record('show') end\nfunction removemasklayer() record('remove') end");
    }
    void TearDown() override
    {
        device_view_tree::reset();
        lyra::MainScreen::setBounds(m_screen.size.width, m_screen.size.height);
    }
    lyra::Rect m_screen;
};

TEST_F(LoadingOverlayTest, TheOverlayCoversTheScreenInItsOwnOrientationWithTheBoxCentred)
{
    // Screens in points and the views' bounds on them: the phone's 480 x 320 points fitted
    // into the screen, turned as the screen is.
    struct Case
    {
        float width, height;
        // For a landscape screen the scale is the smaller of width / 480 and height / 320: 1024 x
        // 768 gives 2.133, and dividing by it leaves 480 x 360 points.
        float viewWidth, viewHeight;
    } cases[] = {
        {960, 640, 480, 320},
        {480, 320, 480, 320},
        {320, 480, 320, 480},
        {1024, 768, 480, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        lyra::MainScreen::setBounds(c.width, c.height);
        CCrossPlatform::StartLoading();
        auto mask = device_view_tree::glView().viewWithTag(9999);
        ASSERT_NE(nullptr, mask);
        EXPECT_EQ(lyra::Rect(0, 0, c.viewWidth, c.viewHeight), mask->frame);
        EXPECT_FALSE(mask->userInteractionEnabled);
        ASSERT_EQ(2u, mask->subviews().size());
        EXPECT_FLOAT_EQ(0.1f, mask->subviews()[0]->alpha);
        EXPECT_EQ(mask->frame.size, mask->subviews()[0]->frame.size);
        auto box = mask->viewWithTag(102);
        ASSERT_NE(nullptr, box);
        // Half of the box's 56 x 46 is taken from the view's centre: on 480 x 320 points the
        // origin is (212, 137).
        EXPECT_EQ(lyra::Rect(c.viewWidth / 2 - 28, c.viewHeight / 2 - 23, 56, 46), box->frame);
        ASSERT_EQ(1u, box->subviews().size());
        const auto& indicator = box->subviews()[0];
        EXPECT_EQ("indicator", indicator->kind);
        // The origins alone are compared; the 36 x 36 of this rectangle plays no part.
        EXPECT_EQ(lyra::Rect(10, 5, 36, 36).origin, indicator->frame.origin);
        EXPECT_TRUE(indicator->animating);
        // StartLoading without a text builds no label, so tag 100 is not found.
        EXPECT_EQ(nullptr, mask->viewWithTag(100));
        // The overlay is closed within the round because a start while one is up builds no second
        // one, and the next screen size would go untested.
        CCrossPlatform::StopLoading();
    }
    EXPECT_EQ("show,remove,show,remove,show,remove,show,remove", recorded());
}

TEST_F(LoadingOverlayTest, OneOverlayAtATimeWithTheFirstMessage)
{
    CCrossPlatform::StartLoading("A");
    CCrossPlatform::StartLoading("B");
    int masks = 0;
    for (const auto& view : device_view_tree::glView().subviews()) {
        masks += view->tag == 9999;
    }
    EXPECT_EQ(1, masks);
    auto label = device_view_tree::glView().viewWithTag(100);
    ASSERT_NE(nullptr, label);
    EXPECT_EQ("A", label->text);
    EXPECT_GT(label->frame.size.width, 0);
    // The box is 66 points wider than the label, which starts at 56, so about 10 points remain on
    // its right.
    EXPECT_FLOAT_EQ(56, label->frame.origin.x);
    auto background = device_view_tree::glView().viewWithTag(101);
    ASSERT_NE(nullptr, background);
    EXPECT_FLOAT_EQ(0.3f, background->alpha);
    EXPECT_FLOAT_EQ(6, background->cornerRadius);
    auto box = device_view_tree::glView().viewWithTag(102);
    ASSERT_NE(nullptr, box);
    // The box width is cut to whole points: a label 40.5 wide gives 106.5 and so 106.
    EXPECT_FLOAT_EQ(static_cast<float>(static_cast<int>(label->frame.size.width + 66)), box->frame.size.width);
    // Indicator, background, label: in this order.
    ASSERT_EQ(3u, box->subviews().size());
    EXPECT_EQ(101, box->subviews()[1]->tag);
    EXPECT_EQ(100, box->subviews()[2]->tag);
    CCrossPlatform::StopLoading();
    // A stop with no overlay up must neither change the tree nor tell the scripts again.
    CCrossPlatform::StopLoading();
    EXPECT_EQ(nullptr, device_view_tree::glView().viewWithTag(9999));
    EXPECT_EQ("show,remove", recorded());
    const auto& changes = device_view_tree::changes();
    ASSERT_EQ(2u, changes.size());
    // A find() result of 0 means the entry starts with this text; what follows it is left open.
    EXPECT_EQ(0u, changes[0].find("add mask 9999 to glview 0")) << changes[0];
    EXPECT_EQ("remove mask 9999", changes[1]);
}

} // namespace
