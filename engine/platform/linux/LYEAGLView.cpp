/*
 * Joins a window's GL surface to the game: it presents frames through its renderer and turns
 * window input into engine touches, keys and text. Input enters by the on... callbacks; touches
 * pass the device overlay, then the single-touch filter, then go to the GL view in pixels, while
 * text goes to the overlay, a native field or the IME dispatcher, whichever has the keyboard.
 * Taking or giving up the keyboard posts simulated notifications that each observing view converts
 * for the engine. The overlay, the draw hook and the observer list are shared by all views, and
 * handlers may change them or end a view while they run.
 */
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYTextField.h"
#include "platform/linux/LYView.h"

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/IMEDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "platform/GLView.h"
#include "platform/linux/FrameCapture.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYES2Renderer.h"
#include "platform/linux/MainScreen.h"
#include "platform/linux/WindowKeys.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>

namespace lyra {

namespace {

// GLFW's left mouse button, key actions and the keys that edit text.
constexpr int kMouseButtonLeft = 0;
constexpr int kKeyActionRelease = 0;
constexpr int kKeyActionPress = 1;
constexpr int kKeyActionRepeat = 2;
constexpr int kKeyEnter = 257;
constexpr int kKeyBackspace = 259;
constexpr int kKeyDelete = 261;
constexpr int kKeyRight = 262;
constexpr int kKeyLeft = 263;
constexpr int kKeyHome = 268;
constexpr int kKeyEnd = 269;
constexpr int kKeyKeypadEnter = 335;
constexpr int kModShift = 0x0001;

// The views that watch the keyboard notifications, in the order they started.
std::vector<LYEAGLView*>& keyboardObservers()
{
    // The pointers are not retained: the destructor takes a view out of this list, and
    // postKeyboardNotification checks the list again before each call.
    static std::vector<LYEAGLView*> views;
    return views;
}

std::function<void()>& drawSceneHook()
{
    static std::function<void()> hook;
    return hook;
}

std::shared_ptr<DeviceOverlay>& overlaySlot()
{
    // A shared pointer, so that a caller's own copy keeps the overlay alive when a callback
    // replaces it through setDeviceOverlay.
    static std::shared_ptr<DeviceOverlay> overlay;
    return overlay;
}

// The overlay while one of its text fields has the keyboard (held by the caller across the
// call out), else null.
std::shared_ptr<DeviceOverlay> overlayWithKeyboard()
{
    std::shared_ptr<DeviceOverlay> overlay = overlaySlot();
    if (overlay && overlay->hasKeyboard && overlay->hasKeyboard()) {
        return overlay;
    }
    return nullptr;
}

// Encodes one code point in one to four bytes. Code point 26126 (0x660E) takes the three-byte
// branch and gives E6 98 8E. Surrogates (D800 to DFFF) and values from 0x110000 up are no
// characters and give an empty string, which onCharacter drops.
std::string encodeUTF8(unsigned int cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            return out;
        }
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace

const char* const LYEAGLView::kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";
const char* const LYEAGLView::kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
const char* const LYEAGLView::kKeyboardWillShowNotification = "KeyboardWillShow";
const char* const LYEAGLView::kKeyboardDidShowNotification = "KeyboardDidShow";
const char* const LYEAGLView::kKeyboardWillHideNotification = "KeyboardWillHide";
const char* const LYEAGLView::kKeyboardDidHideNotification = "KeyboardDidHide";

LYEAGLView* LYEAGLView::viewWithFrame(const Rect& frame)
{
    return viewWithFrame(frame, kEAGLColorFormatRGB565, 0, false, nullptr, false, 0);
}

LYEAGLView* LYEAGLView::viewWithFrame(const Rect& frame, const std::string& format)
{
    return viewWithFrame(frame, format, 0, false, nullptr, false, 0);
}

LYEAGLView* LYEAGLView::viewWithFrame(const Rect& frame, const std::string& format, unsigned int depth)
{
    return viewWithFrame(frame, format, depth, false, nullptr, false, 0);
}

// The other overloads end here with their defaults filled in: RGB565, no depth, nothing retained,
// no sharegroup, no multisampling. The view comes back autoreleased, so a caller that keeps it
// must retain it. A failed init frees the half-made view and gives null.
LYEAGLView* LYEAGLView::viewWithFrame(const Rect& frame, const std::string& format, unsigned int depth,
                                      bool retained, DeviceGLContext* sharegroup, bool multisampling,
                                      unsigned int samples)
{
    LYEAGLView* view = new LYEAGLView();
    if (!view->initWithFrame(frame, format, depth, retained, sharegroup, multisampling, samples)) {
        view->release();
        return nullptr;
    }
    view->autorelease();
    return view;
}

LYEAGLView::LYEAGLView()
{
    // The mouse acts as one finger. Its touch id is the address of this member, which differs
    // between any two live views.
    mouseTouchId_ = reinterpret_cast<intptr_t>(&mouseTouchId_);
}

LYEAGLView::~LYEAGLView()
{
    LYTextField::viewWillGo(this);
    // The list is emptied before the views are released and each one's link back is cleared, so a
    // subview that ends here finds no device view to detach from. The release pays back the retain
    // made in addSubview.
    std::vector<LYView*> subviews;
    subviews.swap(subviews_);
    for (LYView* view : subviews) {
        view->_deviceView = nullptr;
        view->release();
    }
    auto& observers = keyboardObservers();
    observers.erase(std::remove(observers.begin(), observers.end(), this), observers.end());
    LYDirectorCaller::forgetView(this);
    // The listener goes before the context and the renderer do, so that no window event is
    // delivered to a view that is being destroyed.
    if (context_) {
        context_->setInputListener(nullptr);
    }
    context_ = nullptr;
    renderer_.reset();
    keyboardShowNotification_.reset();
}

bool LYEAGLView::initWithFrame(const Rect& frame, const std::string& format, unsigned int depth,
                               bool retained, DeviceGLContext* sharegroup, bool multisampling,
                               unsigned int samples)
{
    frame_ = frame;
    // While this flag is set canBecomeFirstResponder says no, so a new view does not take the
    // keyboard until becomeFirstResponder clears it.
    isUseUITextField_ = true;
    pixelformat_ = format;
    depthFormat_ = depth;
    multiSampling_ = multisampling;
    requestedSamples_ = samples;
    preserveBackbuffer_ = retained;
    markedText_.clear();
    // The surface is sized in pixels when it is made, so the scale comes first here.
    contentScaleFactor_ = MainScreen::getScale();

    if (!setupSurfaceWithSharegroup(sharegroup)) {
        return false;
    }

    // The resting place from which doAnimationWhenKeyboardMoveWithDuration measures every keyboard
    // shift.
    originalRect_ = frame_;
    keyboardShowNotification_.reset();

    // No window system lays a new view out, so the view does it once itself.
    layoutSubviews();
    didMoveToWindow();
    return true;
}

unsigned int LYEAGLView::convertPixelFormat(const std::string& pixelFormat)
{
    // The RGB565 name, or else 8 bits per channel.
    if (pixelFormat == kEAGLColorFormatRGB565) {
        return GL_RGB565;
    }
    return GL_RGBA8_OES;
}

bool LYEAGLView::setupSurfaceWithSharegroup(DeviceGLContext* sharegroup)
{
    LYES2Renderer::Layer layer;
    layer.kind = DeviceGLContext::preferredKind();
    layer.width = getWidth();
    layer.height = getHeight();

    // The renderer is kept in a local until it has initialised. After a failure renderer_ and
    // context_ stay as they were, and initWithFrame reports false.
    auto renderer = std::make_unique<LYES2Renderer>();
    if (!renderer->initWithDepthFormat(depthFormat_, convertPixelFormat(pixelformat_), sharegroup,
                                       multiSampling_, requestedSamples_, layer)) {
        LYASSERT(false, "OpenGL ES 2.O is required.");
        return false;
    }
    renderer_ = std::move(renderer);
    context_ = renderer_->context();
    context_->setInputListener(this);
    discardFramebufferSupported_ = true;
    printPendingGLError(__FUNCTION__, __LINE__);
    return true;
}

// A frame a script set may be no number or past an int: 0 or the largest int, never a cast
// the language leaves undefined.
int LYEAGLView::getWidth() const
{
    const double points = truncateSaturating<int>(frame_.size.width);
    return truncateSaturating<int>(points * contentScaleFactor_);
}

int LYEAGLView::getHeight() const
{
    const double points = truncateSaturating<int>(frame_.size.height);
    return truncateSaturating<int>(points * contentScaleFactor_);
}

// Fits the backing store to the current frame and scale, then reads the size back from the
// renderer, so size_ holds what the surface really got. Whatever changes the frame's size or the
// scale must end here, or the surface and the GL view keep the old size.
void LYEAGLView::layoutSubviews()
{
    if (!renderer_) {
        return;
    }
    renderer_->resizeFromLayer(getWidth(), getHeight());
    size_ = Size(static_cast<float>(renderer_->getBackingWidth()),
                 static_cast<float>(renderer_->getBackingHeight()));

    // The first layout comes from initWithFrame, when there is no earlier size to replace, so
    // neither the GL view nor the draw hook is told. Later layouts tell the GL view first and then
    // run the hook, so a redraw already uses the new size.
    const bool first = !laidOut_;
    laidOut_ = true;
    if (first) {
        return;
    }
    if (glview_) {
        glview_->surfaceSizeChanged(renderer_->getBackingWidth(), renderer_->getBackingHeight());
    }
    std::function<void()> hook = drawSceneHook();
    if (hook) {
        hook();
    }
}

// Presents the frame and saves the pictures asked of it. The count goes up first, so captureEvery_
// = 10 saves frames 10, 20 and so on. The waiting paths are swapped out beforehand, which leaves
// captureNextPaths_ empty for requests meant for a later frame.
void LYEAGLView::swapBuffers()
{
    if (!renderer_) {
        return;
    }
    ++presentedFrames_;
    lastFailedCaptures_.clear();
    std::vector<std::string> paths;
    paths.swap(captureNextPaths_);
    if (captureEvery_ > 0 && presentedFrames_ % captureEvery_ == 0) {
        // Large enough for any 64-bit count: 7 characters of prefix, up to 20 digits, 4 of suffix
        // and the final zero make 32.
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%06lu.png", presentedFrames_);
        const std::string periodic = captureDirectory_ + name;
        // A path also asked for by captureNextFrame is written once, not twice.
        if (std::find(paths.begin(), paths.end(), periodic) == paths.end()) {
            paths.push_back(periodic);
        }
    }

    if (paths.empty()) {
        // With neither subviews nor an overlay there is nothing to lay over the frame, so the
        // renderer gets no callback.
        if (subviews_.empty() && !overlaySlot()) {
            renderer_->presentFrame();
        } else {
            renderer_->presentFrame([this] { drawSubviews(); });
        }
        return;
    }
    const int width = renderer_->getBackingWidth();
    const int height = renderer_->getBackingHeight();
    // The subviews and the overlay are drawn before the pixels are read, so the pictures show them
    // over the game. An empty read fails each path, and every failed path is noted in
    // lastFailedCaptures_.
    renderer_->presentFrame([&] {
        drawSubviews();
        // Read once: every picture of the frame is the same pixels.
        const std::vector<uint8_t> pixels = FrameCapture::readPixels(width, height);
        for (const std::string& path : paths) {
            if (pixels.empty() || !FrameCapture::writePNG(path, width, height, pixels)) {
                log("cannot save the frame to %s", path.c_str());
                lastFailedCaptures_.push_back(path);
            }
        }
    });
}

// Scales a point by the ratio of surface to bounds: with bounds 320 wide at origin 0 and a surface
// 640 wide, x = 80 becomes 80 / 320 × 640 = 160. The bounds must not be empty, as their size is
// the divisor.
Vec2 LYEAGLView::convertPointFromViewToSurface(const Vec2& point) const
{
    const Rect bounds = getBounds();
    return Vec2((point.x - bounds.origin.x) / bounds.size.width * size_.width,
                (point.y - bounds.origin.y) / bounds.size.height * size_.height);
}

Rect LYEAGLView::convertRectFromViewToSurface(const Rect& rect) const
{
    const Rect bounds = getBounds();
    return Rect((rect.origin.x - bounds.origin.x) / bounds.size.width * size_.width,
                (rect.origin.y - bounds.origin.y) / bounds.size.height * size_.height,
                rect.size.width * size_.width / bounds.size.width,
                rect.size.height * size_.height / bounds.size.height);
}

// A move alone changes only frame_; the surface is laid out again only when the size differs. This
// keeps the keyboard shift, which alters the origin, from resizing the surface.
void LYEAGLView::setFrame(const Rect& frame)
{
    const bool resized = frame.size != frame_.size;
    frame_ = frame;
    if (resized) {
        layoutSubviews();
    }
}

void LYEAGLView::setContentScaleFactor(float scale)
{
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // scales. The scale divides window coordinates, so it must stay positive.
    if (!(scale > 0.0f) || scale == contentScaleFactor_) {
        return;
    }
    contentScaleFactor_ = scale;
    layoutSubviews();
}

// Only hides the window; the context, the renderer and the subviews stay until the view is
// destroyed.
void LYEAGLView::removeFromSuperview()
{
    if (context_) {
        context_->setVisible(false);
    }
}

void LYEAGLView::addSubview(LYView* view)
{
    if (view == nullptr) {
        return;
    }
    // Retained before it leaves its former parent, so that losing that parent's reference cannot
    // end it. This reference is the one the list holds. A view added again moves to the end and is
    // drawn last.
    view->retain();
    view->removeFromSuperview();
    view->_deviceView = this;
    subviews_.push_back(view);
}

// Takes the pointer out of the list but does not release the reference addSubview took; that is
// left to the caller.
void LYEAGLView::detachSubview(LYView* view)
{
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), view), subviews_.end());
}

