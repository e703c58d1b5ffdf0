// The device view tree on the screen: drawn over the game's frame (read back from the
// headless context), answering touches top view first, and its text fields edited at a
// blinking caret by the keyboard.
#include "GameTestSupport.h"
#include "2d/LayerTestSupport.h"
#include "common/ImageFixtures.h"

#include "game/Interface/CCrossPlatform.h"
#include "game/Interface/DeviceViewDrawing.h"
#include "game/Interface/DeviceViewTree.h"
#include "services/DeviceStandIns.h"

#include "2d/LayerColor.h"
#include "base/ScriptSupport.h"
#include "platform/linux/MainScreen.h"
#include "platform/linux/PlatformTextRenderer.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace game::test;
using lyra::test::Pixel;

namespace {

// The key codes are positive, which lets the step table of the editing test use 0 for typed text
// and a negated code for a key release.
constexpr int kLeft = 263;
constexpr int kRight = 262;
constexpr int kHome = 268;
constexpr int kEnd = 269;
constexpr int kBackspace = 259;
constexpr int kDelete = 261;
constexpr int kLeftShift = 340;
constexpr int kPress = 1;
constexpr int kRelease = 0;

// Fixture for views drawn over a headless 480 x 320 scene. A test builds views under the tree's
// root or puts up an alert, runs frames through the director and checks the pixels read back, or
// sends keys and touches and checks the views' state. The view tree, the alerts, the loading flag
// and the screen bounds are process-wide, so they are cleared or restored around each test.
class DeviceViewDrawingTest : public lyra::test::ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 320;

