#include "platform/linux/LYDirectorCaller.h"

#include "base/Director.h"
#include "base/NumericCasts.h"
#include "platform/GLView.h"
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
    if (LYEAGLView* view = getView()) {
        view->makeContextCurrent();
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

void LYDirectorCaller::forgetView(LYEAGLView* view)
{
    if (s_view == view) {
        s_view = nullptr;
    }
}

LYEAGLView* LYDirectorCaller::getView()
{
    // The frames draw into the director's own view and take its window's events: a view a
    // script makes of its own (the newest view, which s_view names) is not the game's window.
    // The view set here stands in until the director has one.
    if (Director* director = Director::peekInstance()) {
        if (GLView* own = director->getOpenGLView()) {
            return static_cast<LYEAGLView*>(own->getEAGLView());
        }
    }
    return s_view;
}

void LYDirectorCaller::pumpEvents()
{
    if (LYEAGLView* view = getView()) {
        view->pollEvents();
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
    {
        Director::DriverPass pass;
        pumpEvents();
    }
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
        if (LYEAGLView* view = getView(); view && view->isCloseRequested()) {
            break;
        }
        FrameClock::waitForNextFrame(caller->interval);
        {
            // The input's handlers run as part of the frame: the director they reach is the one
            // the frame goes on with.
            Director::DriverPass pass;
            pumpEvents();
        }
        caller = s_sharedDirectorCaller;
        LYEAGLView* view = getView();
        if (!caller || !caller->displayLink || (view && view->isCloseRequested())) {
            break;
        }
        caller->doCaller();
        ++frames;
    }
    return frames;
}

} // namespace lyra