void LYEAGLView::drawSubviews()
{
    if (!renderer_) {
        return;
    }
    const Size surface(static_cast<float>(renderer_->getBackingWidth()),
                       static_cast<float>(renderer_->getBackingHeight()));
    // Drawn from a copy of the list, in the order the views were added, so later ones cover
    // earlier ones. The overlay comes after them and lies on top.
    const std::vector<LYView*> subviews = subviews_;
    for (const LYView* view : subviews) {
        view->drawInSurface(Vec2(0, 0), contentScaleFactor_, surface);
    }
    // Held across the call: drawing must not lose the overlay that draws.
    std::shared_ptr<DeviceOverlay> overlay = overlaySlot();
    if (overlay && overlay->draw) {
        overlay->draw(surface, contentScaleFactor_);
    }
}

void LYEAGLView::setDeviceOverlay(std::shared_ptr<DeviceOverlay> overlay)
{
    overlaySlot() = std::move(overlay);
}

std::shared_ptr<DeviceOverlay> LYEAGLView::deviceOverlay()
{
    return overlaySlot();
}

void LYEAGLView::touchesBegan(const std::vector<DeviceTouch>& touches)
{
    // The handler runs before the touch is forwarded, so whatever it does about the keyboard is
    // done when the game sees the finger. isKeyboardShown_ is set by the DidShow notification, not
    // by WillShow.
    if (isKeyboardShown_) {
        handleTouchesAfterKeyboardShow();
    }
    forwardTouches(Phase::Began, touches);
}

