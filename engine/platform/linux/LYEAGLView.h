// The device view: the Linux surface that carries the engine's OpenGL ES 2.0 frames.
//
// It stands where the phone's GL-backed view stood. It owns its renderer (and through it the
// GL context and framebuffers), sizes them to its frame times its content scale factor,
// presents each frame, and passes the device's touches to the GL view that wraps it, in
// pixels with the origin at the top left. Headless it is a framebuffer object; with a display
// it is an X11 window, whose mouse is one finger, whose keys go to the engine's keyboard
// listeners and with text input to the installed handlers, and whose size changes re-lay the
// view out.
//
// Touches arrive through touchesBegan/Moved/Ended/Cancelled, from the window's mouse or from
// anyone injecting them (tests, scripted input): each carries a native id that stays the same
// from its begin to its end, and a location in the view's points.
//
// The view is also the client of the keyboard: while it is the first responder (an engine
// text field asked for the keyboard through GLView::setIMEKeyboardState), typed text,
// composed text and backspaces go to the IMEDispatcher. This machine has no on-screen
// keyboard: taking the first responder shows a keyboard of kSimulatedKeyboardHeight points
// along the bottom of the view, and giving it up hides it, with the notifications the phone
// posted (frames in the coordinates of the unrotated portrait screen, as the phone reported
// them), which the view turns into design coordinates for the dispatcher.
//
// A reference-counted object: factories return it autoreleased; a GLView that wraps it holds
// one reference. Main thread only.
#pragma once

#include "base/Ref.h"
#include "math/Geometry.h"
#include "math/Vec2.h"
#include "platform/linux/DeviceGLContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lyra {

class GLView;
class LYES2Renderer;
class LYTextField;
class LYView;

// Entries of the arrays handed to the GL view per call; a larger touch set goes in several
// calls of at most this many.
constexpr int kMaxTouches = 10;

// One platform touch: its native id and its location in the view, in points.
struct DeviceTouch
{
    intptr_t nativeId = 0;
    Vec2 location;
};

// A keyboard notification as the view keeps it: which one it is (one of the kKeyboard…
// names), the keyboard's frames before and after its animation (view coordinates) and the
// animation's duration.
struct KeyboardNotification
{
    std::string name;
    Rect beginFrame;
    Rect endFrame;
    double duration = 0.0;
};

// The device's own views that stand over the engine's frame (the game layer's dialogs, its
// loading indicator, its web view): drawn after the native subviews on every presented frame,
// offered every touch before the GL view (a touch they take never reaches the game), and,
// while one of their text fields has the keyboard, given the typed text and the keys first.
// Points are the view's, from its top left.
struct DeviceOverlay
{
    // Draws into the bound framebuffer of `surface` pixels at `scale` pixels per point.
    std::function<void(const Size& surface, float scale)> draw;
    // Phase 0 began, 1 moved, 2 ended, 3 cancelled; true when the overlay took the touch.
    std::function<bool(int phase, const Vec2& point, const Size& bounds)> touch;
    // Whether one of the overlay's text fields has the keyboard.
    std::function<bool()> hasKeyboard;
    std::function<void(const std::string& utf8)> insertText;
    // A window key (GLFW code, action, modifier bits); true when the focused field used it.
    std::function<bool(int key, int action, int mods)> key;
    // The engine's own keyboard client took the keyboard: the overlay's field gives it up.
    std::function<void()> resignKeyboard;
};

class LYEAGLView : public Ref, public WindowInputListener
{
public:
    // The platform's colour format names.
    static const char* const kEAGLColorFormatRGB565;
    static const char* const kEAGLColorFormatRGBA8;

    // The four keyboard notifications.
    static const char* const kKeyboardWillShowNotification;
    static const char* const kKeyboardDidShowNotification;
    static const char* const kKeyboardWillHideNotification;
    static const char* const kKeyboardDidHideNotification;
    // The simulated keyboard: its height in points and its animation's length in seconds.
    static constexpr float kSimulatedKeyboardHeight = 162.0f;
    static constexpr double kSimulatedKeyboardDuration = 0.25;
    // The small system font's size, which the caret rectangle keeps above the keyboard.
    static constexpr float kSmallSystemFontSize = 12.0f;

