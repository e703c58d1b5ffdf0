// The edit box on the headless device view: a tap opens its native field, scripted typing
// goes through the view's keyboard client into the field (drawn over the box, read back in
// pixels) and then into the text label; the Lua events and their order, also when another
// box takes the keyboard; the length rule; passwords; the view sliding for the keyboard; the
// field following a moving box; and boxes that leave or die while editing.
#include "ExtensionTestSupport.h"

#include "2d/text/Label.h"
#include "2d/Layer.h"
#include "base/IMEDispatcher.h"
#include "base/Log.h"
#include "extensions/EditBox.h"
#include "extensions/EditBoxImplLinux.h"
#include "extensions/Scale9Sprite.h"
#include "platform/linux/LYTextField.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

using extension::EditBox;
using extension::EditBoxImplLinux;
using extension::Scale9Sprite;

// Records the common script events (the edit box's) as "handler:name", and may run something
// on each.
class EditBoxScriptEngine : public FakeScriptEngine
{
public:
    explicit EditBoxScriptEngine(FakeScriptLog* log) : FakeScriptEngine(log) {}
    int sendEvent(ScriptEvent* event) override
    {
        if (event->type == COMMON_EVENT) {
            auto* record = static_cast<CommonScriptRecord*>(event->data);
            heard.push_back(std::to_string(record->handlerId) + ":" + record->eventName);
            sources.push_back(record->eventSource);
            if (onEvent) {
                onEvent(record->eventName);
            }
            return 1;
        }
        return FakeScriptEngine::sendEvent(event);
    }
    std::vector<std::string> heard;
    std::vector<Ref*> sources;
    std::function<void(const std::string&)> onEvent;
};

class EditBoxTest : public ExtensionDirectorTest
{
protected:
    void SetUp() override
    {
        ExtensionDirectorTest::SetUp();
        engine = new EditBoxScriptEngine(&scriptLog);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        view = static_cast<LYEAGLView*>(glview->getEAGLView());
    }

    // A 100 × 30 dark box with its lower-left corner at (x, y), handler `handler`.
    EditBox* makeBox(float x, float y, int handler, Node* parent = nullptr)
    {
        EditBox* box = EditBox::create(
            Size(100, 30), Scale9Sprite::create(writeSolidPNG("box.png", 12, 12, {20, 20, 60, 255})));
        EXPECT_NE(box, nullptr);
        box->setAnchorPoint(Vec2::ZERO);
        box->setPosition(Vec2(x, y));
        box->setFontColor(Color3B::WHITE);
        box->registerScriptEditBoxHandler(handler);
        (parent ? parent : scene)->addChild(box);
        runFrames(1);
        return box;
    }

    // A tap through the device view (points from the top left), as the window delivers it.
    void tap(float x, float y)
    {
        DeviceTouch touch;
        touch.nativeId = 9;
        touch.location = Vec2(x, static_cast<float>(kViewH) - y);
        view->touchesBegan({touch});
        view->touchesEnded({touch});
    }

    static EditBoxImplLinux* impl(EditBox* box) { return static_cast<EditBoxImplLinux*>(box->getImpl()); }

    // Pixels in a rectangle brighter than the box's own colour.
    int brightPixels(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const Pixel p = at(pixels, x, y);
                n += (p[0] > 150 && p[1] > 150 && p[2] > 150) ? 1 : 0;
            }
        }
        return n;
    }

    EditBoxScriptEngine* engine = nullptr;
    LYEAGLView* view = nullptr;
};

