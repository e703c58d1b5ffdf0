// The game's outlined label against a plain platform-text label: each frame the label's text
// changes (a counter, as a score display does) and the frame is drawn on a headless 960 × 640
// view. The outlined label renders its silhouette a second time, recolours it and rebuilds its
// batch of copies; the plain LabelTTF only re-renders its text. Both run in the same process,
// one after the other, with the same texts.
//
// Reported: outlined_ms and plain_ms per frame, and ratio = outlined / plain.
//
//     cmake --build <dir> --target labelfx_bench && <dir>/bench/labelfx_bench
#include <benchmark/benchmark.h>

#include "common/SteppedFrameClock.h"
#include "2d/text/LabelTTF.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "guiEX/LYLabelFX.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <string>
#include <sys/time.h>

namespace {

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kFrames = 60;

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool openStage(lyra::Scene** scene)
{
    lyra::DeviceGLContext::setSurfaceMode(lyra::DeviceGLContext::SurfaceMode::Headless);
    lyra::test::useSteppedFrameClock();
    lyra::Director* director = lyra::Director::getInstance();
    lyra::GLView* glview = lyra::GLView::createWithRect("labelfx bench", lyra::Rect(0, 0, kWidth, kHeight), 1.0f);
    if (!glview) {
        return false;
    }
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(kWidth, kHeight, lyra::ResolutionPolicy::EXACT_FIT);
    *scene = lyra::Scene::create();
    director->runWithScene(*scene);
    for (int frame = 0; frame < 10 && !(*scene)->isRunning(); ++frame) {
        director->mainLoop();
    }
    return (*scene)->isRunning();
}

// Seconds per frame of setting the label's text and drawing.
double framesWith(lyra::Scene* scene, lyra::LabelTTF* label, int round)
{
    lyra::Director* director = lyra::Director::getInstance();
    label->setPosition(kWidth / 2, kHeight / 2);
    scene->addChild(label);
    director->mainLoop();
    const double start = nowSeconds();
    for (int i = 0; i < kFrames; ++i) {
        label->setString("分数 " + std::to_string(round * kFrames + i) + " 连击");
        director->mainLoop();
    }
    glFinish();
    const double elapsed = nowSeconds() - start;
    label->removeFromParent();
    return elapsed / kFrames;
}

void BM_OutlinedLabelAgainstLabelTTF(benchmark::State& state)
{
    lyra::Scene* scene = nullptr;
    if (!openStage(&scene)) {
        state.SkipWithError("no headless GL view");
        return;
    }
    double outlined = 0;
    double plain = 0;
    int round = 0;
    for (auto _ : state) {
        plain += framesWith(scene, lyra::LabelTTF::create("分数 0 连击", "WenQuanYi Micro Hei", 24), round);
        outlined += framesWith(scene,
                               LYLabelFX::create("分数 0 连击", "WenQuanYi Micro Hei", 24, lyra::Size::ZERO,
                                                 lyra::TextHAlignment::CENTER, lyra::TextVAlignment::TOP, 2,
                                                 lyra::Color4B(0, 0, 0, 255)),
                               round);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
        ++round;
    }
    state.counters["outlined_ms"] = outlined / round * 1000;
    state.counters["plain_ms"] = plain / round * 1000;
    state.counters["ratio"] = plain > 0 ? outlined / plain : 0;
    lyra::Director* director = lyra::Director::getInstance();
    director->end();
    director->mainLoop();
    lyra::Director::setTimeSource(nullptr);
}
BENCHMARK(BM_OutlinedLabelAgainstLabelTTF)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
