/*
 * Sets up a device context, gives its framebuffers storage and shows finished frames.
 * initWithDepthFormat has to succeed first; it creates the GL names and settles whether
 * multisampling is used. resizeFromLayer then allocates the storage, so a headless framebuffer
 * cannot be complete before its first call. With multisampling, drawing goes to the multisample
 * framebuffer, and presentFrame resolves that into the default framebuffer before showing it. The
 * backing size set by the last resize drives both the storage calls and the resolve.
 */
#include "platform/linux/LYES2Renderer.h"

#include "base/Log.h"
#include "base/Macros.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace lyra {

namespace {

// Multisample storage and the resolve blit are core from OpenGL ES 3.0 on.
bool contextIsES3OrLater()
{
    // Needs a current context, as glGetString has no string to give without one and the answer is
    // then false. "OpenGL ES 3.2 ..." yields major 3 and true, while "OpenGL ES 2.0 ..." yields 2
    // and false. A string that does not fit the pattern also counts as older than 3.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    return version && std::sscanf(version, "OpenGL ES %d", &major) == 1 && major >= 3;
}

// Splits a renderbuffer format into the bit counts a context request takes. A format not listed, 0
// included, leaves both counts at 0, so no depth or stencil is asked for.
void depthBitsOf(unsigned int depthFormat, int* depthBits, int* stencilBits)
{
    *depthBits = 0;
    *stencilBits = 0;
    switch (depthFormat) {
    case GL_DEPTH24_STENCIL8_OES:
        *depthBits = 24;
        *stencilBits = 8;
        break;
    case GL_DEPTH_COMPONENT24_OES:
        *depthBits = 24;
        break;
    case GL_DEPTH_COMPONENT16:
        *depthBits = 16;
        break;
    default:
        break;
    }
}

} // namespace

void printPendingGLError(const char* operation, int line)
{
    // glGetError hands out one recorded error and clears it, so a call here reports at most one
    // and may show an error raised by a much earlier GL call.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("OpenGL error 0x%04X in %s %d\n", static_cast<unsigned>(error), operation, line);
        std::fflush(stdout);
    }
}

bool LYES2Renderer::initWithDepthFormat(unsigned int depthFormat, unsigned int pixelFormat,
                                        DeviceGLContext* sharegroup, bool multiSampling,
                                        unsigned int numberOfSamples, const Layer& layer)
{
    const KeepCurrentContext keep;
    DeviceGLContext::Request request;
    request.kind = layer.kind;
    request.title = layer.title;
    request.width = layer.width;
    request.height = layer.height;
    request.shareWith = sharegroup;
    // RGB565 has no alpha channel, so the surface is asked for none; other pixel formats ask for 8
    // bits.
    request.alphaBits = pixelFormat == GL_RGB565 ? 0 : 8;
    // Under multisampling the depth buffer belongs to the multisample framebuffer instead.
    if (!multiSampling) {
        depthBitsOf(depthFormat, &request.depthBits, &request.stencilBits);
    }
    context_ = DeviceGLContext::create(request);
    if (!context_ || !context_->makeCurrent()) {
        // Dropping the context marks the renderer as unusable: resizeFromLayer then returns false,
        // presentFrame returns at once and the destructor has nothing to delete.
        context_.reset();
        return false;
    }
    // Has to come after makeCurrent, because it queries strings of the current context, and before
    // the multisampling check below, which tests the pointers it fills.
    loadEntryPoints();

    depthFormat_ = depthFormat;
    pixelFormat_ = pixelFormat;
    multiSampling_ = multiSampling;

    if (context_->getKind() == DeviceGLContext::Kind::Headless) {
        glGenFramebuffers(1, &defaultFramebuffer_);
        LYASSERT(defaultFramebuffer_, "Can't create default frame buffer");
        glGenRenderbuffers(1, &colorRenderbuffer_);
        LYASSERT(colorRenderbuffer_, "Can't create default render buffer");
        // A generated name becomes an object only when it is first bound, so both are bound before
        // the attachment is made. The renderbuffer has no storage yet; resizeFromLayer supplies
        // it.
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer_);
    } else {
        // The window's framebuffer is the default one; its colour storage is the window's.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Multisampling needs both calls, one to allocate and one to resolve. They are called through
    // their pointers only while multiSampling_ is set, so clearing it here keeps a null pointer
    // from being called.
    if (multiSampling_ && (!renderbufferStorageMultisample_ || !blitFramebuffer_)) {
        log("multisampling is not available in this OpenGL ES context; drawing without it");
        multiSampling_ = false;
    }
    if (multiSampling_) {
        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES_APPLE, &maxSamples);
        // The request is capped at what the context supports: with a limit of 4, asking for 8
        // gives 4 and asking for 2 gives 2. A negative limit is raised to 0 before the cast, as it
        // would otherwise turn into a huge unsigned number and cap nothing.
        samplesToUse_ =
            std::min<unsigned int>(static_cast<unsigned int>(std::max(maxSamples, 0)), numberOfSamples);
        glGenFramebuffers(1, &msaaFramebuffer_);
        LYASSERT(msaaFramebuffer_, "Can't create default MSAA frame buffer");
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    }

    printPendingGLError(__FUNCTION__, __LINE__);
    return true;
}

