/*
 * Opens a GLFW window with an OpenGL ES 2.0 context and passes its input on to one listener. The
 * factory checks the request, creates the window and stores the new object in the window's user
 * pointer. GLFW calls the static callbacks while events are polled; they read that pointer back
 * and forward the event if a listener is set. The destructor clears the pointer before it destroys
 * the window.
 */
#include "platform/linux/WindowGLContext.h"

#include "base/Log.h"

#define GLFW_INCLUDE_ES2
#include <GLFW/glfw3.h>

#include <cstdlib>

namespace lyra {

namespace {

void errorCallback(int code, const char* description)
{
    log("GLFW error 0x%X: %s", static_cast<unsigned>(code), description ? description : "");
}

// The static local runs its initialiser once, so a failed start is remembered too: later calls
// return false without trying again.
bool initGLFW()
{
    // Kept initialised for the life of the process: see the header.
    static const bool ok = [] {
        // GLFW accepts this call before glfwInit, and making it first lets errors during
        // initialisation reach the log.
        glfwSetErrorCallback(errorCallback);
        return glfwInit() == GLFW_TRUE;
    }();
    return ok;
}

WindowGLContext* contextOf(GLFWwindow* window)
{
    return static_cast<WindowGLContext*>(glfwGetWindowUserPointer(window));
}

} // namespace

std::unique_ptr<WindowGLContext> WindowGLContext::create(const Request& request)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) {
        log("GLFW: no DISPLAY, a window cannot be opened");
        return nullptr;
    }
    if (!initGLFW()) {
        log("GLFW: initialisation failed");
        return nullptr;
    }
    if (request.width <= 0 || request.height <= 0) {
        log("GLFW: a window of %d x %d pixels cannot be opened", request.width, request.height);
        return nullptr;
    }

    GLFWwindow* share = nullptr;
    if (request.shareWith) {
        // The downcast below is valid only for a window context, so the kind is tested first.
        if (request.shareWith->getKind() != Kind::Window) {
            log("GLFW: a window context cannot share objects with a headless context");
            return nullptr;
        }
        share = static_cast<WindowGLContext*>(request.shareWith)->_window;
    }

    // GLFW keeps hints from one window to the next; the reset stops earlier values from reaching
    // this one.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_RED_BITS, 8);
    glfwWindowHint(GLFW_GREEN_BITS, 8);
    glfwWindowHint(GLFW_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ALPHA_BITS, request.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, request.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, request.stencilBits);
    glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);

    GLFWwindow* window =
        glfwCreateWindow(request.width, request.height, request.title.c_str(), nullptr, share);
    if (!window) {
        log("GLFW: cannot create a %d x %d window with an OpenGL ES 2.0 context", request.width,
            request.height);
        return nullptr;
    }

    std::unique_ptr<WindowGLContext> result(new WindowGLContext());
    result->_window = window;
    // The raw pointer stays good after the return, since moving the unique_ptr does not move the
    // object it owns.
    glfwSetWindowUserPointer(window, result.get());
    glfwSetMouseButtonCallback(window, mouseButtonCallback);
    glfwSetCursorPosCallback(window, cursorPosCallback);
    glfwSetKeyCallback(window, keyCallback);
    glfwSetCharCallback(window, charCallback);
    glfwSetFramebufferSizeCallback(window, framebufferSizeCallback);
    glfwSetWindowCloseCallback(window, closeCallback);

    // glfwSwapInterval acts on the current context, so this comes first.
    result->makeCurrent();
    // The frame clock paces the frames itself; waiting for the screen here would double it.
    glfwSwapInterval(0);
    return result;
}

WindowGLContext::~WindowGLContext()
{
    forgetIfCurrent();
    if (!_window) {
        return;
    }
    // Detaches only this window's own context; another one that is current stays so.
    if (isCurrent()) {
        glfwMakeContextCurrent(nullptr);
    }
    glfwSetWindowUserPointer(_window, nullptr);
    glfwDestroyWindow(_window);
}

bool WindowGLContext::makeCurrent()
{
    if (!_window) {
        return false;
    }
    if (!isCurrent()) {
        glfwMakeContextCurrent(_window);
    }
    // glfwMakeContextCurrent returns no result, so success is read back from GLFW.
    if (!isCurrent()) {
        return false;
    }
    noteCurrent(this);
    return true;
}

// The window test matters: with no window and no current context, both sides of the comparison
// would be null and it would hold.
bool WindowGLContext::isCurrent() const
{
    return _window && glfwGetCurrentContext() == _window;
}

void WindowGLContext::clearCurrent()
{
    forgetIfCurrent();
    if (isCurrent()) {
        glfwMakeContextCurrent(nullptr);
    }
}

void* WindowGLContext::getProcAddress(const char* name) const
{
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

void WindowGLContext::getDrawableSize(int* width, int* height) const
{
    // Without a window the size reported is 0 by 0; a caller may pass null for a dimension it does
    // not need.
    int w = 0;
    int h = 0;
    if (_window) {
        glfwGetFramebufferSize(_window, &w, &h);
    }
    if (width) {
        *width = w;
    }
    if (height) {
        *height = h;
    }
}

void WindowGLContext::setDrawableSize(int width, int height)
{
    if (_window && width > 0 && height > 0) {
        glfwSetWindowSize(_window, width, height);
    }
}

void WindowGLContext::present()
{
    if (_window) {
        glfwSwapBuffers(_window);
    }
}

void WindowGLContext::pollEvents()
{
    // GLFW handles the events of every window of the process here, not just this one's.
    glfwPollEvents();
}

bool WindowGLContext::shouldClose() const
{
    return _window && glfwWindowShouldClose(_window);
}

void WindowGLContext::setVisible(bool visible)
{
    if (!_window) {
        return;
    }
    if (visible) {
        glfwShowWindow(_window);
    } else {
        glfwHideWindow(_window);
    }
}

void WindowGLContext::mouseButtonCallback(GLFWwindow* window, int button, int action, int mods)
{
    WindowGLContext* self = contextOf(window);
    // The listener gets a plain pressed flag, so only press and release may pass.
    if (!self || !self->_listener || action == GLFW_REPEAT) {
        return;
    }
    double x = 0;
    double y = 0;
    // GLFW's button event carries no position, so the cursor is asked for it.
    glfwGetCursorPos(window, &x, &y);
    self->_listener->onMouseButton(button, action == GLFW_PRESS, x, y);
}

void WindowGLContext::cursorPosCallback(GLFWwindow* window, double x, double y)
{
    WindowGLContext* self = contextOf(window);
    if (self && self->_listener) {
        self->_listener->onCursorMove(x, y);
    }
}

void WindowGLContext::keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    WindowGLContext* self = contextOf(window);
    if (self && self->_listener) {
        self->_listener->onKey(key, scancode, action, mods);
    }
}

void WindowGLContext::charCallback(GLFWwindow* window, unsigned int codepoint)
{
    WindowGLContext* self = contextOf(window);
    if (self && self->_listener) {
        self->_listener->onCharacter(codepoint);
    }
}

void WindowGLContext::framebufferSizeCallback(GLFWwindow* window, int width, int height)
{
    WindowGLContext* self = contextOf(window);
    if (self && self->_listener) {
        self->_listener->onFramebufferSize(width, height);
    }
}

// GLFW has already set the close flag when this runs, and shouldClose reads that flag, so a close
// request shows there even with no listener set.
void WindowGLContext::closeCallback(GLFWwindow* window)
{
    WindowGLContext* self = contextOf(window);
    if (self && self->_listener) {
        self->_listener->onCloseRequest();
    }
}

} // namespace lyra
