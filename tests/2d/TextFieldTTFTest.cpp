// The text field on a clocked director with a headless 960 × 640 view: typing through the
// device view's keyboard client and scripted input, newlines that end the input, deleting
// whole UTF-8 characters (also from text that is not valid UTF-8), secure text, the
// placeholder and its colour drawn on screen, the delegate's vetoes, and a field whose
// delegate drops it while it handles a newline.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <functional>
#include <string>
#include <vector>

#include "2d/Scene.h"
#include "2d/text/TextFieldTTF.h"
#include "LayerTestSupport.h"
#include "base/Director.h"
#include "base/FakeScriptEngine.h"
#include "base/IMEDispatcher.h"
#include "base/ScriptSupport.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/InputScript.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {
namespace {

// The size goes to the headless view in SetUp and to coverage, which uses it to index the pixels
// read back. The two uses must agree, or the sampled rows and columns shift.
constexpr int kTextFieldTTFWidth = 960;
constexpr int kTextFieldTTFHeight = 640;
// One bullet as UTF-8, three bytes long. Secure text is compared with whole copies of it, so two
// bytes of content are expected as six bytes on display.
const std::string kBullet = "\xe2\x80\xa2";

// Notes every question the field asks and answers as told.
class ProbeDelegate : public TextFieldDelegate
{
public:
    // The flags are returned as they stand, and true refuses: a field whose vetoAttach is set gets
    // false from attachWithIME. Left false, the delegate only records.
    bool vetoAttach = false;
    bool vetoDetach = false;
    bool vetoInsert = false;
    bool vetoDelete = false;
    bool vetoVisit = false;
    // One entry per question in the order asked, with the bytes in question after a colon. The
    // tests compare the whole list, so a question that was skipped or asked twice shows up as
    // well.
    std::vector<std::string> calls;
    // Runs after the question is recorded and before it is answered, so a test can change or drop
    // the field in the middle of an insertion.
    std::function<void(TextFieldTTF*, const std::string&)> onInsert;

    bool onTextFieldAttachWithIME(TextFieldTTF*) override
    {
        calls.push_back("attach");
        return vetoAttach;
    }
    bool onTextFieldDetachWithIME(TextFieldTTF*) override
    {
        calls.push_back("detach");
        return vetoDetach;
    }
    bool onTextFieldInsertText(TextFieldTTF* sender, const char* text, size_t len) override
    {
        // The text is copied by its length before the hook runs. Nothing after the hook touches
        // the sender or its text, so the hook may remove the field from the scene.
        const std::string inserted(text, len);
        calls.push_back("insert:" + inserted);
        if (onInsert) {
            onInsert(sender, inserted);
        }
        return vetoInsert;
    }
    bool onTextFieldDeleteBackward(TextFieldTTF*, const char* text, size_t len) override
    {
        calls.push_back("delete:" + std::string(text, len));
        return vetoDelete;
    }
    bool onVisit(TextFieldTTF*, Renderer*, const Mat4&, uint32_t) override
    {
        calls.push_back("visit");
        return vetoVisit;
    }
};

// A field whose destructor comes back to the engine.
class ProbeField : public TextFieldTTF
{
public:
    std::function<void(ProbeField*)> onDestroy;
    ~ProbeField() override
    {
        // This body runs before the base class destructors, so the hook still gets a complete
        // TextFieldTTF that is registered with the dispatcher and can be called.
        if (onDestroy) {
            onDestroy(this);
        }
    }
};

// Fixture for a running scene with one device view. The dispatcher and the script engine manager
// are shared by the whole process, so what a test leaves in them has to be undone in TearDown.
class TextFieldTTFTest : public ClockedDirectorTest
{
protected:
    TextFieldTTFTest() : ClockedDirectorTest("text field tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
        // Also fills in view, through which the tests type, check the keyboard and read pixels.
        glview = startHeadlessScene(kTextFieldTTFWidth, kTextFieldTTFHeight, 2, &view);
        ASSERT_NE(glview, nullptr);
    }