void LYEAGLView::touchesMoved(const std::vector<DeviceTouch>& touches)
{
    forwardTouches(Phase::Moved, touches);
}

void LYEAGLView::touchesEnded(const std::vector<DeviceTouch>& touches)
{
    forwardTouches(Phase::Ended, touches);
}

void LYEAGLView::touchesCancelled(const std::vector<DeviceTouch>& touches)
{
    forwardTouches(Phase::Cancelled, touches);
}

void LYEAGLView::handleTouchesAfterKeyboardShow()
{
    if (keyboardTouchHandler_) {
        keyboardTouchHandler_();
    }
}

// Lets one finger through at a time, from its start to its end. If finger 1 lands, then finger 2,
// the second is dropped with all its moves and its end; when finger 1 lifts, the slot is free. A
// finger 2 that is still down is not taken up then: only a new Began fills the slot.
std::vector<DeviceTouch> LYEAGLView::filterSingleTouch(Phase phase, const std::vector<DeviceTouch>& touches)
{
    std::vector<DeviceTouch> kept;
    if (phase == Phase::Began) {
        if (!singleTouchActive_ && !touches.empty()) {
            singleTouchActive_ = true;
            singleTouchId_ = touches.front().nativeId;
            kept.push_back(touches.front());
        }
        return kept;
    }
    if (!singleTouchActive_) {
        return kept;
    }
    for (const DeviceTouch& touch : touches) {
        if (touch.nativeId == singleTouchId_) {
            kept.push_back(touch);
            if (phase == Phase::Ended || phase == Phase::Cancelled) {
                singleTouchActive_ = false;
            }
            break;
        }
    }
    return kept;
}

