#include <gtest/gtest.h>

#include <algorithm>

#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "2d/Scene.h"
#include "2d/drawing/DrawNode.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "2d/transitions/TransitionScene.h"
#include "AssertRecorder.h"
#include "RefProbe.h"
#include "actions/Action.h"
#include "actions/ActionManager.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Console.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "base/Touch.h"
#include "math/MatrixStackHooks.h"
#include "platform/GLTestSupport.h"
#include "platform/GLView.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/GLViewImpl.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra {
namespace {

using test::RefProbe;

// The clock the director reads in these tests: set by hand, and able to fail.
struct FakeClock
{
    struct timeval now = {1000, 0};
    bool failing = false;

    void advance(double seconds)
    {
        const long long micros = now.tv_sec * 1000000LL + now.tv_usec + std::llround(seconds * 1e6);
        now.tv_sec = static_cast<time_t>(micros / 1000000);
        now.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    }
};
FakeClock* g_clock = nullptr;

// A scene that writes every lifecycle call it gets (and its death) into a trace.
class RecordingScene : public Scene
{
public:
    static RecordingScene* create(const std::string& name, std::vector<std::string>* trace)
    {
        auto* scene = new RecordingScene(name, trace);
        scene->init();
        scene->autorelease();
        return scene;
    }

    ~RecordingScene() override { note("dead"); }

    void onEnter() override
    {
        note("onEnter");
        Scene::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        note("onEnterTransitionDidFinish");
        Scene::onEnterTransitionDidFinish();
        if (enterFinishHook) {
            std::function<void()> hook = enterFinishHook;
            enterFinishHook = nullptr;
            hook();
        }
    }
    void onExitTransitionDidStart() override
    {
        note("onExitTransitionDidStart");
        Scene::onExitTransitionDidStart();
    }
    void onExit() override
    {
        note("onExit");
        if (onExitHook) {
            onExitHook();
        }
        Scene::onExit();
    }
    void cleanup() override
    {
        note("cleanup");
        Scene::cleanup();
        if (cleanupHook) {
            std::function<void()> hook = cleanupHook;
            cleanupHook = nullptr;
            hook();
        }
    }
    void visit(Renderer* renderer, const Mat4& transform, uint32_t flags) override
    {
        note("visit");
        Scene::visit(renderer, transform, flags);
    }

    std::function<void()> onExitHook;
    // Run once, from the next onEnterTransitionDidFinish.
    std::function<void()> enterFinishHook;
    // Run once, from the next cleanup.
    std::function<void()> cleanupHook;

protected:
    RecordingScene(std::string name, std::vector<std::string>* trace) : _name(std::move(name)), _trace(trace)
    {
    }

    void note(const std::string& what)
    {
        if (_trace) {
            _trace->push_back(_name + ":" + what);
        }
    }

    std::string _name;
    std::vector<std::string>* _trace;
};

// A transition in the way real ones hand over: it exits the outgoing scene and enters the
// incoming one itself.
class HandOverTransition : public TransitionScene
{
public:
    static HandOverTransition* create(Scene* out, Scene* in, std::vector<std::string>* trace)
    {
        auto* t = new HandOverTransition(out, in, trace);
        t->init();
        t->autorelease();
        return t;
    }

    ~HandOverTransition() override
    {
        _trace->push_back("T:dead");
        _out->release();
        _in->release();
    }

    void onEnter() override
    {
        _trace->push_back("T:onEnter");
        TransitionScene::onEnter();
        _out->onExitTransitionDidStart();
        _in->onEnter();
    }
    void onExitTransitionDidStart() override
    {
        _trace->push_back("T:onExitTransitionDidStart");
        TransitionScene::onExitTransitionDidStart();
    }
    void onExit() override
    {
        _trace->push_back("T:onExit");
        TransitionScene::onExit();
        _out->onExit();
        _in->onEnterTransitionDidFinish();
    }
    void cleanup() override
    {
        _trace->push_back("T:cleanup");
        TransitionScene::cleanup();
        _out->cleanup();
    }

protected:
    // The two scenes it enters and exits itself, for the end-of-frame check of what runs.
    void appendHeldNodes(std::vector<const Node*>& held) const override
    {
        TransitionScene::appendHeldNodes(held);
        held.push_back(_out);
        held.push_back(_in);
    }

private:
    HandOverTransition(Scene* out, Scene* in, std::vector<std::string>* trace)
        : _out(out), _in(in), _trace(trace)
    {
        _out->retain();
        _in->retain();
    }

    Scene* _out;
    Scene* _in;
    std::vector<std::string>* _trace;
};

// An action that only notes its steps.
class StepRecorder : public Action
{
public:
    explicit StepRecorder(std::vector<std::string>* trace) : _trace(trace) { autorelease(); }
    Action* clone() const override { return new StepRecorder(_trace); }
    Action* reverse() const override { return nullptr; }
    bool isDone() const override { return false; }
    void step(float) override { _trace->push_back("action"); }

private:
    std::vector<std::string>* _trace;
};

// The target of a timer.
class TimerTarget : public Ref
{
public:
    explicit TimerTarget(std::vector<std::string>* trace) : _trace(trace) {}
    void tick(float) { _trace->push_back("timer"); }

private:
    std::vector<std::string>* _trace;
};

// Reaches the console's protected state from outside: a member pointer taken through a
// derived class applies to any console.
struct ConsoleAccess : Console
{
    static std::vector<std::string>& lines(Console* c) { return c->*(&ConsoleAccess::_DebugStrings); }
    static std::atomic<bool>& running(Console* c) { return c->*(&ConsoleAccess::_running); }
    static void runCommand(Console* c, const std::string& name, int fd, const std::string& args)
    {
        (c->*(&ConsoleAccess::_commands)).at(name).callback(fd, args);
    }
};

class DirectorTest : public test::AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        FileUtilsLinux::setWritableDirectory(test::testWorkDir() + "/director-writable");
        g_clock = &clock;
        Director::setTimeSource([](struct timeval* tv) {
            if (g_clock->failing) {
                return -1;
            }
            *tv = g_clock->now;
            return 0;
        });
        director = Director::getInstance();
    }

    void TearDown() override
    {
        if (Director* d = Director::peekInstance()) {
            d->end();
            d->mainLoop();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::setTimeSource(nullptr);
        g_clock = nullptr;
        FileUtilsLinux::setWritableDirectory("");
        AssertRecorder::TearDown();
    }

    // One pass of the frame driver after `seconds` of time.
    void frame(double seconds = 1.0 / 60)
    {
        clock.advance(seconds);
        Director::getInstance()->mainLoop();
    }

    // Starts a recording scene and runs the skipped first frame.
    RecordingScene* startScene(const std::string& name)
    {
        RecordingScene* scene = RecordingScene::create(name, &trace);
        director->runWithScene(scene);
        frame();
        return scene;
    }

    // Follows the three frame events into the trace.
    void listenToFrameEvents()
    {
        EventDispatcher* dispatcher = director->getEventDispatcher();
        for (const char* name :
             {Director::EVENT_AFTER_UPDATE, Director::EVENT_AFTER_VISIT, Director::EVENT_AFTER_DRAW}) {
            const std::string label = name;
            dispatcher->addCustomEventListener(name, [this, label](EventCustom* event) {
                EXPECT_EQ(event->getUserData(), Director::getInstance());
                trace.push_back(label);
            });
        }
    }

    FakeClock clock;
    Director* director = nullptr;
    std::vector<std::string> trace;
};

