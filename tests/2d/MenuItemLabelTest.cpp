// Label menu items on a clocked director (1/60 s a frame) with a headless 960 × 640 view:
// the zoom while pressed (also pressed twice, released, slid off and tapped), the disabled
// colour, the label's text and size, and replacing the label while the old one's destructor
// comes back to the item; the atlas-font item over a character-map label drawn on screen.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "2d/text/LabelAtlas.h"
#include "2d/text/LabelProtocol.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItemAtlasFont.h"
#include "2d/menus/MenuItemLabel.h"
#include "2d/Scene.h"
#include "LayerTestSupport.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventTouch.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {
namespace {

constexpr int kMenuItemLabelWidth = 960;
constexpr int kMenuItemLabelHeight = 640;
constexpr int kZoomTag = static_cast<int>(0xC0C05002u);

// A label stand-in: 10 points a byte wide, 20 high; its destructor may run a hook.
class TextNode : public Node, public LabelProtocol
{
public:
    static TextNode* create(const std::string& text)
    {
        auto* node = new TextNode();
        node->setString(text);
        node->autorelease();
        return node;
    }
    ~TextNode() override
    {
        if (onDestroy) {
            onDestroy();
        }
    }
    void setString(const std::string& text) override
    {
        _text = text;
        setContentSize(Size(10.0f * static_cast<float>(text.size()), 20.0f));
    }
    const std::string& getString() const override { return _text; }

    std::function<void()> onDestroy;

private:
    std::string _text;
};

class MenuItemLabelTest : public ClockedDirectorTest
{
protected:
    MenuItemLabelTest() : ClockedDirectorTest("label item tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        glview = startHeadlessScene(kMenuItemLabelWidth, kMenuItemLabelHeight, 2);
        ASSERT_NE(glview, nullptr);
        director->getEventDispatcher()->setEnabled(true);
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            director->mainLoop();
        }
    }

    // One touch event at a world point (origin bottom left).
    void touch(EventTouch::EventCode code, float x, float y)
    {
        _touch.setTouchInfo(0, x, kMenuItemLabelHeight - y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({&_touch});
        director->getEventDispatcher()->dispatchEvent(&event);
    }

    // A label item of 100 × 20 centred on world (480 + x, 320 + y) in a menu of the scene.
    MenuItemLabel* itemInMenu(float x, float y, int* taps)
    {
        MenuItemLabel* item = MenuItemLabel::create(TextNode::create("0123456789"));
        item->setCallback([taps](Ref*) { ++*taps; });
        item->setPosition(Vec2(x, y));
        scene->addChild(Menu::create(item, nullptr));
        return item;
    }

    FakeScriptLog scriptLog;
    GLView* glview = nullptr;

private:
    Touch _touch;
};

TEST_F(MenuItemLabelTest, SetsItselfUpFromItsLabel)
{
    TextNode* text = TextNode::create("play");
    MenuItemLabel* item = MenuItemLabel::create(text);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getLabel(), text);
    EXPECT_EQ(text->getParent(), item);
    EXPECT_TRUE(text->getAnchorPoint().equals(Vec2::ANCHOR_BOTTOM_LEFT));
    EXPECT_TRUE(item->getContentSize().equals(Size(40, 20)));
    EXPECT_TRUE(item->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isSelected());
    EXPECT_TRUE(item->isCascadeColorEnabled());
    EXPECT_TRUE(item->isCascadeOpacityEnabled());
    EXPECT_EQ(item->getDisabledColor(), Color3B(126, 126, 126));
    EXPECT_EQ(item->getDescription(), "<MenuItem | tag = -1>");

    item->setString("options");
    EXPECT_EQ(text->getString(), "options");
    EXPECT_TRUE(item->getContentSize().equals(Size(70, 20)));

    // A label that is no LabelProtocol keeps the item as it is.
    Node* plain = Node::create();
    plain->setContentSize(Size(5, 6));
    MenuItemLabel* bare = MenuItemLabel::create(plain);
    bare->setString("ignored");
    EXPECT_TRUE(bare->getContentSize().equals(Size(5, 6)));
    MenuItemLabel* empty = MenuItemLabel::create(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getLabel(), nullptr);
    empty->setString("ignored");
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());

    // The atlas-font item is a label item of its own type.
    auto* atlas = new MenuItemAtlasFont();
    ASSERT_TRUE(atlas->initWithLabel(TextNode::create("12"), nullptr));
    atlas->autorelease();
    EXPECT_NE(dynamic_cast<MenuItemLabel*>(atlas), nullptr);
    EXPECT_TRUE(atlas->getContentSize().equals(Size(20, 20)));
}

