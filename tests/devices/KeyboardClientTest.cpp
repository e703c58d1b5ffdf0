// The device view as the keyboard's client: typed and composed text, backspaces, and the
// keyboard's notifications turned into design coordinates.
#include <gtest/gtest.h>

#include "base/AutoreleasePool.h"
#include "base/IMEDispatcher.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/MainScreen.h"

#include <string>
#include <vector>

namespace lyra::test {
namespace {

// Tests the native view as the keyboard's client: keyboard frames and typed keys go in, and a
// delegate records what the dispatcher passes on, with the frames turned into design units
// measured from the bottom. The fixture saves the screen's orientation and scale, openView builds
// a native view with its GL view, and closeView takes both down, so a test can open several in a
// row. Keyboard notifications reach the delegate without attaching, while text reaches it only
// while it is attached.
struct Note
{
    std::string what;
    Rect begin;
    Rect end;
    float duration;
};

// Agrees to every attach and detach, and keeps text and notifications in separate lists so that a
// test can clear and check one without the other. The tests never add it to the dispatcher
// themselves; constructing it is enough.
class TypingDelegate : public IMEDelegate
{
public:
    std::vector<std::string> typed;
    std::vector<Note> notes;

protected:
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* text, size_t len) override { typed.emplace_back(text, len); }
    void deleteBackward() override { typed.emplace_back("<bs>"); }
    // The values are copied out of the passed reference, so nothing done to the info afterwards
    // can change a recorded note.
    void keyboardWillShow(IMEKeyboardNotificationInfo& i) override { notes.push_back({"willShow", i.begin, i.end, i.duration}); }
    void keyboardDidShow(IMEKeyboardNotificationInfo& i) override { notes.push_back({"didShow", i.begin, i.end, i.duration}); }
    void keyboardWillHide(IMEKeyboardNotificationInfo& i) override { notes.push_back({"willHide", i.begin, i.end, i.duration}); }
    void keyboardDidHide(IMEKeyboardNotificationInfo& i) override { notes.push_back({"didHide", i.begin, i.end, i.duration}); }
};

class KeyboardClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _pool = new AutoreleasePool("keyboard");
        _savedOrientation = MainScreen::getStatusBarOrientation();
        _savedScale = MainScreen::getScale();
    }
    void TearDown() override
    {
        // The views are closed while the pool and the test's own screen settings are still in
        // place.
        closeView();
        MainScreen::setStatusBarOrientation(_savedOrientation);
        MainScreen::setScale(_savedScale);
        delete _pool;
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // A headless view of w × h points at the screen's scale, wrapped by a GL view whose
    // design resolution is the pixel size divided by designDivisor (exact fit).
    void openView(float w, float h, float designDivisor)
    {
        // Closes the view of the previous case, so a test may call this once for each row of its
        // table.
        closeView();
        native = makeHeadlessView(w, h, LYEAGLView::kEAGLColorFormatRGB565, 0);
        ASSERT_NE(native, nullptr);
        glview = GLView::createWithEAGLView(native);
        ASSERT_NE(glview, nullptr);
        glview->retain();
        // For example, 320 × 480 pixels with a divisor of 2 give a design area of 160 × 240, so
        // one design unit covers two pixels.
        glview->setDesignResolutionSize(native->getWidth() / designDivisor, native->getHeight() / designDivisor,
                                        ResolutionPolicy::EXACT_FIT);
    }
    void closeView()
    {
        // The GL view goes before the native view it was created from. Both pointers are set to
        // null, so closing twice, or with nothing open, does nothing.
        if (glview) {
            glview->end();
            glview->release();
            glview = nullptr;
        }
        if (native) {
            native->release();
            native = nullptr;
        }
    }

    LYEAGLView* native = nullptr;
    GLView* glview = nullptr;
    TypingDelegate delegate;

private:
    AutoreleasePool* _pool = nullptr;
    InterfaceOrientation _savedOrientation = InterfaceOrientation::LandscapeRight;
    float _savedScale = 1.0f;
};