// The director with a real headless GL view of the design size.
class DirectorGLTest : public DirectorTest
{
protected:
    void SetUp() override
    {
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        DirectorTest::SetUp();
        glview = GLView::createWithRect("test", Rect(0, 0, 960, 640), 1.0f);
        ASSERT_NE(glview, nullptr) << "no headless OpenGL ES context";
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
    }

    void TearDown() override
    {
        DirectorTest::TearDown();
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    LYEAGLView* nativeView() const { return static_cast<LYEAGLView*>(glview->getEAGLView()); }

    GLView* glview = nullptr;
};

void expectVec2Near(const Vec2& actual, float x, float y, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

TEST_F(DirectorTest, InitMakesServicesAndTakesConfigurationDefaults)
{
    EXPECT_EQ(Director::getInstance(), director);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_NE(director->getScheduler(), nullptr);
    EXPECT_NE(director->getActionManager(), nullptr);
    EXPECT_NE(director->getEventDispatcher(), nullptr);
    EXPECT_NE(director->getRenderer(), nullptr);
    EXPECT_NE(director->getConsole(), nullptr);
    EXPECT_NE(director->getTextureCache(), nullptr);
    EXPECT_EQ(TextureCache::getInstance(), director->getTextureCache());
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getWinSize(), Size::ZERO);
    EXPECT_EQ(director->getVisibleSize(), Size::ZERO);
    EXPECT_EQ(director->getVisibleOrigin(), Vec2::ZERO);
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 1.0f);
    EXPECT_FALSE(director->isPaused());
    EXPECT_EQ(director->getTotalFrames(), 0u);
    // Events wait for a GL view.
    EXPECT_FALSE(director->getEventDispatcher()->isEnabled());
    for (auto type : {MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION,
                      MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE}) {
        EXPECT_EQ(director->getMatrix(type), Mat4::IDENTITY);
    }
    EXPECT_TRUE(asserts().empty());
}

// Work posted for the main thread goes to the scheduler of whichever director runs when it is
// posted: through a scheduler swap and a purge, and, while no director runs, to the next one.
TEST_F(DirectorTest, MainThreadWorkFollowsTheDirectorsScheduler)
{
    std::vector<std::string> ran;
    Scheduler::performFunctionInMainThread([&] { ran.push_back("first"); });
    director->getScheduler()->update(0.0f);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});

    auto* swapped = new Scheduler();
    director->setScheduler(swapped);
    swapped->release();
    Scheduler::performFunctionInMainThread([&] { ran.push_back("swapped"); });
    swapped->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "swapped"}));

    director->end();
    director->mainLoop();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    Scheduler::performFunctionInMainThread([&] { ran.push_back("waiting 1"); });
    Scheduler::performFunctionInMainThread([&] { ran.push_back("waiting 2"); });
    director = Director::getInstance();
    Scheduler::performFunctionInMainThread([&] { ran.push_back("next"); });
    director->getScheduler()->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "swapped", "waiting 1", "waiting 2", "next"}));
}

// Work posted for the main thread during a director's last frame, after its scheduler took
// the frame's posted functions (by one of them, from another thread), is still queued there
// when the director ends: it runs once, in order, on the next director. What was queued on
// that scheduler by name stays with it, and the work carried over does not run there again.
TEST_F(DirectorTest, MainThreadWorkPostedInTheLastFrameRunsOnceOnTheNextDirector)
{
    std::vector<std::string> ran;
    Scheduler* last = director->getScheduler();
    last->retain();
    startScene("last");
    Scheduler::performFunctionInMainThread([&] {
        ran.push_back("in the last frame");
        Scheduler::performFunctionInMainThread([&] { ran.push_back("by a posted function"); });
        last->performFunctionInLyraThread([&] { ran.push_back("its own"); });
        std::thread([&] { Scheduler::performFunctionInMainThread([&] { ran.push_back("by a thread"); }); }).join();
        director->end();
    });
    for (int i = 0; i < 3 && Director::peekInstance(); ++i) {
        frame();
    }
    ASSERT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(ran, std::vector<std::string>{"in the last frame"});

    director = Director::getInstance();
    director->getScheduler()->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"in the last frame", "by a posted function", "by a thread"}));
    last->update(0.0f);
    director->getScheduler()->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"in the last frame", "by a posted function", "by a thread", "its own"}));
    last->release();

    // A director that swaps its scheduler hands over what was posted for the main thread.
    ran.clear();
    Scheduler* before = director->getScheduler();
    before->retain();
    Scheduler::performFunctionInMainThread([&] { ran.push_back("before the swap"); });
    before->performFunctionInLyraThread([&] { ran.push_back("the old one's own"); });
    auto* swapped = new Scheduler();
    director->setScheduler(swapped);
    swapped->release();
    swapped->update(0.0f);
    EXPECT_EQ(ran, std::vector<std::string>{"before the swap"});
    before->update(0.0f);
    swapped->update(0.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"before the swap", "the old one's own"}));
    before->release();
}

// An update that follows the running director: called every frame (or as a timer of its
// interval), it goes on with the next director when one ends (also when started while none
// runs), keeps its pause there, and ends with stop() (also from inside its own call), with
// its destruction, or when its owner no longer needs it.
TEST_F(DirectorTest, MainThreadUpdatesFollowTheRunningDirector)
{
    std::map<std::string, int> calls;
    std::vector<float> timedSteps;
    auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Director::getInstance()->getScheduler()->update(0.5f);
        }
    };
    auto endDirector = [&] {
        Director::getInstance()->end();
        Director::getInstance()->mainLoop();
        ASSERT_EQ(Director::peekInstance(), nullptr);
    };

    auto every = std::make_unique<MainThreadUpdate>([&](float) { ++calls["every"]; });
    MainThreadUpdate timed(1.0f, [&](float dt) { timedSteps.push_back(dt); });
    bool needed = true;
    MainThreadUpdate conditional([&](float) { ++calls["conditional"]; });
    conditional.setStillNeeded([&] { return needed; });
    MainThreadUpdate stopped([&](float) { ++calls["stopped"]; });
    MainThreadUpdate* selfStopping = nullptr;
    MainThreadUpdate once([&](float) {
        ++calls["once"];
        selfStopping->stop();
    });
    selfStopping = &once;
    for (MainThreadUpdate* update : {every.get(), &timed, &conditional, &stopped, &once}) {
        update->start();
    }
    stopped.stop();
    frames(3);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"every", 3}, {"conditional", 3}, {"once", 1}}));
    EXPECT_EQ(timedSteps, std::vector<float>{1.0f});
    EXPECT_FALSE(once.isStarted());

    // The next director takes them up from its second frame (the first runs what was posted),
    // the timer's clock starting afresh; the paused one stays paused.
    every->setPaused(true);
    calls.clear();
    timedSteps.clear();
    endDirector();
    director = Director::getInstance();
    frames(3);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"conditional", 2}}));
    EXPECT_TRUE(timedSteps.empty());
    frames(1);
    EXPECT_EQ(timedSteps, std::vector<float>{1.0f});

    // No longer needed when its director ends: it ends there.
    every->setPaused(false);
    needed = false;
    calls.clear();
    endDirector();
    director = Director::getInstance();
    frames(3);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"every", 2}}));
    EXPECT_FALSE(conditional.isStarted());
    EXPECT_TRUE(every->isStarted());

    // Destroyed while scheduled, or while waiting for a director: never called again.
    every.reset();
    endDirector();
    MainThreadUpdate late([&](float) { ++calls["late"]; });
    late.start();
    auto gone = std::make_unique<MainThreadUpdate>([&](float) { ++calls["gone"]; });
    gone->start();
    gone.reset();
    calls.clear();
    director = Director::getInstance();
    frames(2);
    EXPECT_EQ(calls, (std::map<std::string, int>{{"late", 1}}));
}