TEST_F(MenuItemLabelTest, ReplacingTheLabelCleansUpTheOldOneWhoseDestructorReenters)
{
    // Only the item holds the old label, so removing it destroys it there and then.
    auto* old = new TextNode();
    old->setString("old");
    auto* item = new MenuItemLabel();
    item->initWithLabel(old, nullptr);
    old->release();
    Node* seenByOld = old;
    bool destroyed = false;
    old->onDestroy = [&] {
        destroyed = true;
        seenByOld = item->getLabel();
        item->setString("from old");
    };
    scene->addChild(item);
    item->release();

    TextNode* replacement = TextNode::create("new");
    item->setLabel(replacement);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(seenByOld, replacement);
    EXPECT_EQ(replacement->getString(), "from old");
    EXPECT_TRUE(item->getContentSize().equals(Size(80, 20)));
    EXPECT_EQ(item->getChildrenCount(), 1);

    // The current label again changes nothing (it stays a child, alive).
    item->setLabel(replacement);
    EXPECT_EQ(replacement->getParent(), item);
    EXPECT_EQ(item->getLabel(), replacement);
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());

    // No label at all: the old one leaves, the size stays.
    item->setLabel(nullptr);
    EXPECT_EQ(item->getLabel(), nullptr);
    EXPECT_EQ(item->getChildrenCount(), 0);
}

TEST_F(MenuItemLabelTest, ALabelRemovedByOthersIsForgotten)
{
    struct Case
    {
        const char* what;
        std::function<void(MenuItemLabel*)> remove;
    };
    const Case cases[] = {
        {"removeAllChildren", [](MenuItemLabel* item) { item->removeAllChildren(); }},
        {"removeChild", [](MenuItemLabel* item) { item->removeChild(item->getChildren().at(0)); }},
        {"the label's removeFromParent", [](MenuItemLabel* item) { item->getChildren().at(0)->removeFromParent(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the item holds its label, so the removal destroys it; its destructor comes back.
        auto* text = new TextNode();
        text->setString("label");
        auto* item = new MenuItemLabel();
        item->initWithLabel(text, nullptr);
        text->release();
        Node* seen = text;
        text->onDestroy = [&] {
            seen = item->getLabel();
            item->setString("from the label");
        };
        scene->addChild(item);
        item->release();

        c.remove(item);
        EXPECT_EQ(seen, nullptr);
        EXPECT_EQ(item->getLabel(), nullptr);
        item->setString("no label");
        item->setEnabled(false);
        item->setEnabled(true);
        frames(1);

        TextNode* next = TextNode::create("next");
        item->setLabel(next);
        EXPECT_EQ(item->getLabel(), next);
        EXPECT_EQ(next->getParent(), item);
        item->removeFromParent();
    }
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());
}

TEST_F(MenuItemLabelTest, PressGrowsTheLabelAndReleaseShrinksItBack)
{
    int taps = 0;
    MenuItemLabel* item = itemInMenu(0, 0, &taps);
    item->setScale(0.5f);

    item->selected();
    EXPECT_TRUE(item->isSelected());
    ASSERT_NE(item->getActionByTag(kZoomTag), nullptr);
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 0.6f);
    EXPECT_EQ(item->getActionByTag(kZoomTag), nullptr);

    item->unselected();
    EXPECT_FALSE(item->isSelected());
    frames(3);
    EXPECT_GT(item->getScale(), 0.5f);
    EXPECT_LT(item->getScale(), 0.6f);
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 0.5f);
    EXPECT_EQ(taps, 0);
}

TEST_F(MenuItemLabelTest, APressDuringTheZoomKeepsTheOriginalScale)
{
    int taps = 0;
    MenuItemLabel* item = itemInMenu(0, 0, &taps);
    item->selected();
    frames(3);
    const float midway = item->getScale();
    EXPECT_GT(midway, 1.0f);
    EXPECT_LT(midway, 1.2f);
    item->selected();
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.2f);
    item->unselected();
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
}