    void TearDown() override
    {
        // The dispatcher outlives the fixture, so a field still holding the keyboard gives it up
        // here, before the base class takes the director down.
        if (IMEDelegate* owner = IMEDispatcher::sharedDispatcher()->getDelegateWithIME()) {
            owner->detachWithIME();
        }
        ClockedDirectorTest::TearDown();
        // The fake engine was given the address of scriptLog, a member of this fixture, so it is
        // unset before that member goes away.
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // A field in the running scene, its placeholder "名字".
    TextFieldTTF* fieldInScene()
    {
        TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("名字", "sans-serif", 24);
        field->setPosition(Vec2(480, 320));
        scene->addChild(field);
        return field;
    }

    // The field's own getString gives the typed content. The qualified call skips that override
    // and reads what the label displays: the placeholder, the bullets or the text.
    static std::string shown(TextFieldTTF* field) { return field->Label::getString(); }

    // The keyboard has two sides, the view being first responder and the dispatcher naming an
    // owner. The tests check both, since attaching and detaching must move them together.
    bool keyboardOpen() const { return view->isFirstResponder(); }
    IMEDelegate* owner() const { return IMEDispatcher::sharedDispatcher()->getDelegateWithIME(); }

    // Pixels of the frame just drawn, rows top down.
    std::vector<uint8_t> drawFrame()
    {
        director->mainLoop();
        return view->readPixels();
    }

    FakeScriptLog scriptLog;
    LYEAGLView* view = nullptr;
    GLView* glview = nullptr;
};

TEST_F(TextFieldTTFTest, FactoriesSetUpThePlaceHolderAndTheFont)
{
    TextFieldTTF* boxed = TextFieldTTF::textFieldWithPlaceHolder("hint", Size(200, 40), TextHAlignment::CENTER,
                                                                 "Arial", 20);
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->getPlaceHolder(), "hint");
    EXPECT_EQ(shown(boxed), "hint");
    EXPECT_EQ(boxed->getString(), "");
    EXPECT_EQ(boxed->getContentText(), "");
    EXPECT_EQ(boxed->getCharCount(), 0);
    EXPECT_EQ(boxed->getSystemFontName(), "Arial");
    EXPECT_FLOAT_EQ(boxed->getSystemFontSize(), 20);
    EXPECT_EQ(boxed->getWidth(), 200u);
    EXPECT_EQ(boxed->getHeight(), 40u);
    EXPECT_EQ(boxed->getHorizontalAlignment(), TextHAlignment::CENTER);
    // The factory that takes a box centres the text vertically, though only the horizontal
    // alignment is passed in. The one without a box, checked below, leaves the text at the left
    // and top with width 0.
    EXPECT_EQ(boxed->getVerticalAlignment(), TextVAlignment::CENTER);
    EXPECT_EQ(boxed->getColorSpaceHolder(), Color4B(127, 127, 127, 255));
    EXPECT_EQ(boxed->getTextColor(), Color4B(127, 127, 127, 255));
    EXPECT_FALSE(boxed->isSecureTextEntry());
    EXPECT_EQ(boxed->getDelegate(), nullptr);
    EXPECT_TRUE(IMEDispatcher::sharedDispatcher()->hasDelegate(boxed));

    TextFieldTTF* free = TextFieldTTF::textFieldWithPlaceHolder("", "Arial", 18);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->getPlaceHolder(), "");
    EXPECT_EQ(shown(free), "");
    EXPECT_EQ(free->getHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(free->getVerticalAlignment(), TextVAlignment::TOP);
    EXPECT_EQ(free->getWidth(), 0u);

    // Leaving the dispatcher when it goes away.
    auto* plain = new TextFieldTTF();
    // Registration happens in the constructor, so even a field that was never initialised is known
    // to the dispatcher.
    EXPECT_TRUE(IMEDispatcher::sharedDispatcher()->hasDelegate(plain));
    plain->release();
    EXPECT_FALSE(IMEDispatcher::sharedDispatcher()->hasDelegate(plain));
}

TEST_F(TextFieldTTFTest, TypedTextArrivesThroughTheKeyboardClientAndANewlineEndsIt)
{
    TextFieldTTF* field = fieldInScene();
    EXPECT_FALSE(keyboardOpen());
    // Not attached: typing goes nowhere.
    view->insertText("x");
    EXPECT_EQ(field->getString(), "");

    ASSERT_TRUE(field->attachWithIME());
    EXPECT_EQ(owner(), field);
    EXPECT_TRUE(keyboardOpen());

    InputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("1 text ab\n2 text 中文\n3 backspace\n4 mark 登\n5 unmark\n", &error)) << error;
    // Step by step: "ab", then "ab中文", the backspace takes 文 off whole, and the marked 登 stays
    // once it is unmarked. That leaves four characters in eight bytes.
    script.deliver(view, 5);
    EXPECT_EQ(field->getString(), "ab中登");
    EXPECT_EQ(field->getCharCount(), 4);
    EXPECT_EQ(shown(field), "ab中登");
    EXPECT_EQ(field->getTextColor(), Color4B::WHITE);