// The version and the extension list decide whether a function is looked up at all. A pointer that
// is not looked up stays null, and initWithDepthFormat and discard test for that.
void LYES2Renderer::loadEntryPoints()
{
    // The link library exports no OES/EXT names and only some core ones; ask the context.
    if (contextIsES3OrLater()) {
        renderbufferStorageMultisample_ = reinterpret_cast<RenderbufferStorageMultisampleFn>(
            context_->getProcAddress("glRenderbufferStorageMultisample"));
        blitFramebuffer_ = reinterpret_cast<BlitFramebufferFn>(context_->getProcAddress("glBlitFramebuffer"));
    }
    if (DeviceGLContext::listHasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                          "GL_EXT_discard_framebuffer")) {
        discardFramebuffer_ =
            reinterpret_cast<DiscardFramebufferFn>(context_->getProcAddress("glDiscardFramebufferEXT"));
    }
}

// GL names mean something only within their own context or share group, so this context is made
// current before anything is deleted. With another context current, the same numbers could name
// that context's objects. If it cannot be made current, the single deletes are skipped and only
// the context is released.
LYES2Renderer::~LYES2Renderer()
{
    if (!context_) {
        return;
    }
    // Read before makeCurrent replaces it, since afterwards the earlier context could no longer be
    // found.
    DeviceGLContext* previous = DeviceGLContext::getCurrent();
    if (context_->makeCurrent()) {
        if (defaultFramebuffer_) {
            glDeleteFramebuffers(1, &defaultFramebuffer_);
        }
        if (msaaFramebuffer_) {
            glDeleteFramebuffers(1, &msaaFramebuffer_);
        }
        if (colorRenderbuffer_) {
            glDeleteRenderbuffers(1, &colorRenderbuffer_);
        }
        if (depthBuffer_) {
            glDeleteRenderbuffers(1, &depthBuffer_);
        }
        if (msaaColorbuffer_) {
            glDeleteRenderbuffers(1, &msaaColorbuffer_);
        }
    }
    context_->clearCurrent();
    // Another view's context that was current before stays current afterwards.
    if (previous && previous != context_.get()) {
        previous->makeCurrent();
    }
    context_.reset();
}

bool LYES2Renderer::resizeFromLayer(int layerWidth, int layerHeight)
{
    if (!context_) {
        return false;
    }
    const KeepCurrentContext keep;
    context_->makeCurrent();

    if (context_->getKind() == DeviceGLContext::Kind::Headless) {
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
        // GL rejects negative sizes, so they become 0. The size is then read back from the
        // renderbuffer, which makes the backing size what was really allocated.
        glRenderbufferStorage(GL_RENDERBUFFER, pixelFormat_, std::max(layerWidth, 0),
                              std::max(layerHeight, 0));
        GLint width = 0;
        GLint height = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
        backingWidth_ = width;
        backingHeight_ = height;
    } else {
        int width = 0;
        int height = 0;
        context_->getDrawableSize(&width, &height);
        // The backing size below keeps the size read before this request. For an 800x600 window
        // and a 1024x768 layer, the window is asked for 1024x768, but this call still works with
        // 800x600 until a later resize reads the new size.
        if (layerWidth > 0 && layerHeight > 0 && (layerWidth != width || layerHeight != height)) {
            // The window follows on its own time; its size change comes back as a new layout.
            context_->setDrawableSize(layerWidth, layerHeight);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        backingWidth_ = width;
        backingHeight_ = height;
    }

    if (multiSampling_) {
        // The colour renderbuffer is made anew at each resize and therefore attached again below.
        // The depth buffer further down keeps its name and only gets new storage.
        if (msaaColorbuffer_) {
            glDeleteRenderbuffers(1, &msaaColorbuffer_);
            msaaColorbuffer_ = 0;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
        glGenRenderbuffers(1, &msaaColorbuffer_);
        LYASSERT(msaaColorbuffer_, "Can't create MSAA color buffer");
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColorbuffer_);
        renderbufferStorageMultisample_(GL_RENDERBUFFER, static_cast<int>(samplesToUse_), pixelFormat_,
                                        backingWidth_, backingHeight_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColorbuffer_);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            log("Failed to make complete framebuffer object 0x%X", static_cast<unsigned>(status));
            return false;
        }
    }

    printPendingGLError(__FUNCTION__, __LINE__);

    // A window brings its own depth and stencil, except for the multisample framebuffer.
    const bool ownDepth = context_->getKind() == DeviceGLContext::Kind::Headless || multiSampling_;
    if (depthFormat_ && ownDepth) {
        if (!depthBuffer_) {
            glGenRenderbuffers(1, &depthBuffer_);
            LYASSERT(depthBuffer_, "Can't create depth buffer");
        }
        glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        // Attachments of one framebuffer must agree in sample count, so depth is allocated with
        // the same samplesToUse_ as the multisample colour buffer.
        if (multiSampling_) {
            renderbufferStorageMultisample_(GL_RENDERBUFFER, static_cast<int>(samplesToUse_), depthFormat_,
                                            backingWidth_, backingHeight_);
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, depthFormat_, backingWidth_, backingHeight_);
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
        // This format packs depth and stencil into one renderbuffer, so the same name is attached
        // at both points.
        if (depthFormat_ == GL_DEPTH24_STENCIL8_OES) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
        }
        // Leaves the colour renderbuffer bound instead of the depth one. In a window
        // colorRenderbuffer_ is 0, which simply unbinds.
        glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    }

    printPendingGLError(__FUNCTION__, __LINE__);

    // Checks whichever framebuffer was left bound above: the multisample one if in use, otherwise
    // the default one.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        log("Failed to make complete framebuffer object 0x%X", static_cast<unsigned>(status));
        return false;
    }
    return true;
}

