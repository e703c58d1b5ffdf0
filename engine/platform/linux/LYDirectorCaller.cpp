#include "platform/linux/LYDirectorCaller.h"

#include "base/NumericCasts.h"
#include "platform/linux/FrameClock.h"
#include "platform/linux/LYEAGLView.h"

#include <utility>

namespace lyra {

namespace {

LYDirectorCaller* s_sharedDirectorCaller = nullptr;
LYEAGLView* s_view = nullptr;

std::function<void()>& mainLoopCallback()
{
    static std::function<void()> callback;
    return callback;
}

} // namespace

LYDirectorCaller* LYDirectorCaller::sharedDirectorCaller()
{
    if (!s_sharedDirectorCaller) {
        s_sharedDirectorCaller = new LYDirectorCaller();
    }
    return s_sharedDirectorCaller;
}

void LYDirectorCaller::destroy()
{
    if (!s_sharedDirectorCaller) {
        return;
    }
    // Nothing of the instance is used after the callback returns, so this is safe inside a
    // frame as well.
    s_sharedDirectorCaller->stopMainLoop();
    delete s_sharedDirectorCaller;
    s_sharedDirectorCaller = nullptr;
}

void LYDirectorCaller::startMainLoop()
{
    stopMainLoop();
    displayLink = true;
    FrameClock::restartPacing();
}

void LYDirectorCaller::stopMainLoop()
{
    displayLink = false;
}

void LYDirectorCaller::setAnimationInterval(double seconds)
{
    stopMainLoop();
    // The application and the director refuse what is no positive number, but a long interval
    // is still more refreshes than an int holds; device code may pass anything.
    interval = truncateSaturating<int>(seconds * 60.0);
    startMainLoop();
}

void LYDirectorCaller::doCaller()
{
    if (s_view) {
        s_view->makeContextCurrent();
    }
    // A copy, so that a callback replacing itself while it runs stays alive to the end.
    std::function<void()> callback = mainLoopCallback();
    if (callback) {
        callback();
    }
}

void LYDirectorCaller::setMainLoopCallback(std::function<void()> callback)
{
    mainLoopCallback() = std::move(callback);
}

void LYDirectorCaller::setView(LYEAGLView* view)
{
    s_view = view;
}

LYEAGLView* LYDirectorCaller::getView()
{
    return s_view;
}

void LYDirectorCaller::pumpEvents()
{
    if (s_view) {
        s_view->pollEvents();
    }
}

bool LYDirectorCaller::stepFrame()
{
    LYDirectorCaller* caller = s_sharedDirectorCaller;
    if (!caller || !caller->displayLink) {
        return false;
    }
    // A link firing below once per refresh still fires once per refresh.
    FrameClock::advance(caller->interval < 1 ? 1 : caller->interval);
    pumpEvents();
    // Window events may have ended the link.
    caller = s_sharedDirectorCaller;
    if (!caller || !caller->displayLink) {
        return false;
    }
    caller->doCaller();
    return true;
}

long LYDirectorCaller::runFrames(long maxFrames)
{
    long frames = 0;
    while (maxFrames < 0 || frames < maxFrames) {
        LYDirectorCaller* caller = s_sharedDirectorCaller;
        if (!caller || !caller->displayLink) {
            break;
        }
        if (s_view && s_view->isCloseRequested()) {
            break;
        }
        FrameClock::waitForNextFrame(caller->interval);
        pumpEvents();
        caller = s_sharedDirectorCaller;
        if (!caller || !caller->displayLink || (s_view && s_view->isCloseRequested())) {
            break;
        }
        caller->doCaller();
        ++frames;
    }
    return frames;
}

} // namespace lyra
