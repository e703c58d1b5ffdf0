/*
 * Chooses and creates the view's OpenGL ES context and keeps a per-thread record of which one is
 * current. The process-wide surface mode, with the environment consulted under Auto, gives the
 * preferred kind; create then acts on the kind named in its Request. The record is bookkeeping
 * alone: noteCurrent and forgetIfCurrent change no GL state, and KeepCurrentContext depends on it
 * being accurate.
 */
#include "platform/linux/DeviceGLContext.h"

#include "base/Log.h"
#include "platform/linux/HeadlessEGLContext.h"
#include "platform/linux/WindowGLContext.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace lyra {

namespace {

DeviceGLContext::SurfaceMode& surfaceMode()
{
    static DeviceGLContext::SurfaceMode mode = DeviceGLContext::SurfaceMode::Auto;
    return mode;
}

bool headlessForced()
{
    const char* v = std::getenv("LYRA_HEADLESS");
    return v && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

thread_local DeviceGLContext* t_current = nullptr;

} // namespace

DeviceGLContext* DeviceGLContext::getCurrent()
{
    return t_current;
}

uint64_t DeviceGLContext::nextSerial()
{
    // The first serial is 1, so 0 is never handed out; the atomic increment keeps numbers distinct
    // across threads.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void DeviceGLContext::noteCurrent(DeviceGLContext* context)
{
    t_current = context;
}

void DeviceGLContext::forgetIfCurrent()
{
    if (t_current == this) {
        t_current = nullptr;
    }
}

bool DeviceGLContext::listHasExtension(const char* list, const char* name)
{
    if (!list || !name) {
        return false;
    }
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        // Searching "GL_OES_depth24 GL_OES_depth" for "GL_OES_depth" rejects the first hit, which
        // "2" follows, and accepts the second. Testing p == list first avoids reading before the
        // string.
        if ((p == list || p[-1] == ' ') && (p[n] == '\0' || p[n] == ' ')) {
            return true;
        }
    }
    return false;
}

void DeviceGLContext::setSurfaceMode(SurfaceMode mode)
{
    surfaceMode() = mode;
}

DeviceGLContext::SurfaceMode DeviceGLContext::getSurfaceMode()
{
    return surfaceMode();
}

DeviceGLContext::Kind DeviceGLContext::preferredKind()
{
    switch (surfaceMode()) {
    case SurfaceMode::Headless:
        return Kind::Headless;
    case SurfaceMode::Window:
        return Kind::Window;
    case SurfaceMode::Auto:
        break;
    }
    const char* display = std::getenv("DISPLAY");
    return (display && display[0] && !headlessForced()) ? Kind::Window : Kind::Headless;
}

std::unique_ptr<DeviceGLContext> DeviceGLContext::create(const Request& request)
{
    if (request.kind == Kind::Window) {
        if (auto window = WindowGLContext::create(request)) {
            return window;
        }
        // Only an automatic choice may quietly become headless; an explicit window may not.
        if (surfaceMode() != SurfaceMode::Auto ||
            (request.shareWith && request.shareWith->getKind() == Kind::Window)) {
            return nullptr;
        }
        log("falling back to a headless OpenGL ES context");
        Request headless = request;
        // shareWith is null or headless by now, since a window to share with has already returned
        // null above.
        headless.kind = Kind::Headless;
        return HeadlessEGLContext::create(headless);
    }
    return HeadlessEGLContext::create(request);
}

} // namespace lyra
