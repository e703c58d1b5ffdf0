// The engine's hub and frame driver.
//
// Director is a process-wide singleton (made by the first getInstance) that owns the
// scheduler, the action manager, the event dispatcher, the texture cache, the renderer and
// the debug console, keeps the stack of scenes, and draws one frame each time the frame
// driver fires (LYDirectorCaller calls mainLoop). It holds one reference on the GL view, the
// running scene, the notification node and every scene of the stack; the next scene is held
// by the stack only. `end` tears everything down at the next main-loop pass, which destroys
// the director itself.
//
// It also owns the three matrix stacks (model-view, projection, texture) that nodes and the
// renderer read while a frame is visited and drawn, sets the GL projection and converts
// points between view coordinates (origin top left) and GL coordinates (origin bottom left).
//
// Scene changes are requests (pushScene, replaceScene, popScene, popToRootScene and
// popToSceneStackLevel only edit the stack); drawScene applies a frame's requests after the
// update by their net effect: what they took off the stack and did not put back leaves once,
// and the scene left on top is switched to unless it runs already. Whatever state the director
// is in then (no transition, a transition starting, running, or handing over), a scene it shows or
// keeps is never exited or cleaned up by a request: a scene on the stack, running, to come or
// being switched to is its holder's, and one a transition shows leaves once that transition is
// done with it (the director makes that leave; the transition cleans up only the scenes the
// director neither keeps nor owes). The running transition is stepped by the director each
// frame, so that it ends even when its own actions cannot end it, and keeps input off only
// while it goes on.
//
// DisplayLinkDirector is the concrete director: it adds the animation state driven by the
// frame clock. Main thread only; other threads reach the director through
// Scheduler::performFunctionInLyraThread.
#pragma once

#include "base/Ref.h"
#include "base/Vector.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "math/Vec2.h"

#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra {
struct UnwrittenChanges;
}

namespace lyra {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Node;
class Renderer;
class Scene;
class Scheduler;
class TextureCache;
class TransitionScene;

enum class MATRIX_STACK_TYPE
{
    MATRIX_STACK_MODELVIEW = 0,
    MATRIX_STACK_PROJECTION = 1,
    MATRIX_STACK_TEXTURE = 2,
};

class Director : public Ref
{
public:
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_UPDATE;

    enum class Projection
    {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    // Where frames read the time of day: fills tv and returns 0, or returns non-zero on
    // failure (the frame then gets a zero step and is skipped).
    using TimeSource = std::function<int(struct timeval* tv)>;

    // The singleton, made and initialised on first use. Null only when it cannot be
    // allocated ("FATAL: Not enough memory" is reported).
    static Director* getInstance();
    // The singleton when one exists, without making one.
    static Director* peekInstance();

    // The clock every director reads (the frame clock's time of day by default). An empty
    // source restores the default. Process-wide, kept across directors.
    static void setTimeSource(TimeSource source);

    // Who says what the end of the run could not write (the user defaults, changes kept while
    // another process held a file's lock): each file, with how many changes and why. Empty: the
    // end logs a line per file. Process-wide, kept across directors.
    using UnwrittenAtTheEnd = std::function<void(std::vector<UnwrittenChanges> unwritten)>;
    static void setUnwrittenAtTheEnd(UnwrittenAtTheEnd handler);

    Director();
    ~Director() override;

    virtual bool init();
    virtual void setAnimationInterval(double interval) = 0;
    virtual void stopAnimation() = 0;
    virtual void startAnimation() = 0;
    virtual void mainLoop() = 0;

    // Reads the engine configuration keys (frame rate, statistics, projection, texture
    // formats); no configuration file exists, so the defaults take effect.
    void setDefaultValues();

    // The GL view the director draws into; null is reported ("opengl view should not be
    // null") and changes nothing.
    void setOpenGLView(GLView* openGLView);
    GLView* getOpenGLView() { return _openGLView; }