    // Autoreleased views; null when the surface cannot be set up. Missing arguments: colour
    // RGB565, depth 0, no retained backing, no share group, no multisampling, 0 samples.
    static LYEAGLView* viewWithFrame(const Rect& frame);
    static LYEAGLView* viewWithFrame(const Rect& frame, const std::string& format);
    static LYEAGLView* viewWithFrame(const Rect& frame, const std::string& format, unsigned int depth);
    static LYEAGLView* viewWithFrame(const Rect& frame, const std::string& format, unsigned int depth,
                                     bool retained, DeviceGLContext* sharegroup, bool multisampling,
                                     unsigned int samples);

    LYEAGLView();
    ~LYEAGLView() override;

    // False when the surface cannot be set up ("OpenGL ES 2.O is required."); the caller then
    // releases the view.
    bool initWithFrame(const Rect& frame, const std::string& format, unsigned int depth, bool retained,
                       DeviceGLContext* sharegroup, bool multisampling, unsigned int samples);
    bool setupSurfaceWithSharegroup(DeviceGLContext* sharegroup);
    // GL_RGB565 for the RGB565 name, GL_RGBA8_OES for anything else.
    static unsigned int convertPixelFormat(const std::string& pixelFormat);

    // The surface size in pixels: the bounds in whole points times the content scale factor,
    // truncated.
    int getWidth() const;
    int getHeight() const;
    // Sizes the buffers to the view, takes the backing size as the surface size and, after
    // the first layout, has one frame drawn at once.
    void layoutSubviews();
    // Presents the frame (and saves it when a capture is due).
    void swapBuffers();

    Size surfaceSize() const { return size_; }
    const std::string& pixelFormat() const { return pixelformat_; }
    unsigned int depthFormat() const { return depthFormat_; }
    DeviceGLContext* context() const { return context_; }
    LYES2Renderer* getRenderer() const { return renderer_.get(); }
    bool multiSampling() const { return multiSampling_; }
    void setMultiSampling(bool multiSampling) { multiSampling_ = multiSampling; }
    bool isKeyboardShown() const { return isKeyboardShown_; }
    std::shared_ptr<const KeyboardNotification> keyboardShowNotification() const
    {
        return keyboardShowNotification_;
    }
    void setKeyboardShowNotification(std::shared_ptr<const KeyboardNotification> notification)
    {
        keyboardShowNotification_ = std::move(notification);
    }
    bool isDiscardFramebufferSupported() const { return discardFramebufferSupported_; }

    Vec2 convertPointFromViewToSurface(const Vec2& point) const;
    Rect convertRectFromViewToSurface(const Rect& rect) const;

    // View geometry in points. A new frame size lays the view out again.
    const Rect& getFrame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect getBounds() const { return Rect(0, 0, frame_.size.width, frame_.size.height); }
    const Rect& getOriginalRect() const { return originalRect_; }
    float getContentScaleFactor() const { return contentScaleFactor_; }
    // Refuses non-positive scales; a new scale lays the view out again.
    void setContentScaleFactor(float scale);
    // Off: only the first finger of a gesture is passed on, the others are ignored.
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    // Takes the view off the screen (hides the window).
    void removeFromSuperview();

    // Native views laid over the engine's frames (a movie, say): retained while they hang
    // here, drawn in this order over each finished frame before it is presented.
    void addSubview(LYView* view);
    const std::vector<LYView*>& getSubviews() const { return subviews_; }

    // Platform touches, in the order of the set.
    void touchesBegan(const std::vector<DeviceTouch>& touches);
    void touchesMoved(const std::vector<DeviceTouch>& touches);
    void touchesEnded(const std::vector<DeviceTouch>& touches);
    void touchesCancelled(const std::vector<DeviceTouch>& touches);
    // Run before a touch begins while the keyboard shows: the installed handler makes the
    // native text field that has the keyboard give it up.
    void handleTouchesAfterKeyboardShow();
    void setKeyboardTouchHandler(std::function<void()> handler)
    {
        keyboardTouchHandler_ = std::move(handler);
    }