TEST_F(DirectorTest, AnInvalidProjectionValueIsReportedAndChangesNothing)
{
    Configuration* conf = Configuration::getInstance();
    conf->setValue("lyra.gl.projection", Value("4d"));
    director->setDefaultValues();
    EXPECT_EQ(asserts(), std::vector<std::string>{"Invalid projection value"});
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);

    conf->setValue("lyra.gl.projection", Value("2d"));
    conf->setValue("lyra.fps", Value(30));
    conf->setValue("lyra.display_fps", Value(true));
    director->setDefaultValues();
    EXPECT_EQ(director->getProjection(), Director::Projection::_2D);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30);
    EXPECT_TRUE(director->isDisplayStats());
}

TEST_F(DirectorGLTest, FrameRunsWorkInOrderAndEventsOncePerFrame)
{
    Scheduler* scheduler = director->getScheduler();
    RefProbe high;
    RefProbe low;
    RefProbe zero;
    scheduler->schedulePerFrame([this](float) { trace.push_back("update 7"); }, &high, 7, false);
    scheduler->schedulePerFrame([this](float) { trace.push_back("update -5"); }, &low, -5, false);
    scheduler->schedulePerFrame([this](float) { trace.push_back("update 0"); }, &zero, 0, false);
    TimerTarget timer(&trace);
    scheduler->schedule(LY_SCHEDULE_SELECTOR(TimerTarget::tick), &timer, 0.0f, false);

    RecordingScene* scene = RecordingScene::create("scene", &trace);
    director->getActionManager()->addAction(new StepRecorder(&trace), scene, false);
    director->runWithScene(scene);
    listenToFrameEvents();

    // The first pass after the start only sets the clock; its autoreleased objects still go.
    trace.clear();
    (new test::RefProbe(&trace, "pool"))->autorelease();
    frame();
    EXPECT_EQ(trace, std::vector<std::string>{"pool"});
    EXPECT_EQ(director->getTotalFrames(), 0u);

    for (int i = 0; i < 3; ++i) {
        trace.clear();
        std::thread poster(
            [&] { scheduler->performFunctionInLyraThread([this] { trace.push_back("posted"); }); });
        poster.join();
        (new test::RefProbe(&trace, "pool"))->autorelease();
        frame();

        std::vector<std::string> expected = {"action", "update -5", "update 0", "update 7"};
        if (i > 0) {
            // A timer's first update only starts its clock.
            expected.push_back("timer");
        }
        expected.push_back("posted");
        expected.push_back("director_after_update");
        if (i == 0) {
            expected.push_back("scene:onEnter");
            expected.push_back("scene:onEnterTransitionDidFinish");
        }
        expected.insert(expected.end(),
                        {"scene:visit", "director_after_visit", "director_after_draw", "pool"});
        EXPECT_EQ(trace, expected) << "frame " << i;
    }
    EXPECT_EQ(director->getTotalFrames(), 3u);
    EXPECT_EQ(nativeView()->getPresentedFrameCount(), 3u);
    scheduler->unscheduleAllForTarget(&high);
    scheduler->unscheduleAllForTarget(&low);
    scheduler->unscheduleAllForTarget(&zero);
    scheduler->unscheduleAllForTarget(&timer);
}

TEST_F(DirectorGLTest, WithoutARunningSceneThereIsNoAfterVisit)
{
    listenToFrameEvents();
    director->startAnimation();
    frame();
    frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"director_after_update", "director_after_draw"}));
}

TEST_F(DirectorGLTest, TwoLoopsAtOnceDrawNothingButClearThePool)
{
    startScene("scene");
    listenToFrameEvents();
    frame();
    const unsigned int drawn = director->getTotalFrames();
    const unsigned long presented = nativeView()->getPresentedFrameCount();

    trace.clear();
    (new test::RefProbe(&trace, "pool"))->autorelease();
    // The clock keeps microseconds: no time at all is below the float epsilon.
    director->mainLoop();
    EXPECT_EQ(trace, std::vector<std::string>{"pool"});
    EXPECT_EQ(director->getTotalFrames(), drawn);
    EXPECT_EQ(nativeView()->getPresentedFrameCount(), presented);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.0f);
}

TEST_F(DirectorGLTest, PauseKeepsDrawingWithoutUpdatesAndResumeSkipsOneFrame)
{
    startScene("scene");
    frame();
    listenToFrameEvents();
    RefProbe target;
    std::vector<float> steps;
    director->getScheduler()->schedulePerFrame([&](float dt) { steps.push_back(dt); }, &target, 0, false);

    director->pause();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    EXPECT_EQ(LYDirectorCaller::sharedDirectorCaller()->getInterval(), 15);
    // The second pause keeps the interval saved by the first.
    director->pause();

    // The new display link restarts the clock: one skipped frame, then frames without updates.
    frame(0.25);
    trace.clear();
    frame(0.25);
    EXPECT_EQ(trace,
              (std::vector<std::string>{"scene:visit", "director_after_visit", "director_after_draw"}));
    EXPECT_TRUE(steps.empty());

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    EXPECT_EQ(LYDirectorCaller::sharedDirectorCaller()->getInterval(), 1);

    // Exactly one frame is skipped: no update, no drawing, no events.
    trace.clear();
    const unsigned int drawn = director->getTotalFrames();
    frame(3.0);
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(director->getTotalFrames(), drawn);

    // The next one gets the time since the skipped one.
    frame(0.05);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0], 0.05f, 1e-6f);
    EXPECT_NEAR(director->getDeltaTime(), 0.05f, 1e-6f);
    EXPECT_EQ(director->getTotalFrames(), drawn + 1);
    director->getScheduler()->unscheduleAllForTarget(&target);
}

TEST_F(DirectorTest, ALongStallIsOneLongStep)
{
    startScene("scene");
    RefProbe target;
    std::vector<float> steps;
    director->getScheduler()->schedulePerFrame([&](float dt) { steps.push_back(dt); }, &target, 0, false);
    frame(5.0);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_NEAR(steps[0], 5.0f, 1e-5f);
    EXPECT_NEAR(director->getDeltaTime(), 5.0f, 1e-5f);
    director->getScheduler()->unscheduleAllForTarget(&target);
}

TEST_F(DirectorTest, AFailedTimeReadSkipsTheFrameAndKeepsTheLastTime)
{
    startScene("scene");
    frame();
    const unsigned int drawn = director->getTotalFrames();

    clock.failing = true;
    trace.clear();
    frame(0.5);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(director->getTotalFrames(), drawn);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.0f);

    clock.failing = false;
    frame(0.25);
    // Measured from the last good read, across the failed one.
    EXPECT_NEAR(director->getDeltaTime(), 0.75f, 1e-5f);
    EXPECT_EQ(director->getTotalFrames(), drawn + 1);
}