    DeviceViewDrawingTest() : ClockedDirectorTest("device views") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        lyra::ScriptEngineManager::getInstance()->setScriptEngine(lyra::LuaEngine::getInstance());
        // Lua names the tested calls may reach: got is the callback the input dialog is given, and
        // the two mask functions do nothing.
        runLua("calls = {}\n"
               "function record(text) calls[#calls + 1] = tostring(text) end\n"
               "function got(text) record('got ' .. text) end\n"
               "function showmasklayer() end\nfunction removemasklayer() end");
        device_view_tree::reset();
        device_services::ClearAlerts();
        CCrossPlatform::bLoading = false;
        // Kept for TearDown, since the indicator test sets bounds of its own.
        m_screen = lyra::MainScreen::getBounds();
        ASSERT_NE(nullptr, startHeadlessScene(kWidth, kHeight, 2, &view));
        device_view_drawing::install();
    }

    void TearDown() override
    {
        // Uninstalling gives back the kept textures, so it comes before the base class takes down
        // what the scene runs on.
        device_view_drawing::uninstall();
        device_services::ClearAlerts();
        device_view_tree::reset();
        CCrossPlatform::bLoading = false;
        lyra::MainScreen::setBounds(m_screen.size.width, m_screen.size.height);
        ClockedDirectorTest::TearDown();
    }

    // An opaque layer of known colour under the views makes blended results predictable: white
    // seen through 40% black is 255 x 0.6 = 153.
    void background(uint8_t r, uint8_t g, uint8_t b)
    {
        scene->addChild(lyra::LayerColor::create(lyra::Color4B(r, g, b, 255)));
    }

    // Runs frames and reads the last one back.
    std::vector<uint8_t> frames(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            director->mainLoop();
        }
        return view->readPixels();
    }

    // At 480 x 320 the views are presented at scale 1, so a position in a view's points is also
    // the pixel to read. Fractions are cut off.
    static Pixel at(const std::vector<uint8_t>& rgba, float x, float y)
    {
        return lyra::test::pixelAt(rgba, kWidth, static_cast<int>(x), static_cast<int>(y));
    }

    // The tolerance allows for rounding in blending: with 153 expected, 147 to 159 passes. Alpha
    // is not compared.
    static bool near(const Pixel& p, int r, int g, int b, int tolerance = 6)
    {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }

    // The columns inside the rectangle that hold a caret-blue pixel.
    static std::vector<int> caretColumns(const std::vector<uint8_t>& rgba, const lyra::Rect& box)
    {
        // The scan goes from left to right and leaves a column at its first hit, so columns come
        // out once each in ascending order and front() is the caret's left edge.
        std::vector<int> columns;
        for (int x = static_cast<int>(box.origin.x); x < static_cast<int>(box.origin.x + box.size.width); ++x) {
            for (int y = static_cast<int>(box.origin.y); y < static_cast<int>(box.origin.y + box.size.height); ++y) {
                const Pixel p = at(rgba, static_cast<float>(x), static_cast<float>(y));
                if (p[2] > 200 && p[0] < 120 && p[1] < 150) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    }

    static std::shared_ptr<DeviceView> label(const std::string& text, const lyra::Rect& frame)
    {
        auto view = std::make_shared<DeviceView>("label", frame);
        view->text = text;
        return view;
    }

    lyra::LYEAGLView* view = nullptr;
    lyra::Rect m_screen;
};

TEST_F(DeviceViewDrawingTest, InputDialogWithTypedTextAndABlinkingCaretOverADimmedBackdrop)
{
    background(255, 255, 255);
    CCrossPlatform::OpenInputDialog(0, 10, "got", "起名");
    const auto alerts = device_services::Alerts();
    ASSERT_EQ(1u, alerts.size());
    ASSERT_TRUE(alerts.back()->textField);
    // The keyboard goes to the dialog's field, as typed on the device view.
    view->insertText("ab");
    EXPECT_EQ("ab", alerts.back()->textField->text);

    // The layout comes from the drawing's own function, so the points sampled below follow the
    // alert if its measures change.
    const device_view_drawing::AlertLayout layout =
        device_view_drawing::layoutAlert(*alerts.back(), lyra::Size(kWidth, kHeight));
    EXPECT_FLOAT_EQ(layout.box.origin.x + layout.box.size.width / 2, kWidth / 2.0f);
    ASSERT_EQ(2u, layout.buttons.size());
    EXPECT_FLOAT_EQ(layout.buttons[0].origin.y, layout.buttons[1].origin.y);
    EXPECT_LT(layout.buttons[0].origin.x, layout.buttons[1].origin.x);

    std::vector<uint8_t> rgba = frames();
    ASSERT_EQ(static_cast<size_t>(kWidth * kHeight * 4), rgba.size());
    // The game shows dimmed around the alert; the alert's box is light.
    EXPECT_TRUE(near(at(rgba, 5, 5), 153, 153, 153)) << int(at(rgba, 5, 5)[0]);
    // Six points in from the left edge at half height is inside the box and clear of its rounded
    // corners.
    const Pixel box = at(rgba, layout.box.origin.x + 6, layout.box.origin.y + layout.box.size.height / 2);
    EXPECT_GT(box[0], 225);
    EXPECT_GT(box[2], 225);
    // Outside the box's rounded corner the backdrop shows.
    EXPECT_TRUE(near(at(rgba, layout.box.origin.x + 1, layout.box.origin.y + 1), 153, 153, 153));

    const std::vector<int> shown = caretColumns(rgba, layout.field);
    ASSERT_FALSE(shown.empty()) << "no caret in the field";
    // Without a system font no text can be drawn, so the check for ink is left out while the caret
    // is still tested.
    if (lyra::PlatformTextRenderer::systemFont(14)) {
        // The typed text stands left of the caret.
        int dark = 0;
        // Counts dark pixels between the field's left edge and the caret. Together with the caret
        // standing more than 6 points in, this shows that "ab" was drawn and that the caret was
        // placed after it.
        for (int x = static_cast<int>(layout.field.origin.x); x < shown.front(); ++x) {
            for (int y = static_cast<int>(layout.field.origin.y); y < layout.field.origin.y + layout.field.size.height; ++y) {
                const Pixel p = at(rgba, static_cast<float>(x), static_cast<float>(y));
                dark += p[0] < 100 && p[1] < 100 && p[2] < 100;
            }
        }
        EXPECT_GT(dark, 5);
        EXPECT_GT(shown.front(), layout.field.origin.x + 6);
    }
    // Half a second on, the caret is off; a move shows it again, one character to the left.
    rgba = frames(36);
    EXPECT_TRUE(caretColumns(rgba, layout.field).empty());
    // Moving the caret also restarts its blinking, so one frame is enough to see it. It now stands
    // between a and b, left of where it was.
    view->onKey(kLeft, 0, kPress, 0);
    rgba = frames();
    const std::vector<int> moved = caretColumns(rgba, layout.field);
    ASSERT_FALSE(moved.empty());
    EXPECT_LT(moved.front(), shown.front());
}

// A view that has not changed is drawn from the textures its texts and pictures got when they
// were first drawn: frames stay the same to the byte, and no texture is made. A change of a
// text, its colour, size or box, or of a picture, makes that one again; a view taken away
// gives its textures back.
TEST_F(DeviceViewDrawingTest, UnchangedViewsKeepTheirTexturesAndChangedOnesRedraw)
{
    background(30, 90, 60);
    lyra::test::ScratchDir scratch;
    std::vector<std::string> pictures;
    // The pictures must differ clearly. The first has red running from 0 to 255 over its 16 x 16 =
    // 256 pixels, and the second is one flat colour.
    for (int p = 0; p < 2; ++p) {
        lyra::test::Bytes rgba;
        for (int i = 0; i < 16 * 16; ++i) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(p ? 250 : i), static_cast<uint8_t>(p ? 40 : 200), 90, 255});
        }
        pictures.push_back(scratch.path() + "/picture" + std::to_string(p) + ".png");
        ASSERT_TRUE(lyra::test::writeFileBytes(pictures.back(), lyra::test::makeRGBAPNG(16, 16, rgba)));
    }
    // The origin lies off the pixel grid on purpose: edges blended at a fraction of a point have
    // to repeat to the byte as well.
    auto panel = std::make_shared<DeviceView>("view", lyra::Rect(10.5f, 10.25f, 200, 120));
    panel->red = panel->green = panel->blue = 0.9f;
    panel->alpha = 1.0f;
    panel->cornerRadius = 9.0f;
    auto title = std::make_shared<DeviceView>("label", lyra::Rect(8, 6, 150, 24));
    title->text = "登录账号";
    title->fontSize = 16.0f;
    auto button = std::make_shared<DeviceView>("button", lyra::Rect(8, 60, 90, 30));
    button->text = "登录";
    button->alpha = 1.0f;
    button->blue = 0.8f;
    button->cornerRadius = 5.0f;
    button->whiteText = true;
    auto image = std::make_shared<DeviceView>("image", lyra::Rect(160, 8, 32, 32));
    image->imageName = pictures[0];
    for (const auto& child : {title, button, image}) {
        panel->addSubview(child);
    }
    device_view_tree::glView().addSubview(panel);
    auto alert = std::make_shared<device_services::Alert>();
    alert->title = "更新失败";
    alert->message = "连接更新服务器失败";
    alert->buttons = {"确定"};
    device_services::ShowAlert(alert);

    // Frames in which nothing changes: the same pixels, and no texture made.
    auto steady = [&](const std::string& after) {
        SCOPED_TRACE(after);
        // The first frame may make textures for what has just changed, so the count is taken after
        // it. The three frames that follow must add none. The first frame is returned for the
        // caller to compare with the next change.
        const std::vector<uint8_t> first = frames();
        const size_t made = device_view_drawing::texturesMade();
        const std::vector<uint8_t> later = frames(3);
        EXPECT_EQ(device_view_drawing::texturesMade(), made) << "textures made again for unchanged views";
        EXPECT_TRUE(first == later) << "an unchanged frame differs";
        return first;
    };
    std::vector<uint8_t> shown = steady("first shown");
    const bool fonts = lyra::PlatformTextRenderer::systemFont(14) != nullptr;
    // Five texts are showing: the label, the button, and the alert's title, message and button.
    // The picture adds one more. Without a font the picture alone can have a texture. Both numbers
    // are lower bounds.
    EXPECT_GE(device_view_drawing::texturesKept(), fonts ? 5u : 1u);

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        bool needsFonts;
    };
    // Each entry alters one text or one picture, so that exactly one texture has to be made again.
    // The changes pile up: every entry starts from what the ones before it left.
    const std::vector<Change> changes = {
        {"alert message", [&] { alert->message = "下载更新包失败"; }, true},
        {"label text", [&] { title->text = "注册账号"; }, true},
        {"label colour", [&] { title->textColor = 0xC02020; }, true},
        {"label size", [&] { title->fontSize = 20.0f; }, true},
        {"label box", [&] { title->frame.size.width = 40; }, true},
        {"button text", [&] { button->text = "注册"; }, true},
        {"picture", [&] { image->imageName = pictures[1]; }, false},
    };
    for (const Change& change : changes) {
        if (change.needsFonts && !fonts) {
            continue;
        }
        SCOPED_TRACE(change.what);
        // Both counters are read before the change. One texture more made and the same number kept
        // means the new one took the place of the old one.
        const size_t made = device_view_drawing::texturesMade();
        const size_t kept = device_view_drawing::texturesKept();
        change.apply();
        const std::vector<uint8_t> changed = steady(change.what);
        EXPECT_FALSE(changed == shown) << "the change does not show";
        EXPECT_EQ(device_view_drawing::texturesMade(), made + 1);
        // The old texture went at the end of the first frame without it.
        EXPECT_EQ(device_view_drawing::texturesKept(), kept);
        shown = changed;
    }

    // What is kept is drawn as a fresh texture would be: the same frame after everything is
    // given back and made again.
    device_view_drawing::uninstall();
    // Uninstalling must hand back everything at once, without waiting for a frame.
    EXPECT_EQ(device_view_drawing::texturesKept(), 0u);
    device_view_drawing::install();
    EXPECT_TRUE(frames() == shown);

    panel->removeFromSuperview();
    device_services::ClearAlerts();
    // Textures are let go at the end of a frame that did not use them, so one frame has to run
    // before the count can reach 0.
    frames();
    EXPECT_EQ(device_view_drawing::texturesKept(), 0u);
}