    // Blending, depth test off, the current projection and a black clear colour. Without a
    // GL view: "opengl view should not be null" and nothing is set.
    void setGLDefaultValues();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    void setProjection(Projection projection);
    Projection getProjection() { return _projection; }
    void setViewport();
    float getZEye() const;

    // Matrix stacks. Types outside 0 to 2 are reported ("unknow matrix stack type") and
    // change nothing. A pop never empties a stack: the last matrix stays.
    void pushMatrix(MATRIX_STACK_TYPE type);
    void popMatrix(MATRIX_STACK_TYPE type);
    void loadIdentityMatrix(MATRIX_STACK_TYPE type);
    void loadMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    void multiplyMatrix(MATRIX_STACK_TYPE type, const Mat4& mat);
    // The top of the stack; another type is reported and gives the model-view top.
    Mat4 getMatrix(MATRIX_STACK_TYPE type);
    void resetMatrixStack();

    // View coordinates of the design resolution (origin top left) to GL coordinates and
    // back. Both need a GL view; without one they return the point unchanged.
    Vec2 convertToGL(const Vec2& point);
    Vec2 convertToUI(const Vec2& point);

    // Scenes. A change is a request: the call only edits the stack and the scene to come, never
    // a handler. At one point of the next frame (after the update) the frame's requests count by
    // their net effect: a scene running before and after hears nothing, one the stack keeps is
    // exited when covered but never cleaned up, and each one let go of hears exit (if entered)
    // and cleanup once, when nothing the director shows or keeps holds it. A request made by a
    // handler that point calls waits for the next frame, as the same request a frame later would.
    void runWithScene(Scene* scene);
    void pushScene(Scene* scene);
    void replaceScene(Scene* scene);
    void popScene();
    void popToRootScene();
    void popToSceneStackLevel(int level);
    // The next main-loop pass purges the director instead of drawing.
    void end();
    // The run's end for the scenes: the running scene and every scene on the stack leave for
    // good (the running one hears "exit", then each "cleanup", the top of the stack first),
    // and the director holds none of them any more. Done by the purge, and by an
    // application's end before its script engine closes, so that the scripts hear it; a
    // second call finds nothing to do.
    void endScenes();

    // While paused, a transition under way stands still and input is on (a pause key keeps
    // working); at resume it goes on, input off again until its hand-over.
    void pause();
    void resume();

    // One frame: step, input, update, clear, visit, render, swap. Refused with a line when a
    // handler of a frame under way calls it (as mainLoop is): the frame under way goes on, and
    // an end asked for (end, endToLua) comes at the loop's own next pass, so that nothing the
    // frame or its driver still uses is freed under it.
    void drawScene();

    // A pass of the frame driver other than mainLoop itself (the input it pumps before calling
    // it) is under way for as long as one lives: a mainLoop or drawScene asked for meanwhile is
    // refused as inside a frame.
    class DriverPass
    {
    public:
        DriverPass();
        ~DriverPass();
        DriverPass(const DriverPass&) = delete;
        DriverPass& operator=(const DriverPass&) = delete;
    };

    // The host keeps the director across calls into scripts made outside any frame (the game's
    // start-up, which runs the configuration script and launch, and the run's end): for as long
    // as one lives, a mainLoop that would end the director is refused with a line naming `during`
    // ("the game's start-up"), and the end asked for stays asked for, so that the director is
    // never deleted under the host; the loop's next pass after it ends the director. Process-wide,
    // as the director it protects may be made afresh meanwhile.
    class HostHold
    {
    public:
        explicit HostHold(const char* during);
        ~HostHold();
        HostHold(const HostHold&) = delete;
        HostHold& operator=(const HostHold&) = delete;

    private:
        const char* _during;
        const char* _outer;
    };

    void purgeCachedData();
    // Tears everything down and deletes the director (mainLoop calls it for an end asked for).
    void purgeDirector();
    void destroyTextureCache();

