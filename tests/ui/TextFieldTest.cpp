// The text field widget: maximum lengths in UTF-8 characters, the password mask, the touch
// area, the keyboard opened and closed by touches, and its events one frame after the
// keyboard acts; text typed through the headless view's keyboard client.
#include "ui/UITestSupport.h"

#include "base/IMEDispatcher.h"
#include "platform/linux/LYEAGLView.h"
#include "ui/UITextField.h"

namespace lyra::test {
namespace {

using ui::TextField;
using ui::UILYTextField;

class TextFieldTest : public UITest
{
protected:
    void TearDown() override
    {
        if (IMEDelegate* owner = IMEDispatcher::sharedDispatcher()->getDelegateWithIME()) {
            owner->detachWithIME();
        }
        UITest::TearDown();
    }

    // A 120 × 30 field centred at (100, 80), in the scene, its events journaled.
    TextField* fieldInScene()
    {
        TextField* field = TextField::create("name", "Thonburi", 20);
        field->ignoreContentAdaptWithSize(false);
        field->setContentSize(Size(120, 30));
        field->setPosition(Vec2(100, 80));
        field->addEventListener([this](Ref*, TextField::EventType type) {
            static const char* const names[] = {"attach", "detach", "insert", "delete"};
            events.push_back(names[static_cast<int>(type)]);
        });
        scene->addChild(field);
        drawFrame();
        return field;
    }

    static std::string shown(TextField* field) { return field->getTextFieldRenderer()->Label::getString(); }
    LYEAGLView* view() const { return static_cast<LYEAGLView*>(glview->getEAGLView()); }