// Whatever changes in a view shows in the very next frame, whole: the frames after it stay as
// it is, and a drawing that starts afresh (everything kept given back) gives the same pixels.
// The scene holds what the drawing fills and blends in its different ways: an opaque rounded
// panel at a fraction of a point, a translucent rounded field, a button whose colour lies
// halfway between two 8-bit levels, then an alert over its dimmed backdrop.
TEST_F(DeviceViewDrawingTest, EveryChangeShowsInTheNextFrameAsAFreshDrawingWould)
{
    background(200, 120, 40);
    auto panel = std::make_shared<DeviceView>("view", lyra::Rect(12.5f, 8.25f, 220, 130));
    panel->red = 0.93f;
    panel->green = 0.9f;
    panel->blue = 0.85f;
    panel->alpha = 1.0f;
    panel->cornerRadius = 10.0f;
    auto field = std::make_shared<DeviceView>("textfield", lyra::Rect(10, 40, 200, 30));
    field->placeholder = "账号";
    auto button = std::make_shared<DeviceView>("button", lyra::Rect(10, 85, 120, 34));
    button->text = "登录";
    button->red = 0.2f;
    // This is the halfway colour: 0.5 x 255 = 127.5, where two ways of rounding would give 127 and
    // 128 and the comparison to the byte would fail.
    button->green = 0.5f;
    button->blue = 0.9f;
    button->alpha = 1.0f;
    button->whiteText = true;
    for (const auto& child : {field, button}) {
        panel->addSubview(child);
    }
    device_view_tree::glView().addSubview(panel);
    // The field must have the keyboard before the changes start, because the first entries type
    // into it and move its caret.
    device_view_tree::beginEditing(*field);
    auto alertWith = [](const std::string& title, const std::vector<std::string>& buttons) {
        auto alert = std::make_shared<device_services::Alert>();
        alert->title = title;
        alert->message = "连接更新服务器失败";
        alert->buttons = buttons;
        return alert;
    };
    auto alert = alertWith("更新失败", {"确定"});
    const bool fonts = lyra::PlatformTextRenderer::systemFont(14) != nullptr;

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        bool needsFonts;
    };
    // The order matters, as each change builds on the last. Typing gives "ab" and then "ab好". The
    // move puts the caret before 好, shift and left select the b, and typing c over it leaves
    // "ac好". The two alert entries that need fonts may be skipped: the alert put up before them is
    // then still there to be taken down.
    const std::vector<Change> changes = {
        {"text typed", [&] { view->insertText("ab"); }, true},
        {"more text typed", [&] { view->insertText("好"); }, true},
        {"caret moved", [&] { view->onKey(kLeft, 0, kPress, 0); }, true},
        {"caret blinks off", [&] { frames(30); }, true},
        {"text selected", [&] {
             // Shift is held as state between key calls, so it is released here. Otherwise later
             // arrow keys would go on selecting.
             view->onKey(kLeftShift, 0, kPress, 0);
             view->onKey(kLeft, 0, kPress, 0);
             view->onKey(kLeftShift, 0, kRelease, 0);
         }, true},
        {"selection typed over", [&] { view->insertText("c"); }, true},
        {"keyboard taken from the field", [&] { field->firstResponder = false; }, true},
        {"alert put up", [&] { device_services::ShowAlert(alert); }, false},
        {"alert message", [&] { alert->message = "下载更新包失败"; }, true},
        {"alert taken down, another put up", [&] {
             // No frame runs between the two calls, so the drawing sees one alert replaced by
             // another. Title and message are those the first alert began with, and the buttons
             // differ.
             device_services::ClearAlerts();
             device_services::ShowAlert(alertWith("更新失败", {"取消", "重试"}));
         }, true},
        {"alert taken down", [] { device_services::ClearAlerts(); }, false},
        {"panel colour", [&] { panel->blue = 0.5f; }, false},
        {"button colour", [&] { button->green = 0.6f; }, false},
        {"panel taken down, another put up", [&] {
             // The new panel has the same frame and corner radius as the old one, so the drawing
             // must notice the change by colour, alpha and content.
             panel->removeFromSuperview();
             auto other = std::make_shared<DeviceView>("view", lyra::Rect(12.5f, 8.25f, 220, 130));
             other->green = 0.4f;
             other->alpha = 0.8f;
             other->cornerRadius = 10.0f;
             other->addSubview(label("另一个", lyra::Rect(10, 10, 150, 24)));
             device_view_tree::glView().addSubview(other);
         }, false},
    };
    std::vector<uint8_t> shown = frames();
    for (const Change& change : changes) {
        if (change.needsFonts && !fonts) {
            continue;
        }
        SCOPED_TRACE(change.what);
        change.apply();
        // The order of the checks is the point: the first frame must already show the change,
        // three more must equal it, and then a drawing with nothing kept must agree. That makes
        // five frames per change. With them, the blink entry's 30 and the one read after it, the
        // caret is seen off in the 36th frame since it moved.
        const std::vector<uint8_t> next = frames();
        EXPECT_FALSE(next == shown) << "the change does not show";
        EXPECT_TRUE(frames(3) == next) << "the frames after the first with the change differ from it";
        device_view_drawing::uninstall();
        device_view_drawing::install();
        EXPECT_TRUE(frames() == next) << "a fresh drawing differs";
        shown = next;
    }
}