    // Builds (or rebuilds) the statistics overlay: three character-map labels over the embedded
    // atlas, cached as "/ly_fps_images", in the bottom left corner of the visible area. An atlas
    // that does not decode leaves the overlay without labels, invisible.
    void createStatsLabel();
    // The GL view's design resolution changed: it becomes the window size, the statistics
    // labels are rebuilt and the GL defaults applied again.
    void applyDesignResolution(const Size& designSize);

    void setScheduler(Scheduler* scheduler);
    void setActionManager(ActionManager* actionManager);
    void setEventDispatcher(EventDispatcher* dispatcher);
    // Setting the node already set changes nothing.
    void setNotificationNode(Node* node);
    void setContentScaleFactor(float scaleFactor);
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    void setNextDeltaTimeZero(bool nextDeltaTimeZero) { _nextDeltaTimeZero = nextDeltaTimeZero; }

    float getDeltaTime() const { return _deltaTime; }
    const Size& getWinSize() const { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    // The GL view's visible size and origin; zero without a GL view.
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    Scene* getRunningScene() { return _runningScene; }
    // The scene a scene change has chosen to run next, until the frame that switches to it.
    Scene* getNextScene() const { return _nextScene; }
    // The scene stack, the running scene's place on top (for the end-of-frame checks).
    const Vector<Scene*>& getScenesStack() const { return _scenesStack; }
    // The scene that frame is switching to while the scene it replaces exits (a transition's
    // last calls run then), else null. A scene change asked for meanwhile waits for the next
    // frame, as one asked for a frame later would.
    Scene* getIncomingScene() const { return _incomingScene; }
    bool isPaused() { return _paused; }
    double getAnimationInterval() { return _animationInterval; }
    bool isDisplayStats() { return _displayStats; }
    float getContentScaleFactor() const { return _contentScaleFactor; }
    Node* getNotificationNode() { return _notificationNode; }
    Scheduler* getScheduler() const { return _scheduler; }
    ActionManager* getActionManager() const { return _actionManager; }
    EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    Renderer* getRenderer() const { return _renderer; }
    Console* getConsole() const { return _console; }
    TextureCache* getTextureCache() const { return _textureCache; }
    unsigned int getTotalFrames() { return _totalFrames; }
    float getSecondsPerFrame() { return _secondsPerFrame; }
    float getFrameRate() { return _frameRate; }
    bool isNextDeltaTimeZero() { return _nextDeltaTimeZero; }
    bool isSendCleanupToScene() { return _sendCleanupToScene; }
    // Whether the scene is on the scene stack (a scene kept there is not cleaned up).
    bool isSceneOnStack(const Scene* scene) const;
    // Whether the node is a scene the director runs or keeps: the running and the next scene,
    // one on the stack, the incoming or outgoing scene of a transition among those (besides the
    // one given, when one is), or one a request let go of whose leave is still to come. Such a
    // scene is entered, exited and cleaned up by the director (or its transition) alone.
    bool holdsScene(const Node* node, const Scene* besides = nullptr) const;
    // A scene a transition (`besides`) lets go of: whether it is the transition's to clean up
    // now, nothing else holding it. The director's own (kept, or owed its leave) is not; one
    // another transition still shows goes onto the leaving list and leaves once that one is
    // done with it.
    bool leavesNow(Scene* scene, const Scene* besides);

protected:
    // Refuses, with a line, a scene the director cannot run as its own.
    bool acceptsScene(const Scene* scene) const;
    // How the director holds a scene: not at all, as itself (running, to come, switched to
    // or on the stack), or only as shown by a transition among those.
    enum class SceneHold
    {
        NONE,
        KEPT,
        SHOWN,
    };
    SceneHold sceneHold(const Node* node, const Scene* besides) const;
    // Remembers a scene a request took off the stack or dropped as the scene to come; its leave
    // is settled at the next apply: the one of this frame, or, for a request a handler makes
    // while the apply is under way, the next frame's.
    void leaveLater(Scene* scene);
    // Remembers a scene the apply under way (or the next one) owes its leave, whatever the
    // apply has reached: one a transition gives up, or still shows.
    void owedLeave(Scene* scene);
    // The scene a push or replace puts on the stack, whose stay begins (see joiningScene in
    // the source).
    Scene* joiningScene(Scene* scene);
    // The scenes of the first `count` entries of the leaving list that nothing holds any more
    // leave (exit when running, then cleanup); those the director keeps again are forgotten,
    // and those a transition still shows wait for it, at the front of the list. How each is
    // held is read before any handler runs: what a handler asks for lets go of none of them
    // (its requests wait for the next apply), though a scene a handler asks for again stays.
    void settleLeavingScenes(ssize_t count);
    // The one point of the frame where the scene changes asked for are applied.
    void applySceneChanges();
    // The switch to the scene taken from the requests, another than the running one (retained
    // by the caller; this call takes that reference over). The running scene is cleaned up
    // unless the stack kept it when the apply began (`runningKept`), or a handler asked for it
    // again since.
    void setNextScene(Scene* incoming, bool runningKept);
    // The running transition while it goes towards its hand-over, else null.
    TransitionScene* transitionUnderway() const;
    // Steps a transition under way by the frame's scheduled time, and keeps input off only
    // while it goes on: a transition that stands still (director paused, time scale 0) gives
    // input back.
    void driveTransition(float scheduledStep);
    void calculateDeltaTime();
    void showStats();
    // Forgets the statistics labels, then releases them.
    void releaseStatsLabels();
    void calculateMPF();
    void initMatrixStack();
    // The stack of that type; null for a type outside 0 to 2.
    std::vector<Mat4>* matrixStack(MATRIX_STACK_TYPE type);
    // Reads the time of day from the installed source; false on failure.
    static bool readTimeOfDay(struct timeval* tv);

    std::vector<Mat4> _modelViewMatrixStack;
    std::vector<Mat4> _projectionMatrixStack;
    std::vector<Mat4> _textureMatrixStack;

    bool _purgeDirectorInNextLoop = false;

    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;

    float _deltaTime = 0.0f;

    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;

    double _animationInterval = 0.0;
    double _oldAnimationInterval = 0.0;

    bool _displayStats = false;
    float _accumDt = 0.0f;
    float _frameRate = 0.0f;
    // The statistics labels, retained.
    LabelAtlas* _FPSLabel = nullptr;
    LabelAtlas* _drawnBatchesLabel = nullptr;
    LabelAtlas* _drawnVerticesLabel = nullptr;

    bool _paused = false;

    uint32_t _totalFrames = 0;
    uint32_t _frames = 0;
    float _secondsPerFrame = 0.0f;

    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr;
    // See getIncomingScene; held by setNextScene while it is set.
    Scene* _incomingScene = nullptr;
    bool _sendCleanupToScene = false;
    Vector<Scene*> _scenesStack;
    // Scenes the requests let go of whose leave is still to come (see leaveLater), in order.
    Vector<Scene*> _leavingScenes;
    // While the frame's changes are applied: the scenes the requests of its handlers let go of,
    // which join the leaving list for the next apply once this one is over.
    bool _applyingSceneChanges = false;
    Vector<Scene*> _leavingAfterApply;

    struct timeval* _lastUpdate = nullptr;
    bool _nextDeltaTimeZero = false;

    Projection _projection = Projection::DEFAULT;

    Size _winSizeInPoints;
    float _contentScaleFactor = 1.0f;

    Node* _notificationNode = nullptr;

    Renderer* _renderer = nullptr;
    Console* _console = nullptr;
};

// The director that the frame driver runs: mainLoop draws a frame each time the driver
// fires, unless the animation is stopped.
class DisplayLinkDirector : public Director
{
public:
    DisplayLinkDirector() = default;

    void mainLoop() override;
    void setAnimationInterval(double interval) override;
    void startAnimation() override;
    void stopAnimation() override;

    bool isInvalid() const { return _invalid; }

protected:
    friend class Director;
    bool _invalid = false;
};

} // namespace lyra
