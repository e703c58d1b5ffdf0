// The OpenGL ES 2.0 context of the device view on Linux, in one of two forms.
//
// Headless (no display): an EGL context on Mesa with no surface at all; the device renderer
// draws into its own framebuffer object. Windowed: an X11 window with its own context; the
// window's framebuffer (name 0) is what shows on screen. The device renderer owns its context
// and deletes it; a context never outlives the renderer that created it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lyra {

// Receives the window's input and size changes; the device view implements it.
class WindowInputListener
{
public:
    virtual ~WindowInputListener() = default;
    // Positions are in window pixels, origin at the top left, y downwards.
    virtual void onMouseButton(int button, bool pressed, double x, double y) = 0;
    virtual void onCursorMove(double x, double y) = 0;
    // GLFW key codes and actions (press 1, release 0, repeat 2).
    virtual void onKey(int key, int scancode, int action, int mods) = 0;
    virtual void onCharacter(unsigned int codepoint) = 0;
    virtual void onFramebufferSize(int width, int height) = 0;
    virtual void onCloseRequest() = 0;
};

class DeviceGLContext
{
public:
    enum class Kind
    {
        Headless,
        Window,
    };

    // Which kind of context new device views get. Auto: a window when the environment has a
    // DISPLAY and LYRA_HEADLESS is not set to a non-empty value other than "0", else headless;
    // when the window cannot be opened, Auto falls back to headless (and says so in the log).
    enum class SurfaceMode
    {
        Auto,
        Headless,
        Window,
    };

    // What a new context asks for. Sizes are in pixels; they size the window (ignored headless).
    struct Request
    {
        Kind kind = Kind::Headless;
        int width = 0;
        int height = 0;
        int depthBits = 0;
        int stencilBits = 0;
        // Alpha bits of a window's own framebuffer. A view whose pixel format has no alpha
        // (RGB565) asks for none: headless it draws into a renderbuffer of that format, and a
        // window must not keep an alpha the headless frame does not have (translucent drawing
        // would leave the window's pictures partly transparent).
        int alphaBits = 8;
        std::string title = "Lyra";
        // Context whose objects the new context shares; must be of the same kind, or null.
        DeviceGLContext* shareWith = nullptr;
    };

    virtual ~DeviceGLContext() = default;

    static void setSurfaceMode(SurfaceMode mode);
    static SurfaceMode getSurfaceMode();
    // The kind that Auto stands for in this environment (window when a display is there).
    static Kind preferredKind();

    // Creates a context of the requested kind and makes it current; null on failure (the
    // reason is logged). With SurfaceMode::Auto a failed window falls back to headless.
    static std::unique_ptr<DeviceGLContext> create(const Request& request);

    virtual Kind getKind() const = 0;
    // False when the context could not be made current (a lost display, a destroyed window).
    virtual bool makeCurrent() = 0;
    virtual bool isCurrent() const = 0;
    // Leaves no context current on this thread when this one was current; otherwise nothing.
    virtual void clearCurrent() = 0;
    // Entry points that the link library does not export (OES/EXT functions); null if absent.
    virtual void* getProcAddress(const char* name) const = 0;

    // The size of what the window shows, in pixels; 0 × 0 headless (there is nothing to show).
    virtual void getDrawableSize(int* width, int* height) const = 0;
    // Asks the window to take this size in pixels; headless: nothing.
    virtual void setDrawableSize(int width, int height) = 0;
    // Shows the frame: the window swaps its buffers; headless waits until the GPU is done.
    virtual void present() = 0;
    // Delivers pending window events to the listener; headless: nothing.
    virtual void pollEvents() = 0;
    virtual void setInputListener(WindowInputListener* listener) = 0;
    // True once the user asked the window to close; never headless.
    virtual bool shouldClose() const = 0;
    virtual void setVisible(bool visible) = 0;

    // The device context this thread last made current through makeCurrent, or null after
    // clearCurrent or the context's destruction.
    static DeviceGLContext* getCurrent();

    // A number no other context of this process has had: what was made in a context can be
    // told from what was made in one that has gone since (a new context may take its address).
    uint64_t serial() const { return _serial; }

    // Whether a space-separated extension list, as GL and EGL report them, names the
    // extension exactly (not merely as the start of a longer name). False for a null list.
    static bool listHasExtension(const char* list, const char* name);

protected:
    static void noteCurrent(DeviceGLContext* context);
    // Forgets this context as the current one if it is.
    void forgetIfCurrent();

private:
    static uint64_t nextSerial();
    const uint64_t _serial = nextSerial();
};

// Whatever a view does in its own context (it is made, reshaped, read back or shown), the
// context that was current before is current again at the end of the scope. The engine's
// objects (textures, buffers, vertex arrays) live in the context of the director's view and are
// not shared with a view a script makes of its own: a frame drawn while another context is
// current hands the GL names of one context to another, and a vertex array or buffer name that
// means nothing there turns attribute offsets into client pointers. With no context current
// before, the scope leaves the one it made current, as the first view's context has to be.
class KeepCurrentContext
{
public:
    KeepCurrentContext() : _previous(DeviceGLContext::getCurrent()) {}
    ~KeepCurrentContext()
    {
        if (_previous && DeviceGLContext::getCurrent() != _previous) {
            _previous->makeCurrent();
        }
    }
    KeepCurrentContext(const KeepCurrentContext&) = delete;
    KeepCurrentContext& operator=(const KeepCurrentContext&) = delete;

private:
    DeviceGLContext* _previous;
};

} // namespace lyra