TEST_F(EditBoxTest, TypingShowsInTheFieldThenInTheLabelWithTheEventsInOrder)
{
    EditBox* box = makeBox(30, 80, 7);
    box->setPlaceHolder("name");
    EXPECT_FALSE(impl(box)->getTextLabel()->isVisible());
    EXPECT_TRUE(impl(box)->getPlaceholderLabel()->isVisible());
    std::vector<uint8_t> pixels = drawFrame();
    const int before = brightPixels(pixels, 30, 80, 130, 110);

    tap(60, 95);
    EXPECT_TRUE(impl(box)->isEditing());
    EXPECT_TRUE(impl(box)->getTextField()->isFirstResponder());
    EXPECT_FALSE(impl(box)->getTextField()->isHidden());
    EXPECT_FALSE(impl(box)->getPlaceholderLabel()->isVisible());
    view->insertText("hello");
    view->insertText("ww");
    // The device field capitalises only when a flag asks for it.
    EXPECT_STREQ(box->getText(), "helloww");
    pixels = drawFrame();
    const int typing = brightPixels(pixels, 30, 80, 130, 110);
    EXPECT_GT(typing, before + 20);
    EXPECT_FALSE(impl(box)->getTextLabel()->isVisible());

    view->insertText("\n");
    EXPECT_FALSE(impl(box)->isEditing());
    EXPECT_TRUE(impl(box)->getTextField()->isHidden());
    EXPECT_EQ(engine->heard,
              (std::vector<std::string>{"7:began", "7:changed", "7:changed", "7:ended", "7:return"}));
    for (Ref* source : engine->sources) {
        EXPECT_EQ(source, box);
    }
    EXPECT_TRUE(impl(box)->getTextLabel()->isVisible());
    EXPECT_EQ(impl(box)->getTextLabel()->getString(), "helloww");
    pixels = drawFrame();
    EXPECT_GT(brightPixels(pixels, 30, 80, 130, 110), before + 20);

    // Backspace through the keyboard client.
    engine->heard.clear();
    tap(60, 95);
    view->deleteBackward();
    EXPECT_STREQ(box->getText(), "hellow");
    // Null texts are ignored.
    box->setText(nullptr);
    box->setPlaceHolder(nullptr);
    EXPECT_STREQ(box->getPlaceHolder(), "name");
}

TEST_F(EditBoxTest, AnotherBoxTakingTheKeyboardEndsTheFirstWithEndedThenReturn)
{
    EditBox* first = makeBox(10, 80, 1);
    EditBox* second = makeBox(10, 20, 2);
    tap(40, 95);
    tap(40, 35);
    EXPECT_FALSE(impl(first)->isEditing());
    EXPECT_TRUE(impl(second)->isEditing());
    // The touch first takes the keyboard from the first box, then the tap opens the second.
    EXPECT_EQ(engine->heard, (std::vector<std::string>{"1:began", "1:ended", "1:return", "2:began"}));
    EXPECT_TRUE(view->isKeyboardShown());
    // Opened by code while another edits, the keyboard stays up and passes on.
    engine->heard.clear();
    first->getImpl()->openKeyboard();
    EXPECT_EQ(engine->heard, (std::vector<std::string>{"1:began", "2:ended", "2:return"}));
    EXPECT_TRUE(view->isKeyboardShown());
    first->getImpl()->closeKeyboard();
    EXPECT_FALSE(view->isKeyboardShown());
    second->getImpl()->openKeyboard();
    second->setInputFlag(EditBox::InputFlag::INTIAL_CAPS_ALL_CHARACTERS);
    view->insertText("x");
    EXPECT_STREQ(second->getText(), "X");
    EXPECT_STREQ(first->getText(), "");
    runFrames(1);
}

