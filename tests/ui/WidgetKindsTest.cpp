// The push button, the check box, the image view and the three text widgets: their look after
// loads, sizes and press states, drawn into the headless view and read back where pixels
// tell, and their names in the object factory.
#include "ui/UITestSupport.h"

#include "2d/BMFontFixtures.h"
#include "2d/text/FontFNT.h"
#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "base/ObjectFactory.h"
#include "extensions/Scale9Sprite.h"
#include "ui/UIButton.h"
#include "ui/UICheckBox.h"
#include "ui/UIImageView.h"
#include "ui/UIText.h"
#include "ui/UITextAtlas.h"
#include "ui/UITextBMFont.h"

namespace lyra::test {
namespace {

using extension::Scale9Sprite;
using ui::Button;
using ui::CheckBox;
using ui::ImageView;
using ui::Text;
using ui::TextAtlas;
using ui::TextBMFont;
using ui::Widget;

// Pixels are compared as four bytes in the order red, green, blue, alpha, so these are fully
// opaque. Black is what the tests expect where nothing has been drawn.
const Pixel kKindsRed = {255, 0, 0, 255};
const Pixel kKindsGreen = {0, 255, 0, 255};
const Pixel kKindsBlue = {0, 0, 255, 255};
const Pixel kKindsBlack = {0, 0, 0, 255};

class WidgetKindsTest : public UITest
{
protected:
    // A solid w × h picture of one colour; a ring of `rim` pixels may be another colour.
    std::string solid(const std::string& name, int w, int h, Pixel colour)
    {
        // Four bytes make a pixel. The cast comes first so that the products are taken in size_t
        // and not in int. A 20 × 10 picture needs 800 bytes, and the loop below steps through its
        // 200 pixels.
        Bytes rgba(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            for (int c = 0; c < 4; ++c) {
                rgba[i + c] = colour[c];
            }
        }
        // The returned string is what the tests hand to the widgets as a file name and later
        // compare with the name getters.
        return writePNG(name, w, h, rgba);
    }
};

TEST_F(WidgetKindsTest, FactoryNamesAndDescriptions)
{
    struct Case
    {
        const char* name;
        const char* description;
    };
    // The description is not bound to equal the factory name: Text calls itself "Label", while the
    // other rows repeat their name.
    const Case cases[] = {
        {"Button", "Button"}, {"CheckBox", "CheckBox"},     {"ImageView", "ImageView"},
        {"Text", "Label"},    {"TextAtlas", "TextAtlas"},   {"TextBMFont", "TextBMFont"},
        {"Slider", "Slider"}, {"LoadingBar", "LoadingBar"}, {"TextField", "TextField"},
    };
    for (const Case& c : cases) {
        Ref* made = ObjectFactory::getInstance()->createObject(c.name);
        // A dynamic_cast of null gives null, so an unregistered name and an object that is no
        // widget both stop at the assertion below, before the pointer is used.
        auto* widget = dynamic_cast<Widget*>(made);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->getDescription(), c.description) << c.name;
    }
}

TEST_F(WidgetKindsTest, ButtonLoadsKeepEmptyNamesAndOddKindsHarmless)
{
    const std::string red = solid("red.png", 20, 10, kKindsRed);
    // The pressed and disabled names are empty, so the button's size can come from the normal
    // picture alone: 20 × 10.
    Button* button = Button::create(red, "", "");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getContentSize(), Size(20, 10));
    EXPECT_TRUE(button->isTouchEnabled());

    // An empty name must leave the whole record alone. The kind passed here is PLIST, yet the
    // name, the kind LOCAL and the size from the first load are all expected to remain.
    button->loadTextureNormal("", Widget::TextureResType::PLIST);
    EXPECT_EQ(button->getNormalFileName(), red);
    EXPECT_EQ(button->getNormalTextureType(), Widget::TextureResType::LOCAL);
    EXPECT_EQ(button->getNormalTextureSize(), Size(20, 10));