// Sends one batch of touches to the overlay or to the GL view. The overlay is asked about the
// first touch only, and its yes takes the whole batch. It sees touches before the single-touch
// filter, so a batch it takes does not change which finger the filter follows.
void LYEAGLView::forwardTouches(Phase phase, const std::vector<DeviceTouch>& allTouches)
{
    // The device views lie over the game: the first finger is theirs when it lands on one.
    if (std::shared_ptr<DeviceOverlay> overlay = overlaySlot()) {
        if (overlay->touch && !allTouches.empty() &&
            overlay->touch(static_cast<int>(phase), allTouches.front().location, getBounds().size)) {
            return;
        }
    }
    const std::vector<DeviceTouch> filtered =
        multipleTouchEnabled_ ? std::vector<DeviceTouch>() : filterSingleTouch(phase, allTouches);
    const std::vector<DeviceTouch>& touches = multipleTouchEnabled_ ? allTouches : filtered;
    if (touches.empty()) {
        return;
    }

    // A set larger than the arrays goes in several calls, so that no finger's end is lost.
    for (size_t start = 0; start < touches.size(); start += kMaxTouches) {
        // The GL view may go away while a call dispatches: look it up for every call.
        GLView* glview = glview_;
        if (!glview) {
            return;
        }
        intptr_t ids[kMaxTouches] = {};
        float xs[kMaxTouches] = {};
        float ys[kMaxTouches] = {};
        // With kMaxTouches at 5, for example, 12 touches would go out as 5, 5 and 2.
        const size_t count = std::min(touches.size() - start, static_cast<size_t>(kMaxTouches));
        for (size_t i = 0; i < count; ++i) {
            const DeviceTouch& touch = touches[start + i];
            ids[i] = touch.nativeId;
            // The GL view takes pixels and touches are in points: x = 150 at scale 2 is passed as
            // 300.
            xs[i] = touch.location.x * contentScaleFactor_;
            ys[i] = touch.location.y * contentScaleFactor_;
        }
        const int n = static_cast<int>(count);
        switch (phase) {
        case Phase::Began:
            glview->handleTouchesBegin(n, ids, xs, ys);
            break;
        case Phase::Moved:
            glview->handleTouchesMove(n, ids, xs, ys);
            break;
        case Phase::Ended:
            glview->handleTouchesEnd(n, ids, xs, ys);
            break;
        case Phase::Cancelled:
            glview->handleTouchesCancel(n, ids, xs, ys);
            break;
        }
    }
}

// More than a query: it also drops any composition text, so a fresh start at typing does not
// inherit an unfinished one.
bool LYEAGLView::canBecomeFirstResponder()
{
    markedText_.clear();
    return !isUseUITextField_;
}