    // One insertion with a newline: the bytes before it go in, the rest is dropped, the
    // field gives the keyboard back.
    view->insertText("cd\nef");
    EXPECT_EQ(field->getString(), "ab中登cd");
    EXPECT_EQ(field->getCharCount(), 6);
    EXPECT_EQ(owner(), nullptr);
    EXPECT_FALSE(keyboardOpen());
    // With no owner, neither typing nor the backspace reaches the field, though it is still in the
    // scene and has text to delete.
    view->insertText("gh");
    view->deleteBackward();
    EXPECT_EQ(field->getString(), "ab中登cd");

    // A newline alone detaches too, inserting nothing.
    ASSERT_TRUE(field->attachWithIME());
    // Called on the field directly, past the view. The newline is the first byte, so the part to
    // insert is empty and "zz" is dropped.
    field->insertText("\nzz", 3);
    EXPECT_EQ(field->getString(), "ab中登cd");
    EXPECT_EQ(owner(), nullptr);
    // Detaching a field that does not hold the keyboard fails and leaves the keyboard.
    EXPECT_FALSE(field->detachWithIME());
    // A null text with a length and a text with length zero are both accepted and change nothing.
    field->insertText(nullptr, 4);
    field->insertText("q", 0);
    EXPECT_EQ(field->getString(), "ab中登cd");
}

TEST_F(TextFieldTTFTest, DeleteBackwardRemovesWholeCharacters)
{
    struct Case
    {
        const char* name;
        std::string before;
        int countBefore;
        std::string after;
        int countAfter;
    };
    // The count is of bytes that are not continuation bytes (0x80 to 0xBF). Deleting steps back
    // over continuation bytes and removes the byte before them too, whatever it is: "ab\x80"
    // counts 2 and loses both 0x80 and b, leaving "a". With no other byte in front, as in
    // "\x80\x80\x80", the whole text goes.
    const Case cases[] = {
        {"ascii", "ab", 2, "a", 1},
        {"three-byte character", "a\xe4\xb8\xad", 2, "a", 1},
        {"four-byte character", "x\xf0\x9f\x98\x80", 2, "x", 1},
        {"only character", "\xe4\xb8\xad", 1, "", 0},
        {"truncated character", "ab\xe4\xb8", 3, "ab", 2},
        {"continuation bytes after a lead", "a\x80\x80", 1, "", 0},
        {"only continuation bytes", "\x80\x80\x80", 0, "", 0},
        {"stray continuation byte", "ab\x80", 2, "a", 1},
    };
    for (const Case& c : cases) {
        TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("hint", "sans-serif", 20);
        field->setColorSpaceHolder(Color3B(200, 10, 10));
        field->setString(c.before);
        EXPECT_EQ(field->getCharCount(), c.countBefore) << c.name;
        field->deleteBackward();
        EXPECT_EQ(field->getString(), c.after) << c.name;
        EXPECT_EQ(field->getCharCount(), c.countAfter) << c.name;
        // Deleting the last character brings back the placeholder in its own colour. While any
        // text is left, the display follows the text in white.
        if (c.after.empty()) {
            EXPECT_EQ(shown(field), "hint") << c.name;
            EXPECT_EQ(field->getTextColor(), Color4B(200, 10, 10, 255)) << c.name;
        } else {
            EXPECT_EQ(shown(field), c.after) << c.name;
            EXPECT_EQ(field->getTextColor(), Color4B::WHITE) << c.name;
        }
    }

    // Nothing to delete: nothing happens.
    TextFieldTTF* empty = TextFieldTTF::textFieldWithPlaceHolder("hint", "sans-serif", 20);
    ProbeDelegate delegate;
    empty->setDelegate(&delegate);
    // The delegate is not even asked when the text is empty, so it never sees a deletion of zero
    // bytes.
    empty->deleteBackward();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(shown(empty), "hint");
}

TEST_F(TextFieldTTFTest, SecureTextShowsABulletPerByte)
{
    TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("hint", "sans-serif", 20);
    field->setString("中");
    field->setSecureTextEntry(true);
    EXPECT_TRUE(field->isSecureTextEntry());
    // 中 is one character in three bytes, so three bullets show while the character count stays 1.
    // Only the display changes; the content is kept in clear.
    EXPECT_EQ(shown(field), kBullet + kBullet + kBullet);
    EXPECT_EQ(field->getString(), "中");
    EXPECT_EQ(field->getCharCount(), 1);
    field->setString("ab");
    EXPECT_EQ(shown(field), kBullet + kBullet);
    field->insertText("c", 1);
    EXPECT_EQ(shown(field), kBullet + kBullet + kBullet);
    EXPECT_EQ(field->getContentText(), "abc");
    field->setSecureTextEntry(false);
    EXPECT_EQ(shown(field), "abc");
    // Empty secure text shows the placeholder as it is.
    field->setSecureTextEntry(true);
    field->setString("");
    EXPECT_EQ(shown(field), "hint");
}