    std::vector<std::string> events;
};

TEST_F(TextFieldTest, MaximumLengthCutsTypedTextByCharacters)
{
    struct Case
    {
        const char* what;
        int max;
        bool password;
        std::string typed;
        std::string kept;
        std::string display;
    };
    const Case cases[] = {
        {"four letters into three", 3, false, "abcd", "abc", "abc"},
        {"three Chinese characters into two", 2, false, "名字长", "名字", "名字"},
        {"masked", 3, true, "abcd", "abc", "***"},
        // A lone continuation byte is a character of its own here; nothing reads past it.
        {"broken UTF-8", 2, false, std::string("\xe5\x90", 2) + "xy", std::string("\xe5\x90", 2) + "x",
         std::string("\xe5\x90", 2) + "x"},
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        events.clear();
        TextField* field = fieldInScene();
        field->setMaxLengthEnabled(true);
        field->setMaxLength(c.max);
        field->setPasswordEnabled(c.password);
        field->getTextFieldRenderer()->insertText(c.typed.data(), c.typed.size());
        EXPECT_EQ(field->getStringValue(), c.kept) << c.what;
        EXPECT_EQ(shown(field), c.display) << c.what;
        EXPECT_TRUE(events.empty()) << c.what;
        drawFrame();
        EXPECT_EQ(events, (std::vector<std::string>{"insert"})) << c.what;
        // At the limit, typing is refused and raises nothing.
        field->getTextFieldRenderer()->insertText("z", 1);
        drawFrame();
        EXPECT_EQ(field->getStringValue(), c.kept) << c.what;
        EXPECT_EQ(shown(field), c.display) << c.what;
        EXPECT_EQ(events.size(), 1u) << c.what;
    }
}

TEST_F(TextFieldTest, SetTextCutsAndReappliesWhenTheMaximumChanges)
{
    TextField* field = fieldInScene();
    field->setMaxLengthEnabled(true);
    field->setMaxLength(3);
    field->setText("hello");
    EXPECT_EQ(field->getStringValue(), "hel");
    field->setMaxLength(2);
    EXPECT_EQ(field->getStringValue(), "he");
    field->setText(std::string("\xff\xfe\xfd", 3));
    EXPECT_EQ(field->getStringValue().size(), 2u);
}

TEST_F(TextFieldTest, PasswordMaskTakesOnePrintableCharacter)
{
    TextField* field = fieldInScene();
    field->setPasswordEnabled(true);
    field->setPasswordStyleText("#");
    field->setText("ab");
    EXPECT_EQ(shown(field), "##");
    EXPECT_EQ(field->getStringValue(), "ab");
    for (const char* bad : {"##", " ", "", "\x7f", "\xc3"}) {
        field->setPasswordStyleText(bad);
        EXPECT_EQ(field->getTextFieldRenderer()->getPasswordStyleText(), "#") << bad;
        EXPECT_EQ(shown(field), "##") << bad;
    }
    EXPECT_STREQ(field->getPasswordStyleText(), "\xc3");
    // Stray continuation bytes count no character, yet never show as they are.
    field->setText("\x80\x80");
    EXPECT_EQ(field->getStringValue(), "\x80\x80");
    EXPECT_EQ(shown(field), "");
    field->setText("ab");
    field->setPasswordStyleText(nullptr);
    EXPECT_EQ(shown(field), "##");
    // Deleting keeps the mask in step; the last deletion brings the placeholder back.
    field->getTextFieldRenderer()->deleteBackward();
    EXPECT_EQ(shown(field), "#");
    EXPECT_EQ(field->getStringValue(), "a");
    field->getTextFieldRenderer()->deleteBackward();
    EXPECT_EQ(shown(field), "name");
    // Typing refused at a maximum of 0 leaves the placeholder showing.
    field->setMaxLengthEnabled(true);
    field->setMaxLength(0);
    field->getTextFieldRenderer()->insertText("ab", 2);
    EXPECT_EQ(field->getStringValue(), "");
    EXPECT_EQ(shown(field), "name");
}

TEST_F(TextFieldTest, TouchAreaIsCentredOnTheLowerLeftCorner)
{
    TextField* field = fieldInScene();
    field->setTouchAreaEnabled(true);
    field->setTouchSize(Size(200, 80));
    EXPECT_EQ(field->getTouchSize(), Size(200, 80));
    // The field's lower left corner lies at (40, 65) in the world.
    const struct
    {
        float x, y;
        bool hit;
    } cases[] = {{40, 65, true}, {-60, 25, true}, {140, 105, true}, {141, 65, false}, {40, 106, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(field->hitTest(Vec2(c.x, c.y)), c.hit) << c.x << "," << c.y;
    }
}

TEST_F(TextFieldTest, TypingReachesATouchedFieldAndReportsOnTheNextFrame)
{
    TextField* field = fieldInScene();
    tap(100, 80);
    EXPECT_TRUE(view()->isFirstResponder());
    EXPECT_TRUE(events.empty());
    drawFrame();
    EXPECT_EQ(events, (std::vector<std::string>{"attach"}));

    view()->insertText("Li");
    view()->insertText("Lei");
    view()->deleteBackward();
    EXPECT_EQ(field->getStringValue(), "LiLe");
    EXPECT_EQ(events.size(), 1u);
    drawFrame();
    // Several actions in one frame raise each event once.
    EXPECT_EQ(events, (std::vector<std::string>{"attach", "insert", "delete"}));

    // A touch that begins elsewhere reaches the field's listener and closes the keyboard.
    tap(10, 10);
    EXPECT_FALSE(view()->isFirstResponder());
    drawFrame();
    EXPECT_EQ(events.back(), "detach");
}

TEST_F(TextFieldTest, PasswordModeDrawsTheMaskWhileKeepingTheText)
{
    TextField* field = fieldInScene();
    field->setText("iiii");
    const auto plain = drawFrame();
    field->setPasswordEnabled(true);
    field->setPasswordStyleText("#");
    const auto masked = drawFrame();
    EXPECT_EQ(shown(field), "####");
    EXPECT_EQ(field->getStringValue(), "iiii");
    // Four # carry more ink than four i.
    auto ink = [](const std::vector<uint8_t>& pixels) {
        int n = 0;
        for (int y = 65; y < 95; ++y) {
            for (int x = 40; x < 160; ++x) {
                if (at(pixels, x, y)[0] > 128) {
                    ++n;
                }
            }
        }
        return n;
    };
    EXPECT_GT(ink(masked), ink(plain) + 20);
}

TEST_F(TextFieldTest, CloneCopiesPlaceholderAsPlaceholderAndTextAsText)
{
    TextField* field = fieldInScene();
    field->setPlaceHolder("your name");
    field->setText("Mei");
    field->setMaxLengthEnabled(true);
    field->setMaxLength(5);
    auto* copy = dynamic_cast<TextField*>(field->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPlaceHolder(), "your name");
    EXPECT_EQ(copy->getStringValue(), "Mei");
    EXPECT_EQ(copy->getMaxLength(), 5);
    EXPECT_EQ(copy->getFontSize(), 20);
}

TEST_F(TextFieldTest, DefaultsOfAPlainField)
{
    TextField* field = TextField::create();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getFontName(), "Thonburi");
    EXPECT_EQ(field->getFontSize(), 10);
    EXPECT_EQ(field->getPlaceHolder(), "input words here");
    EXPECT_TRUE(field->isTouchEnabled());
    EXPECT_STREQ(field->getPasswordStyleText(), "");
    EXPECT_EQ(field->getTextFieldRenderer()->getPasswordStyleText(), "*");
}

TEST_F(TextFieldTest, FieldReleasedByItsOwnListenerLeavesNothingDangling)
{
    TextField* field = fieldInScene();
    int calls = 0;
    field->addEventListener([&](Ref* sender, TextField::EventType) {
        ++calls;
        static_cast<TextField*>(sender)->removeFromParent();
    });
    field->attachWithIME();
    view()->insertText("x");
    drawFrame();
    // The field lives through its own update: attach and insert both arrive.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(scene->getChildren().empty());
    drawFrame();
}

} // namespace
} // namespace lyra::test