TEST_F(EditBoxTest, TheMaximumLengthCountsUTF16UnitsAndGetTextDropsObjectReplacements)
{
    EditBox* box = makeBox(30, 80, 3);
    LYTextField* field = impl(box)->getTextField();
    box->setInputFlag(EditBox::InputFlag::SENSITIVE);
    tap(60, 95);
    // Without setMaxLength there is no limit, though the box answers 0.
    EXPECT_EQ(box->getMaxLength(), 0);
    view->insertText("abcdefghij");
    EXPECT_EQ(field->getText(), "abcdefghij");

    box->setText("abcde");
    box->setMaxLength(5);
    struct Case
    {
        size_t location, length;
        std::string replacement;
        bool allowed;
    };
    const Case cases[] = {
        {3, 2, "xy", true},
        {5, 0, "f", false},
        {0, 5, "12345", true},
        {4, 1, "\xE4\xB8\xAD", true},
        {4, 1, "\xF0\x9F\x98\x80", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(impl(box)->textFieldShouldChangeCharacters(field, c.location, c.length, c.replacement),
                  c.allowed)
            << c.replacement;
    }
    view->insertText("f");
    EXPECT_EQ(field->getText(), "abcde");
    box->setText("");
    box->setMaxLength(0);
    view->insertText("a");
    EXPECT_EQ(field->getText(), "");

    box->setMaxLength(-1);
    view->insertText("a\xEF\xBF\xBC"
                     "b");
    EXPECT_STREQ(box->getText(), "ab");
}

TEST_F(EditBoxTest, APasswordShowsADotPerByte)
{
    EditBox* box = makeBox(30, 80, 4);
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    tap(60, 95);
    view->insertText("\xE5\xAF\x86\xE7\xA0\x81");
    view->insertText("\n");
    const std::string dot = "\xE2\x97\x8F";
    EXPECT_EQ(impl(box)->getTextLabel()->getString(), dot + dot + dot + dot + dot + dot);
    EXPECT_STREQ(box->getText(), "\xE5\xAF\x86\xE7\xA0\x81");
}

TEST_F(EditBoxTest, TheViewSlidesUpForTheKeyboardAndBack)
{
    EditBox* box = makeBox(30, 20, 5);
    const Rect original = view->getFrame();
    IMEKeyboardNotificationInfo info;
    info.end = Rect(0, 0, 160, 50);
    info.duration = 0.25f;
    // Not editing: the view stays.
    box->keyboardWillShow(info);
    EXPECT_FLOAT_EQ(box->getAdjustHeight(), 50 - (20 - 4));
    EXPECT_EQ(view->getFrame().origin, original.origin);

    tap(60, 35);
    EXPECT_TRUE(view->isKeyboardShown());
    EXPECT_GT(box->getAdjustHeight(), 0);
    // The view moves along the keyboard's axis for the orientation.
    const auto moved = [&] { return view->getFrame().origin.distance(original.origin); };
    EXPECT_NEAR(moved(), box->getAdjustHeight(), 1e-3);
    box->keyboardWillShow(info);
    EXPECT_NEAR(moved(), 34, 1e-3);
    view->insertText("\n");
    EXPECT_FALSE(view->isKeyboardShown());
    EXPECT_EQ(view->getFrame().origin, original.origin);

    // A box the keyboard does not reach moves nothing, and hiding leaves the view.
    EditBox* high = makeBox(30, 100, 6);
    info.end = Rect(0, 0, 160, 40);
    const float adjust = high->getAdjustHeight();
    high->keyboardWillShow(info);
    EXPECT_FLOAT_EQ(high->getAdjustHeight(), adjust);
    high->keyboardWillHide(info);
    EXPECT_EQ(view->getFrame().origin, original.origin);
}

TEST_F(EditBoxTest, TheFieldFollowsAMovingBoxWithinOnePoll)
{
    Layer* layer = Layer::create();
    scene->addChild(layer);
    EditBox* box = makeBox(30, 80, 8, layer);
    tap(60, 95);
    const Rect before = impl(box)->getTextField()->getFrame();
    EXPECT_FLOAT_EQ(before.origin.x, 30);
    EXPECT_FLOAT_EQ(before.origin.y, 120 - 110);
    layer->setPosition(Vec2(10, -20));
    runFrames(1);
    runFrames(7);
    const Rect after = impl(box)->getTextField()->getFrame();
    EXPECT_FLOAT_EQ(after.origin.x, 40);
    EXPECT_FLOAT_EQ(after.origin.y, 120 - 90);
}

TEST_F(EditBoxTest, ABoxLeavingOrDyingWhileEditingClosesItsFieldSafely)
{
    EditBox* leaving = makeBox(30, 80, 11);
    tap(60, 95);
    leaving->retain();
    leaving->removeFromParent();
    EXPECT_EQ(LYTextField::first(), nullptr);
    EXPECT_EQ(engine->heard, (std::vector<std::string>{"11:began", "11:ended", "11:return"}));
    leaving->release();

    // Destroyed while editing: no event at all.
    engine->heard.clear();
    EditBox* dying = makeBox(30, 20, 12);
    tap(60, 35);
    engine->heard.clear();
    dying->removeFromParentAndCleanup(true);
    EXPECT_EQ(LYTextField::first(), nullptr);
    EXPECT_FALSE(view->isKeyboardShown());
    EXPECT_EQ(scriptLog.removedHandlers.back(), 12);

    // A handler that removes its own box on "ended".
    EditBox* self = makeBox(30, 80, 13);
    engine->onEvent = [self](const std::string& name) {
        if (name == "ended") {
            self->removeFromParent();
        }
    };
    tap(60, 95);
    view->insertText("\n");
    engine->onEvent = nullptr;
    runFrames(1);
    EXPECT_EQ(LYTextField::first(), nullptr);
}

TEST_F(EditBoxTest, AViewGoingWhileItsFieldHasTheKeyboardLeavesNothingBehind)
{
    LYEAGLView* other = makeHeadlessView(32, 32, LYEAGLView::kEAGLColorFormatRGBA8, 0);
    ASSERT_NE(other, nullptr);
    {
        LYTextField field(Rect(0, 0, 20, 10));
        field.addToView(other);
        EXPECT_TRUE(field.becomeFirstResponder());
        EXPECT_EQ(other->nativeTextFieldWithKeyboard(), &field);
        other->release();
        EXPECT_EQ(LYTextField::first(), nullptr);
        EXPECT_EQ(field.getSuperview(), nullptr);
        EXPECT_TRUE(field.resignFirstResponder());
        EXPECT_FALSE(field.becomeFirstResponder());
    }
    view->makeContextCurrent();
    drawFrame();
}

TEST_F(EditBoxTest, FontsReachTheFieldOnlyWhenComplete)
{
    EditBox* box = makeBox(30, 80, 14);
    LYTextField* field = impl(box)->getTextField();
    const float defaultSize = field->getFontSize();
    box->setFontName("No Such Font Family");
    EXPECT_FLOAT_EQ(field->getFontSize(), defaultSize);
    box->setFontSize(24);
    EXPECT_FLOAT_EQ(field->getFontSize(), 24);
    // Unknown: the system font.
    EXPECT_EQ(field->getFontName(), "");
    EXPECT_EQ(impl(box)->getTextLabel()->getSystemFontName(), "No Such Font Family");
    box->setInputMode(EditBox::InputMode::PHONE_NUMBER);
    EXPECT_EQ(field->getKeyboardType(), LYTextField::KeyboardType::PhonePad);
    box->setReturnType(EditBox::KeyboardReturnType::SEND);
    EXPECT_EQ(field->getReturnKeyType(), LYTextField::ReturnKey::Send);
    tap(60, 95);
    view->insertText("+86 a1");
    EXPECT_EQ(field->getText(), "+861");
}

// The window's key codes and Shift, as the view's key callback gets them.
constexpr int kDelete = 261, kRight = 262, kLeft = 263, kHome = 268, kEnd = 269, kShift = 0x0001;

TEST_F(EditBoxTest, KeysMoveTheCaretSelectAndEditThere)
{
    EditBox* box = makeBox(30, 80, 21);
    LYTextField* field = impl(box)->getTextField();
    // Steps: "t:<text>" typed, "k:<code>[:shift]" a key pressed and released, "b" backspace.
    struct Case
    {
        const char* what;
        std::vector<std::string> steps;
        std::string text;
        size_t caret, selectionStart, selectionEnd;
    };
    const auto key = [](int code, bool shift = false) {
        return "k:" + std::to_string(code) + (shift ? ":shift" : "");
    };
    const Case cases[] = {
        {"typing at the caret", {"t:hello", key(kLeft), key(kLeft), "t:XY"}, "helXYlo", 5, 5, 5},
        {"delete and backspace at the caret", {"t:hello", key(kHome), key(kDelete), key(kRight), "b"}, "llo", 0, 0, 0},
        {"typed text replaces the selection", {"t:hello", key(kLeft, true), key(kLeft, true), "t:p"}, "help", 4, 4, 4},
        {"backspace takes the selection", {"t:hello", key(kHome), key(kEnd, true), "b"}, "", 0, 0, 0},
        {"delete takes the selection", {"t:hello", key(kLeft), key(kHome, true), key(kDelete)}, "o", 0, 0, 0},
        {"a selection stays while shift moves on", {"t:hello", key(kHome), key(kRight, true), key(kRight, true)},
         "hello", 2, 0, 2},
        {"shift back over the anchor", {"t:hello", key(kLeft), key(kLeft, true), key(kRight, true), key(kRight, true)},
         "hello", 5, 4, 5},
        {"left and right end a selection at its side",
         {"t:abc", key(kLeft, true), key(kLeft, true), key(kLeft), "t:X"}, "aXbc", 2, 2, 2},
        {"whole characters", {"t:h\xC3\xA9llo", key(kHome), key(kRight), key(kRight), "b"}, "hllo", 1, 1, 1},
        {"nothing before the start or after the end",
         {"t:ab", key(kHome), key(kLeft), "b", key(kEnd), key(kRight), key(kDelete)}, "ab", 2, 2, 2},
        {"malformed UTF-8 is refused byte by byte",
         {"t:a\xFF" "b\xC3" "c\xE2\x82" "d\xC0\x80\xED\xA0\x80\xE4\xB8\xAD", "t:\x80"}, "abcd\xE4\xB8\xAD", 7, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->setText("");
        tap(60, 95);
        ASSERT_TRUE(field->isFirstResponder());
        for (const std::string& step : c.steps) {
            if (step.rfind("t:", 0) == 0) {
                view->insertText(step.substr(2));
            } else if (step == "b") {
                view->deleteBackward();
            } else {
                const int code = std::atoi(step.c_str() + 2);
                const int mods = step.find(":shift") != std::string::npos ? kShift : 0;
                view->onKey(code, 0, 1, mods);
                view->onKey(code, 0, 0, mods);
            }
        }
        EXPECT_EQ(field->getText(), c.text);
        EXPECT_EQ(field->getCaret(), c.caret);
        EXPECT_EQ(field->getSelectionStart(), c.selectionStart);
        EXPECT_EQ(field->getSelectionEnd(), c.selectionEnd);
        view->insertText("\n");
        EXPECT_STREQ(box->getText(), c.text.c_str());
    }

    // The length rule is asked about the selection that is replaced, at its place.
    box->setText("");
    box->setMaxLength(5);
    tap(60, 95);
    view->insertText("abcde");
    view->onKey(kLeft, 0, 1, kShift);
    view->insertText("X");
    EXPECT_EQ(field->getText(), "abcdX");
    view->onKey(kLeft, 0, 1, 0);
    view->insertText("Y");
    EXPECT_EQ(field->getText(), "abcdX");
}

// Columns of the box's rows holding pixels near the colour.
std::vector<int> columnsWith(const std::vector<uint8_t>& pixels, Pixel colour, int x0, int x1, int y0, int y1)
{
    std::vector<int> columns;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            const Pixel p = pixelAt(pixels, 160, x, 120 - 1 - y);
            if (std::abs(p[0] - colour[0]) < 40 && std::abs(p[1] - colour[1]) < 40 && std::abs(p[2] - colour[2]) < 40) {
                columns.push_back(x);
                break;
            }
        }
    }
    return columns;
}