    // A kind that is neither a file nor a frame is kept but loads nothing.
    const auto odd = static_cast<Widget::TextureResType>(5);
    // Unlike the empty name, this one replaces the stored name and kind. The size still reads 20 ×
    // 10 because no new picture took the place of the red one.
    button->loadTextureNormal("other.png", odd);
    EXPECT_EQ(button->getNormalFileName(), "other.png");
    EXPECT_EQ(button->getNormalTextureType(), odd);
    EXPECT_EQ(button->getNormalTextureSize(), Size(20, 10));

    // The same with nine-slice on: the insets are still handed to the renderer.
    button->setScale9Enabled(true);
    button->setCapInsetsNormalRenderer(Rect(2, 2, 4, 4));
    button->loadTextureNormal("again.png", odd);
    // The cast proves that the renderer is still a nine-slice sprite after a load that brought no
    // picture. The insets set before the load must also read back unchanged.
    auto* s9 = dynamic_cast<Scale9Sprite*>(button->getNormalRenderer());
    ASSERT_NE(s9, nullptr);
    EXPECT_EQ(button->getCapInsetsNormalRenderer(), Rect(2, 2, 4, 4));
}

TEST_F(WidgetKindsTest, ButtonNineSliceForcesIgnoreSizeOffAndBack)
{
    const std::string red = solid("red.png", 20, 10, kKindsRed);
    Button* button = Button::create(red);
    ASSERT_TRUE(button->isIgnoreContentAdaptWithSize());
    // Nine-slice needs a size of its own to stretch to, so switching it on turns the ignore flag
    // off.
    button->setScale9Enabled(true);
    EXPECT_FALSE(button->isIgnoreContentAdaptWithSize());
    // While nine-slice is on, a request to follow the picture's size is refused, and the flag
    // stays false.
    button->ignoreContentAdaptWithSize(true);
    EXPECT_FALSE(button->isIgnoreContentAdaptWithSize());
    EXPECT_NE(dynamic_cast<Scale9Sprite*>(button->getNormalRenderer()), nullptr);
    button->setScale9Enabled(false);
    // Leaving nine-slice brings the flag back to true. Both the value before nine-slice and the
    // one asked for meanwhile were true, so this check does not tell which of the two is restored.
    EXPECT_TRUE(button->isIgnoreContentAdaptWithSize());
    // The switch back also changes the kind of renderer from Scale9Sprite to Sprite. The picture
    // has to survive that exchange, which the size of 20 × 10 confirms.
    EXPECT_NE(dynamic_cast<Sprite*>(button->getNormalRenderer()), nullptr);
    EXPECT_EQ(button->getNormalTextureSize(), Size(20, 10));
}

TEST_F(WidgetKindsTest, ButtonTitleFontSizeIsWholeAndNamesFallBackToSystemFonts)
{
    Button* button = Button::create();
    button->setTitleText("开始");
    // The fraction is cut off and not rounded: 12.7 becomes 12, where rounding would give 13.
    button->setTitleFontSize(12.7f);
    EXPECT_EQ(button->getTitleFontSize(), 12.0f);
    // The name is no font file, so the title label takes it as a system font. Both the button's
    // own getter and the label are asked, since the two could drift apart.
    button->setTitleFontName("Thonburi");
    EXPECT_EQ(button->getTitleFontName(), "Thonburi");
    EXPECT_EQ(button->getTitleRenderer()->getSystemFontName(), "Thonburi");
    // Setting the size after the name checks that a later size still reaches the label in its
    // system font mode, and that the title text outlives these changes.
    button->setTitleFontSize(18.0f);
    EXPECT_EQ(button->getTitleRenderer()->getSystemFontSize(), 18.0f);
    EXPECT_EQ(button->getTitleText(), "开始");
}