bool LYEAGLView::becomeFirstResponder()
{
    // Must come before canBecomeFirstResponder below, which answers from this flag.
    isUseUITextField_ = false;
    const bool was = isFirstResponder_;
    isFirstResponder_ = canBecomeFirstResponder();
    // One keyboard: an engine text field that takes it takes it from a device view's field.
    if (isFirstResponder_) {
        if (std::shared_ptr<DeviceOverlay> overlay = overlaySlot()) {
            if (overlay->resignKeyboard) {
                overlay->resignKeyboard();
            }
        }
    }
    // Notifications go out only when the keyboard is newly taken, so calling this twice posts one
    // WillShow and DidShow pair. They follow the overlay's resignation, so the old field has been
    // told to let go before the engine hears of the new keyboard.
    if (isFirstResponder_ && !was) {
        postKeyboardNotification(simulatedKeyboardNotification(kKeyboardWillShowNotification));
        postKeyboardNotification(simulatedKeyboardNotification(kKeyboardDidShowNotification));
    }
    return isFirstResponder_;
}

bool LYEAGLView::resignFirstResponder()
{
    isUseUITextField_ = true;
    const bool was = isFirstResponder_;
    // Cleared before the notifications are posted, so a handler that asks finds the keyboard
    // already given up. Resigning without having the keyboard posts nothing.
    isFirstResponder_ = false;
    if (was) {
        postKeyboardNotification(simulatedKeyboardNotification(kKeyboardWillHideNotification));
        postKeyboardNotification(simulatedKeyboardNotification(kKeyboardDidHideNotification));
    }
    return true;
}

// The first-responder field is shared by all views, so it counts here only when it sits directly
// in this view. Otherwise the result is null and text goes on to the engine.
LYTextField* LYEAGLView::nativeTextFieldWithKeyboard() const
{
    LYTextField* field = LYTextField::first();
    return field && field->getSuperview() == this ? field : nullptr;
}

// Gives the text to exactly one receiver, tried in order: overlay, native field, engine. An
// overlay that has the keyboard ends the search even if it has no insertText function, so the text
// never also lands in a game field behind it.
void LYEAGLView::insertText(const std::string& text)
{
    markedText_.clear();
    if (std::shared_ptr<DeviceOverlay> overlay = overlayWithKeyboard()) {
        if (overlay->insertText) {
            overlay->insertText(text);
        }
        return;
    }
    if (LYTextField* field = nativeTextFieldWithKeyboard()) {
        field->insertText(text);
        return;
    }
    IMEDispatcher::sharedDispatcher()->dispatchInsertText(text.c_str(), text.size());
}

void LYEAGLView::deleteBackward()
{
    markedText_.clear();
    if (std::shared_ptr<DeviceOverlay> overlay = overlayWithKeyboard()) {
        // The overlay receives deletion as a Backspace press with no modifiers, through the same
        // function that onKey uses.
        if (overlay->key) {
            overlay->key(kKeyBackspace, kKeyActionPress, 0);
        }
        return;
    }
    if (LYTextField* field = nativeTextFieldWithKeyboard()) {
        field->deleteBackward();
        return;
    }
    IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}

void LYEAGLView::unmarkText()
{
    if (markedText_.empty()) {
        return;
    }
    // A copy is needed: insertText takes its argument by reference and clears markedText_ first,
    // so passing the member itself would insert nothing.
    const std::string composed = markedText_;
    insertText(composed);
}

void LYEAGLView::didMoveToWindow()
{
    // Registers the view once; a second entry would make it handle each notification twice.
    if (observingKeyboard_) {
        return;
    }
    observingKeyboard_ = true;
    keyboardObservers().push_back(this);
}

void LYEAGLView::postKeyboardNotification(const KeyboardNotification& notification)
{
    // A copy: a view may go away while another handles the notification.
    const std::vector<LYEAGLView*> views = keyboardObservers();
    // Each view is looked up in the live list before it is called, because the copy may still hold
    // a view that an earlier handler ended. A view that starts observing meanwhile is not in the
    // copy and misses this notification.
    for (LYEAGLView* view : views) {
        const auto& current = keyboardObservers();
        if (std::find(current.begin(), current.end(), view) != current.end()) {
            view->onUIKeyboardNotification(notification);
        }
    }
}

