// A panel with many children: a GUI file whose panel holds 4,000 buttons, loaded once, against
// the same file with 1,000 buttons loaded four times in the same run; and the same through
// direct calls (4,000 buttons added to one panel against 1,000 added to each of four). Both
// sides make as many buttons, so the ratio shows what the size of one panel costs on its own:
// adding a child to a panel that cascades colour and opacity must cost the same whatever the
// panel already holds. Goal: each ratio <= 2 (a review measured 12.2 s of CPU for the file of
// 4,000 and 0.5 s for that of 1,000, a ratio of about 6, while every add pushed the panel's
// colour and opacity to all of its children again).
//
// Reported per iteration: one_panel_us, four_panels_us and ratio (one over four).
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target panel_bench && build-bench/bench/panel_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "GuiFileFixtures.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "editor-support/ActionManagerEx.h"
#include "editor-support/GUIReader.h"
#include "ui/UIButton.h"
#include "ui/UILayout.h"

namespace panel_bench {

constexpr int kMany = 4000;
constexpr int kFew = 1000;
constexpr int kPanels = kMany / kFew;

using bench_gui_file::options;

// A 960 x 640 panel holding `buttons` buttons of 40 x 20 in rows of 24.
std::string panelJson(int buttons)
{
    std::ostringstream o;
    o << R"({"version": "0.3.0.0", "designWidth": 960, "designHeight": 640, "textures": [], "widgetTree":
      {"classname": "Panel", "options": {)"
      << options("panel", 1, 480, 320, 960, 640) << R"(, "bgColorOpacity": 0}, "children": [)";
    for (int i = 0; i < buttons; ++i) {
        o << (i ? "," : "") << R"({"classname": "Button", "options": {)"
          << options("b" + std::to_string(i), i + 2, 20.0f + 40 * (i % 24), 10.0f + 20 * (i / 24 % 32), 40, 20)
          << R"(}, "children": []})";
    }
    o << "]}}";
    return o.str();
}

double micros(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, double one, double four)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["one_panel_us"] = one / n;
    state.counters["four_panels_us"] = four / n;
    state.counters["ratio"] = four > 0 ? one / four : 0;
}

void BM_GuiFileOfOnePanelAgainstFourPanels(benchmark::State& state)
{
    char pattern[] = "/tmp/lyra-panel-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string dir = pattern;
    const std::string many = dir + "/many.json";
    const std::string few = dir + "/few.json";
    std::ofstream(many) << panelJson(kMany);
    std::ofstream(few) << panelJson(kFew);
    lyra::Director::getInstance();
    lystudio::GUIReader* reader = lystudio::GUIReader::getInstance();
    double one = 0;
    double four = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reader->widgetFromJsonFile(many.c_str()));
        one += micros(start);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();

        start = std::chrono::steady_clock::now();
        for (int p = 0; p < kPanels; ++p) {
            benchmark::DoNotOptimize(reader->widgetFromJsonFile(few.c_str()));
        }
        four += micros(start);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
        lystudio::ActionManagerEx::getInstance()->releaseActions();
    }
    report(state, one, four);
    std::remove(many.c_str());
    std::remove(few.c_str());
    std::remove(dir.c_str());
}
BENCHMARK(BM_GuiFileOfOnePanelAgainstFourPanels)->MinTime(2.0)->Unit(benchmark::kMillisecond);

// A panel as a GUI file leaves it, filled with plain buttons.
lyra::ui::Layout* panelOf(int buttons)
{
    auto* panel = lyra::ui::Layout::create();
    panel->setContentSize(lyra::Size(960, 640));
    panel->setOpacity(200);
    panel->setColor(lyra::Color3B(255, 240, 230));
    for (int i = 0; i < buttons; ++i) {
        auto* button = lyra::ui::Button::create();
        button->setPosition(lyra::Vec2(20.0f + 40 * (i % 24), 10.0f + 20 * (i / 24 % 32)));
        panel->addChild(button);
    }
    return panel;
}

void BM_DirectAddsToOnePanelAgainstFourPanels(benchmark::State& state)
{
    lyra::Director::getInstance();
    double one = 0;
    double four = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(panelOf(kMany));
        one += micros(start);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();

        start = std::chrono::steady_clock::now();
        for (int p = 0; p < kPanels; ++p) {
            benchmark::DoNotOptimize(panelOf(kFew));
        }
        four += micros(start);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    report(state, one, four);
}
BENCHMARK(BM_DirectAddsToOnePanelAgainstFourPanels)->MinTime(2.0)->Unit(benchmark::kMillisecond);

} // namespace panel_bench

BENCHMARK_MAIN();