TEST_F(DirectorTest, StoppedAnimationSkipsTheWholeLoop)
{
    startScene("scene");
    director->stopAnimation();
    trace.clear();
    (new test::RefProbe(&trace, "pool"))->autorelease();
    frame();
    // Not even the pool: the loop does nothing at all.
    EXPECT_TRUE(trace.empty());
    director->startAnimation();
    EXPECT_TRUE(LYDirectorCaller::sharedDirectorCaller()->isMainLoopRunning());
    frame();
    EXPECT_EQ(trace, std::vector<std::string>{"pool"});
}

TEST_F(DirectorGLTest, EndPurgesAtTheNextLoopInOrder)
{
    RecordingScene* bottom = RecordingScene::create("bottom", &trace);
    director->runWithScene(bottom);
    frame();
    frame();
    RecordingScene* top = RecordingScene::create("top", &trace);
    director->pushScene(top);
    frame();
    listenToFrameEvents();

    bool dispatcherEnabledAtExit = true;
    top->onExitHook = [&] {
        dispatcherEnabledAtExit = Director::getInstance()->getEventDispatcher()->isEnabled();
    };

    director->end();
    // Nothing happens before the loop.
    EXPECT_EQ(Director::peekInstance(), director);

    trace.clear();
    (new test::RefProbe(&trace, "pool"))->autorelease();
    director->mainLoop();

    // The running scene leaves first, then every scene below it is cleaned up as a popped one
    // would be; then they go, the stack from the bottom up.
    EXPECT_EQ(trace, (std::vector<std::string>{"top:onExit", "top:cleanup", "bottom:cleanup", "bottom:dead",
                                               "top:dead"}));
    EXPECT_FALSE(dispatcherEnabledAtExit);
    EXPECT_EQ(Director::peekInstance(), nullptr);
    // The purge pass clears no pool.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(trace.back(), "pool");

    // The engine's hooks let go of the director with it.
    clearAsserts();
    kmGLPushMatrix();
    EXPECT_EQ(asserts(), std::vector<std::string>{"Director is null when seting matrix stack"});

    // A later getInstance makes a fresh director.
    Director* fresh = Director::getInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getRunningScene(), nullptr);
    EXPECT_EQ(fresh->getOpenGLView(), nullptr);
}

// A custom command the ending director's renderer drops tells its owner, which may ask the
// director for its services: they are still whole then.
TEST_F(DirectorTest, ACommandDroppedAsTheDirectorEndsFindsItsServicesWhole)
{
    CustomCommand command;
    command.init(0.0f);
    std::vector<std::string> heard;
    command.dropped = [&heard] {
        Director* ending = Director::peekInstance();
        ASSERT_NE(ending, nullptr);
        heard.push_back("scale " + std::to_string(ending->getScheduler()->getTimeScale()));
        heard.push_back("actions " + std::to_string(ending->getActionManager()->getNumberOfRunningActionsInTarget(nullptr)));
        heard.push_back(std::string("dispatcher ") + (ending->getEventDispatcher()->isEnabled() ? "on" : "off"));
    };
    director->getRenderer()->addCommand(&command);
    director->end();
    director->mainLoop();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"scale 1.000000", "actions 0", "dispatcher off"}));
}

TEST_F(DirectorTest, ScenesChangeAtTheNextFrame)
{
    RecordingScene* a = startScene("A");
    frame();
    EXPECT_EQ(director->getRunningScene(), a);
    EXPECT_EQ(trace, (std::vector<std::string>{"A:onEnter", "A:onEnterTransitionDidFinish", "A:visit"}));

    // Push: the old scene exits but is not cleaned up.
    trace.clear();
    RecordingScene* b = RecordingScene::create("B", &trace);
    director->pushScene(b);
    EXPECT_FALSE(director->isSendCleanupToScene());
    EXPECT_EQ(director->getRunningScene(), a);
    frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"A:onExitTransitionDidStart", "A:onExit", "B:onEnter",
                                               "B:onEnterTransitionDidFinish", "B:visit"}));

    // Pop: the popped scene is cleaned up and released.
    trace.clear();
    director->popScene();
    EXPECT_TRUE(director->isSendCleanupToScene());
    frame();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"B:onExitTransitionDidStart", "B:onExit", "B:cleanup", "B:dead",
                                        "A:onEnter", "A:onEnterTransitionDidFinish", "A:visit"}));

    // Replace: the same for the top of the stack.
    trace.clear();
    RecordingScene* c = RecordingScene::create("C", &trace);
    director->replaceScene(c);
    frame();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"A:onExitTransitionDidStart", "A:onExit", "A:cleanup", "A:dead",
                                        "C:onEnter", "C:onEnterTransitionDidFinish", "C:visit"}));
    EXPECT_EQ(director->getRunningScene(), c);
}

TEST_F(DirectorTest, ReplacingAPendingSceneCleansItUp)
{
    startScene("A");
    frame();
    trace.clear();

    RecordingScene* d = RecordingScene::create("D", &trace);
    RecordingScene* e = RecordingScene::create("E", &trace);
    director->replaceScene(d);
    // The pending scene again: nothing at all.
    director->replaceScene(d);
    EXPECT_TRUE(trace.empty());

    director->replaceScene(e);
    // A request calls no handler: D leaves at the frame's apply, before the switch.
    EXPECT_TRUE(trace.empty());

    frame();
    // D left the stack; its last reference went with the frame's pool.
    EXPECT_EQ(trace,
              (std::vector<std::string>{"D:cleanup", "A:onExitTransitionDidStart", "A:onExit", "A:cleanup", "A:dead",
                                        "E:onEnter", "E:onEnterTransitionDidFinish", "E:visit", "D:dead"}));
}

TEST_F(DirectorTest, PopToASceneStackLevel)
{
    RecordingScene* a = startScene("A");
    director->pushScene(RecordingScene::create("B", &trace));
    frame();
    director->pushScene(RecordingScene::create("C", &trace));
    frame();
    director->pushScene(RecordingScene::create("D", &trace));
    frame();

    // At or above the stack size: nothing.
    trace.clear();
    director->popToSceneStackLevel(4);
    director->popToSceneStackLevel(9);
    frame();
    EXPECT_EQ(trace, std::vector<std::string>{"D:visit"});

    // The running scene leaves the stack but lives until the next frame hands over; the
    // scenes above the level leave at that frame's apply, top first, before the switch.
    trace.clear();
    director->popToRootScene();
    EXPECT_TRUE(trace.empty());
    frame();
    EXPECT_EQ(trace,
              (std::vector<std::string>{"C:cleanup", "C:dead", "B:cleanup", "B:dead", "D:onExitTransitionDidStart",
                                        "D:onExit", "D:cleanup", "D:dead", "A:onEnter",
                                        "A:onEnterTransitionDidFinish", "A:visit"}));
    EXPECT_EQ(director->getRunningScene(), a);

    // Level 0 ends the director at the next loop.
    director->popToSceneStackLevel(0);
    frame();
    EXPECT_EQ(Director::peekInstance(), nullptr);
}