TEST_F(EditBoxTest, TheCaretIsDrawnAtTheInsertionPointBlinksAndTheSelectionIsHighlighted)
{
    EditBox* box = makeBox(30, 80, 22);
    box->setFontColor(Color3B(255, 255, 0));
    const Pixel caretColour{255, 255, 0, 255};
    const Pixel selectionColour{70, 110, 200, 255};
    // Not editing: no caret.
    EXPECT_TRUE(columnsWith(drawFrame(), caretColour, 30, 130, 82, 108).empty());

    tap(60, 95);
    // An empty field: the caret stands at the text's start, a thin bar.
    std::vector<int> caret = columnsWith(drawFrame(), caretColour, 30, 130, 82, 108);
    ASSERT_FALSE(caret.empty());
    EXPECT_LE(caret.size(), 3u);
    EXPECT_GE(caret.front(), 33);
    EXPECT_LE(caret.back(), 38);
    const int start = caret.front();

    // Spaces draw nothing: what shows after them is the caret alone, further right.
    view->insertText("    ");
    caret = columnsWith(drawFrame(), caretColour, 30, 130, 82, 108);
    ASSERT_FALSE(caret.empty());
    EXPECT_GT(caret.front(), start + 6);
    const int afterSpaces = caret.front();

    // It blinks: hidden in the second half of each second, shown again after it.
    runFrames(36);
    EXPECT_TRUE(columnsWith(drawFrame(), caretColour, 30, 130, 82, 108).empty());
    runFrames(30);
    EXPECT_EQ(columnsWith(drawFrame(), caretColour, 30, 130, 82, 108).front(), afterSpaces);
    runFrames(36);
    // A key shows it at once, where it went.
    view->onKey(kHome, 0, 1, 0);
    caret = columnsWith(drawFrame(), caretColour, 30, 130, 82, 108);
    ASSERT_FALSE(caret.empty());
    EXPECT_EQ(caret.front(), start);
    EXPECT_TRUE(columnsWith(drawFrame(), selectionColour, 30, 130, 82, 108).empty());

    // Shift+End selects the spaces: highlighted from the start to where the caret was.
    view->onKey(kEnd, 0, 1, kShift);
    const std::vector<int> selected = columnsWith(drawFrame(), selectionColour, 30, 130, 82, 108);
    ASSERT_FALSE(selected.empty());
    EXPECT_LE(std::abs(selected.front() - start), 1);
    EXPECT_LE(std::abs(selected.back() + 1 - afterSpaces), 1);

    // Text far longer than the box: the caret stays inside it.
    view->insertText(std::string(60, 'm'));
    caret = columnsWith(drawFrame(), caretColour, 0, 160, 82, 108);
    for (const int x : caret) {
        EXPECT_LT(x, 130);
    }
    view->insertText("\n");
    EXPECT_TRUE(columnsWith(drawFrame(), selectionColour, 30, 130, 82, 108).empty());
}

TEST_F(EditBoxTest, APasswordFieldShowsDotsWithItsCaretAndNeverLogsItsText)
{
    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    EditBox* box = makeBox(30, 80, 23);
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    LYTextField* field = impl(box)->getTextField();
    tap(60, 95);
    view->insertText("hunter2");
    view->onKey(kLeft, 0, 1, 0);
    view->onKey(kDelete, 0, 1, 0);
    view->insertText("9");
    EXPECT_EQ(field->getText(), "hunter9");
    const std::string dot = "\xE2\x97\x8F";
    EXPECT_EQ(field->displayText(), dot + dot + dot + dot + dot + dot + dot);
    EXPECT_EQ(field->displayPrefix(field->getCaret()), dot + dot + dot + dot + dot + dot + dot);
    drawFrame();
    EXPECT_EQ(impl(box)->getFieldLabel()->getString(), field->displayText());
    view->insertText("\n");
    drawFrame();
    setLogSink(nullptr);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("hunter"), std::string::npos) << line;
    }
}

} // namespace
} // namespace lyra::test