TEST_F(DeviceViewDrawingTest, ActivityIndicatorTurns)
{
    // With only blue in the background, bright red and green can come from nothing but the
    // indicator. The mask takes the blue from 96 to about 86, roughly a tenth.
    background(0, 0, 96);
    // The loading box is centred by the main screen's bounds, so they have to match the frame that
    // is read back.
    lyra::MainScreen::setBounds(kWidth, kHeight);
    CCrossPlatform::StartLoading();
    auto indicator = device_view_tree::find("indicator");
    ASSERT_TRUE(indicator);
    // The indicator's square: the box is centred on the screen, the indicator 10 points in.
    const lyra::Rect square(kWidth / 2.0f - 28 + 10, kHeight / 2.0f - 23 + 5, 36, 36);
    // Cuts out the indicator's bytes and also requires more than 20 bright pixels, so two squares
    // with nothing drawn in them cannot pass for a comparison.
    auto region = [&](const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> cut;
        int bright = 0;
        for (int y = static_cast<int>(square.origin.y); y < square.origin.y + square.size.height; ++y) {
            for (int x = static_cast<int>(square.origin.x); x < square.origin.x + square.size.width; ++x) {
                const Pixel p = at(rgba, static_cast<float>(x), static_cast<float>(y));
                cut.insert(cut.end(), p.begin(), p.end());
                bright += p[0] > 150 && p[1] > 150;
            }
        }
        EXPECT_GT(bright, 20);
        return cut;
    };
    const std::vector<uint8_t> first = frames();
    // The game shows through the mask's light dimming.
    EXPECT_TRUE(near(at(first, 5, 5), 0, 0, 86)) << int(at(first, 5, 5)[2]);
    const std::vector<uint8_t> before = region(first);
    // Nothing else in the scene moves, so a difference inside the square after 15 frames is the
    // turning.
    const std::vector<uint8_t> after = region(frames(15));
    EXPECT_NE(before, after) << "the indicator stands still";
}