TEST_F(WidgetKindsTest, ButtonWithoutPressedImageGrowsAtOnceWhenPressed)
{
    const std::string red = solid("red.png", 20, 10, kKindsRed);
    Button* button = Button::create(red);
    button->setPosition(Vec2(100, 80));
    scene->addChild(button);
    drawFrame();
    // The first argument of touch is the phase: 0 begins a press and 2 ends it. The button covers
    // x 90 to 110 and y 75 to 85, so the point hits its centre. No frame is drawn between the
    // touch and the checks, hence the scale must be set directly and not by a running action.
    touch(0, 100, 80);
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleX(), 1.1f);
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleY(), 1.1f);
    touch(2, 100, 80);
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleX(), 1.0f);

    // Nine-slice without a pressed image tints the normal image grey instead.
    button->setScale9Enabled(true);
    touch(0, 100, 80);
    // The grey comes from the normal renderer's own colour, so the release has to set it back to
    // white or the button would stay dark.
    EXPECT_EQ(button->getNormalRenderer()->getColor(), Color3B::GRAY);
    touch(2, 100, 80);
    EXPECT_EQ(button->getNormalRenderer()->getColor(), Color3B::WHITE);
}

TEST_F(WidgetKindsTest, PressedActionZoomsThePressedPictureOverAFraction)
{
    const std::string red = solid("red.png", 20, 10, kKindsRed);
    const std::string green = solid("green.png", 20, 10, kKindsGreen);
    Button* button = Button::create(red, green);
    // Without this switch the zoom is not asked for. It is set before the touch because the look
    // is chosen at the moment the press begins.
    button->setPressedActionEnabled(true);
    button->setPosition(Vec2(100, 80));
    scene->addChild(button);
    drawFrame();
    touch(0, 100, 80);
    // The normal picture jumps to the grown scale; the pressed one gets there by a zoom.
    EXPECT_FLOAT_EQ(button->getNormalRenderer()->getScaleX(), 1.1f);
    EXPECT_EQ(button->getPressedRenderer()->getNumberOfRunningActions(), 1);
    // Ten frames are enough for the zoom to run to its end. The scale is then compared with a
    // tolerance, as it was reached by interpolation.
    for (int i = 0; i < 10; ++i) {
        drawFrame();
    }
    EXPECT_NEAR(button->getPressedRenderer()->getScaleX(), 1.1f, 1e-4);
    touch(2, 100, 80);
    // On release the roles are swapped: the pressed picture jumps back to 1.0 at once, and the
    // normal one returns by an action, which is still running here.
    EXPECT_FLOAT_EQ(button->getPressedRenderer()->getScaleX(), 1.0f);
    EXPECT_EQ(button->getNormalRenderer()->getNumberOfRunningActions(), 1);
}

TEST_F(WidgetKindsTest, PressedButtonShowsThePressedPictureInPixels)
{
    const std::string red = solid("red.png", 40, 40, kKindsRed);
    const std::string green = solid("green.png", 40, 40, kKindsGreen);
    Button* button = Button::create(red, green);
    TouchJournal journal;
    button->addTouchEventListener(journal.callback());
    button->setPosition(Vec2(100, 80));
    scene->addChild(button);
    // The two pictures differ in colour alone, so the centre pixel tells which of them is visible.
    // A frame is drawn after every touch, because the pixels are those of the latest frame.
    EXPECT_EQ(at(drawFrame(), 100, 80), kKindsRed);
    touch(0, 100, 80);
    EXPECT_EQ(at(drawFrame(), 100, 80), kKindsGreen);
    touch(2, 100, 80);
    EXPECT_EQ(at(drawFrame(), 100, 80), kKindsRed);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"began", "ended"}));

    // Sized larger than its pictures, the button stretches them.
    button->ignoreContentAdaptWithSize(false);
    // At 120 wide and centred on x = 100, the button spans 40 to 160, so 45 is red and 35 lies
    // outside. Left at its picture's 40 pixels it would span 80 to 120, and 45 would be black.
    button->setContentSize(Size(120, 40));
    const auto pixels = drawFrame();
    EXPECT_EQ(at(pixels, 45, 80), kKindsRed);
    EXPECT_EQ(at(pixels, 35, 80), kKindsBlack);
}

