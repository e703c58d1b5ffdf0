// An X11 window with an OpenGL ES 2.0 context, made through GLFW (EGL context creation).
//
// The window owns its context: destroying this object closes the window. GLFW is initialised
// once per process, on the first window, and left initialised (as with the headless display,
// terminating it would unload the driver under the leak checker). Window events reach the
// input listener from pollEvents, on the thread that created the window, which must be the
// main thread.
#pragma once

#include "platform/linux/DeviceGLContext.h"

struct GLFWwindow;

namespace lyra {

class WindowGLContext : public DeviceGLContext
{
public:
    // Null when there is no display, GLFW cannot start or the window cannot be created; the
    // reason is logged. The window is shown and its context is current on return.
    static std::unique_ptr<WindowGLContext> create(const Request& request);
    ~WindowGLContext() override;

    Kind getKind() const override { return Kind::Window; }
    bool makeCurrent() override;
    bool isCurrent() const override;
    void clearCurrent() override;
    void* getProcAddress(const char* name) const override;
    void getDrawableSize(int* width, int* height) const override;
    void setDrawableSize(int width, int height) override;
    void present() override;
    void pollEvents() override;
    void setInputListener(WindowInputListener* listener) override { _listener = listener; }
    bool shouldClose() const override;
    void setVisible(bool visible) override;

    GLFWwindow* getWindow() const { return _window; }

private:
    WindowGLContext() = default;

    static void mouseButtonCallback(GLFWwindow* window, int button, int action, int mods);
    static void cursorPosCallback(GLFWwindow* window, double x, double y);
    static void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void charCallback(GLFWwindow* window, unsigned int codepoint);
    static void framebufferSizeCallback(GLFWwindow* window, int width, int height);
    static void closeCallback(GLFWwindow* window);

    GLFWwindow* _window = nullptr;
    WindowInputListener* _listener = nullptr;
};

} // namespace lyra
