// The frame driver: it runs one director frame per frame interval of the frame clock.
//
// On the phone a display link fired this once per display refresh (or every n-th). Here the
// link is a flag plus the frame clock: `run` (or `runFrames`) is the process's run loop,
// which waits for each frame's moment, delivers the window's events and fires the link;
// `stepFrame` fires it once, for tests and scripted runs. Firing makes the frame clock's view
// current and calls the main-loop callback, which the director connects to its `mainLoop`.
//
// One shared instance per process, made on first use; `destroy` (called when the GL view
// ends) stops and deletes it, also from inside a frame, after which the run loop returns.
// The frame clock's view and the main-loop callback are process settings that outlive it.
// Main thread only.
#pragma once

#include <functional>

namespace lyra {

class LYEAGLView;

class LYDirectorCaller
{
public:
    static LYDirectorCaller* sharedDirectorCaller();
    static void destroy();

    // Stops any running link, then starts a new one firing every `interval` refreshes.
    void startMainLoop();
    void stopMainLoop();
    // Stops the link, sets interval = (int)(seconds × 60), truncated, and starts a new link.
    void setAnimationInterval(double seconds);
    // One firing: makes the view's context current and runs the main-loop callback.
    void doCaller();

    int getInterval() const { return interval; }
    // Whether a link is running (the phone's display link being non-nil).
    bool isMainLoopRunning() const { return displayLink; }

    // The director's frame (Director::mainLoop); empty until connected.
    static void setMainLoopCallback(std::function<void()> callback);
    // The view whose GL context each frame makes current and whose window events it delivers:
    // the director's own view once the director has one (null when that view has ended), else
    // the view set here; not retained. The GL view sets it when it takes a native view and
    // clears it when it lets go.
    static void setView(LYEAGLView* view);
    static LYEAGLView* getView();
    // Forgets the view if it is the one set here (a view that is going).
    static void forgetView(LYEAGLView* view);

    // Fires once when a link is running: advances the frame clock by one frame interval (in
    // fixed steps), delivers window events and fires. False when no link runs.
    static bool stepFrame();
    // The run loop: frames paced by the frame clock until the link stops, the shared instance
    // is destroyed, the view's window is asked to close, or `maxFrames` frames ran (negative:
    // no limit). Returns the number of frames run.
    static long runFrames(long maxFrames);
    static long run() { return runFrames(-1); }

private:
    LYDirectorCaller() = default;
    ~LYDirectorCaller() = default;

    static void pumpEvents();

    // Display refreshes per frame.
    int interval = 1;
    bool displayLink = false;
};

} // namespace lyra