// The cleanup callbacks of the scenes popped off the stack may change the stack themselves:
// each scene above the level gets its cleanup once. The pop asked for there is a request
// against the stack the pop to the root left (the root alone), as the same pop a frame later
// would be: the root leaves with it, and the run ends at the next loop.
TEST_F(DirectorTest, PopToALevelSurvivesCleanupsThatPopScenes)
{
    RecordingScene* a = startScene("A");
    director->pushScene(RecordingScene::create("B", &trace));
    frame();
    auto* c = RecordingScene::create("C", &trace);
    director->pushScene(c);
    frame();
    director->pushScene(RecordingScene::create("D", &trace));
    frame();
    c->cleanupHook = [this] { director->popScene(); };

    trace.clear();
    director->popToRootScene();
    frame();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "B:cleanup"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "C:cleanup"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "D:cleanup"), 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "A:onEnter"), 0) << "the popped root is not entered";
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_NE(Director::peekInstance(), nullptr);
    frame();
    EXPECT_EQ(Director::peekInstance(), nullptr);
    (void)a;
}

TEST_F(DirectorTest, PoppingTheLastSceneEndsTheDirector)
{
    startScene("A");
    frame();
    trace.clear();
    director->popScene();
    EXPECT_NE(Director::peekInstance(), nullptr);
    frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"A:onExit", "A:cleanup", "A:dead"}));
    EXPECT_EQ(Director::peekInstance(), nullptr);
}

// The outgoing scene's exit callbacks may empty the stack themselves: the frame then has no
// scene to hand over to, lets the running one go, and the run ends at the next loop.
TEST_F(DirectorTest, ExitCallbacksThatEmptyTheStackLeaveTheShutdownToEnd)
{
    struct Case
    {
        const char* what;
        bool replace; // replace the running scene, else push one over it
        int pops;     // popScene calls made by the running scene's onExit
    };
    const Case cases[] = {{"replaced, the replacement popped", true, 1},
                          {"pushed over, both popped", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        director = Director::getInstance();
        trace.clear();
        RecordingScene* a = startScene("A");
        frame();
        ASSERT_EQ(director->getRunningScene(), a);
        const int pops = c.pops;
        a->onExitHook = [this, pops] {
            for (int i = 0; i < pops; ++i) {
                director->popScene();
            }
        };
        RecordingScene* b = RecordingScene::create("B", &trace);
        if (c.replace) {
            director->replaceScene(b);
        } else {
            director->pushScene(b);
        }
        trace.clear();
        frame();
        EXPECT_EQ(director->getRunningScene(), nullptr);
        EXPECT_EQ(std::find(trace.begin(), trace.end(), "B:onEnter"), trace.end());
        // The pops the exit asked for are requests of the next frame, which lets both go and
        // ends the run.
        frame();
        EXPECT_EQ(Director::peekInstance(), nullptr);
        EXPECT_NE(std::find(trace.begin(), trace.end(), "A:dead"), trace.end());
        EXPECT_EQ(std::find(trace.begin(), trace.end(), "B:onEnter"), trace.end());
        EXPECT_NE(std::find(trace.begin(), trace.end(), "B:dead"), trace.end());
    }
}

// A transition's last callbacks run while the director switches to the scene it brought in,
// which is running already: popping the last scene there ends the run with that scene exited
// and cleaned up, as the same pop a frame later would.
TEST_F(DirectorTest, ATransitionsSceneThatPopsTheLastSceneLeavesBeforeTheRunEnds)
{
    startScene("A");
    frame();
    RecordingScene* b = RecordingScene::create("B", &trace);
    b->enterFinishHook = [this] { director->popScene(); };
    TransitionScene* transition = TransitionScene::create(0.1f, b);
    ASSERT_NE(transition, nullptr);
    director->replaceScene(transition);
    frame();
    ASSERT_EQ(director->getRunningScene(), transition);
    transition->finish();
    trace.clear();
    for (int i = 0; i < 5 && Director::peekInstance() && director->getRunningScene() == transition; ++i) {
        frame();
    }
    const auto index = [this](const std::string& what) {
        return std::find(trace.begin(), trace.end(), what) - trace.begin();
    };
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_LT(index("B:onEnterTransitionDidFinish"), index("B:onExitTransitionDidStart"));
    EXPECT_LT(index("B:onExitTransitionDidStart"), index("B:onExit"));
    EXPECT_LT(index("B:onExit"), index("B:cleanup"));
    EXPECT_LT(index("B:cleanup"), index("B:dead"));
    EXPECT_LT(index("A:cleanup"), static_cast<long>(trace.size())) << "the scene the transition replaced";
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "B:onEnter"), 0) << "entered once, by the transition";
    frame();
    EXPECT_EQ(Director::peekInstance(), nullptr);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DirectorTest, PoppingAPendingSceneNeverLeavesItDangling)
{
    director->runWithScene(RecordingScene::create("A", &trace));
    // Nothing runs yet: reported, and the pending scene leaves the stack, which ends the run.
    // The director keeps the scene it let go of until its frame cleans it up (it never entered,
    // so it hears no exit).
    director->popScene();
    EXPECT_EQ(asserts(), std::vector<std::string>{"running scene should not null"});
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(trace.empty());

    // A frame drawn before the purge (a window re-laid out) cleans it up once and never shows it.
    clock.advance(1.0 / 60);
    director->drawScene();
    clock.advance(1.0 / 60);
    director->drawScene();
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"A:cleanup", "A:dead"}));

    frame();
    EXPECT_EQ(Director::peekInstance(), nullptr);
}

// A push and a pop in one frame: the running scene runs before and after, so it hears nothing;
// the pushed scene, let go of without ever entering, hears its cleanup alone.
TEST_F(DirectorTest, PoppingBackToTheRunningSceneLeavesItRunning)
{
    startScene("A");
    frame();
    director->pushScene(RecordingScene::create("B", &trace));
    trace.clear();
    director->popScene();
    EXPECT_TRUE(trace.empty());
    frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"B:cleanup", "A:visit", "B:dead"}));
}

TEST_F(DirectorTest, SceneStackMisuseIsReportedAndCarriesOn)
{
    struct Case
    {
        std::function<void(Director*)> call;
        std::string message;
    };
    // A start without a scene is reported twice (the push refuses it too) and still starts
    // the animation, whose first frame is then skipped.
    EXPECT_FALSE(director->isNextDeltaTimeZero());
    LYDirectorCaller::destroy();
    director->runWithScene(nullptr);
    EXPECT_EQ(asserts(),
              (std::vector<std::string>{
                  "This command can only be used to start the Director. There is already a scene present.",
                  "the scene should not null"}));
    EXPECT_TRUE(director->isNextDeltaTimeZero());
    EXPECT_TRUE(LYDirectorCaller::sharedDirectorCaller()->isMainLoopRunning());

    const std::vector<Case> nothingRuns = {
        {[](Director* d) { d->pushScene(nullptr); }, "the scene should not null"},
        {[](Director* d) { d->replaceScene(Scene::create()); },
         "Use runWithScene: instead to start the director"},
        {[](Director* d) { d->popScene(); }, "running scene should not null"},
        {[](Director* d) { d->popToSceneStackLevel(1); }, "A running Scene is needed"},
    };
    for (const Case& c : nothingRuns) {
        clearAsserts();
        c.call(director);
        EXPECT_EQ(asserts(), std::vector<std::string>{c.message});
        EXPECT_EQ(director->getRunningScene(), nullptr);
    }

    RecordingScene* a = startScene("A");
    frame();
    clearAsserts();
    director->replaceScene(nullptr);
    EXPECT_EQ(asserts(), std::vector<std::string>{"the scene should not be null"});

    // A second start is reported and still pushes the scene.
    clearAsserts();
    trace.clear();
    director->runWithScene(RecordingScene::create("B", &trace));
    EXPECT_EQ(asserts(), std::vector<std::string>{"_runningScene should be null"});
    frame();
    frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"A:onExitTransitionDidStart", "A:onExit", "B:onEnter",
                                               "B:onEnterTransitionDidFinish", "B:visit"}));
    EXPECT_NE(director->getRunningScene(), a);
}