namespace {

bool isLandscape(InterfaceOrientation o)
{
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

} // namespace

// Builds the frames a phone would report, in portrait screen coordinates with y running down. For
// a 320 × 480 portrait view and a keyboard height of 200, shown is (0, 280, 320, 200) and hidden
// is (0, 480, 320, 200). onUIKeyboardNotification undoes this rotation, so the cases of both
// switches must be changed together.
KeyboardNotification LYEAGLView::simulatedKeyboardNotification(const char* name) const
{
    // The view's frame as the unrotated portrait screen sees it.
    const InterfaceOrientation orientation = MainScreen::getStatusBarOrientation();
    const bool landscape = isLandscape(orientation);
    // A landscape view of 480 × 320 is 320 wide and 480 high on the unrotated screen, hence the
    // swap.
    const float w = landscape ? frame_.size.height : frame_.size.width;
    const float h = landscape ? frame_.size.width : frame_.size.height;
    const float k = kSimulatedKeyboardHeight;

    // The keyboard along the bottom of the view (shown) and just below it (hidden), in the
    // screen's coordinates for each orientation.
    Rect shown;
    Rect hidden;
    switch (orientation) {
    case InterfaceOrientation::PortraitUpsideDown:
        shown = Rect(0, 0, w, k);
        hidden = Rect(0, -k, w, k);
        break;
    case InterfaceOrientation::LandscapeRight:
        shown = Rect(0, 0, k, h);
        hidden = Rect(-k, 0, k, h);
        break;
    case InterfaceOrientation::LandscapeLeft:
        shown = Rect(w - k, 0, k, h);
        hidden = Rect(w, 0, k, h);
        break;
    default:
        shown = Rect(0, h - k, w, k);
        hidden = Rect(0, h, w, k);
        break;
    }

    KeyboardNotification note;
    note.name = name;
    // Showing runs from hidden to shown and hiding the other way; the Will and Did notifications
    // of a pair carry the same frames.
    const bool showing = note.name == kKeyboardWillShowNotification || note.name == kKeyboardDidShowNotification;
    note.beginFrame = showing ? hidden : shown;
    note.endFrame = showing ? shown : hidden;
    note.duration = kSimulatedKeyboardDuration;
    return note;
}

// Turns the screen frames of a notification into the engine's, with y running up from the bottom,
// then passes them to the IME dispatcher. The order is rotation, content scale, viewport offset,
// GL view scale; each step works on the result of the one before.
void LYEAGLView::onUIKeyboardNotification(const KeyboardNotification& notification)
{
    if (!observingKeyboard_) {
        return;
    }
    Rect begin = notification.beginFrame;
    Rect end = notification.endFrame;
    const InterfaceOrientation orientation = MainScreen::getStatusBarOrientation();
    const bool landscape = isLandscape(orientation);
    const float viewW = landscape ? frame_.size.height : frame_.size.width;
    float viewH = landscape ? frame_.size.width : frame_.size.height;

    switch (orientation) {
    case InterfaceOrientation::Portrait:
        // Flips y: in a view 480 high, a keyboard at y = 280 and 200 high gets 480 - 280 - 200 =
        // 0, the bottom edge. The hidden frame at y = 480 gets -200, just below it.
        begin.origin.y = viewH - begin.origin.y - begin.size.height;
        end.origin.y = viewH - end.origin.y - end.size.height;
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        begin.origin.x = viewW - (begin.origin.x + begin.size.width);
        end.origin.x = viewW - (end.origin.x + end.size.width);
        break;
    case InterfaceOrientation::LandscapeRight:
        std::swap(begin.origin.x, begin.origin.y);
        std::swap(end.origin.x, end.origin.y);
        std::swap(begin.size.width, begin.size.height);
        std::swap(end.size.width, end.size.height);
        viewH = viewW;
        break;
    case InterfaceOrientation::LandscapeLeft:
        // With a 480 × 320 view, viewW is 320. A shown frame of (120, 0, 200, 480) becomes 480
        // wide and 200 high at x = 0, y = 320 - 120 - 200 = 0. The old rectangle is kept because
        // each new field is built from fields already overwritten.
        for (Rect* r : {&begin, &end}) {
            const Rect old = *r;
            r->size.width = old.size.height;
            r->size.height = old.size.width;
            r->origin.x = old.origin.y;
            r->origin.y = viewW - old.origin.x - r->size.height;
        }
        viewH = viewW;
        break;
    default:
        break;
    }

    if (contentScaleFactor_ == 2.0f) {
        for (Rect* r : {&begin, &end}) {
            *r = Rect(r->origin.x * 2, r->origin.y * 2, r->size.width * 2, r->size.height * 2);
        }
    }
    if (glview_) {
        const float offsetY = glview_->getViewPortRect().origin.y;
        if (offsetY < 0.0f) {
            begin.origin.y += offsetY;
            begin.size.height -= offsetY;
            end.size.height -= offsetY;
        }
        const float sx = glview_->getScaleX();
        const float sy = glview_->getScaleY();
        // Skipped while either scale is zero, which would divide by zero. At a GL view scale of
        // 0.5, a keyboard 400 pixels high is reported as 800.
        if (sx != 0.0f && sy != 0.0f) {
            for (Rect* r : {&begin, &end}) {
                *r = Rect(r->origin.x / sx, r->origin.y / sy, r->size.width / sx, r->size.height / sy);
            }
        }
    }

    IMEKeyboardNotificationInfo info;
    info.begin = begin;
    info.end = end;
    info.duration = static_cast<float>(notification.duration);
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    if (notification.name == kKeyboardWillShowNotification) {
        // Kept so that doAnimationWhenAnotherEditBeClicked can post it again when another field is
        // tapped while the keyboard is up. It is stored before the dispatch, so a handler can
        // already rely on it.
        keyboardShowNotification_ = std::make_shared<const KeyboardNotification>(notification);
        dispatcher->dispatchKeyboardWillShow(info);
    } else if (notification.name == kKeyboardDidShowNotification) {
        dispatcher->dispatchKeyboardDidShow(info);
        caretRect_ = end;
        caretRect_.origin.y = viewH - (end.origin.y + end.size.height + kSmallSystemFontSize);
        caretRect_.size.height = 0;
        // Set after the dispatch, so DidShow handlers still run with the flag off; from the next
        // touch on, touchesBegan calls the keyboard touch handler.
        isKeyboardShown_ = true;
    } else if (notification.name == kKeyboardWillHideNotification) {
        dispatcher->dispatchKeyboardWillHide(info);
    } else if (notification.name == kKeyboardDidHideNotification) {
        caretRect_ = Rect::ZERO;
        dispatcher->dispatchKeyboardDidHide(info);
        isKeyboardShown_ = false;
    }
}

void LYEAGLView::doAnimationWhenKeyboardMoveWithDuration(float duration, float distance)
{
    // No animation system here: the view takes its end position at once.
    (void)duration;
    // Turns the engine's distance into points, with negative values counting as none. A distance
    // of 100 at a GL view scale of 2 is 200 pixels, and at content scale 2 that is 100 points.
    float d = std::max(distance, 0.0f) * (glview_ ? glview_->getScaleY() : 1.0f);
    if (contentScaleFactor_ == 2.0f) {
        d /= 2.0f;
    }
    // Starts from the resting place, not the current frame, so repeated calls do not add up and a
    // distance of 0 puts the view back. The direction depends on the orientation, since the frame
    // is moved in unrotated screen coordinates.
    Rect moved = originalRect_;
    switch (MainScreen::getStatusBarOrientation()) {
    case InterfaceOrientation::Portrait:
        moved.origin.y -= d;
        break;
    case InterfaceOrientation::PortraitUpsideDown:
        moved.origin.y += d;
        break;
    case InterfaceOrientation::LandscapeRight:
        moved.origin.x += d;
        break;
    case InterfaceOrientation::LandscapeLeft:
        moved.origin.x -= d;
        break;
    default:
        break;
    }
    setFrame(moved);
}

void LYEAGLView::doAnimationWhenAnotherEditBeClicked()
{
    if (keyboardShowNotification_) {
        // A copy, because handling WillShow replaces the saved notification while this one is
        // still being passed to the remaining views.
        const KeyboardNotification again = *keyboardShowNotification_;
        postKeyboardNotification(again);
    }
}

bool LYEAGLView::makeContextCurrent()
{
    return context_ && context_->makeCurrent();
}

void LYEAGLView::pollEvents()
{
    if (context_) {
        context_->pollEvents();
    }
    // Counted after the window's events and before the pump, so the pump's first possible number
    // is 1, as input scripts expect. Polls count without a pump too: one set after 10 polls starts
    // at 11.
    ++polls_;
    if (inputPump_) {
        // A copy: the pump may replace itself.
        const auto pump = inputPump_;
        pump(polls_);
    }
}

void LYEAGLView::setDrawSceneHook(std::function<void()> hook)
{
    drawSceneHook() = std::move(hook);
}

void LYEAGLView::setFrameCapture(const std::string& directory, unsigned int every)
{
    // An empty directory means the current one, since the file name added later begins with a
    // slash and would otherwise point at the root. An interval of 0 turns periodic capture off.
    captureDirectory_ = directory.empty() ? "." : directory;
    captureEvery_ = every;
}

void LYEAGLView::captureNextFrame(const std::string& path)
{
    // Asked twice for one file, it is written once.
    if (!path.empty() && std::find(captureNextPaths_.begin(), captureNextPaths_.end(), path) == captureNextPaths_.end()) {
        captureNextPaths_.push_back(path);
    }
}

// Hands over the waiting paths and forgets them, so the next swapBuffers does not write them; the
// caller becomes responsible for them.
std::vector<std::string> LYEAGLView::takePendingCaptures()
{
    std::vector<std::string> paths;
    paths.swap(captureNextPaths_);
    return paths;
}

std::vector<uint8_t> LYEAGLView::readPixels()
{
    const KeepCurrentContext keep;
    if (!renderer_ || !makeContextCurrent()) {
        return {};
    }
    // The bound framebuffer is remembered and put back, so a read in the middle of drawing to
    // another target does not redirect what is drawn next.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, renderer_->defaultFramebuffer());
    std::vector<uint8_t> pixels =
        FrameCapture::readPixels(renderer_->getBackingWidth(), renderer_->getBackingHeight());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

// Turns window pixels into points: 300 at scale 2 becomes 150. forwardTouches multiplies by the
// same scale again for the GL view.
Vec2 LYEAGLView::windowToView(double x, double y) const
{
    return Vec2(static_cast<float>(x / contentScaleFactor_), static_cast<float>(y / contentScaleFactor_));
}

void LYEAGLView::onMouseButton(int button, bool pressed, double x, double y)
{
    if (button != kMouseButtonLeft) {
        return;
    }
    DeviceTouch touch;
    touch.nativeId = mouseTouchId_;
    touch.location = windowToView(x, y);
    // Touches start and end in pairs: a second press while down, or a release with no press before
    // it, is ignored. The flag changes before the call, so code run by the touch sees the new
    // state.
    if (pressed && !mouseDown_) {
        mouseDown_ = true;
        touchesBegan({touch});
    } else if (!pressed && mouseDown_) {
        mouseDown_ = false;
        touchesEnded({touch});
    }
}

void LYEAGLView::onCursorMove(double x, double y)
{
    if (!mouseDown_) {
        return;
    }
    DeviceTouch touch;
    touch.nativeId = mouseTouchId_;
    touch.location = windowToView(x, y);
    touchesMoved({touch});
}

// Passes a key along a fixed chain: key handler, engine listeners, overlay, then the text field
// with the keyboard. The first two see every press, repeat and release; an overlay that answers
// true stops the rest. The retain at the top needs a release on each way out, the early return
// included.
void LYEAGLView::onKey(int key, int scancode, int action, int mods)
{
    // Listeners may let go of the view (a scene change that ends the run, say).
    retain();
    if (keyHandler_) {
        const auto handler = keyHandler_;
        handler(key, scancode, action, mods);
    }
    // Every key reaches the engine's keyboard listeners, also while a text field has the
    // keyboard, as a hardware keyboard's keys do on the phone; a repeat is another press.
    if (action == kKeyActionPress || action == kKeyActionRepeat || action == kKeyActionRelease) {
        Director* director = Director::peekInstance();
        if (EventDispatcher* dispatcher = director ? director->getEventDispatcher() : nullptr) {
            EventKeyboard event(static_cast<EventKeyboard::KeyCode>(WindowKeys::engineKeyCode(key)),
                                action != kKeyActionRelease);
            dispatcher->dispatchEvent(&event);
        }
    }
    // A device text field with the keyboard takes the editing keys (and the shift keys' state)
    // before the engine's own keyboard client.
    if (std::shared_ptr<DeviceOverlay> overlay = overlaySlot()) {
        if (overlay->key && overlay->key(key, action, mods)) {
            release();
            return;
        }
    }
    // While the view has the keyboard, the editing keys act as the phone keyboard's keys.
    if ((isFirstResponder_ || nativeTextFieldWithKeyboard()) &&
        (action == kKeyActionPress || action == kKeyActionRepeat)) {
        if (key == kKeyBackspace) {
            deleteBackward();
        } else if (key == kKeyEnter || key == kKeyKeypadEnter) {
            insertText("\n");
        } else if (LYTextField* field = nativeTextFieldWithKeyboard()) {
            // The caret keys of a native field; the engine's own fields have no caret to move.
            const bool extend = (mods & kModShift) != 0;
            switch (key) {
            case kKeyDelete:
                // deleteForward goes straight to the field, so the composition text is cleared
                // here; deleteBackward and insertText do that themselves.
                markedText_.clear();
                field->deleteForward();
                break;
            case kKeyLeft:
                field->moveCaret(LYTextField::CaretMove::Left, extend);
                break;
            case kKeyRight:
                field->moveCaret(LYTextField::CaretMove::Right, extend);
                break;
            case kKeyHome:
                field->moveCaret(LYTextField::CaretMove::Home, extend);
                break;
            case kKeyEnd:
                field->moveCaret(LYTextField::CaretMove::End, extend);
                break;
            default:
                break;
            }
        }
    }
    release();
}

void LYEAGLView::onCharacter(unsigned int codepoint)
{
    const std::string text = encodeUTF8(codepoint);
    if (text.empty()) {
        return;
    }
    // The text handler gets every valid character, even when no field has the keyboard. The check
    // below then keeps stray typing out of the engine's text input.
    if (textHandler_) {
        textHandler_(text);
    }
    if (isFirstResponder_ || nativeTextFieldWithKeyboard() || overlayWithKeyboard()) {
        insertText(text);
    }
}

void LYEAGLView::onFramebufferSize(int width, int height)
{
    // A minimised window reports 0 × 0; the last real size stays.
    if (width <= 0 || height <= 0) {
        return;
    }
    // The window reports pixels and the frame is in points: 1280 × 960 at scale 2 gives 640 × 480.
    // The origin is left alone, so a view shifted for the keyboard stays shifted.
    frame_.size = Size(static_cast<float>(width) / contentScaleFactor_,
                       static_cast<float>(height) / contentScaleFactor_);
    layoutSubviews();
}

void LYEAGLView::onCloseRequest()
{
    closeRequested_ = true;
    // A button still held is ended as a cancelled touch, so the game is not left with a finger
    // that never lifts. Clearing the flag first means a late release sends no second end.
    if (mouseDown_) {
        mouseDown_ = false;
        DeviceTouch touch;
        touch.nativeId = mouseTouchId_;
        touchesCancelled({touch});
    }
    if (closeHandler_) {
        closeHandler_();
    }
}

} // namespace lyra