// Tells the driver that the named buffers need not be kept. This only saves work, so without the
// extension it does nothing and the frame comes out the same.
void LYES2Renderer::discard(unsigned int target, bool color, bool depth)
{
    if (!discardFramebuffer_ || (!color && !depth)) {
        return;
    }
    // The window's framebuffer names its buffers, a framebuffer object its attachments.
    GLint bound = 0;
    glGetIntegerv(target == GL_READ_FRAMEBUFFER_APPLE ? GL_READ_FRAMEBUFFER_BINDING_APPLE
                                                      : GL_FRAMEBUFFER_BINDING,
                  &bound);
    // Framebuffer 0 takes GL_COLOR_EXT and GL_DEPTH_EXT, an object takes GL_COLOR_ATTACHMENT0 and
    // GL_DEPTH_ATTACHMENT; the wrong kind is a GL error. The binding is asked for because
    // defaultFramebuffer_ is 0 in a window but not when headless.
    const bool windowBuffer = bound == 0;
    GLenum attachments[2];
    int count = 0;
    if (color) {
        attachments[count++] = windowBuffer ? GL_COLOR_EXT : GL_COLOR_ATTACHMENT0;
    }
    if (depth) {
        attachments[count++] = windowBuffer ? GL_DEPTH_EXT : GL_DEPTH_ATTACHMENT;
    }
    discardFramebuffer_(target, count, attachments);
}

void LYES2Renderer::presentFrame(const std::function<void()>& beforePresent)
{
    if (!context_) {
        return;
    }
    // A view shown on its own binds and shows its own framebuffer, not a name of another
    // context's.
    const KeepCurrentContext keep;
    if (!context_->makeCurrent()) {
        return;
    }
    if (multiSampling_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER_APPLE, msaaFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER_APPLE, defaultFramebuffer_);
        // Averages the samples into the default framebuffer. Source and destination rectangles are
        // identical because a multisample resolve cannot scale or move the image.
        blitFramebuffer_(0, 0, backingWidth_, backingHeight_, 0, 0, backingWidth_, backingHeight_,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // Must follow the blit, which reads the multisample colour. After it neither colour nor
        // depth of that framebuffer is needed.
        discard(GL_READ_FRAMEBUFFER_APPLE, true, depthFormat_ != 0);
        glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
    } else {
        // Whatever the frame bound last, the default framebuffer is the one shown.
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
        const bool windowDepth = context_->getKind() == DeviceGLContext::Kind::Window;
        // Colour is kept, as it is about to be shown. Depth is discarded only where it exists,
        // either the window's own or the renderbuffer made by resizeFromLayer.
        if (depthFormat_ && (windowDepth || depthBuffer_)) {
            discard(GL_FRAMEBUFFER, false, true);
        }
    }

    if (beforePresent) {
        // After a resolve the read binding is still the multisample framebuffer, whose contents
        // were discarded. Binding GL_FRAMEBUFFER sets both read and draw, so the callback reads
        // the resolved picture.
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer_);
        beforePresent();
    }

    context_->present();

    if (multiSampling_) {
        // The next frame has to be drawn into the multisample framebuffer again; anything drawn
        // into the default one would be overwritten by the next resolve.
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFramebuffer_);
    }
}

void LYES2Renderer::getBackingSize(int* width, int* height) const
{
    // Either pointer may be null when the caller wants only one of the two values.
    if (width) {
        *width = backingWidth_;
    }
    if (height) {
        *height = backingHeight_;
    }
}

std::string LYES2Renderer::description() const
{
    char buf[96];
    // Only the low 32 bits of the address are printed, so 0x7F1234567890 appears as 34567890. Even
    // with the longest int values the text stays below the 96 bytes.
    std::snprintf(buf, sizeof(buf), "<LYES2Renderer = %08X | size = %ix%i>",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu), backingWidth_,
                  backingHeight_);
    return buf;
}

} // namespace lyra