TEST_F(DeviceViewDrawingTest, PlainViewsClipAndBadViewsDrawNothingWithoutFailing)
{
    background(0, 0, 0);
    auto& root = device_view_tree::glView();
    // The parent covers (20, 20) to (120, 80). A child's frame is relative to its parent, so the
    // green one starts at (70, 50) and would reach (270, 250) if it were not clipped.
    auto parent = std::make_shared<DeviceView>("view", lyra::Rect(20, 20, 100, 60));
    parent->red = 1;
    parent->alpha = 1;
    parent->cornerRadius = 10;
    parent->clipsToBounds = true;
    auto child = std::make_shared<DeviceView>("view", lyra::Rect(50, 30, 200, 200));
    child->green = 1;
    child->alpha = 1;
    parent->addSubview(child);
    root.addSubview(parent);
    // What a careless screen may hold: no frame, negative and absurd frames, no text, a missing
    // picture, a text far longer than its view, a web view with no address.
    struct Bad
    {
        const char* kind;
        lyra::Rect frame;
        std::string text;
        std::string image;
    };
    const std::vector<Bad> bad = {
        {"label", lyra::Rect(), "", ""},
        {"label", lyra::Rect(200, 200, -40, -10), "negative", ""},
        {"button", lyra::Rect(200, 10, 30, 10), std::string(20000, 'W'), ""},
        {"image", lyra::Rect(300, 10, 40, 40), "", "no/such/picture"},
        {"textfield", lyra::Rect(300, 100, 0, 20), "", ""},
        {"textview", lyra::Rect(1e9f, 1e9f, 1e9f, 1e9f), "far", ""},
        {"label", lyra::Rect(NAN, 0, 10, 10), "nan", ""},
        {"webview", lyra::Rect(300, 200, 100, 60), "", ""},
        {"indicator", lyra::Rect(0, 0, 0, 0), "", ""},
        {"table", lyra::Rect(400, 10, 60, 0), "", ""},
    };
    // These views are added after the parent and so lie above it: one that drew outside its place
    // could cover the points sampled below. The animating flag is set for every kind, which takes
    // the zero-sized indicator through its turning as well.
    for (const Bad& b : bad) {
        auto v = std::make_shared<DeviceView>(b.kind, b.frame);
        v->text = b.text;
        v->imageName = b.image;
        v->animating = true;
        root.addSubview(v);
    }
    const std::vector<uint8_t> rgba = frames();
    // Point (40, 40) is in the parent alone and (100, 70) in the child's visible part. Point (125,
    // 70) is within the child's frame but 5 points past the parent's edge, and (20, 20) is the
    // corner cut away by the radius of 10.
    EXPECT_TRUE(near(at(rgba, 40, 40), 255, 0, 0));
    EXPECT_TRUE(near(at(rgba, 100, 70), 0, 255, 0));
    // The child is cut at its parent's edge, and the parent's corner is round.
    EXPECT_TRUE(near(at(rgba, 125, 70), 0, 0, 0));
    EXPECT_TRUE(near(at(rgba, 20, 20), 0, 0, 0));
    // The web view is a framed rectangle.
    EXPECT_TRUE(near(at(rgba, 350, 250), 255, 255, 255));
}