TEST_F(DirectorGLTest, TransitionsMakeTheirOwnEnterAndExitCalls)
{
    RecordingScene* a = startScene("A");
    frame();
    RecordingScene* b = RecordingScene::create("B", &trace);
    HandOverTransition* t = HandOverTransition::create(a, b, &trace);
    EventDispatcher* dispatcher = director->getEventDispatcher();

    trace.clear();
    director->replaceScene(t);
    frame();
    // A is not exited by the director, the transition is entered.
    EXPECT_EQ(trace, (std::vector<std::string>{"T:onEnter", "A:onExitTransitionDidStart", "B:onEnter"}));
    EXPECT_FALSE(dispatcher->isEnabled());

    trace.clear();
    director->replaceScene(b);
    frame();
    // The transition is exited; B is not entered again by the director.
    EXPECT_EQ(trace, (std::vector<std::string>{"T:onExitTransitionDidStart", "T:onExit", "A:onExit",
                                               "B:onEnterTransitionDidFinish", "T:cleanup", "A:cleanup",
                                               "T:dead", "A:dead", "B:visit"}));
    EXPECT_TRUE(dispatcher->isEnabled());
    EXPECT_EQ(director->getRunningScene(), b);
}

TEST_F(DirectorTest, NotificationNodeIsVisitedAfterTheSceneAndSurvivesBeingSetAgain)
{
    startScene("scene");
    RecordingScene* note = RecordingScene::create("note", &trace);
    director->setNotificationNode(note);
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(note->getReferenceCount(), 1u);

    // The director holds the only reference: setting it again must not destroy it.
    director->setNotificationNode(note);
    EXPECT_EQ(note->getReferenceCount(), 1u);

    trace.clear();
    frame();
    EXPECT_EQ(trace, (std::vector<std::string>{"scene:onEnter", "scene:onEnterTransitionDidFinish",
                                               "scene:visit", "note:visit"}));
    director->setNotificationNode(nullptr);
    EXPECT_EQ(trace.back(), "note:dead");
}

TEST_F(DirectorTest, MatrixStacks)
{
    Mat4 translate;
    Mat4::createTranslation(10, 20, 0, &translate);
    Mat4 scale;
    Mat4::createScale(2, 2, 1, &scale);

    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, translate);
    director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, scale);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), translate * scale);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);

    // Popping the last matrix leaves it in place.
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE, scale);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE), scale);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE), Mat4::IDENTITY);

    // Unknown types change nothing.
    const auto unknown = static_cast<MATRIX_STACK_TYPE>(3);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, translate);
    director->pushMatrix(unknown);
    director->popMatrix(unknown);
    director->loadIdentityMatrix(unknown);
    director->loadMatrix(unknown, scale);
    director->multiplyMatrix(unknown, scale);
    EXPECT_EQ(asserts(), std::vector<std::string>(5, "unknow matrix stack type"));
    clearAsserts();
    EXPECT_EQ(director->getMatrix(unknown), translate);
    EXPECT_EQ(asserts(),
              std::vector<std::string>{"unknow matrix stack type, will return modelview matrix instead"});

    // The script matrix API reaches the model-view stack through the hooks.
    kmGLPushMatrix();
    kmGLTranslatef(1, 2, 3);
    Mat4 moved;
    Mat4::createTranslation(1, 2, 3, &moved);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), translate * moved);
    kmGLPopMatrix();
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), translate);

    director->resetMatrixStack();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), Mat4::IDENTITY);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), Mat4::IDENTITY);
}

TEST_F(DirectorTest, AMissingViewIsReported)
{
    director->setOpenGLView(nullptr);
    director->setGLDefaultValues();
    EXPECT_EQ(asserts(), std::vector<std::string>(2, "opengl view should not be null"));
    EXPECT_EQ(director->getOpenGLView(), nullptr);
    EXPECT_FALSE(director->getEventDispatcher()->isEnabled());
    // Without a view the points come back as they are.
    expectVec2Near(director->convertToGL(Vec2(3, 4)), 3, 4);
}

TEST_F(DirectorGLTest, TakingAViewSetsTheWindowAndEnablesEvents)
{
    EXPECT_EQ(director->getOpenGLView(), glview);
    EXPECT_EQ(director->getWinSize(), Size(960, 640));
    EXPECT_EQ(director->getWinSizeInPixels(), Size(960, 640));
    EXPECT_EQ(director->getVisibleSize(), Size(960, 640));
    EXPECT_TRUE(director->getEventDispatcher()->isEnabled());
    EXPECT_TRUE(director->getRenderer()->isGLViewAssigned());
    EXPECT_FALSE(Configuration::getInstance()->getValue("gl.renderer").asString().empty());

    // The default GL state: premultiplied blending, no depth test, black.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0;
    GLint dst = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));

    director->setDepthTest(true);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LEQUAL);
    director->setAlphaBlending(false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    director->setContentScaleFactor(2.0f);
    EXPECT_EQ(director->getWinSizeInPixels(), Size(1920, 1280));

    // The same view again changes nothing; the director holds one reference.
    const unsigned int refs = glview->getReferenceCount();
    director->setOpenGLView(glview);
    EXPECT_EQ(glview->getReferenceCount(), refs);
}

TEST_F(DirectorGLTest, ProjectionsAndCoordinateConversion)
{
    int changes = 0;
    director->getEventDispatcher()->addCustomEventListener(Director::EVENT_PROJECTION_CHANGED,
                                                           [&](EventCustom*) { ++changes; });

    director->setProjection(Director::Projection::_2D);
    EXPECT_EQ(changes, 1);
    expectVec2Near(director->convertToGL(Vec2(0, 0)), 0, 640);
    expectVec2Near(director->convertToUI(Vec2(0, 0)), 0, 640);
    expectVec2Near(director->convertToGL(Vec2(480, 320)), 480, 320);
    expectVec2Near(director->convertToGL(Vec2(960, 640)), 960, 0);
    expectVec2Near(director->convertToUI(Vec2(100, 40)), 100, 600);

    director->setProjection(Director::Projection::_3D);
    EXPECT_EQ(changes, 2);
    EXPECT_NEAR(director->getZEye(), 553.35f, 0.01f);
    expectVec2Near(director->convertToGL(Vec2(480, 320)), 480, 320, 0.01f);
    // At z = 0 the perspective shows a half-height of about 319.5 points, not 320.
    const Vec2 top = director->convertToGL(Vec2(480, 0));
    EXPECT_NEAR(top.y - 320.0f, 319.47f, 0.05f);
    expectVec2Near(director->convertToUI(director->convertToGL(Vec2(100, 40))), 100, 40, 0.01f);

    // Custom: no matrix is touched, the event still goes out.
    const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->setProjection(Director::Projection::CUSTOM);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
    EXPECT_EQ(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION), projection);
}