TEST_F(WidgetKindsTest, ButtonImageOfNoSizeDrawsAtScaleOne)
{
    Button* button = Button::create();
    button->ignoreContentAdaptWithSize(false);
    button->setContentSize(Size(50, 50));
    scene->addChild(button);
    drawFrame();
    // With no picture the renderer's size is zero, and fitting it to 50 × 50 would mean dividing
    // by zero. The scale has to stay at 1 on both axes instead.
    EXPECT_EQ(button->getNormalRenderer()->getScaleX(), 1.0f);
    EXPECT_EQ(button->getNormalRenderer()->getScaleY(), 1.0f);
}

TEST_F(WidgetKindsTest, ButtonCloneCarriesImagesTitleAndNineSlice)
{
    const std::string red = solid("red.png", 20, 10, kKindsRed);
    Button* button = Button::create(red);
    button->setScale9Enabled(true);
    // The insets are given once for the whole button. The copy is later asked for those of the
    // disabled renderer, which shows that they reached a state whose picture was never loaded.
    button->setCapInsets(Rect(1, 1, 2, 2));
    button->setTitleText("ok");
    button->setTitleFontSize(14);
    button->setPressedActionEnabled(true);
    auto* copy = dynamic_cast<Button*>(button->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isScale9Enabled());
    EXPECT_EQ(copy->getNormalFileName(), red);
    EXPECT_EQ(copy->getCapInsetsDisabledRenderer(), Rect(1, 1, 2, 2));
    EXPECT_EQ(copy->getTitleText(), "ok");
    EXPECT_EQ(copy->getTitleFontSize(), 14.0f);
    EXPECT_TRUE(copy->isPressedActionEnabled());
}

TEST_F(WidgetKindsTest, CheckBoxTapTogglesAfterReportingTheTouchEnd)
{
    const std::string box = solid("box.png", 40, 40, kKindsBlue);
    const std::string cross = solid("cross.png", 20, 20, kKindsRed);
    // The 20 × 20 red cross lies over the middle of the 40 × 40 blue box, so the pixel at the
    // centre gives the state: red when selected, blue when not.
    CheckBox* check = CheckBox::create(box, box, cross, box, cross);
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->getSelectedState());
    check->setPosition(Vec2(100, 80));
    scene->addChild(check);
    std::vector<std::string> log;
    // Both listeners write to one log, so the log also records the order between them. The other
    // touch phases are left out to keep it to one entry for the touch and one for the change.
    check->addTouchEventListener([&](Ref*, Widget::TouchEventType type) {
        if (type == Widget::TouchEventType::ENDED) {
            log.push_back("ended");
        }
    });
    check->addEventListener([&](Ref*, CheckBox::EventType type) {
        log.push_back(type == CheckBox::EventType::SELECTED ? "selected" : "unselected");
    });
    EXPECT_EQ(at(drawFrame(), 100, 80), kKindsBlue);
    tap(100, 80);
    EXPECT_TRUE(check->getSelectedState());
    EXPECT_EQ(at(drawFrame(), 100, 80), kKindsRed);
    tap(100, 80);
    EXPECT_FALSE(check->getSelectedState());
    EXPECT_EQ(at(drawFrame(), 100, 80), kKindsBlue);
    // For either tap the touch end is reported first and the change of state second.
    EXPECT_EQ(log, (std::vector<std::string>{"ended", "selected", "ended", "unselected"}));

    // Setting the state raises nothing.
    check->setSelectedState(true);
    // The second call repeats the state already set. Neither call may reach the listener, so the
    // log keeps its four entries from the two taps.
    check->setSelectedState(true);
    EXPECT_EQ(log.size(), 4u);
    // An empty name keeps the image.
    check->loadTextureFrontCross("");
    EXPECT_EQ(check->getFrontCrossRenderer()->getContentSize(), Size(20, 20));
}