TEST_F(DeviceViewDrawingTest, TouchesHitTheTopViewFirstAndPassWhatNoViewTakes)
{
    auto& root = device_view_tree::glView();
    auto panel = std::make_shared<DeviceView>("view", lyra::Rect(0, 0, 100, 100));
    int taps = 0;
    auto button = std::make_shared<DeviceView>("button", lyra::Rect(10, 10, 40, 20));
    button->text = "go";
    button->onTap = [&taps] { ++taps; };
    panel->addSubview(button);
    // The mask is added last and covers the whole screen, so it is the first view a touch meets.
    // With interaction off it must be passed over, not swallow the touch.
    auto mask = std::make_shared<DeviceView>("mask", lyra::Rect(0, 0, 480, 320));
    mask->userInteractionEnabled = false;
    root.addSubview(panel);
    root.addSubview(mask);
    // taps is the running total after the case, not the number of taps in it.
    struct Case
    {
        float x, y;
        bool taken;
        int taps;
    };
    const std::vector<Case> cases = {
        {20, 20, true, 1},   // the button, under a mask that takes no touches
        {80, 80, true, 1},   // the panel's plain background swallows it
        {200, 200, false, 1}, // nothing there: the game gets it
    };
    for (const Case& c : cases) {
        // Phase 0 begins a touch, 1 moves it and 2 ends it. Begin and end must give the same
        // answer, or the game would see half of a touch.
        EXPECT_EQ(c.taken, device_view_tree::touch(0, c.x, c.y, lyra::Size(kWidth, kHeight))) << c.x;
        EXPECT_EQ(c.taken, device_view_tree::touch(2, c.x, c.y, lyra::Size(kWidth, kHeight))) << c.x;
        EXPECT_EQ(c.taps, taps) << c.x;
    }
    // As on the phone, a button is pressed by a touch that begins and ends on it: sliding off
    // it, or onto it from elsewhere, presses nothing (the touch is still the views').
    const lyra::Size screen(kWidth, kHeight);
    // The first sequence starts on the button and ends on the panel, the second the other way
    // round. The total therefore stays at the 1 from the table above.
    EXPECT_TRUE(device_view_tree::touch(0, 20, 20, screen));
    EXPECT_TRUE(device_view_tree::touch(1, 80, 80, screen));
    EXPECT_TRUE(device_view_tree::touch(2, 80, 80, screen));
    EXPECT_TRUE(device_view_tree::touch(0, 80, 80, screen));
    EXPECT_TRUE(device_view_tree::touch(2, 20, 20, screen));
    EXPECT_EQ(1, taps);
}

