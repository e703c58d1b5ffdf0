// Whole frames (update, visit, draw, headless on Mesa) while a list view of 500 text items
// scrolls at a steady 1000 points per second, against the same 500 text widgets stacked in a
// plain node that the benchmark moves by the same step each frame, in the same run. The list
// pays for its per-frame update, the auto-scroll arithmetic and events, the clip (a stencil
// pass) and the layout check; both draw the same labels. Goal: list_us / node_us <= 1.5.
//
// Reported per iteration (one frame of each): list_us, node_us and ratio.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target scroll_list_bench && build-bench/bench/scroll_list_bench
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "common/SteppedFrameClock.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "ui/UIListView.h"
#include "ui/UIText.h"

namespace scroll_list_bench {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kItems = 500;
constexpr float kItemHeight = 30;
constexpr float kSpeed = 1000;
constexpr float kFrame = 1.0f / 60.0f;

struct Stage
{
    Director* director = nullptr;
    Scene* scene = nullptr;

    bool open()
    {
        FileUtilsLinux::setWritableDirectory((std::filesystem::temp_directory_path() / "lyra-scroll-bench").string());
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        lyra::test::useSteppedFrameClock();
        director = Director::getInstance();
        GLView* glview = GLView::createWithRect("scroll bench", Rect(0, 0, kWidth, kHeight), 1.0f);
        if (!glview) {
            return false;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
        scene = Scene::create();
        director->runWithScene(scene);
        for (int frame = 0; frame < 10 && !scene->isRunning(); ++frame) {
            director->mainLoop();
        }
        return scene->isRunning();
    }

    void close()
    {
        if (director) {
            director->end();
            director->mainLoop();
            director = nullptr;
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        Director::setTimeSource(nullptr);
    }

    double frameMicros()
    {
        const auto start = std::chrono::steady_clock::now();
        director->mainLoop();
        glFinish();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
};

ui::Text* gemLabel(int i)
{
    ui::Text* text = ui::Text::create("宝石 " + std::to_string(i), "", 20);
    text->ignoreContentAdaptWithSize(false);
    text->setContentSize(Size(kWidth, kItemHeight));
    return text;
}

void BM_FlingListAgainstMovedNode(benchmark::State& state)
{
    Stage stage;
    if (!stage.open()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    auto* list = ui::ListView::create();
    list->setContentSize(Size(kWidth, kHeight));
    for (int i = 0; i < kItems; ++i) {
        list->pushBackCustomItem(gemLabel(i));
    }
    stage.scene->addChild(list);

    // The same labels stacked by hand in a plain node, moved by the benchmark.
    auto* plain = Node::create();
    for (int i = 0; i < kItems; ++i) {
        ui::Text* text = gemLabel(i);
        text->setPosition(Vec2(kWidth / 2, -kItemHeight * (static_cast<float>(i) + 0.5f)));
        plain->addChild(text);
    }
    plain->setPosition(Vec2(0, kHeight));
    stage.scene->addChild(plain);

    // Laid out and every label rendered once before measuring.
    stage.frameMicros();
    stage.frameMicros();
    const float total = kItems * kItemHeight;
    const float travel = total - kHeight;
    auto restart = [&]() {
        list->jumpToTop();
        list->scrollToBottom(travel / kSpeed, false);
    };
    restart();
    float plainY = kHeight;

    double listTotal = 0;
    double nodeTotal = 0;
    for (auto _ : state) {
        plain->setVisible(false);
        list->setVisible(true);
        list->resume();
        if (list->getInnerContainer()->getPosition().y >= 0.0f) {
            restart();
        }
        listTotal += stage.frameMicros();

        // Paused too: its scrolling must not run inside the plain node's frames.
        list->setVisible(false);
        list->pause();
        plain->setVisible(true);
        plainY += kSpeed * kFrame;
        if (plainY > total) {
            plainY = kHeight;
        }
        plain->setPositionY(plainY);
        nodeTotal += stage.frameMicros();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["list_us"] = listTotal / n;
    state.counters["node_us"] = nodeTotal / n;
    state.counters["ratio"] = nodeTotal > 0 ? listTotal / nodeTotal : 0;
    stage.scene->removeAllChildren();
    stage.close();
}
BENCHMARK(BM_FlingListAgainstMovedNode)->Iterations(600);

} // namespace scroll_list_bench

BENCHMARK_MAIN();