TEST_F(WidgetKindsTest, CheckBoxReleasedInItsOwnCallbackLeavesNothingDangling)
{
    const std::string box = solid("box.png", 40, 40, kKindsBlue);
    CheckBox* check = CheckBox::create(box, "", "", "", "");
    check->setPosition(Vec2(100, 80));
    scene->addChild(check);
    int events = 0;
    // A listener that removes the box from the scene; its destructor re-enters the scene.
    check->addEventListener([&](Ref* sender, CheckBox::EventType) {
        ++events;
        auto* self = static_cast<CheckBox*>(sender);
        // The scene's reference goes away while the check box is still inside its own event code,
        // so that code must keep the widget alive until the listener has returned.
        self->removeFromParent();
    });
    tap(100, 80);
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(scene->getChildren().empty());
    // One more frame is drawn to bring out a stale pointer to the removed box, should the scene or
    // the touch handling still hold one.
    drawFrame();
}

TEST_F(WidgetKindsTest, CheckBoxZeroSizeImagesStayAtScaleOne)
{
    CheckBox* check = CheckBox::create();
    check->ignoreContentAdaptWithSize(false);
    check->setContentSize(Size(30, 30));
    scene->addChild(check);
    drawFrame();
    // The same guard as for the button: 30 divided by a picture width of zero must not become the
    // scale. The renderer also stays at the origin and is not moved to the middle, 15, 15.
    EXPECT_EQ(check->getBackGroundBoxRenderer()->getScaleX(), 1.0f);
    EXPECT_EQ(check->getBackGroundBoxRenderer()->getPosition(), Vec2::ZERO);
}

TEST_F(WidgetKindsTest, ImageViewFitsNineSliceAndIgnoresTextureRectThen)
{
    const std::string green = solid("green.png", 10, 10, kKindsGreen);
    ImageView* image = ImageView::create(green);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getContentSize(), Size(10, 10));
    image->ignoreContentAdaptWithSize(false);
    image->setContentSize(Size(60, 20));
    image->setPosition(Vec2(100, 80));
    scene->addChild(image);
    auto pixels = drawFrame();
    // The 10 × 10 picture is stretched to 60 × 20 and spans x 70 to 130, so 75 is green and 65 is
    // not. Unstretched it would reach from 95 to 105.
    EXPECT_EQ(at(pixels, 75, 80), kKindsGreen);
    EXPECT_EQ(at(pixels, 65, 80), kKindsBlack);

    image->setScale9Enabled(true);
    // In nine-slice mode this rectangle must have no effect. The point 125, 85 lies near the right
    // edge, so it is green only if the picture still fills the full 60 × 20.
    image->setTextureRect(Rect(0, 0, 2, 2));
    pixels = drawFrame();
    EXPECT_EQ(at(pixels, 125, 85), kKindsGreen);
    image->loadTexture("");
    EXPECT_EQ(image->getTextureFile(), green);
}