TEST_F(DeviceViewDrawingTest, KeysEditAtTheCaretAndShiftSelects)
{
    auto field = std::make_shared<DeviceView>("textfield", lyra::Rect(10, 10, 200, 30));
    field->placeholder = "name";
    device_view_tree::glView().addSubview(field);
    device_view_tree::beginEditing(*field);
    // caret and anchor are byte offsets into the UTF-8 text, and the selection is what lies
    // between them; when they are equal, nothing is selected.
    struct Step
    {
        const char* what;
        int key;           // 0: type `text`
        std::string text;
        std::string expected;
        size_t caret;
        size_t anchor;
    };
    // The accented letter takes two bytes, so "héllo" is 6 long and moving left over that letter
    // goes from 3 to 1. With the anchor at 4 the selection is bytes 1 to 4, and typing EL over it
    // gives "hELlo" with the caret at 3. Releasing shift keeps the selection. In the row of bad
    // bytes a and b stay and the others are dropped; its literal is split so that b is not read as
    // part of the hex escape.
    const std::vector<Step> steps = {
        {"type", 0, "h\xC3\xA9llo", "h\xC3\xA9llo", 6, 6},
        {"left", kLeft, "", "h\xC3\xA9llo", 5, 5},
        {"left", kLeft, "", "h\xC3\xA9llo", 4, 4},
        {"shift", kLeftShift, "", "h\xC3\xA9llo", 4, 4},
        {"shift left", kLeft, "", "h\xC3\xA9llo", 3, 4},
        {"shift left over \xC3\xA9", kLeft, "", "h\xC3\xA9llo", 1, 4},
        {"shift release", -kLeftShift, "", "h\xC3\xA9llo", 1, 4},
        {"type over the selection", 0, "EL", "hELlo", 3, 3},
        {"home", kHome, "", "hELlo", 0, 0},
        {"delete", kDelete, "", "ELlo", 0, 0},
        {"backspace at the start", kBackspace, "", "ELlo", 0, 0},
        {"end", kEnd, "", "ELlo", 4, 4},
        {"backspace", kBackspace, "", "ELl", 3, 3},
        {"bytes that make no character", 0, "a\xFF" "b\xE4", "ELlab", 5, 5},
        {"right at the end", kRight, "", "ELlab", 5, 5},
    };
    for (const Step& s : steps) {
        if (s.key == 0) {
            EXPECT_TRUE(device_view_tree::insertText(s.text)) << s.what;
        } else if (s.key < 0) {
            device_view_tree::key(-s.key, kRelease, 0);
        } else {
            device_view_tree::key(s.key, kPress, 0);
        }
        // Text, caret and anchor are checked after every step, because a step starts from the
        // state the previous one left.
        EXPECT_EQ(s.expected, field->text) << s.what;
        EXPECT_EQ(s.caret, field->selection.caret) << s.what;
        EXPECT_EQ(s.anchor, field->selection.anchor) << s.what;
    }
    // Shift in the modifiers selects too; a secure field shows a dot per character.
    device_view_tree::key(kLeft, kPress, 0x0001);
    // The shift key was released in the table, so the modifier bit alone makes this selection: the
    // anchor stays at 5 and the caret moves to 4.
    EXPECT_EQ(4u, field->selection.caret);
    EXPECT_EQ(5u, field->selection.anchor);
    // The text "ELlab" has five characters, hence five dots of three bytes each.
    field->secure = true;
    EXPECT_EQ("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2",
              device_view_tree::displayedText(*field));
    // Without a focused field the keys are not the views'.
    field->firstResponder = false;
    // A false answer tells the caller that the input was not used here and may go elsewhere.
    EXPECT_FALSE(device_view_tree::insertText("z"));
    EXPECT_FALSE(device_view_tree::key(kLeft, kPress, 0));
}

