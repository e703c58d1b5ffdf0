/*
 * Creates and manages OpenGL ES contexts that need no window. create takes the shared display,
 * picks a configuration, makes the context and, if the driver needs one, a small surface, then
 * leaves the context current. Each later step hands its failure back as null after logging it.
 * Whether a context is current is asked of EGL itself, while noteCurrent and forgetIfCurrent keep
 * the base class informed. The destructor frees the context and surface but leaves the display
 * open for the others.
 */
#include "platform/linux/HeadlessEGLContext.h"

#include "base/Log.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

namespace lyra {

namespace {

// Tries the surfaceless platform, then the devices, then the default display, and returns the
// first that initialises. A display that exists but fails to initialise only moves the search on.
EGLDisplay openDisplay()
{
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLint major = 0;
    EGLint minor = 0;

    if (DeviceGLContext::listHasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
            return d;
        }
    }

    // A software device is as good when the surfaceless platform is missing.
    if (DeviceGLContext::listHasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        // Extension functions have to be looked up at run time; both pointers are tested before
        // use.
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        // At most 8 devices are listed, and they are tried in the order EGL gives them.
        EGLDeviceEXT devices[8];
        EGLint count = 0;
        if (queryDevices && getPlatformDisplay && queryDevices(8, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
                    return d;
                }
            }
        }
    }

    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) {
        return d;
    }
    return EGL_NO_DISPLAY;
}

} // namespace

// The static is set once, on the first call, and a failure is kept too: after EGL_NO_DISPLAY later
// calls return the same without trying again.
EGLDisplay HeadlessEGLContext::sharedDisplay()
{
    // Never terminated: see the header.
    static EGLDisplay display = openDisplay();
    return display;
}

std::unique_ptr<HeadlessEGLContext> HeadlessEGLContext::create(const Request& request)
{
    EGLDisplay display = sharedDisplay();
    if (display == EGL_NO_DISPLAY) {
        log("EGL: no display for a headless context (error 0x%04X)", static_cast<unsigned>(eglGetError()));
        return nullptr;
    }
    // eglCreateContext below makes a context for the API bound on the calling thread.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        log("EGL: OpenGL ES is not available (error 0x%04X)", static_cast<unsigned>(eglGetError()));
        return nullptr;
    }

    // Without an explicit alpha size Mesa lists its 10-10-10 configurations first.
    // clang-format off
    const EGLint configAttribs[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24,
        EGL_STENCIL_SIZE, 8,
        EGL_NONE,
    };
    // clang-format on
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    // eglChooseConfig also succeeds when nothing matches, so the count has to be tested as well.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs) || numConfigs < 1) {
        log("EGL: no RGBA8 configuration with depth 24 and stencil 8");
        return nullptr;
    }

    EGLContext share = EGL_NO_CONTEXT;
    if (request.shareWith) {
        // This test is what makes the cast below valid. EGL could not share with a context from
        // another window system's display either.
        if (request.shareWith->getKind() != Kind::Headless) {
            log("EGL: a headless context cannot share objects with a window context");
            return nullptr;
        }
        share = static_cast<HeadlessEGLContext*>(request.shareWith)->_context;
    }

    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, share, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        log("EGL: cannot create an OpenGL ES 2.0 context (error 0x%04X)",
            static_cast<unsigned>(eglGetError()));
        return nullptr;
    }

    // Owned from here on, so each early return below destroys the context through the destructor.
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<HeadlessEGLContext> result(new HeadlessEGLContext());
    result->_display = display;
    result->_context = context;

    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    // With the extension _surface stays EGL_NO_SURFACE, and makeCurrent passes just that. Without
    // it the pbuffer is needed, which is why the configuration asks for pbuffer support.
    if (!DeviceGLContext::listHasExtension(displayExtensions, "EGL_KHR_surfaceless_context")) {
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        result->_surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
        if (result->_surface == EGL_NO_SURFACE) {
            // Logged before the return, because the EGL calls in the destructor would replace the
            // error code.
            log("EGL: cannot create the stand-in pbuffer (error 0x%04X)",
                static_cast<unsigned>(eglGetError()));
            return nullptr;
        }
    }

    if (!result->makeCurrent()) {
        log("EGL: cannot make the headless context current (error 0x%04X)",
            static_cast<unsigned>(eglGetError()));
        return nullptr;
    }
    return result;
}

HeadlessEGLContext::~HeadlessEGLContext()
{
    forgetIfCurrent();
    if (_display == EGL_NO_DISPLAY) {
        return;
    }
    // EGL only marks a context for deletion while it is current; unbinding first lets it go at
    // once.
    if (isCurrent()) {
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (_surface != EGL_NO_SURFACE) {
        eglDestroySurface(_display, _surface);
    }
    if (_context != EGL_NO_CONTEXT) {
        eglDestroyContext(_display, _context);
    }
}

bool HeadlessEGLContext::makeCurrent()
{
    if (_context == EGL_NO_CONTEXT) {
        return false;
    }
    // The EGL call is skipped when the context is already bound, but noteCurrent still runs, so
    // the base class is told in both cases.
    if (!isCurrent() && eglMakeCurrent(_display, _surface, _surface, _context) != EGL_TRUE) {
        return false;
    }
    noteCurrent(this);
    return true;
}

bool HeadlessEGLContext::isCurrent() const
{
    // The first test matters: with no context bound, eglGetCurrentContext returns EGL_NO_CONTEXT,
    // and an object without a context would otherwise count as current. The answer is for the
    // calling thread.
    return _context != EGL_NO_CONTEXT && eglGetCurrentContext() == _context;
}

void HeadlessEGLContext::clearCurrent()
{
    forgetIfCurrent();
    // A different context that is current is left bound.
    if (isCurrent()) {
        eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

void* HeadlessEGLContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void HeadlessEGLContext::getDrawableSize(int* width, int* height) const
{
    // There is no window to measure, so the size is 0 × 0; either pointer may be null.
    if (width) {
        *width = 0;
    }
    if (height) {
        *height = 0;
    }
}

void HeadlessEGLContext::present()
{
    // Nothing is shown; finishing makes the frame complete for readers and frame pacing.
    glFinish();
}

} // namespace lyra
