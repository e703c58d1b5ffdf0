#include "platform/linux/LYEAGLView.h"

#include "base/Log.h"
#include "base/Macros.h"
#include "platform/GLView.h"
#include "platform/linux/FrameCapture.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYES2Renderer.h"
#include "platform/linux/MainScreen.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdio>

namespace lyra {

namespace {

// GLFW's left mouse button.
constexpr int kMouseButtonLeft = 0;

std::function<void()>& drawSceneHook()
{
    static std::function<void()> hook;
    return hook;
}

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
    mouseTouchId_ = reinterpret_cast<intptr_t>(&mouseTouchId_);
}

LYEAGLView::~LYEAGLView()
{
    if (LYDirectorCaller::getView() == this) {
        LYDirectorCaller::setView(nullptr);
    }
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

    originalRect_ = frame_;
    keyboardShowNotification_.reset();

    // No window system lays a new view out, so the view does it once itself.
    layoutSubviews();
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

int LYEAGLView::getWidth() const
{
    const float points = static_cast<float>(static_cast<int>(frame_.size.width));
    return static_cast<int>(points * contentScaleFactor_);
}

int LYEAGLView::getHeight() const
{
    const float points = static_cast<float>(static_cast<int>(frame_.size.height));
    return static_cast<int>(points * contentScaleFactor_);
}

void LYEAGLView::layoutSubviews()
{
    if (!renderer_) {
        return;
    }
    renderer_->resizeFromLayer(getWidth(), getHeight());
    size_ = Size(static_cast<float>(renderer_->getBackingWidth()),
                 static_cast<float>(renderer_->getBackingHeight()));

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

void LYEAGLView::swapBuffers()
{
    if (!renderer_) {
        return;
    }
    ++presentedFrames_;
    std::string path;
    if (!captureNextPath_.empty()) {
        path.swap(captureNextPath_);
    } else if (captureEvery_ > 0 && presentedFrames_ % captureEvery_ == 0) {
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%06lu.png", presentedFrames_);
        path = captureDirectory_ + name;
    }

    if (path.empty()) {
        renderer_->presentFrame();
        return;
    }
    const int width = renderer_->getBackingWidth();
    const int height = renderer_->getBackingHeight();
    renderer_->presentFrame([&] {
        lastCaptureOk_ = FrameCapture::saveFramebuffer(path, width, height);
        if (!lastCaptureOk_) {
            log("cannot save the frame to %s", path.c_str());
        }
    });
}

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
    if (!(scale > 0.0f) || scale == contentScaleFactor_) {
        return;
    }
    contentScaleFactor_ = scale;
    layoutSubviews();
}

void LYEAGLView::removeFromSuperview()
{
    if (context_) {
        context_->setVisible(false);
    }
}

void LYEAGLView::touchesBegan(const std::vector<DeviceTouch>& touches)
{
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

void LYEAGLView::forwardTouches(Phase phase, const std::vector<DeviceTouch>& allTouches)
{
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
        const size_t count = std::min(touches.size() - start, static_cast<size_t>(kMaxTouches));
        for (size_t i = 0; i < count; ++i) {
            const DeviceTouch& touch = touches[start + i];
            ids[i] = touch.nativeId;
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

bool LYEAGLView::canBecomeFirstResponder()
{
    markedText_.clear();
    return !isUseUITextField_;
}

bool LYEAGLView::becomeFirstResponder()
{
    isUseUITextField_ = false;
    isFirstResponder_ = canBecomeFirstResponder();
    return isFirstResponder_;
}

bool LYEAGLView::resignFirstResponder()
{
    isUseUITextField_ = true;
    isFirstResponder_ = false;
    return true;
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
}

void LYEAGLView::setDrawSceneHook(std::function<void()> hook)
{
    drawSceneHook() = std::move(hook);
}

void LYEAGLView::setFrameCapture(const std::string& directory, unsigned int every)
{
    captureDirectory_ = directory.empty() ? "." : directory;
    captureEvery_ = every;
}

void LYEAGLView::captureNextFrame(const std::string& path)
{
    captureNextPath_ = path;
}

std::vector<uint8_t> LYEAGLView::readPixels()
{
    if (!renderer_ || !makeContextCurrent()) {
        return {};
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, renderer_->defaultFramebuffer());
    std::vector<uint8_t> pixels =
        FrameCapture::readPixels(renderer_->getBackingWidth(), renderer_->getBackingHeight());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixels;
}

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

void LYEAGLView::onKey(int key, int scancode, int action, int mods)
{
    if (keyHandler_) {
        keyHandler_(key, scancode, action, mods);
    }
}

void LYEAGLView::onCharacter(unsigned int codepoint)
{
    if (!textHandler_) {
        return;
    }
    const std::string text = encodeUTF8(codepoint);
    if (!text.empty()) {
        textHandler_(text);
    }
}

void LYEAGLView::onFramebufferSize(int width, int height)
{
    // A minimised window reports 0 × 0; the last real size stays.
    if (width <= 0 || height <= 0) {
        return;
    }
    frame_.size = Size(static_cast<float>(width) / contentScaleFactor_,
                       static_cast<float>(height) / contentScaleFactor_);
    layoutSubviews();
}

void LYEAGLView::onCloseRequest()
{
    closeRequested_ = true;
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
