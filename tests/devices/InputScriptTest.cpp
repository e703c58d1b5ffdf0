// Scripted device input for headless runs: parsing, and delivery frame by frame.
#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerKeyboard.h"
#include "base/IMEDispatcher.h"
#include "base/Touch.h"
#include "platform/FileFixtures.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/InputScript.h"
#include "platform/linux/LYAccelerometerDispatcher.h"
#include "platform/linux/MainScreen.h"
#include "platform/linux/WindowKeys.h"

#include <string>
#include <vector>

namespace lyra::test {
namespace {

// Covers scripted input from text to listener: parse and load turn lines of frame number, event
// and arguments into events, deliver hands over those that are due, and WindowKeys translates key
// names and codes. Two tables check the parser's messages and the key mapping without a view. The
// delivery tests either call deliver with a null view, or let a headless view's input pump call it
// on each poll, while listeners and a text delegate record what arrives. The presser, the hand,
// the pump and the touches dispatcher are shared hooks, so a test that sets one clears it before
// it ends.
TEST(InputScriptParse, MalformedLinesAreRefusedWithTheirNumber)
{
    struct Case
    {
        const char* script;
        // Null means that the script must be accepted.
        const char* error;
    };
    const Case cases[] = {
        {"text hello", "line 1: a frame number of at least 1 comes first"},
        {"0 backspace", "line 1: a frame number of at least 1 comes first"},
        {"-3 backspace", "line 1: a frame number of at least 1 comes first"},
        {"# comment\n\n2 text", "line 3: text needs the text"},
        {"1 backspace now", "line 1: backspace takes no arguments: 'now' is an extra word"},
        {"1 unmark # done", "line 1: unmark takes no arguments: '# done' are extra words (a comment takes a line of "
                            "its own)"},
        {"1 key 259", "line 1: key takes a key name or code and press, release or repeat"},
        {"1 key hyper press", "line 1: the window has no key named 'hyper'"},
        {"1 key Escape press", "line 1: the window has no key named 'Escape'"},
        {"1 key 100 press", "line 1: the window has no key with code 100"},
        {"1 key -1 press", "line 1: the window has no key with code -1"},
        {"1 key 4294967552 press", "line 1: the window has no key with code 4294967552"},
        {"1 key 259 hold", "line 1: key action is press, release or repeat"},
        {"1 char x", "line 1: char takes one code point"},
        {"1 char 1114112", "line 1: char takes one code point"},
        {"1 accel 1 2", "line 1: accel takes x y z and an optional timestamp"},
        {"1 accel 1 2 3 4 5", "line 1: accel takes x y z and an optional timestamp, and nothing after them: '5' is an "
                              "extra word"},
        {"1 accel 1 2 3 # tilt", "line 1: accel takes x y z and an optional timestamp, and nothing after them: '# "
                                 "tilt' are extra words (a comment takes a line of its own)"},
        {"1 accel 1 2 3 0.5 #", "line 1: accel takes x y z and an optional timestamp, and nothing after them: '#' is "
                                "an extra word (a comment takes a line of its own)"},
        {"1 accel 1 nan 3", "line 1: accel takes x y z and an optional timestamp"},
        {"1 touch poked 1 2 3", "line 1: touch takes began, moved, ended or cancelled, an id, x and y"},
        {"1 touch began 1 2", "line 1: touch takes began, moved, ended or cancelled, an id, x and y"},
        {"5 touch began 1 660 320 # press Sound", "line 1: touch takes began, moved, ended or cancelled, an id, x and "
                                                  "y, and nothing after them: '# press Sound' are extra words (a "
                                                  "comment takes a line of its own)"},
        {"1 touch ended 1 2 3\t ", nullptr},
        {"1 key a press # jump", "line 1: key takes a key name or code and press, release or repeat, and nothing "
                                 "after them: '# jump' are extra words (a comment takes a line of its own)"},
        {"1 key a press twice", "line 1: key takes a key name or code and press, release or repeat, and nothing "
                                "after them: 'twice' is an extra word"},
        {"1 char 97 a", "line 1: char takes one code point, and nothing after them: 'a' is an extra word"},
        {"1 jump", "line 1: unknown event 'jump'"},
        {"1 alert", "line 1: alert takes the index of a button"},
        {"1 alert yes", "line 1: alert takes the index of a button"},
        {"1 alert 0 1", "line 1: alert takes the index of a button, and nothing after them: '1' is an extra word"},
        {"1 alert 0 #OK", "line 1: alert takes the index of a button, and nothing after them: '#OK' is an extra word (a "
                          "comment takes a line of its own)"},
        {"1 alert -1", "line 1: alert takes the index of a button"},
        {"1 native", "line 1: native takes tap, type, row, delete or disclosure"},
        {"1 native swipe x", "line 1: native takes tap, type, row, delete or disclosure"},
        {"1 native tap", "line 1: native tap needs a title or a placeholder"},
        {"1 native type ", "line 1: native type needs a title or a placeholder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        InputScript script;
        // One valid event is loaded first, so the size check after a failed parse can tell a kept
        // script from one that was emptied or partly replaced.
        ASSERT_TRUE(script.parse("1 backspace", nullptr));
        std::string error;
        if (c.error == nullptr) {
            // Spaces after the arguments are no extra words.
            EXPECT_TRUE(script.parse(c.script, &error)) << error;
            continue;
        }
        EXPECT_FALSE(script.parse(c.script, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(script.size(), 1u) << "a failed parse keeps what was loaded";
    }
    InputScript script;
    std::string error;
    // A file that cannot be read is reported by its path, without a line number.
    EXPECT_FALSE(script.load("/nonexistent/input.txt", &error));
    EXPECT_EQ(error, "cannot read /nonexistent/input.txt");
    // A comment ended by CRLF and a line of spaces give no events, and a script without events
    // counts as finished before anything is delivered.
    EXPECT_TRUE(script.parse("# nothing\r\n   \n", &error));
    EXPECT_TRUE(script.finished());
}

TEST(WindowKeysTest, KeysTheEngineInterpretsAreMappedAndTheRestPassThrough)
{
    // One key: its name in scripts, the code the window reports and the code the engine's
    // listeners receive.
    struct Case
    {
        const char* name;
        int window;
        int engine;
    };
    // Only the arrows, escape, f10 and menu change their code; the other rows keep it. F10 (299)
    // and menu (348) both become 15, so an engine code does not tell which window key was pressed.
    const Case cases[] = {
        {"left", 263, 156},   {"right", 262, 157}, {"up", 265, 158},     {"down", 264, 159},
        {"escape", 256, 7},   {"f10", 299, 15},    {"menu", 348, 15},    {"a", 65, 65},
        {"z", 90, 90},        {"0", 48, 48},       {"space", 32, 32},    {"enter", 257, 257},
        {"backspace", 259, 259}, {"f1", 290, 290}, {"f25", 314, 314},   {"kp_0", 320, 320},
        {"kp_enter", 335, 335}, {"world_2", 162, 162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowKeys::codeForName(c.name), c.window);
        EXPECT_EQ(WindowKeys::nameForCode(c.window), c.name);
        EXPECT_TRUE(WindowKeys::isWindowKey(c.window));
        EXPECT_EQ(WindowKeys::engineKeyCode(c.window), c.engine);
    }
    // Codes the window does not know go to the listeners as they came.
    for (int code : {WindowKeys::kUnknown, 0, 7, 15, 100, 156, 1000}) {
        // 7, 15 and 156 are results of the mapping above. Given back to engineKeyCode they stay as
        // they are, so translating such a key twice changes nothing.
        EXPECT_FALSE(WindowKeys::isWindowKey(code)) << code;
        EXPECT_EQ(WindowKeys::engineKeyCode(code), code);
    }
    // Names are matched with their case, and an empty name is simply unknown.
    EXPECT_EQ(WindowKeys::codeForName("Left"), WindowKeys::kUnknown);
    EXPECT_EQ(WindowKeys::codeForName(""), WindowKeys::kUnknown);
}

// A delegate that takes the keyboard and gives it up whenever asked. Text and backspaces go into
// one list, with "<bs>" for a backspace, so a test can check their order against each other.
class Typist : public IMEDelegate
{
public:
    std::vector<std::string> typed;

protected:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    // The length decides where the text ends, since the dispatcher may pass fewer bytes than the
    // string holds.
    void insertText(const char* text, size_t len) override { typed.emplace_back(text, len); }
    void deleteBackward() override { typed.emplace_back("<bs>"); }
};

// Alert lines go to the presser the game layer sets, in order and at their frames; without a
// presser they press nothing. A press may set another presser.
TEST(InputScriptDelivery, AlertLinesPressThroughThePresser)
{
    InputScript script;
    // The line for frame 2 stands before the one for frame 1, so the expected order 0, 1 shows
    // that delivery follows the frames and not the lines.
    ASSERT_TRUE(script.parse("2 alert 1\n1 alert 0\n3 alert 2\n", nullptr));
    std::vector<int> pressed;
    InputScript::alertPresser() = [&](int button) {
        pressed.push_back(button);
        // Button 1 clears the presser during its own call, so the press at frame 3 finds none.
        if (button == 1) {
            InputScript::alertPresser() = nullptr;
        }
    };
    // A single call for frame 2 also delivers frame 1: whatever is due at or before the given
    // frame goes out, so frames that were skipped lose no events.
    script.deliver(nullptr, 2);
    EXPECT_EQ((std::vector<int>{0, 1}), pressed);
    // The press at frame 3 is used up although nobody receives it, which is why the script is
    // finished afterwards.
    script.deliver(nullptr, 3);
    EXPECT_EQ((std::vector<int>{0, 1}), pressed);
    EXPECT_TRUE(script.finished());
    // The presser outlives this test and its lambda refers to local variables, so it is cleared
    // here even if button 1 was never pressed.
    InputScript::alertPresser() = nullptr;
}

// Native lines go to the game layer's hand with their verb and the rest of the line.
TEST(InputScriptDelivery, NativeLinesReachTheHand)
{
    InputScript script;
    ASSERT_TRUE(script.parse("1 native tap 立即登录\n2 native type 请输入密码 a b\n2 native disclosure\n", nullptr));
    std::vector<std::string> got;
    InputScript::nativeHand() = [&](const std::string& verb, const std::string& argument) {
        got.push_back(verb + "|" + argument);
    };
    script.deliver(nullptr, 2);
    // Lines of the same frame keep their order. The spaces inside an argument stay, as in "a b",
    // and disclosure, which parses without an argument, passes an empty one.
    EXPECT_EQ((std::vector<std::string>{"tap|立即登录", "type|请输入密码 a b", "disclosure|"}), got);
    // The lambda refers to got, which ends with this test.
    InputScript::nativeHand() = nullptr;
}

TEST(InputScriptDelivery, EventsReachTheKeyboardTouchesAndAccelerometerAtTheirFrames)
{
    AutoreleasePool pool("input-script");
    DeviceDirs dirs;
    Director* director = Director::getInstance();
    director->getEventDispatcher()->setEnabled(true);
    LYEAGLView* native = makeHeadlessView(200, 100, LYEAGLView::kEAGLColorFormatRGB565, 0);
    ASSERT_NE(native, nullptr);
    GLView* glview = GLView::createWithEAGLView(native);
    ASSERT_NE(glview, nullptr);
    // Keeps the GL view until the release at the end of the test, whatever the pool does in
    // between.
    glview->retain();

    std::vector<std::string> touches;
    GLViewProtocol::setTouchesDispatcher([&](EventTouch::EventCode code, const std::vector<Touch*>& set) {
        // Each touch becomes one string of event code and x position; the script sends one touch
        // at a time, so the first of the set is enough.
        touches.push_back(std::to_string(static_cast<int>(code)) + "@" +
                          std::to_string(static_cast<int>(set[0]->getLocationInView().x)));
    });
    std::vector<double> samples;
    auto* listener = EventListenerAcceleration::create([&](Acceleration* a, Event*) {
        // A sample adds two numbers, x and then the timestamp, so the line "accel 0.5 0.25 -1 2.5"
        // must leave 0.5 and 2.5.
        samples.push_back(a->x);
        samples.push_back(a->timestamp);
    });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    std::vector<std::string> keys;
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode code, Event*) {
        keys.push_back("down" + std::to_string(static_cast<int>(code)));
    };
    keyboard->onKeyReleased = [&](EventKeyboard::KeyCode code, Event*) {
        keys.push_back("up" + std::to_string(static_cast<int>(code)));
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(keyboard, 2);
    // The orientation belongs to the whole screen, so the old value is kept and put back at the
    // end. In portrait the x of a sample reaches the listener as the script wrote it.
    const InterfaceOrientation orientation = MainScreen::getStatusBarOrientation();
    MainScreen::setStatusBarOrientation(InterfaceOrientation::Portrait);
    LYAccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerEnabled(true);

    Typist typist;
    // Typed text needs both an owner in the dispatcher and a view that is the keyboard's client,
    // so the delegate attaches first and the keyboard is opened after it.
    ASSERT_TRUE(typist.attachWithIME());
    glview->setIMEKeyboardState(true);

    const std::string path = dirs.scratch() / "input.txt";
    // The lines are out of order on purpose of the check: the first event belongs to frame 3, and
    // so does one near the end. Within a frame the events go out in the order of their lines.
    writeFile(path, "# a short session\n"
                    "3 touch ended 7 30 40\n"
                    "1 text 登录 game\n"
                    "1 touch began 7 10 20\n"
                    "2 mark 游\n"
                    "2 unmark\n"
                    "2 char 97\n"
                    "2 key 259 press\n"
                    "4 key left press\n"
                    "4 key left release\n"
                    "4 key right press\n"
                    "4 key up repeat\n"
                    "4 key down release\n"
                    "5 key escape press\n"
                    "5 key escape release\n"
                    "5 key f10 release\n"
                    "5 key 348 press\n"
                    "5 key a press\n"
                    "5 key kp_enter release\n"
                    "3 accel 0.5 0.25 -1 2.5\n"
                    "9 backspace\n");
    InputScript script;
    std::string error;
    ASSERT_TRUE(script.load(path, &error)) << error;
    // The pump receives the number of the poll, starting at 1, and passes it on as the frame, so
    // each pollEvents below advances the script by one frame.
    native->setInputPump([&](unsigned long poll) { script.deliver(native, poll); });

    native->pollEvents();
    EXPECT_EQ(typist.typed, (std::vector<std::string>{"登录 game"}));
    EXPECT_EQ(touches.size(), 1u);
    // Frame 2: the marked text is held back until unmark delivers it, 97 is typed as "a", and key
    // 259 counts twice, as a backspace for the delegate and as a key press for the listener.
    native->pollEvents();
    EXPECT_EQ(typist.typed, (std::vector<std::string>{"登录 game", "游", "a", "<bs>"}));
    native->pollEvents();
    EXPECT_EQ(touches.size(), 2u);
    EXPECT_EQ(samples, (std::vector<double>{0.5, 2.5}));
    // The backspace of frame 9 and the keys of frames 4 and 5 are still waiting.
    EXPECT_FALSE(script.finished());
    EXPECT_EQ(keys, (std::vector<std::string>{"down259"})) << "other keys keep their window code";
    native->pollEvents();
    EXPECT_EQ(keys, (std::vector<std::string>{"down259", "down156", "up156", "down157", "down158", "up159"}))
        << "the arrows are the directional pad; a repeat is a press";
    // Frame 5 mixes names and codes: "key 348 press" is the menu key given by its number and
    // arrives as 15, just like f10, while a and kp_enter keep 65 and 335.
    native->pollEvents();
    EXPECT_EQ(keys, (std::vector<std::string>{"down259", "down156", "up156", "down157", "down158", "up159", "down7",
                                              "up7", "up15", "down15", "down65", "up335"}))
        << "escape is back, f10 and menu are the menu key";
    EXPECT_FALSE(script.finished());
    // Five polls are done, so four more reach frame 9, where the last line is due; frames 6 to 8
    // have no events.
    for (int i = 0; i < 4; ++i) {
        native->pollEvents();
    }
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(typist.typed.back(), "<bs>");

    // The pump and the touches dispatcher hold lambdas that refer to local variables, so both are
    // removed before the test returns.
    native->setInputPump(nullptr);
    GLViewProtocol::setTouchesDispatcher(nullptr);
    LYAccelerometerDispatcher::destroy();
    MainScreen::setStatusBarOrientation(orientation);
    // The GL view is ended and released before the native view it was created with.
    glview->end();
    glview->release();
    native->release();
    director->end();
    director->mainLoop();
    // The surface mode is static state, so it goes back to Auto for the tests that run next.
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
}

TEST(InputScriptDelivery, AKeyListenerMayLetGoOfTheViewThatDeliversTheKey)
{
    AutoreleasePool pool("input-script-key");
    DeviceDirs dirs;
    Director* director = Director::getInstance();
    director->getEventDispatcher()->setEnabled(true);
    LYEAGLView* native = makeHeadlessView(64, 48, LYEAGLView::kEAGLColorFormatRGB565, 0);
    ASSERT_NE(native, nullptr);
    // The listener drops the only reference while the view is delivering the key; the view
    // finishes its delivery first (the sanitizer build sees any use after the release).
    LYEAGLView* held = native;
    int heard = 0;
    auto* keyboard = EventListenerKeyboard::create();
    keyboard->onKeyPressed = [&](EventKeyboard::KeyCode, Event*) {
        ++heard;
        if (held) {
            // held is cleared before the release, so the listener cannot release the view a second
            // time if it is called again.
            LYEAGLView* last = held;
            held = nullptr;
            last->release();
        }
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(keyboard, 1);
    // A press of a, which is 65 for the window and the engine alike. The view may be gone when
    // this call returns, so native is not used after it.
    native->onKey(65, 0, 1, 0);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(held, nullptr) << "the view went at the end of its own key delivery";
    // The listener refers to heard and held, so it is taken out while both still exist.
    director->getEventDispatcher()->removeEventListener(keyboard);
    director->end();
    director->mainLoop();
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
}

} // namespace
} // namespace lyra::test