TEST(DeviceViewPresentation, ThePhonesPointsAreFittedIntoTheScreenAndTouchesMappedBack)
{
    // In the rows with a real size the scale is the smaller of long side / 480 and short side /
    // 320. For 960 x 480 these are 2 and 1.5, so the scale is 1.5 and the views get 640 x 320
    // points. A size of zero or one that is not a number falls back to scale 1.
    struct Case
    {
        float width, height;
        float scale;
        float viewWidth, viewHeight;
    } cases[] = {
        {960, 640, 2, 480, 320},   {480, 320, 1, 480, 320},  {640, 960, 2, 320, 480},
        {1136, 640, 2, 568, 320},  {960, 480, 1.5f, 640, 320}, {0, 0, 1, 0, 0},
        {NAN, 640, 1, NAN, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const lyra::Size screen(c.width, c.height);
        EXPECT_FLOAT_EQ(c.scale, device_view_tree::presentationScale(screen));
        const lyra::Size bounds = device_view_tree::viewBounds(screen);
        // NaN compares unequal even to itself, so the width is checked only when it is finite. The
        // height still has to come through.
        if (std::isfinite(c.viewWidth)) {
            EXPECT_FLOAT_EQ(c.viewWidth, bounds.width);
        }
        EXPECT_FLOAT_EQ(c.viewHeight, bounds.height);
    }

    // A button at (10, 10) to (110, 60) in the views' points: on a 960 x 640 screen it lies
    // from (20, 20) to (220, 120) in the screen's.
    device_view_tree::reset();
    // This test has no fixture, so it resets the shared view tree itself, before the button is
    // added and again at the end.
    int taps = 0;
    auto button = std::make_shared<DeviceView>("button", lyra::Rect(10, 10, 100, 50));
    button->onTap = [&taps] { ++taps; };
    device_view_tree::glView().addSubview(button);
    // The same point can hit or miss depending on the screen. At 960 x 640, (15, 15) becomes (7.5,
    // 7.5) and misses, while at 480 x 320 it stays (15, 15) and hits. In the same way (215, 115)
    // halves to (107.5, 57.5), just inside the button.
    struct Touch
    {
        float x, y;
        float width, height;
        bool taken;
    } touches[] = {
        {30, 30, 960, 640, true},   {215, 115, 960, 640, true}, {15, 15, 960, 640, false},
        {300, 100, 960, 640, false}, {15, 15, 480, 320, true},  {215, 100, 480, 320, false},
    };
    int expected = 0;
    for (const Touch& t : touches) {
        SCOPED_TRACE(std::to_string(t.x) + "," + std::to_string(t.y) + " on " + std::to_string(t.width));
        const lyra::Size screen(t.width, t.height);
        EXPECT_EQ(t.taken, device_view_tree::touch(0, t.x, t.y, screen));
        EXPECT_EQ(t.taken, device_view_tree::touch(2, t.x, t.y, screen));
        // A touch that is taken begins and ends at the same point of the button, so it adds one
        // tap; one that is not taken adds none.
        expected += t.taken;
        EXPECT_EQ(expected, taps);
    }
    device_view_tree::reset();
}

TEST(DeviceViewTyping, BadBytesAreRefusedOneByOneAndTheCharactersAroundThemKept)
{
    struct Case
    {
        const char* what;
        std::string typed;
        std::string kept;
    };
    // Dropping goes byte by byte, so a broken lead must not swallow the character after it: in E6
    // B1 E6 B1 89 the first two bytes go and the complete last three stay. The overlong form, the
    // surrogate and the value past U+10FFFF have a plausible lead and continuation bytes, so
    // checking the sequence's length alone would let them in.
    const std::vector<Case> cases = {
        {"a stray continuation byte after a character", "\xC3\xA9\x80 ok", "\xC3\xA9 ok"},
        {"two characters, two stray bytes", "\xC3\xA9\xC3\xA9\x80\x80Q", "\xC3\xA9\xC3\xA9Q"},
        {"a four-byte character then a stray byte", "\xF0\x9F\x98\x80\xBF!", "\xF0\x9F\x98\x80!"},
        {"stray bytes alone", "\x80\xBF", ""},
        {"a lead cut short by a character", "\xE6\xB1\xE6\xB1\x89", "\xE6\xB1\x89"},
        {"a lead cut short at the end", "a\xE6\xB1", "a"},
        {"an overlong form", "\xC0\xAFx", "x"},
        {"a surrogate", "\xED\xA0\x80y", "y"},
        {"past U+10FFFF", "\xF4\x90\x80\x80z", "z"},
        {"leads that are never legal", "\xF8\xFF\xC1w", "w"},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, so that the field of the case before is not there to take
        // the typing.
        device_view_tree::reset();
        auto field = std::make_shared<DeviceView>("textfield", lyra::Rect(10, 10, 200, 30));
        device_view_tree::glView().addSubview(field);
        device_view_tree::beginEditing(*field);
        // Typing counts as taken whenever a field has the keyboard, even when every byte is
        // refused, as with the stray bytes alone.
        EXPECT_TRUE(device_view_tree::insertText(c.typed)) << c.what;
        EXPECT_EQ(c.kept, field->text) << c.what;
        // The caret counts bytes, so after typing into an empty field it stands at the size of the
        // kept text.
        EXPECT_EQ(c.kept.size(), field->selection.caret) << c.what;
        EXPECT_TRUE(device_view_tree::isUtf8(field->text)) << c.what;
    }
    device_view_tree::reset();
}

TEST_F(DeviceViewDrawingTest, AnEngineTextFieldTakingTheKeyboardTakesItFromTheDeviceField)
{
    auto field = std::make_shared<DeviceView>("textfield", lyra::Rect(10, 10, 200, 30));
    device_view_tree::glView().addSubview(field);
    device_view_tree::beginEditing(*field);
    view->insertText("a");
    EXPECT_EQ("a", field->text);
    // There is one keyboard. When the engine's view takes it, the device field must lose its
    // focus, or the b typed next would still land in the field.
    view->becomeFirstResponder();
    EXPECT_FALSE(field->firstResponder);
    view->insertText("b");
    EXPECT_EQ("a", field->text);
    // Gives the keyboard up again, so that the view does not hold it beyond this test.
    view->resignFirstResponder();
}

} // namespace