// A touch given in whole design points arrives at those points, exactly: on a surface of the
// design's size, and on surfaces the design is stretched onto (by 0.7, whose float is rounded, and
// shown whole with bars at the sides), in the 2D projection the game runs. Scripts
// compare touches with edges (x >= 100) and replays compare them by position.
TEST_F(DirectorGLTest, TouchesGivenInWholeDesignPointsArriveAtThosePoints)
{
    struct Row
    {
        Size frame;
        ResolutionPolicy policy;
    };
    const std::vector<Row> rows = {
        {Size(960, 640), ResolutionPolicy::EXACT_FIT},
        {Size(672, 448), ResolutionPolicy::EXACT_FIT},
        {Size(1136, 640), ResolutionPolicy::SHOW_ALL},
    };
    // Design points, origin top left, as the view's surface is read; multiples of 10 land on
    // whole pixels at 0.7.
    const std::vector<Vec2> points = {Vec2(100, 100), Vec2(960, 0), Vec2(0, 640), Vec2(330, 20), Vec2(480, 320)};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.frame.width)) + " x " +
                     std::to_string(static_cast<int>(row.frame.height)));
        GLView* view = GLView::createWithRect("touches", Rect(0, 0, row.frame.width, row.frame.height), 1.0f);
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        view->setDesignResolutionSize(960, 640, row.policy);
        director->setProjection(Director::Projection::_2D);
        const double scale = std::min(row.frame.width / 960.0, row.frame.height / 640.0);
        const double originX = (row.frame.width - 960.0 * scale) / 2.0;
        for (const Vec2& point : points) {
            SCOPED_TRACE(std::to_string(point.x) + ", " + std::to_string(point.y));
            intptr_t ids[] = {7};
            float xs[] = {static_cast<float>(originX + point.x * scale)};
            float ys[] = {static_cast<float>(point.y * scale)};
            view->handleTouchesBegin(1, ids, xs, ys);
            Touch* touch = GLView::getTouchInSlot(0);
            ASSERT_NE(touch, nullptr);
            EXPECT_EQ(touch->getLocationInView().x, point.x);
            EXPECT_EQ(touch->getLocationInView().y, point.y);
            EXPECT_EQ(touch->getLocation().x, point.x);
            EXPECT_EQ(touch->getLocation().y, 640 - point.y);
            // And back: the point in GL coordinates converts to the view's point.
            EXPECT_EQ(director->convertToUI(touch->getLocation()), point);
            view->handleTouchesEnd(1, ids, xs, ys);
        }
    }
}

TEST_F(DirectorGLTest, DesignResolutionTable)
{
    struct Row
    {
        Size frame;
        ResolutionPolicy policy;
        float scaleX;
        float scaleY;
        Rect viewport;
        Size winSize;
    };
    const std::vector<Row> rows = {
        {Size(1136, 640), ResolutionPolicy::EXACT_FIT, 1136.0f / 960, 1, Rect(0, 0, 1136, 640),
         Size(960, 640)},
        {Size(1136, 640), ResolutionPolicy::SHOW_ALL, 1, 1, Rect(88, 0, 960, 640), Size(960, 640)},
        {Size(1136, 640), ResolutionPolicy::NO_BORDER, 1136.0f / 960, 1136.0f / 960,
         Rect(0, -58.6667f, 1136, 757.3333f), Size(960, 640)},
        {Size(1136, 640), ResolutionPolicy::FIXED_HEIGHT, 1, 1, Rect(0, 0, 1136, 640), Size(1136, 640)},
        {Size(2048, 1536), ResolutionPolicy::FIXED_WIDTH, 2048.0f / 960, 2048.0f / 960,
         Rect(0, 0, 2048, 1536), Size(960, 720)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.policy));
        GLView* view = GLView::createWithRect("table", Rect(0, 0, row.frame.width, row.frame.height), 1.0f);
        ASSERT_NE(view, nullptr);
        director->setOpenGLView(view);
        view->setDesignResolutionSize(960, 640, row.policy);
        EXPECT_NEAR(view->getScaleX(), row.scaleX, 1e-4f);
        EXPECT_NEAR(view->getScaleY(), row.scaleY, 1e-4f);
        const Rect& vp = view->getViewPortRect();
        EXPECT_NEAR(vp.origin.x, row.viewport.origin.x, 0.01f);
        EXPECT_NEAR(vp.origin.y, row.viewport.origin.y, 0.01f);
        EXPECT_NEAR(vp.size.width, row.viewport.size.width, 0.01f);
        EXPECT_NEAR(vp.size.height, row.viewport.size.height, 0.01f);
        // The window follows the (possibly widened) design size.
        EXPECT_EQ(director->getWinSize(), row.winSize);
        if (row.policy == ResolutionPolicy::NO_BORDER) {
            EXPECT_NEAR(director->getVisibleSize().width, 960, 0.01f);
            EXPECT_NEAR(director->getVisibleSize().height, 540.85f, 0.01f);
            EXPECT_NEAR(director->getVisibleOrigin().y, 49.58f, 0.01f);
        }
        director->setProjection(Director::Projection::_2D);
        expectVec2Near(director->convertToGL(Vec2(0, 0)), 0, row.winSize.height, 0.01f);
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DirectorGLTest, AnotherViewLeavesTheWindowItsSizeItsContextAndItsFrames)
{
    startScene("scene");
    GLView* other = GLView::createWithRect("other", Rect(0, 0, 320, 200), 1.0f);
    ASSERT_NE(other, nullptr);
    other->retain(); // past the frame below, which empties the pool
    other->setDesignResolutionSize(160, 100, ResolutionPolicy::EXACT_FIT);
    EXPECT_EQ(director->getWinSize(), Size(960, 640));

    // Made, reshaped, shown and read back, the other view leaves the director's context
    // current: the engine's GL objects live there.
    auto* otherNative = static_cast<LYEAGLView*>(other->getEAGLView());
    ASSERT_NE(otherNative, nullptr);
    EXPECT_TRUE(nativeView()->context()->isCurrent()) << "made";
    otherNative->setFrame(Rect(0, 0, 100, 50));
    EXPECT_TRUE(nativeView()->context()->isCurrent()) << "reshaped";
    other->swapBuffers();
    EXPECT_TRUE(nativeView()->context()->isCurrent()) << "shown";
    EXPECT_EQ(otherNative->readPixels().size(), 100u * 50u * 4u);
    EXPECT_TRUE(nativeView()->context()->isCurrent()) << "read back";

    // The frame driver takes the director's view, whatever view was made last or is current.
    EXPECT_EQ(LYDirectorCaller::getView(), nativeView());
    ASSERT_TRUE(otherNative->makeContextCurrent());
    RefProbe target;
    director->getScheduler()->schedulePerFrame([](float) { glClearColor(0.0f, 0.0f, 1.0f, 1.0f); }, &target,
                                               0, false);
    clock.advance(1.0 / 60);
    ASSERT_TRUE(LYDirectorCaller::stepFrame());
    director->getScheduler()->unscheduleAllForTarget(&target);
    EXPECT_TRUE(nativeView()->context()->isCurrent()) << "the frame drew into the director's view";
    const std::vector<uint8_t> pixels = nativeView()->readPixels();
    ASSERT_EQ(pixels.size(), 960u * 640u * 4u);
    EXPECT_EQ(test::pixelAt(pixels, 960, 480, 320), (test::Pixel{0, 0, 255, 255}));

    // The other view going leaves both as they are.
    other->release();
    EXPECT_EQ(LYDirectorCaller::getView(), nativeView());
    EXPECT_TRUE(nativeView()->context()->isCurrent());
}