TEST_F(MenuItemLabelTest, ATapSnapsBackBeforeTheCallback)
{
    int taps = 0;
    MenuItemLabel* item = itemInMenu(100, 50, &taps);
    float scaleInCallback = 0;
    item->setCallback([&](Ref*) {
        ++taps;
        scaleInCallback = item->getScale();
    });
    // The item covers world x 530..630, y 360..380.
    touch(EventTouch::EventCode::BEGAN, 580, 370);
    EXPECT_TRUE(item->isSelected());
    frames(3);
    EXPECT_GT(item->getScale(), 1.0f);
    touch(EventTouch::EventCode::ENDED, 580, 370);
    EXPECT_EQ(taps, 1);
    EXPECT_FLOAT_EQ(scaleInCallback, 1.0f);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
    EXPECT_EQ(item->getNumberOfRunningActions(), 0);
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);

    // Sliding off shrinks it back and activates nothing.
    touch(EventTouch::EventCode::BEGAN, 580, 370);
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.2f);
    touch(EventTouch::EventCode::MOVED, 700, 370);
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
    touch(EventTouch::EventCode::ENDED, 700, 370);
    EXPECT_EQ(taps, 1);
}

TEST_F(MenuItemLabelTest, DisablingGreysTheLabelAndAPressedDisabledItemStaysEnlarged)
{
    int taps = 0;
    MenuItemLabel* item = itemInMenu(0, 0, &taps);
    item->setColor(Color3B(10, 200, 30));
    item->setDisabledColor(Color3B(1, 2, 3));
    item->setEnabled(false);
    EXPECT_EQ(item->getColor(), Color3B(1, 2, 3));
    EXPECT_EQ(item->getLabel()->getDisplayedColor(), Color3B(1, 2, 3));
    // Disabling again keeps the first backup.
    item->setEnabled(false);
    item->setEnabled(true);
    EXPECT_EQ(item->getColor(), Color3B(10, 200, 30));
    EXPECT_EQ(item->getLabel()->getDisplayedColor(), Color3B(10, 200, 30));

    // A disabled item neither zooms nor activates.
    item->setEnabled(false);
    item->selected();
    EXPECT_FALSE(item->isSelected());
    EXPECT_EQ(item->getActionByTag(kZoomTag), nullptr);
    item->activate();
    EXPECT_EQ(taps, 0);
    item->setEnabled(true);

    // Disabled while pressed: released without shrinking, and nothing runs.
    touch(EventTouch::EventCode::BEGAN, 480, 320);
    frames(10);
    item->setEnabled(false);
    touch(EventTouch::EventCode::ENDED, 480, 320);
    frames(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.2f);
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(scriptLog.offeredAsserts.empty());
}

TEST_F(MenuItemLabelTest, AnAtlasFontItemShowsACharacterMapLabel)
{
    // Four 8 × 8 cells, "0" to "3", each a different shade of red.
    Bytes rgba;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 32; ++x) {
            rgba.insert(rgba.end(), {static_cast<unsigned char>(60 * (x / 8 + 1)), 0, 0, 255});
        }
    }
    char cwd[4096];
    const std::string work = testWorkDir();
    const std::string file =
        (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/label-item-digits.png";
    ASSERT_TRUE(writeFileBytes(file, makeRGBAPNG(32, 8, rgba)));
    LabelAtlas* digits = LabelAtlas::create("0123", file, 8, 8, '0');
    ASSERT_NE(digits, nullptr);

    auto* item = new MenuItemAtlasFont();
    ASSERT_TRUE(item->initWithLabel(digits, nullptr));
    item->autorelease();
    EXPECT_NE(dynamic_cast<MenuItemLabel*>(item), nullptr);
    EXPECT_EQ(item->getLabel(), digits);
    EXPECT_TRUE(item->getContentSize().equals(Size(32, 8)));
    item->setString("21");
    EXPECT_EQ(digits->getString(), "21");
    EXPECT_TRUE(item->getContentSize().equals(Size(16, 8)));

    // Drawn where the menu puts it, greyed while disabled: the first cell is "2" (red 180).
    int taps = 0;
    item->setCallback([&](Ref*) { ++taps; });
    scene->addChild(Menu::create(item, nullptr));
    director->mainLoop();
    std::vector<uint8_t> pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
    // The item covers world x 472..488, y 316..324; rows read back top down.
    Pixel cell = pixelAt(pixels, kMenuItemLabelWidth, 476, kMenuItemLabelHeight - 1 - 320);
    EXPECT_EQ(cell[0], 180);
    item->setEnabled(false);
    director->mainLoop();
    pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
    cell = pixelAt(pixels, kMenuItemLabelWidth, 476, kMenuItemLabelHeight - 1 - 320);
    EXPECT_NEAR(cell[0], 180 * 126 / 255, 1);
    item->setEnabled(true);

    touch(EventTouch::EventCode::BEGAN, 476, 320);
    touch(EventTouch::EventCode::ENDED, 476, 320);
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace lyra::test
