// The start and end the director fixtures share: an autorelease pool for the test's objects
// and a director whose frames read their time from a clock that moves 1/60 s per read, so
// that frame deltas never depend on the machine. Fixtures that draw start a headless view
// and a scene through startHeadlessScene; the rest make the director and scene themselves.
#pragma once

#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/GLTestSupport.h"

namespace lyra::test {

class ClockedDirectorTest : public ::testing::Test
{
protected:
    explicit ClockedDirectorTest(std::string poolName) : _poolName(std::move(poolName)) {}

    // The pool and the clock, before anything else of the test is made.
    void SetUp() override
    {
        _pool = new AutoreleasePool(_poolName);
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
    }

    // Ends the director, when the test got one, with a last frame so that it lets go of the
    // scene; then drops the pool and the clock.
    void TearDown() override
    {
        if (director) {
            director->end();
            director->mainLoop();
        }
        delete _pool;
        Director::setTimeSource(nullptr);
        if (_headless) {
            DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        }
    }

    // The director shows a headless RGBA8 view (every channel reads back at full precision)
    // with depth and stencil, at its own size as the design size, and runs a fresh scene
    // through `frames` frames: the first only measures time, the scene is on from the second.
    // The GL view, or null with a test failure when there is no headless context; `native`
    // gets the device view (the director holds it) for tests that type into it. `format` may
    // ask for another colour format (the device's RGB565).
    GLView* startHeadlessScene(int width, int height, int frames = 2, LYEAGLView** native = nullptr,
                               const char* format = LYEAGLView::kEAGLColorFormatRGBA8)
    {
        _headless = true;
        director = Director::getInstance();
        LYEAGLView* view =
            makeHeadlessView(width, height, format, GL_DEPTH24_STENCIL8_OES);
        if (view == nullptr) {
            ADD_FAILURE() << "no headless OpenGL ES context";
            return nullptr;
        }
        GLView* glview = GLView::createWithEAGLView(view);
        if (native) {
            *native = view;
        }
        view->release();
        if (glview == nullptr) {
            ADD_FAILURE() << "no GL view over the headless context";
            return nullptr;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(width, height, ResolutionPolicy::EXACT_FIT);
        scene = Scene::create();
        director->runWithScene(scene);
        for (int i = 0; i < frames; ++i) {
            director->mainLoop();
        }
        return glview;
    }

    Director* director = nullptr;
    Scene* scene = nullptr;

private:
    std::string _poolName;
    AutoreleasePool* _pool = nullptr;
    long long _clockMicros = 1000000;
    bool _headless = false;
};

} // namespace lyra::test