    // Keyboard focus. While isUseUITextField is set, native text fields take the keyboard and
    // the view refuses it. Taking the focus shows the simulated keyboard, giving it up hides
    // it.
    bool canBecomeFirstResponder();
    bool becomeFirstResponder();
    bool resignFirstResponder();

    // The keyboard client. insertText and deleteBackward drop any composition first and pass
    // on to the IMEDispatcher (text as UTF-8 with its byte length); setMarkedText keeps the
    // composition, which unmarkText inserts once, when the composition ends.
    void insertText(const std::string& text);
    void deleteBackward();
    void unmarkText();
    bool hasText() const { return false; }
    // The native text field on this view that has the keyboard (it then takes what the
    // keyboard client gets), or null.
    LYTextField* nativeTextFieldWithKeyboard() const;
    Rect caretRectForPosition() const { return caretRect_; }

    // Starts watching the keyboard notifications (the view does it when it is set up).
    void didMoveToWindow();
    // Handles one keyboard notification while the view watches them: turns the frames into
    // design coordinates (status-bar orientation, content scale 2, a negative viewport y, the
    // GL view's scale) and tells the dispatcher; keeps the will-show notification, the caret
    // rectangle and whether the keyboard shows.
    void onUIKeyboardNotification(const KeyboardNotification& notification);
    // Posts a keyboard notification as the platform would: to every view that watches them.
    static void postKeyboardNotification(const KeyboardNotification& notification);
    // The simulated keyboard's notification for this view in the current orientation.
    KeyboardNotification simulatedKeyboardNotification(const char* name) const;
    // Moves the view up (in the orientation's sense) by max(distance, 0) design units so a
    // field stays above the keyboard, from the frame the view was made with.
    void doAnimationWhenKeyboardMoveWithDuration(float duration, float distance);
    // Posts the stored will-show notification again, so listeners lay out for a new field.
    void doAnimationWhenAnotherEditBeClicked();
    bool isFirstResponder() const { return isFirstResponder_; }
    bool isUseUITextField() const { return isUseUITextField_; }
    void setUseUITextField(bool use) { isUseUITextField_ = use; }
    const std::string& markedText() const { return markedText_; }
    void setMarkedText(const std::string& text) { markedText_ = text; }
    const Rect& caretRect() const { return caretRect_; }
    void setCaretRect(const Rect& rect) { caretRect_ = rect; }
    void setKeyboardShown(bool shown) { isKeyboardShown_ = shown; }

    // The GL view that wraps this view and receives its touches; set by the GL view.
    void setGLView(GLView* glview) { glview_ = glview; }
    GLView* getGLView() const { return glview_; }
    // False when there is no context or it cannot be made current.
    bool makeContextCurrent();
    // Delivers the window's pending events, then runs the input pump (scripted input) with
    // the number of this poll, counted from 1.
    void pollEvents();
    void setInputPump(std::function<void(unsigned long poll)> pump) { inputPump_ = std::move(pump); }
    bool isCloseRequested() const { return closeRequested_; }

    // Window input beyond touches: GLFW key codes and actions, and typed text as UTF-8. Keys
    // also go to the director's event dispatcher as EventKeyboard presses (repeats too) and
    // releases, with the codes of WindowKeys.
    void setKeyHandler(std::function<void(int key, int scancode, int action, int mods)> handler)
    {
        keyHandler_ = std::move(handler);
    }
    void setTextHandler(std::function<void(const std::string& utf8)> handler)
    {
        textHandler_ = std::move(handler);
    }
    // Called when the user asks the window to close; the run loop stops either way.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }
    // The director's drawScene, run by a layout after the first so that a resized surface
    // never shows stale contents. Process-wide.
    static void setDrawSceneHook(std::function<void()> hook);
    // The device views over the frame, process-wide (null: none).
    static void setDeviceOverlay(std::shared_ptr<DeviceOverlay> overlay);
    static std::shared_ptr<DeviceOverlay> deviceOverlay();