TEST_F(KeyboardClient, PortraitFramesAreTurnedIntoDesignCoordinates)
{
    MainScreen::setScale(1.0f);
    MainScreen::setStatusBarOrientation(InterfaceOrientation::Portrait);
    openView(320, 480, 1.0f);

    KeyboardNotification note;
    note.name = LYEAGLView::kKeyboardDidShowNotification;
    // The screen's frames count y from the top. On a screen 480 high, y 480 is just below the
    // bottom edge, and y 264 is where a keyboard of 216 stands on that edge, since 264 + 216 =
    // 480.
    note.beginFrame = Rect(0, 480, 320, 216);
    note.endFrame = Rect(0, 264, 320, 216);
    note.duration = 0.3;
    native->onUIKeyboardNotification(note);
    ASSERT_EQ(delegate.notes.size(), 1u);
    EXPECT_EQ(delegate.notes[0].what, "didShow");
    // The design frame counts y from the bottom: 480 - 264 - 216 = 0 for the end and 480 - 480 -
    // 216 = -216 for the beginning.
    EXPECT_EQ(delegate.notes[0].end, Rect(0, 0, 320, 216));
    EXPECT_EQ(delegate.notes[0].begin, Rect(0, -216, 320, 216));
    EXPECT_FLOAT_EQ(delegate.notes[0].duration, 0.3f);
    EXPECT_TRUE(native->isKeyboardShown());
    // The caret sits the small system font's size above the keyboard, with no height.
    EXPECT_EQ(native->caretRectForPosition(), Rect(0, 480 - (216 + 12), 320, 0));

    // A design area half the size halves the frames.
    openView(320, 480, 2.0f);
    // The delegate belongs to the fixture and outlives the views, so the notes from the first view
    // are dropped before counting again.
    delegate.notes.clear();
    native->onUIKeyboardNotification(note);
    ASSERT_EQ(delegate.notes.size(), 1u);
    EXPECT_EQ(delegate.notes[0].end, Rect(0, 0, 160, 108));

    note.name = LYEAGLView::kKeyboardDidHideNotification;
    native->onUIKeyboardNotification(note);
    EXPECT_FALSE(native->isKeyboardShown());
    // With the keyboard hidden the caret becomes an empty rectangle instead of keeping its last
    // place.
    EXPECT_EQ(native->caretRectForPosition(), Rect::ZERO);
    EXPECT_FALSE(native->hasText());
}

TEST_F(KeyboardClient, TheSimulatedKeyboardShowsAlongTheBottomInEveryOrientation)
{
    struct Case
    {
        InterfaceOrientation orientation;
        float w, h;
    };
    const Case cases[] = {
        {InterfaceOrientation::Portrait, 320, 480},
        {InterfaceOrientation::PortraitUpsideDown, 320, 480},
        {InterfaceOrientation::LandscapeRight, 480, 320},
        {InterfaceOrientation::LandscapeLeft, 480, 320},
    };
    const float k = LYEAGLView::kSimulatedKeyboardHeight;
    // The scale is set before a view is opened because the view takes it over: 320 × 480 points
    // become 640 × 960 pixels, and the divisor of 2 makes the design area 320 × 480 again.
    MainScreen::setScale(2.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        MainScreen::setStatusBarOrientation(c.orientation);
        // 2 pixels a point and a design area of half the pixels: design units are points.
        openView(c.w, c.h, 2.0f);
        delegate.notes.clear();
        ASSERT_TRUE(delegate.attachWithIME());
        glview->setIMEKeyboardState(true);
        ASSERT_EQ(delegate.notes.size(), 2u);
        EXPECT_EQ(delegate.notes[0].what, "willShow");
        EXPECT_EQ(delegate.notes[1].what, "didShow");
        // Both notifications describe the whole movement, from one keyboard height below the
        // design area to its bottom edge. The width is that of the turned screen, 480 in
        // landscape.
        for (const Note& n : delegate.notes) {
            EXPECT_EQ(n.end, Rect(0, 0, c.w, k));
            EXPECT_EQ(n.begin, Rect(0, -k, c.w, k));
        }
        EXPECT_TRUE(native->isKeyboardShown());

        // Asking again while it shows posts nothing more.
        glview->setIMEKeyboardState(true);
        EXPECT_EQ(delegate.notes.size(), 2u);

        glview->setIMEKeyboardState(false);
        ASSERT_EQ(delegate.notes.size(), 4u);
        EXPECT_EQ(delegate.notes[2].what, "willHide");
        EXPECT_EQ(delegate.notes[3].what, "didHide");
        // Hiding ends where showing began, at y = -k.
        EXPECT_EQ(delegate.notes[3].end, Rect(0, -k, c.w, k));
        EXPECT_FALSE(native->isKeyboardShown());
        glview->setIMEKeyboardState(false);
        EXPECT_EQ(delegate.notes.size(), 4u);
    }
}