TEST_F(WidgetKindsTest, TextSizesScalesAndGlowsOnlyWithTrueType)
{
    Text* text = Text::create("Hello", "Thonburi", 20);
    ASSERT_NE(text, nullptr);
    // "Thonburi" names no font file, so the text falls to the system font type.
    EXPECT_EQ(text->getType(), Text::Type::SYSTEM);
    EXPECT_EQ(text->getFontSize(), 20);
    EXPECT_GT(text->getContentSize().width, 0.0f);
    // This text is of the system type, where a glow does not apply. The call just has to pass
    // without trouble; no glow is read back.
    text->enableGlow(Color4B::RED);
    text->setTouchScaleChangeEnabled(true);
    text->setTouchEnabled(true);
    text->setPosition(Vec2(100, 80));
    scene->addChild(text);
    drawFrame();
    touch(0, 100, 80);
    // The press adds one half to the scale of the label and not to that of the widget; the release
    // takes it away again.
    EXPECT_FLOAT_EQ(text->getLabelRenderer()->getScaleX(), 1.5f);
    touch(2, 100, 80);
    EXPECT_FLOAT_EQ(text->getLabelRenderer()->getScaleX(), 1.0f);

    // Sized by hand, the label wraps to the widget and is scaled to fill it.
    text->ignoreContentAdaptWithSize(false);
    text->setContentSize(Size(40, 60));
    drawFrame();
    Label* label = text->getLabelRenderer();
    // Size times scale must give the widget's size on each axis by itself. A label laid out 50
    // wide, for example, would need a scale of 0.8 to come to 40. The tolerance covers the
    // rounding in that division and product.
    EXPECT_NEAR(label->getContentSize().width * label->getScaleX(), 40.0f, 0.01f);
    EXPECT_NEAR(label->getContentSize().height * label->getScaleY(), 60.0f, 0.01f);

    auto* copy = dynamic_cast<Text*>(text->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getString(), "Hello");
    EXPECT_EQ(copy->getFontSize(), 20);
}

TEST_F(WidgetKindsTest, TextBMFontKeepsItsTextUntilTheFontComes)
{
    const FixtureFont font = sampleFixtureFont();
    const std::string text = bmfontText(font);
    const std::string fnt = dir + "/sample.fnt";
    // The descriptor and its page picture are written side by side, since the descriptor refers to
    // the page by file name.
    ASSERT_TRUE(writeFileBytes(fnt, Bytes(text.begin(), text.end())));
    ASSERT_TRUE(writeFileBytes(dir + "/" + font.page, bmfontPagePNG(font)));

    TextBMFont* bm = TextBMFont::create();
    bm->setString("AV");
    EXPECT_EQ(bm->getString(), "AV");
    // The widget holds the string by itself until there is a font. The label stays empty so far,
    // and the empty font name below does not count as a font either.
    EXPECT_EQ(bm->getLabelRenderer()->getString(), "");
    bm->setFntFile("");
    EXPECT_EQ(bm->getLabelRenderer()->getString(), "");
    bm->setFntFile(fnt);
    // Loading the font hands the waiting string to the label without a second setString.
    EXPECT_EQ(bm->getLabelRenderer()->getString(), "AV");
    EXPECT_GT(bm->getContentSize().width, 0.0f);

    TextBMFont* made = TextBMFont::create("aV", fnt);
    EXPECT_EQ(made->getString(), "aV");
    EXPECT_EQ(made->getStringLength(), 2);
    // The font data is cached beyond the life of a widget. Emptying the cache keeps later tests
    // from meeting what was read here.
    FontFNT::purgeCachedData();
}

TEST_F(WidgetKindsTest, TextAtlasUsesTheFirstByteOfTheStartCharacter)
{
    // Ten 8 × 10 cells, "0" to "9".
    const std::string map = solid("digits.png", 80, 10, kKindsGreen);
    // The start character "0" has code 48, so "1" with code 49 is cell 1 of the map. Eighty pixels
    // divided by a cell width of 8 give the ten cells.
    TextAtlas* atlas = TextAtlas::create("123", map, 8, 10, "0");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getString(), "123");
    // The width is the number of characters times the cell width, 3 × 8 = 24. It is worked out
    // anew with the string: four characters give 32.
    EXPECT_EQ(atlas->getContentSize(), Size(24, 10));
    atlas->setString("4567");
    EXPECT_EQ(atlas->getContentSize(), Size(32, 10));
    // An empty start string names code 0: "1" (49) then lies beyond the map's cells.
    TextAtlas* empty = TextAtlas::create("1", map, 8, 10, "");
    // A character without a cell must not make the creation fail, and the string is kept although
    // it has no picture in the map.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getString(), "1");
}

} // namespace
} // namespace lyra::test
