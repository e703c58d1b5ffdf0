// Font menu items with real platform-font labels on a headless 960 × 640 view: the
// process-wide default font, each item's own font and size, an empty text, and a tap through
// the view on an item drawn on screen.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "2d/text/Label.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItemFont.h"
#include "2d/Scene.h"
#include "LayerTestSupport.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {
namespace {

// The fixture gives every test its own director, view and scene, while the default font lives in
// static state of MenuItemFont, which TearDown has to put back. View and design size are both 960
// × 640, so a world point and a screen pixel share one scale and the item in the tap test is
// centred on (480, 320). The tap test goes the whole way: draw a frame, find a glyph pixel in the
// readback, then send that point back through the GL view as a touch.
constexpr int kMenuItemFontWidth = 960;
constexpr int kMenuItemFontHeight = 640;

class MenuItemFontTest : public ClockedDirectorTest
{
protected:
    MenuItemFontTest() : ClockedDirectorTest("font item tests") {}

    // The base goes first because the autorelease pool must exist before anything autoreleased. A
    // failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        glview = startHeadlessScene(kMenuItemFontWidth, kMenuItemFontHeight, 2, &view);
        ASSERT_NE(glview, nullptr);
        director->getEventDispatcher()->setEnabled(true);
    }

    // The defaults outlive a test, and the first test expects 32 and "Marker Felt", so they are
    // put back here. The script engine is taken off only after the base has ended the director,
    // whose last frame still runs with it installed.
    void TearDown() override
    {
        MenuItemFont::setFontSize(32);
        MenuItemFont::setFontName("Marker Felt");
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // The engine gets this log's address in SetUp, so the log must live until TearDown takes the
    // engine off.
    FakeScriptLog scriptLog;
    // Not owned: startHeadlessScene drops its own reference, so use this only while the director
    // still holds the view.
    LYEAGLView* view = nullptr;
    GLView* glview = nullptr;
};

TEST_F(MenuItemFontTest, ItemsTakeTheDefaultFontOfTheirTime)
{
    EXPECT_EQ(MenuItemFont::getFontSize(), 32);
    EXPECT_EQ(MenuItemFont::getFontName(), "Marker Felt");

    MenuItemFont* first = MenuItemFont::create("Start");
    ASSERT_NE(first, nullptr);
    auto* label = dynamic_cast<Label*>(first->getLabel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Start");
    EXPECT_EQ(label->getSystemFontName(), "Marker Felt");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 32);
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(label->getVerticalAlignment(), TextVAlignment::TOP);
    EXPECT_EQ(first->getFontSizeObj(), 32);
    EXPECT_EQ(first->getFontNameObj(), "Marker Felt");
    const Size firstSize = first->getContentSize();
    EXPECT_GT(firstSize.width, 0);
    EXPECT_GT(firstSize.height, 0);
    EXPECT_TRUE(firstSize.equals(label->getContentSize()));

    MenuItemFont::setFontSize(40);
    MenuItemFont::setFontName("sans-serif");
    EXPECT_EQ(MenuItemFont::getFontSize(), 40);
    EXPECT_EQ(MenuItemFont::getFontName(), "sans-serif");
    MenuItemFont* second = MenuItemFont::create("Start");
    EXPECT_EQ(second->getFontSizeObj(), 40);
    EXPECT_EQ(second->getFontNameObj(), "sans-serif");
    EXPECT_GT(second->getContentSize().height, firstSize.height);
    // Items made before keep their font.
    EXPECT_EQ(first->getFontSizeObj(), 32);
    EXPECT_EQ(first->getFontNameObj(), "Marker Felt");

    // The text goes through the label protocol.
    first->setString("Start the game");
    // Read through the pointer taken at the start, so the item must have changed its existing
    // label, not made another.
    EXPECT_EQ(label->getString(), "Start the game");
    EXPECT_GT(first->getContentSize().width, firstSize.width);
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());
}

