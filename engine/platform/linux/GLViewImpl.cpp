/*
 * Connects the portable GL view to the Linux device view and manages the reference between them.
 * The create functions all end in initWithEAGLView, which retains the device view, links both
 * objects and registers the view with the frame driver. Calls for the context, the scale, the swap
 * and the keyboard are then passed on while that link exists. detachNativeView undoes the link,
 * either from end or from the destructor. Size changes from the surface arrive in
 * surfaceSizeChanged.
 */
#include "platform/linux/GLViewImpl.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace lyra {

namespace {

LYEAGLView* nativeView(void* eaglview)
{
    return static_cast<LYEAGLView*>(eaglview);
}

} // namespace

GLView::GLView() = default;

GLView::~GLView()
{
    detachNativeView();
}

GLView* GLView::createWithEAGLView(void* eaglview)
{
    GLView* ret = new GLView();
    if (ret->initWithEAGLView(eaglview)) {
        ret->autorelease();
        return ret;
    }
    // Not yet handed to autorelease, so the reference from new is dropped here.
    ret->release();
    return nullptr;
}

GLView* GLView::create(const std::string& viewName)
{
    GLView* ret = new GLView();
    if (ret->initWithFullScreen(viewName)) {
        ret->autorelease();
        return ret;
    }
    ret->release();
    return nullptr;
}

GLView* GLView::createWithFullScreen(const std::string& viewName)
{
    return create(viewName);
}

GLView* GLView::createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor)
{
    GLView* ret = new GLView();
    if (ret->initWithRect(viewName, rect, frameZoomFactor)) {
        ret->autorelease();
        return ret;
    }
    ret->release();
    return nullptr;
}

bool GLView::initWithEAGLView(void* eaglview)
{
    LYEAGLView* view = nativeView(eaglview);
    if (!view) {
        return false;
    }
    // Our own reference: dropped once, by end or else by the destructor.
    view->retain();
    _eaglview = view;
    view->setGLView(this);
    LYDirectorCaller::setView(view);

    _screenSize = Size(static_cast<float>(view->getWidth()), static_cast<float>(view->getHeight()));
    // Until a design size is requested, one design unit equals one pixel of the view.
    _designResolutionSize = _screenSize;
    return true;
}

bool GLView::initWithFullScreen(const std::string& viewName)
{
    return initWithRect(viewName, MainScreen::getBounds(), 1.0f);
}

bool GLView::initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor)
{
    LYEAGLView* view = LYEAGLView::viewWithFrame(rect, LYEAGLView::kEAGLColorFormatRGB565,
                                                 GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0);
    if (!view) {
        return false;
    }
    view->setMultipleTouchEnabled(true);
    // From here a view made by us takes the same path as one supplied by the shell.
    return initWithEAGLView(view);
}

bool GLView::makeContextCurrent()
{
    return _eaglview && nativeView(_eaglview)->makeContextCurrent();
}

bool GLView::isOpenGLReady()
{
    return _eaglview != nullptr;
}

float GLView::getContentScaleFactor() const
{
    return _eaglview ? nativeView(_eaglview)->getContentScaleFactor() : 1.0f;
}

void GLView::swapBuffers()
{
    if (_eaglview) {
        nativeView(_eaglview)->swapBuffers();
    }
}

void GLView::setIMEKeyboardState(bool open)
{
    if (!_eaglview) {
        return;
    }
    if (open) {
        nativeView(_eaglview)->becomeFirstResponder();
    } else {
        nativeView(_eaglview)->resignFirstResponder();
    }
}

void GLView::end()
{
    // The frame driver goes first, while the view still exists. Removing the view needs _eaglview,
    // so it has to come before the detach, which clears it.
    LYDirectorCaller::destroy();
    if (_eaglview) {
        nativeView(_eaglview)->removeFromSuperview();
    }
    detachNativeView();
}

void GLView::detachNativeView()
{
    LYEAGLView* view = nativeView(_eaglview);
    if (!view) {
        return;
    }
    // Cleared before the calls below, so that a second or nested detach returns early and the
    // reference is released only once.
    _eaglview = nullptr;
    // Another GLView may have taken over the device view since; its link must stay.
    if (view->getGLView() == this) {
        view->setGLView(nullptr);
    }
    LYDirectorCaller::forgetView(view);
    // Last, because this may destroy the view that the lines above still use.
    view->release();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    // Remembered for later resizes. A zero size is still passed to the base class but does not
    // replace the last request.
    if (width != 0.0f && height != 0.0f) {
        _requestedDesignSize = Size(width, height);
    }
    GLViewProtocol::setDesignResolutionSize(width, height, resolutionPolicy);
}

void GLView::surfaceSizeChanged(int width, int height)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    const Size size(static_cast<float>(width), static_cast<float>(height));
    if (size == _screenSize) {
        return;
    }
    // A width of zero means that no design size was requested, so the new surface size goes
    // through setFrameSize alone.
    if (_requestedDesignSize.width == 0.0f) {
        setFrameSize(size.width, size.height);
        return;
    }
    _screenSize = size;
    // Starts again from the size that was asked for, so the policy is applied to the request and
    // not to the result of an earlier resize.
    _designResolutionSize = _requestedDesignSize;
    updateDesignResolutionSize();
}

} // namespace lyra