    // Saves every n-th presented frame as "<directory>/frame_NNNNNN.png" (the number is the
    // presented-frame count, from 1); every = 0 stops saving.
    void setFrameCapture(const std::string& directory, unsigned int every);
    // Saves the next presented frame to that path. Every path asked for before a frame is
    // presented is written from that frame (a script's pictures and the runner's own may fall
    // on one frame), as is the periodic picture due then.
    void captureNextFrame(const std::string& path);
    // The paths still waiting for a presented frame; taking them cancels their capture (the
    // caller writes them itself, or says they were not written).
    std::vector<std::string> takePendingCaptures();
    // Whether every picture of the last presented frame was written (true before any).
    bool lastCaptureSucceeded() const { return lastFailedCaptures_.empty(); }
    // The paths of the last presented frame that could not be written, each logged as it failed.
    const std::vector<std::string>& lastFailedCaptures() const { return lastFailedCaptures_; }
    unsigned long getPresentedFrameCount() const { return presentedFrames_; }
    // The default framebuffer's pixels, RGBA rows top down; empty on failure.
    std::vector<uint8_t> readPixels();

    // WindowInputListener
    void onMouseButton(int button, bool pressed, double x, double y) override;
    void onCursorMove(double x, double y) override;
    void onKey(int key, int scancode, int action, int mods) override;
    void onCharacter(unsigned int codepoint) override;
    void onFramebufferSize(int width, int height) override;
    void onCloseRequest() override;

private:
    friend class LYView;
    void detachSubview(LYView* view);
    void drawSubviews();

    enum class Phase
    {
        Began,
        Moved,
        Ended,
        Cancelled,
    };
    void forwardTouches(Phase phase, const std::vector<DeviceTouch>& touches);
    std::vector<DeviceTouch> filterSingleTouch(Phase phase, const std::vector<DeviceTouch>& touches);
    Vec2 windowToView(double x, double y) const;

    bool isUseUITextField_ = true;
    std::string pixelformat_;
    unsigned int depthFormat_ = 0;
    bool multiSampling_ = false;
    unsigned int requestedSamples_ = 0;
    bool preserveBackbuffer_ = false;
    std::string markedText_;
    Rect originalRect_;
    Size size_;
    std::unique_ptr<LYES2Renderer> renderer_;
    DeviceGLContext* context_ = nullptr;
    bool discardFramebufferSupported_ = false;
    bool isKeyboardShown_ = false;
    Rect caretRect_;
    std::shared_ptr<const KeyboardNotification> keyboardShowNotification_;

    Rect frame_;
    float contentScaleFactor_ = 1.0f;
    bool multipleTouchEnabled_ = false;
    bool isFirstResponder_ = false;
    bool observingKeyboard_ = false;
    bool laidOut_ = false;
    bool closeRequested_ = false;
    GLView* glview_ = nullptr;

    // The one gesture passed on while multiple touch is off.
    bool singleTouchActive_ = false;
    intptr_t singleTouchId_ = 0;
    // The mouse's finger: its id is the address of this field, unique among live views.
    bool mouseDown_ = false;
    intptr_t mouseTouchId_ = 0;

    std::function<void()> keyboardTouchHandler_;
    std::function<void(int, int, int, int)> keyHandler_;
    std::function<void(const std::string&)> textHandler_;
    std::function<void()> closeHandler_;
    std::function<void(unsigned long)> inputPump_;
    unsigned long polls_ = 0;

    std::string captureDirectory_;
    unsigned int captureEvery_ = 0;
    std::vector<std::string> captureNextPaths_;
    std::vector<std::string> lastFailedCaptures_;
    unsigned long presentedFrames_ = 0;
    std::vector<LYView*> subviews_;
};

} // namespace lyra