TEST_F(DirectorGLTest, AViewSharingTheFirstOnesObjectsTakesOverEveryNodeWithBuffersOfItsContext)
{
    RecordingScene* scene = startScene("scene");
    const std::vector<uint8_t> white(8 * 8 * 4, 255);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(white.data(), static_cast<ssize_t>(white.size()),
                                      Texture2D::PixelFormat::RGBA8888, 8, 8, Size(8, 8)));
    texture->autorelease();
    // Nodes whose buffers and vertex arrays are their own (an atlas, a draw node), and the
    // renderer's, all made in the first view's context.
    auto* batch = SpriteBatchNode::createWithTexture(texture);
    Sprite* quad = Sprite::createWithTexture(texture, Rect(0, 0, 8, 8));
    quad->setScale(4);
    quad->setPosition(300, 200);
    batch->addChild(quad);
    scene->addChild(batch);
    Sprite* single = Sprite::createWithTexture(texture, Rect(0, 0, 8, 8));
    single->setScale(4);
    single->setPosition(100, 100);
    scene->addChild(single);
    auto* dot = DrawNode::create();
    dot->drawDot(Vec2(500, 300), 20, Color4F(0, 1, 0, 1));
    scene->addChild(dot);
    // Rows top down; y from the bottom, as the scene's.
    auto at = [](const std::vector<uint8_t>& pixels, int x, int y) { return test::pixelAt(pixels, 960, x, 639 - y); };
    const test::Pixel WHITE{255, 255, 255, 255};
    const test::Pixel GREEN{0, 255, 0, 255};
    frame();
    std::vector<uint8_t> pixels = nativeView()->readPixels();
    ASSERT_EQ(pixels.size(), 960u * 640u * 4u);
    EXPECT_EQ(at(pixels, 300, 200), WHITE) << "the batch, first view";
    EXPECT_EQ(at(pixels, 500, 300), GREEN) << "the dot, first view";

    auto* native = new LYEAGLView();
    ASSERT_TRUE(native->initWithFrame(Rect(0, 0, 960, 640), LYEAGLView::kEAGLColorFormatRGBA8,
                                      GL_DEPTH24_STENCIL8_OES, false, nativeView()->context(), false, 0));
    GLView* shared = GLView::createWithEAGLView(native);
    native->release();
    ASSERT_NE(shared, nullptr);
    director->setOpenGLView(shared);
    shared->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
    glview = shared; // the first view is gone with the director's reference
    frame();
    pixels = nativeView()->readPixels();
    ASSERT_EQ(pixels.size(), 960u * 640u * 4u);
    EXPECT_EQ(at(pixels, 100, 100), WHITE) << "a sprite, through the renderer's buffers";
    EXPECT_EQ(at(pixels, 300, 200), WHITE) << "the batch";
    EXPECT_EQ(at(pixels, 500, 300), GREEN) << "the dot";

    dot->drawDot(Vec2(600, 300), 10, Color4F(1, 0, 0, 1));
    quad->setPosition(320, 260);
    frame();
    pixels = nativeView()->readPixels();
    EXPECT_EQ(at(pixels, 600, 300), (test::Pixel{255, 0, 0, 255})) << "a dot added after the change";
    EXPECT_EQ(at(pixels, 320, 260), WHITE) << "the batch's quad moved";
    EXPECT_EQ(at(pixels, 300, 200), (test::Pixel{0, 0, 0, 255})) << "and gone from where it was";
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DirectorGLTest, HeadlessFrameClearedToAKnownColourReadsBack)
{
    startScene("scene");
    RefProbe target;
    director->getScheduler()->schedulePerFrame([](float) { glClearColor(0.0f, 1.0f, 0.0f, 1.0f); }, &target,
                                               0, false);
    frame();
    const std::vector<uint8_t> pixels = nativeView()->readPixels();
    ASSERT_EQ(pixels.size(), 960u * 640u * 4u);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{480, 320}, std::pair{959, 639}}) {
        EXPECT_EQ(test::pixelAt(pixels, 960, x, y), (test::Pixel{0, 255, 0, 255})) << x << "," << y;
    }
    director->getScheduler()->unscheduleAllForTarget(&target);
}

TEST_F(DirectorGLTest, DeviceTouchesReachTheDirectorsDispatcher)
{
    std::vector<int> began;
    auto* listener = EventListenerTouchAllAtOnce::create();
    listener->onTouchesBegan = [&](const std::vector<Touch*>& touches, Event*) {
        for (Touch* touch : touches) {
            began.push_back(touch->getID());
        }
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    intptr_t ids[2] = {11, 12};
    float xs[2] = {10, 20};
    float ys[2] = {30, 40};
    glview->handleTouchesBegin(2, ids, xs, ys);
    glview->handleTouchesEnd(2, ids, xs, ys);
    EXPECT_EQ(began, (std::vector<int>{0, 1}));
    director->getEventDispatcher()->removeEventListener(listener);
}

TEST_F(DirectorGLTest, TheFrameDriverRunsTheMainLoop)
{
    startScene("scene");
    trace.clear();
    clock.advance(1.0 / 60);
    ASSERT_TRUE(LYDirectorCaller::stepFrame());
    EXPECT_EQ(trace,
              (std::vector<std::string>{"scene:onEnter", "scene:onEnterTransitionDidFinish", "scene:visit"}));
    EXPECT_EQ(director->getTotalFrames(), 1u);
}

TEST_F(DirectorTest, LogLinesReachTheConsoleWhileForwardingAndListening)
{
    Console* console = director->getConsole();
    std::vector<std::string>& lines = ConsoleAccess::lines(console);

    log("before forwarding");
    EXPECT_TRUE(lines.empty());

    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    ConsoleAccess::runCommand(console, "debugmsg", pipefd[1], "");
    ConsoleAccess::runCommand(console, "debugmsg", pipefd[1], "on");
    ConsoleAccess::runCommand(console, "debugmsg", pipefd[1], " on");
    char buf[64] = {};
    const ssize_t n = read(pipefd[0], buf, sizeof(buf) - 1);
    close(pipefd[0]);
    close(pipefd[1]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
              "Debug message is: off\nDebug message is: on\n");

    // Forwarding with nobody listening drops the lines.
    log("nobody listens");
    EXPECT_TRUE(lines.empty());

    ConsoleAccess::running(console) = true;
    testing::internal::CaptureStdout();
    log("hello %d", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "lyra: hello 42\n");
    EXPECT_EQ(lines, std::vector<std::string>{"hello 42\n"});
    ConsoleAccess::running(console) = false;
    lines.clear();
}

} // namespace
} // namespace lyra
