// The device view's GL context and the framebuffers it draws into.
//
// Headless, the renderer makes the default framebuffer itself: a framebuffer object with a
// colour renderbuffer of the requested format (GL_RGB565 or GL_RGBA8_OES) and, when a depth
// format is given, one depth (and stencil) renderbuffer, sized by resizeFromLayer. In a
// window, the window's own framebuffer (name 0) is the default framebuffer and the window
// supplies colour, depth and stencil. Either way, multisampling draws into a separate
// multisample framebuffer that swapBuffers resolves into the default one.
//
// The device view owns the renderer; the renderer owns its context and every GL object it
// made, and deletes them when it is destroyed.
#pragma once

#include "platform/linux/DeviceGLContext.h"

#include <functional>
#include <memory>
#include <string>

namespace lyra {

// Prints a pending GL error, if any, to standard output with the operation and the source
// line it follows; the device view and its renderer call it after their GL set-up steps.
void printPendingGLError(const char* operation, int line);

class LYES2Renderer
{
public:
    // What the renderer draws for: the surface kind, its title and its size in pixels.
    struct Layer
    {
        DeviceGLContext::Kind kind = DeviceGLContext::Kind::Headless;
        std::string title = "Lyra";
        int width = 0;
        int height = 0;
    };

    LYES2Renderer() = default;
    ~LYES2Renderer();
    LYES2Renderer(const LYES2Renderer&) = delete;
    LYES2Renderer& operator=(const LYES2Renderer&) = delete;

    // Creates an OpenGL ES 2.0 context (sharing objects with sharegroup when given), makes it
    // current and creates the default framebuffer. False when the context cannot be created
    // or made current; the renderer must then be discarded.
    bool initWithDepthFormat(unsigned int depthFormat, unsigned int pixelFormat, DeviceGLContext* sharegroup,
                             bool multiSampling, unsigned int numberOfSamples, const Layer& layer);

    // Gives the buffers the size of the layer (pixels) and reads the backing size back. False
    // when the multisample or the default framebuffer is not complete.
    bool resizeFromLayer(int layerWidth, int layerHeight);

    // Resolves, discards what need not survive and shows the frame. `beforePresent`, when
    // given, runs with the finished frame bound for reading (used to save frames).
    void presentFrame(const std::function<void()>& beforePresent = nullptr);

    int getBackingWidth() const { return backingWidth_; }
    int getBackingHeight() const { return backingHeight_; }
    void getBackingSize(int* width, int* height) const;
    std::string description() const;

    unsigned int colorRenderBuffer() const { return colorRenderbuffer_; }
    unsigned int colorRenderbuffer() const { return colorRenderbuffer_; }
    unsigned int defaultFrameBuffer() const { return defaultFramebuffer_; }
    unsigned int defaultFramebuffer() const { return defaultFramebuffer_; }
    unsigned int msaaFrameBuffer() const { return msaaFramebuffer_; }
    unsigned int msaaFramebuffer() const { return msaaFramebuffer_; }
    unsigned int msaaColorBuffer() const { return msaaColorbuffer_; }
    unsigned int msaaColorbuffer() const { return msaaColorbuffer_; }
    unsigned int depthBuffer() const { return depthBuffer_; }
    DeviceGLContext* context() const { return context_.get(); }

    unsigned int getDepthFormat() const { return depthFormat_; }
    unsigned int getPixelFormat() const { return pixelFormat_; }
    bool isMultiSampling() const { return multiSampling_; }
    unsigned int getSamplesToUse() const { return samplesToUse_; }

private:
    using RenderbufferStorageMultisampleFn = void (*)(unsigned int, int, unsigned int, int, int);
    using BlitFramebufferFn = void (*)(int, int, int, int, int, int, int, int, unsigned int, unsigned int);
    using DiscardFramebufferFn = void (*)(unsigned int, int, const unsigned int*);

    void loadEntryPoints();
    void discard(unsigned int target, bool color, bool depth);

    std::unique_ptr<DeviceGLContext> context_;
    unsigned int depthFormat_ = 0;
    unsigned int pixelFormat_ = 0;
    bool multiSampling_ = false;
    unsigned int defaultFramebuffer_ = 0;
    unsigned int colorRenderbuffer_ = 0;
    unsigned int samplesToUse_ = 0;
    unsigned int msaaFramebuffer_ = 0;
    int backingWidth_ = 0;
    int backingHeight_ = 0;
    unsigned int msaaColorbuffer_ = 0;
    unsigned int depthBuffer_ = 0;

    RenderbufferStorageMultisampleFn renderbufferStorageMultisample_ = nullptr;
    BlitFramebufferFn blitFramebuffer_ = nullptr;
    DiscardFramebufferFn discardFramebuffer_ = nullptr;
};

} // namespace lyra
