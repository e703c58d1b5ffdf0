// The director on a small headless view, for the fuzz targets that lay out and draw what
// they read. Callers make it once per process (behind a static of their own). Every frame
// is a whole 1/60 s step, whatever the wall clock does, so a replay runs the same each time.
#pragma once

#include "common/SteppedFrameClock.h"
#include "FuzzSupport.h"

#include "2d/Scene.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <sys/time.h>

namespace lyra::fuzz {

// The running scene (kept for the whole process) after `frames` frames.
inline lyra::Scene* headlessStage(int width, int height, int frames)
{
    lyra::test::useSteppedFrameClock();
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    auto* view = new LYEAGLView();
    FUZZ_CHECK(view->initWithFrame(Rect(0, 0, static_cast<float>(width), static_cast<float>(height)),
                                   LYEAGLView::kEAGLColorFormatRGBA8, GL_DEPTH24_STENCIL8_OES, false, nullptr,
                                   false, 0));
    GLView* glview = GLView::createWithEAGLView(view);
    FUZZ_CHECK(glview != nullptr);
    Director* director = Director::getInstance();
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height), ResolutionPolicy::EXACT_FIT);
    Scene* scene = Scene::create();
    scene->retain();
    director->runWithScene(scene);
    for (int i = 0; i < frames; ++i) {
        director->mainLoop();
    }
    return scene;
}

} // namespace lyra::fuzz
