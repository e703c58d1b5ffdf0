#include "base/LyraUtils.h"

#include "2d/Node.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <cstring>
#include <memory>

namespace lyra {
namespace utils {

namespace {

struct PendingCapture
{
    std::function<void(bool, const std::string&)> afterCaptured;
    std::string filename;
};

struct CaptureState
{
    // The one capture command of the program, run after everything else of its frame.
    CustomCommand command;
    std::vector<PendingCapture> pending;
    CaptureImageWriter writer;
};

CaptureState& state()
{
    static CaptureState s;
    return s;
}

void onCaptureScreen();
void onCaptureDropped();

// Held by the update that queues the capture command for the next frame; let go unrun, the
// waiting captures are told they failed.
struct RequeueToken
{
    bool ran = false;
    ~RequeueToken()
    {
        if (!ran) {
            onCaptureDropped();
        }
    }
};

// Puts the capture command into the main queue of the renderer unless it is already waiting
// in one (a director gone since took its renderer and the command's place with it).
void queueCommand()
{
    CaptureState& s = state();
    Director* director = Director::peekInstance();
    Renderer* renderer = director ? director->getRenderer() : nullptr;
    if (!renderer) {
        onCaptureDropped();
        return;
    }
    if (renderer->isRendering()) {
        // Asked from inside a render (a capture's own callback, the command still counted as
        // queued): the next frame takes it, through a one-time update rather than a posted
        // function, so that a director purged before that frame still answers the captures
        // (its unscheduling lets the update go unrun, which the token hears).
        Scheduler* scheduler = director->getScheduler();
        if (!scheduler) {
            onCaptureDropped();
            return;
        }
        auto token = std::make_shared<RequeueToken>();
        scheduler->schedulePerFrame(
            [scheduler, token](float) {
                if (token->ran) {
                    return;
                }
                token->ran = true;
                scheduler->unscheduleUpdate(token.get());
                queueCommand();
            },
            token.get(), 0, false);
        return;
    }
    if (Renderer::isQueued(&s.command)) {
        return;
    }
    s.command.init(FLT_MAX);
    s.command.func = onCaptureScreen;
    s.command.dropped = onCaptureDropped;
    // The screen's own queue: asked between a render texture's begin and end, the group on
    // top would read that texture's framebuffer instead.
    renderer->addCommand(&s.command, 0);
}

// The renderer let the command go unrun (no GL view, or the director ended): every capture
// waiting for it is told it failed.
void onCaptureDropped()
{
    std::vector<PendingCapture> captures;
    captures.swap(state().pending);
    for (PendingCapture& capture : captures) {
        if (capture.afterCaptured) {
            capture.afterCaptured(false, std::string());
        }
    }
}

std::string outputPath(const std::string& filename)
{
    FileUtils* files = FileUtils::getInstance();
    if (files && files->isAbsolutePath(filename)) {
        return filename;
    }
    LYASSERT(filename.find('/') == std::string::npos, "The existence of a relative path is not guaranteed!");
    return (files ? files->getWritablePath() : std::string()) + filename;
}

// The frame as an image of its own (8 bits a channel, not premultiplied), saved as RGB.
bool saveWithImage(const CapturedFrame& frame, const std::string& path)
{
    auto* image = new Image();
    const bool saved = image->initWithRawData(frame.rgba.data(), static_cast<ssize_t>(frame.rgba.size()), frame.width,
                                              frame.height, 8, false) &&
                       image->saveToFile(path, true);
    image->release();
    return saved;
}

void onCaptureScreen()
{
    CaptureState& s = state();
    // Taken out first: a callback may queue the next capture.
    std::vector<PendingCapture> captures;
    captures.swap(s.pending);
    if (captures.empty()) {
        return;
    }

    Director* director = Director::peekInstance();
    GLView* glview = director ? director->getOpenGLView() : nullptr;
    const Size frameSize = glview ? glview->getFrameSize() : Size::ZERO;
    // The frame size is a script's to set: one past what the GL can draw is answered as a
    // failed capture before its rows are allocated (or its floats turned into ints).
    const bool fits = frameSize.width >= 1 && frameSize.height >= 1 &&
                      Configuration::fitsLargestTexture("captureScreen", frameSize.width, frameSize.height);
    const int width = fits ? static_cast<int>(frameSize.width) : 0;
    const int height = fits ? static_cast<int>(frameSize.height) : 0;

    CapturedFrame frame;
    if (width > 0 && height > 0) {
        const size_t rowBytes = static_cast<size_t>(width) * 4;
        std::vector<uint8_t> buffer(rowBytes * static_cast<size_t>(height));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, buffer.data());
        // GL gives the bottom row first; the image starts with the top of the screen.
        frame.width = width;
        frame.height = height;
        frame.rgba.resize(buffer.size());
        for (int row = 0; row < height; ++row) {
            std::memcpy(&frame.rgba[static_cast<size_t>(row) * rowBytes],
                        &buffer[static_cast<size_t>(height - 1 - row) * rowBytes], rowBytes);
        }
    }

    for (PendingCapture& capture : captures) {
        bool saved = false;
        std::string path;
        if (!frame.rgba.empty()) {
            path = outputPath(capture.filename);
            saved = s.writer ? s.writer(frame, path) : saveWithImage(frame, path);
        }
        if (capture.afterCaptured) {
            capture.afterCaptured(saved, path);
        }
    }
}

} // namespace

void setCaptureImageWriter(CaptureImageWriter writer)
{
    state().writer = std::move(writer);
}

void captureScreen(const std::function<void(bool, const std::string&)>& afterCaptured, const std::string& filename)
{
    Director* director = Director::peekInstance();
    if (!director || !director->getRenderer()) {
        if (afterCaptured) {
            afterCaptured(false, std::string());
        }
        return;
    }
    state().pending.push_back({afterCaptured, filename});
    queueCommand();
}

std::vector<Node*> findChildren(const Node& node, const std::string& name)
{
    std::vector<Node*> vec;
    node.enumerateChildren(name, [&vec](Node* nodeFound) -> bool {
        vec.push_back(nodeFound);
        return false;
    });
    return vec;
}

} // namespace utils
} // namespace lyra