TEST_F(TextFieldTTFTest, PlaceHolderAndTextColours)
{
    TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("hint", "sans-serif", 20);
    // A new placeholder colour shows from the next time the placeholder is shown.
    field->setColorSpaceHolder(Color3B(255, 0, 0));
    // The overload without alpha makes the colour opaque.
    EXPECT_EQ(field->getColorSpaceHolder(), Color4B(255, 0, 0, 255));
    EXPECT_EQ(field->getTextColor(), Color4B(127, 127, 127, 255));
    field->setPlaceHolder("name");
    EXPECT_EQ(shown(field), "name");
    EXPECT_EQ(field->getTextColor(), Color4B(255, 0, 0, 255));
    field->setColorSpaceHolder(Color4B(0, 0, 255, 128));
    EXPECT_EQ(field->getColorSpaceHolder(), Color4B(0, 0, 255, 128));

    // The text colour applies at once, also to a placeholder on show.
    field->setTextColor(Color4B(0, 255, 0, 255));
    EXPECT_EQ(field->getTextColor(), Color4B(0, 255, 0, 255));
    EXPECT_EQ(shown(field), "name");
    field->setString("hi");
    EXPECT_EQ(shown(field), "hi");
    // The green was set while the placeholder was on show, and it is kept as the colour of the
    // text that replaces it.
    EXPECT_EQ(field->getTextColor(), Color4B(0, 255, 0, 255));
    // A placeholder change while there is text leaves the display alone.
    field->setPlaceHolder("other");
    EXPECT_EQ(shown(field), "hi");
    field->setString("");
    EXPECT_EQ(field->getString(), "");
    EXPECT_EQ(shown(field), "other");
    // Emptying the field picks up both changes made meanwhile: the placeholder set while "hi" was
    // showing, and the half-transparent blue in place of the green.
    EXPECT_EQ(field->getTextColor(), Color4B(0, 0, 255, 128));
    EXPECT_EQ(field->getCharCount(), 0);
}

// Counts pixels of the frame around the field (world 380..580 × 300..340) that are mostly
// red (the placeholder) and mostly white (the text).
struct Coverage
{
    int red = 0;
    int white = 0;
};

Coverage coverage(const std::vector<uint8_t>& pixels)
{
    Coverage result;
    // Rows run top down while the world's y runs up, hence the subtraction: heights 360 to 280
    // become rows 279 to 359, a band around the field's centre at 320.
    for (int y = kTextFieldTTFHeight - 1 - 360; y <= kTextFieldTTFHeight - 1 - 280; ++y) {
        for (int x = 440; x <= 720; ++x) {
            const Pixel p = pixelAt(pixels, kTextFieldTTFWidth, x, y);
            // The limits leave a gap between the two tests, so blended pixels at glyph edges count
            // as neither, and no pixel can count as both.
            if (p[0] > 200 && p[1] < 40 && p[2] < 40) {
                ++result.red;
            }
            if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
                ++result.white;
            }
        }
    }
    return result;
}

TEST_F(TextFieldTTFTest, ThePlaceHolderIsDrawnInItsColourAndTheTextInTheTextColour)
{
    TextFieldTTF* field = TextFieldTTF::textFieldWithPlaceHolder("", "sans-serif", 36);
    // The colour comes first because a placeholder takes it when it is set. The other way round,
    // "WWWW" would be drawn in the default grey.
    field->setColorSpaceHolder(Color3B(255, 0, 0));
    field->setPlaceHolder("WWWW");
    // Anchored at its left edge, the text starts at x 480 and grows to the right, inside the
    // sampled columns 440 to 720.
    field->setAnchorPoint(Vec2(0, 0.5f));
    field->setPosition(Vec2(480, 320));
    scene->addChild(field);

    Coverage placeholder = coverage(drawFrame());
    EXPECT_GT(placeholder.red, 50);
    EXPECT_EQ(placeholder.white, 0);

    field->setString("MMMM");
    Coverage text = coverage(drawFrame());
    EXPECT_EQ(text.red, 0);
    EXPECT_GT(text.white, 50);

    // A delegate that draws by itself leaves the screen empty.
    ProbeDelegate delegate;
    delegate.vetoVisit = true;
    field->setDelegate(&delegate);
    Coverage vetoed = coverage(drawFrame());
    EXPECT_EQ(vetoed.red + vetoed.white, 0);
    EXPECT_FALSE(delegate.calls.empty());
    // The delegate is a local of this test while the field stays in the scene, so the link is cut
    // before the delegate goes out of scope.
    field->setDelegate(nullptr);
}