TEST_F(KeyboardClient, TypedTextReachesTheAttachedDelegate)
{
    MainScreen::setScale(1.0f);
    openView(200, 100, 1.0f);
    native->onCharacter('z');
    EXPECT_TRUE(delegate.typed.empty()) << "the view is not the keyboard's client yet";

    ASSERT_TRUE(delegate.attachWithIME());
    glview->setIMEKeyboardState(true);
    ASSERT_TRUE(native->isFirstResponder());
    native->onCharacter('a');
    // A character outside ASCII arrives as one piece of UTF-8 text, not byte by byte.
    native->onCharacter(0x767B); // 登
    native->onKey(259, 22, 1, 0);  // backspace pressed
    native->onKey(259, 22, 2, 0);  // and repeating
    // If the release were delivered as well, one keystroke would delete twice.
    native->onKey(259, 22, 0, 0);  // released: nothing
    native->onKey(257, 36, 1, 0);  // return
    EXPECT_EQ(delegate.typed, (std::vector<std::string>{"a", "登", "<bs>", "<bs>", "\n"}));

    // Composition: delivered once, when it ends; typing over it drops it.
    delegate.typed.clear();
    native->setMarkedText("录");
    // The new marked text replaces the earlier one, so a single "录入" comes out, and the second
    // unmarkText finds nothing left to deliver.
    native->setMarkedText("录入");
    native->unmarkText();
    native->unmarkText();
    native->setMarkedText("x");
    native->insertText("y");
    native->unmarkText();
    // The backspace drops the marked "q" and is still delivered itself, so the unmarkText after it
    // adds nothing.
    native->setMarkedText("q");
    native->deleteBackward();
    native->unmarkText();
    EXPECT_EQ(delegate.typed, (std::vector<std::string>{"录入", "y", "<bs>"}));

    // Once the delegate lets go, text reaches nobody.
    delegate.typed.clear();
    ASSERT_TRUE(delegate.detachWithIME());
    native->insertText("lost");
    EXPECT_TRUE(delegate.typed.empty());
}

TEST_F(KeyboardClient, TheViewMovesOutOfTheKeyboardsWay)
{
    struct Case
    {
        InterfaceOrientation orientation;
        float dx, dy;
    };
    // The distance of 10 design units at scale 2 moves the frame by 20. The frame does not turn
    // with the screen, so the landscape cases move it along x, and each upside-down or mirrored
    // case has the opposite sign.
    const Case cases[] = {
        {InterfaceOrientation::Portrait, 0, -20},
        {InterfaceOrientation::PortraitUpsideDown, 0, 20},
        {InterfaceOrientation::LandscapeRight, 20, 0},
        {InterfaceOrientation::LandscapeLeft, -20, 0},
    };
    MainScreen::setScale(1.0f);
    openView(200, 100, 2.0f); // design half the pixels: scale 2
    const Rect original = native->getOriginalRect();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        MainScreen::setStatusBarOrientation(c.orientation);
        native->doAnimationWhenKeyboardMoveWithDuration(0.25f, 10.0f);
        EXPECT_EQ(native->getFrame(), Rect(original.origin.x + c.dx, original.origin.y + c.dy,
                                           original.size.width, original.size.height));
        // A negative distance restores the original frame whatever its size: -5 does not move the
        // view back by only 10. The next orientation therefore starts from the same place.
        native->doAnimationWhenKeyboardMoveWithDuration(0.25f, -5.0f);
        EXPECT_EQ(native->getFrame(), original);
    }

    // Another field clicked: the stored will-show notification is posted again.
    native->doAnimationWhenAnotherEditBeClicked();
    EXPECT_TRUE(delegate.notes.empty()) << "nothing stored before the keyboard showed";
    ASSERT_TRUE(delegate.attachWithIME());
    glview->setIMEKeyboardState(true);
    // Opening the keyboard has just recorded its own notes; they are cleared so that the one
    // counted below is the repeated willShow, which no didShow follows.
    delegate.notes.clear();
    native->doAnimationWhenAnotherEditBeClicked();
    ASSERT_EQ(delegate.notes.size(), 1u);
    EXPECT_EQ(delegate.notes[0].what, "willShow");
}

} // namespace
} // namespace lyra::test