TEST_F(MenuItemFontTest, AnItemChangesItsOwnFont)
{
    MenuItemFont* item = MenuItemFont::create("Go");
    auto* label = static_cast<Label*>(item->getLabel());
    const Size before = item->getContentSize();
    item->setFontSizeObj(64);
    EXPECT_EQ(item->getFontSizeObj(), 64);
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 64);
    EXPECT_GT(item->getContentSize().height, before.height);
    EXPECT_TRUE(item->getContentSize().equals(label->getContentSize()));
    item->setFontNameObj("monospace");
    EXPECT_EQ(item->getFontNameObj(), "monospace");
    EXPECT_EQ(label->getSystemFontName(), "monospace");
    EXPECT_TRUE(item->getContentSize().equals(label->getContentSize()));
    // The item's own setters leave the process-wide default alone.
    EXPECT_EQ(MenuItemFont::getFontSize(), 32);

    // A label that is no Label keeps only the stored values.
    Node* plain = Node::create();
    plain->setContentSize(Size(3, 4));
    // From here `label` is no longer the item's label and is not read again.
    item->setLabel(plain);
    item->setFontSizeObj(10);
    item->setFontNameObj("serif");
    EXPECT_EQ(item->getFontSizeObj(), 10);
    EXPECT_EQ(item->getFontNameObj(), "serif");
    EXPECT_TRUE(item->getContentSize().equals(Size(3, 4)));
}

TEST_F(MenuItemFontTest, AnEmptyTextIsReportedAndRefused)
{
    EXPECT_EQ(MenuItemFont::create(), nullptr);
    // Comparing the whole list also proves that the empty text is reported exactly once.
    EXPECT_EQ(scriptLog.offeredAsserts, std::vector<std::string>{"Value length must be greater than 0"});
}

TEST_F(MenuItemFontTest, ATapThroughTheViewPressesAnItemDrawnOnScreen)
{
    // Set before create, which reads the defaults at that moment.
    MenuItemFont::setFontSize(48);
    MenuItemFont::setFontName("sans-serif");
    int taps = 0;
    MenuItemFont* item = MenuItemFont::create("HHHH");
    item->setCallback([&](Ref*) { ++taps; });
    item->setColor(Color3B(0, 255, 0));
    Menu* menu = Menu::create(item, nullptr);
    scene->addChild(menu);
    director->mainLoop();

    // The item is centred on the screen: its glyphs are green pixels around the centre.
    const Size size = item->getContentSize();
    const std::vector<uint8_t> pixels = view->readPixels();
    int green = 0;
    int gx = 0;
    int gy = 0;
    for (int y = static_cast<int>(320 - size.height / 2); y < static_cast<int>(320 + size.height / 2); ++y) {
        for (int x = static_cast<int>(480 - size.width / 2); x < static_cast<int>(480 + size.width / 2); ++x) {
            // World y counts up from the bottom but rows read back top down: y = 330 is row 640 -
            // 1 - 330 = 309.
            const Pixel p = pixelAt(pixels, kMenuItemFontWidth, x, kMenuItemFontHeight - 1 - y);
            if (p[1] > 200 && p[0] < 40 && p[2] < 40) {
                ++green;
                gx = x;
                gy = y;
            }
        }
    }
    // Without a match gx and gy would still be 0, and the touch would miss the item.
    ASSERT_GT(green, 20);

    // On a glyph pixel (the device's origin is top left).
    intptr_t ids[1] = {5};
    float xs[1] = {static_cast<float>(gx)};
    float ys[1] = {static_cast<float>(kMenuItemFontHeight - gy)};
    glview->handleTouchesBegin(1, ids, xs, ys);
    for (int i = 0; i < 10; ++i) {
        director->mainLoop();
    }
    EXPECT_FLOAT_EQ(item->getScale(), 1.2f);
    glview->handleTouchesEnd(1, ids, xs, ys);
    // No frame runs between release and check, so both the callback and the return to scale 1
    // happen inside handleTouchesEnd.
    EXPECT_EQ(taps, 1);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);

    // Outside the item nothing is pressed.
    xs[0] = 480 + size.width;
    // The item ends half its width right of 480, so this point lies another half width beyond its
    // edge: 120 wide, it ends at 540 and the touch is at 600.
    glview->handleTouchesBegin(1, ids, xs, ys);
    glview->handleTouchesEnd(1, ids, xs, ys);
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace lyra::test