TEST_F(TextFieldTTFTest, DelegateVetoes)
{
    struct Case
    {
        const char* name;
        bool vetoAttach, vetoDetach, vetoInsert, vetoDelete;
        bool attached;                 // after attachWithIME
        std::string text;              // after typing "ab\ncd" into "中"
        bool attachedAfterNewline;     // the newline detached the field or not
        std::vector<std::string> calls;
        std::string afterDelete;
    };
    // The text before the newline and the newline itself are separate questions. Refusing "ab"
    // ends the insertion there: the newline is never offered, and the field stays attached. A
    // refused detach also keeps the field attached, but "ab" is in and "cd" is still dropped.
    const Case cases[] = {
        {"none", false, false, false, false, true, "中ab", false,
         {"attach", "insert:ab", "insert:\n", "detach", "delete:b"}, "中a"},
        {"attach", true, false, false, false, false, "中", false, {"attach", "delete:中"}, ""},
        {"detach", false, true, false, false, true, "中ab", true,
         {"attach", "insert:ab", "insert:\n", "detach", "delete:b"}, "中a"},
        {"insert", false, false, true, false, true, "中", true, {"attach", "insert:ab", "delete:中"}, ""},
        {"delete", false, false, false, true, true, "中ab", false,
         {"attach", "insert:ab", "insert:\n", "detach", "delete:b"}, "中ab"},
    };
    for (const Case& c : cases) {
        TextFieldTTF* field = fieldInScene();
        field->setString("中");
        ProbeDelegate delegate;
        delegate.vetoAttach = c.vetoAttach;
        delegate.vetoDetach = c.vetoDetach;
        delegate.vetoInsert = c.vetoInsert;
        delegate.vetoDelete = c.vetoDelete;
        field->setDelegate(&delegate);

        EXPECT_EQ(field->attachWithIME(), c.attached) << c.name;
        EXPECT_EQ(keyboardOpen(), c.attached) << c.name;
        view->insertText("ab\ncd");
        EXPECT_EQ(field->getString(), c.text) << c.name;
        EXPECT_EQ(owner() == field, c.attachedAfterNewline) << c.name;
        EXPECT_EQ(keyboardOpen(), c.attachedAfterNewline) << c.name;
        // Goes straight to the field, so it works without the keyboard too: in the "attach" case
        // nothing was typed, and 中 is what gets deleted.
        field->deleteBackward();
        EXPECT_EQ(field->getString(), c.afterDelete) << c.name;
        EXPECT_EQ(delegate.calls, c.calls) << c.name;

        // The delegate goes first, as it would otherwise refuse the detach in the "detach" case
        // and leave this field holding the keyboard for the next one.
        field->setDelegate(nullptr);
        field->detachWithIME();
        field->removeFromParent();
    }
}

TEST_F(TextFieldTTFTest, ADelegateMayDropTheFieldWhileItHandlesTheNewline)
{
    auto* field = new ProbeField();
    field->initWithPlaceHolder("hint", "sans-serif", 20);
    scene->addChild(field);
    // Gives up the reference from new. The scene now holds the field, so removing it from its
    // parent lets it die.
    field->release();

    bool destroyed = false;
    // Starts out true, so only the call made in the destructor can turn it false.
    bool attachedWhenDestroyed = true;
    field->onDestroy = [&](ProbeField* self) {
        destroyed = true;
        // Back into the dispatcher from the destructor: not the owner any more.
        attachedWhenDestroyed = self->detachWithIME();
    };
    ProbeDelegate delegate;
    delegate.onInsert = [&](TextFieldTTF* sender, const std::string& text) {
        if (text == "\n") {
            sender->removeFromParent();
        }
    };
    field->setDelegate(&delegate);
    ASSERT_TRUE(field->attachWithIME());
    view->insertText("ok\n");
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(attachedWhenDestroyed);
    EXPECT_EQ(owner(), nullptr);
    EXPECT_FALSE(keyboardOpen());
    // The field is removed during the "\n" question, yet "detach" is still asked after it, so the
    // field has to outlive the delegate's callback. It is asked only once: the failed detach in
    // the destructor does not reach the delegate.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"attach", "insert:ok", "insert:\n", "detach"}));
    EXPECT_FALSE(IMEDispatcher::sharedDispatcher()->hasDelegate(field));
}

} // namespace
} // namespace lyra::test
