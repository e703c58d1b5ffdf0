// An OpenGL ES 2.0 context on Mesa through EGL, with no window and no display server.
//
// All headless contexts of the process share one EGL display (the surfaceless platform, or
// the software device when that is missing), initialised on first use and deliberately never
// terminated: terminating it unloads the driver, whose leftovers the leak checker would then
// report as leaks of an unknown module. Drawing goes to framebuffer objects made by the
// device renderer; where the driver cannot make a context current without a surface, a 1×1
// pbuffer stands in.
#pragma once

#include "platform/linux/DeviceGLContext.h"

#include <EGL/egl.h>

namespace lyra {

class HeadlessEGLContext : public DeviceGLContext
{
public:
    // Null when EGL offers no display, no matching configuration or no ES 2 context; the
    // reason is logged. The new context is current on return.
    static std::unique_ptr<HeadlessEGLContext> create(const Request& request);
    ~HeadlessEGLContext() override;

    Kind getKind() const override { return Kind::Headless; }
    bool makeCurrent() override;
    bool isCurrent() const override;
    void clearCurrent() override;
    void* getProcAddress(const char* name) const override;
    void getDrawableSize(int* width, int* height) const override;
    void setDrawableSize(int width, int height) override {}
    void present() override;
    void pollEvents() override {}
    void setInputListener(WindowInputListener* listener) override {}
    bool shouldClose() const override { return false; }
    void setVisible(bool visible) override {}

    EGLContext getEGLContext() const { return _context; }
    // The process-wide display, initialising it on first use; EGL_NO_DISPLAY on failure.
    static EGLDisplay sharedDisplay();

private:
    HeadlessEGLContext() = default;

    EGLDisplay _display = EGL_NO_DISPLAY;
    EGLContext _context = EGL_NO_CONTEXT;
    // Only when the driver lacks surfaceless contexts.
    EGLSurface _surface = EGL_NO_SURFACE;
};

} // namespace lyra
