// Loading a GUI screen of 200 widgets (a panel of 10 panels, each holding 19 buttons, image
// views, check boxes, sliders and loading bars with their general properties) from its JSON
// file and from its .lsb twin (written by tools/lsb-pack), against building the same tree by
// direct calls in the same run. Goal: json_ratio and lsb_ratio <= 2.
//
// Reported per iteration (one load of each form and one direct build): json_us, lsb_us,
// direct_us, json_ratio, lsb_ratio, and the parse share of each form (json_parse_share: the
// RapidJSON parse of the file's text; lsb_parse_share: binding the container) over its load.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target studio_bench && build-bench/bench/studio_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GuiFileFixtures.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "editor-support/ActionManagerEx.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/GUIReader.h"
#include "editor-support/StudioJson.h"
#include "platform/FileUtils.h"
#include "ui/UIButton.h"
#include "ui/UICheckBox.h"
#include "ui/UIImageView.h"
#include "ui/UILayout.h"
#include "ui/UILoadingBar.h"
#include "ui/UISlider.h"

namespace studio_bench {

// Ten panels plus 10 * 19 children make 200 widgets; the root comes on top of them, so the tags
// run from 1 to 201.
constexpr int kPanels = 10;
constexpr int kPerPanel = 19;
// The order here must match the switch in direct(), since both pick a kind by i % 5. With 19
// children a panel gets four of each of the first four kinds and three loading bars.
const char* const kKinds[] = {"Button", "ImageView", "CheckBox", "Slider", "LoadingBar"};

using bench_gui_file::options;

// Builds the document by streaming. options() supplies a member list without its braces, so the
// text around it opens and closes the object, which lets the root append bgColorOpacity. Tags are
// handed out depth first: panel0 has 2, its children 3 to 21, and panel1 has 22. direct() has to
// number, name and place its widgets in the same way.
std::string screenJson()
{
    std::ostringstream o;
    o << R"({"version": "0.3.0.0", "designWidth": 960, "designHeight": 640, "textures": [], "widgetTree":
      {"classname": "Panel", "options": {)"
      << options("root", 1, 480, 320, 960, 640) << R"(, "bgColorOpacity": 0}, "children": [)";
    int tag = 2;
    for (int p = 0; p < kPanels; ++p) {
        // The comma goes before each entry except the first, so the array has no trailing comma,
        // which strict JSON forbids. Panel centres step by the panel width, from 48 to 912, and
        // tile the 960 points exactly.
        o << (p ? "," : "") << R"({"classname": "Panel", "options": {)"
          << options("panel" + std::to_string(p), tag++, 96.0f * p + 48, 320, 96, 640) << R"(}, "children": [)";
        for (int i = 0; i < kPerPanel; ++i) {
            // The tag is read twice in this statement, for the name and for the number, so it is
            // incremented afterwards on its own line. Centres go from y = 16 to y = 592, which
            // keeps the 24-point children inside the 640-point panel.
            o << (i ? "," : "") << R"({"classname": ")" << kKinds[i % 5] << R"(", "options": {)"
              << options("w" + std::to_string(tag), tag, 48, 32.0f * i + 16, 80, 24) << R"(}, "children": []})";
            ++tag;
        }
        o << "]}";
    }
    o << "]}}";
    return o.str();
}

// The same tree through the widgets' own calls, with the values the reader applies.
lyra::ui::Widget* direct()
{
    using namespace lyra;
    // Shared by the root, the panels and the children, and called after the kind's own setup. A
    // setter dropped here would make the direct build cheaper than the loads and push both ratios
    // up.
    auto apply = [](ui::Widget* w, const std::string& name, int tag, float x, float y, float width, float height) {
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(Size(width, height));
        w->setTag(tag);
        w->setActionTag(tag);
        w->setTouchEnabled(true);
        w->setName(name);
        w->setPosition(Vec2(x, y));
        w->setScaleX(1);
        w->setScaleY(1);
        w->setRotation(0);
        w->setVisible(true);
        w->setLocalZOrder(0);
        w->setOpacity(255);
        w->setColor(Color3B(255, 255, 255));
        w->setAnchorPoint(Vec2(0.5f, 0.5f));
    };
    // A panel as the file's defaults leave it: a solid background colour with its gradient.
    auto panelLook = [](ui::Layout* layout, uint8_t opacity) {
        layout->setClippingEnabled(false);
        layout->setBackGroundColorVector(Vec2(0.0f, -0.5f));
        layout->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        layout->setBackGroundColor(Color3B(255, 255, 255), Color3B(150, 200, 255));
        layout->setBackGroundColor(Color3B(150, 200, 255));
        layout->setBackGroundColorOpacity(opacity);
        layout->setLayoutType(ui::Layout::Type::ABSOLUTE);
    };
    auto* root = ui::Layout::create();
    apply(root, "root", 1, 480, 320, 960, 640);
    panelLook(root, 0);
    int tag = 2;
    for (int p = 0; p < kPanels; ++p) {
        auto* panel = ui::Layout::create();
        apply(panel, "panel" + std::to_string(p), tag++, 96.0f * p + 48, 320, 96, 640);
        panelLook(panel, 100);
        root->addChild(panel);
        for (int i = 0; i < kPerPanel; ++i) {
            ui::Widget* w = nullptr;
            // Some kinds need more than create() to match a loaded widget, so their extra setters
            // are called here, before the common ones in apply().
            switch (i % 5) {
            case 0: {
                auto* button = ui::Button::create();
                button->setScale9Enabled(false);
                button->setTitleColor(Color3B(255, 255, 255));
                button->setTitleFontSize(14);
                button->setTitleFontName("微软雅黑");
                w = button;
                break;
            }
            case 1: w = ui::ImageView::create(); break;
            case 2: w = ui::CheckBox::create(); break;
            case 3: {
                auto* slider = ui::Slider::create();
                slider->setScale9Enabled(false);
                slider->setPercent(0);
                w = slider;
                break;
            }
            default: {
                auto* bar = ui::LoadingBar::create();
                bar->setDirection(ui::LoadingBar::Direction::LEFT);
                bar->setPercent(100);
                w = bar;
                break;
            }
            }
            apply(w, "w" + std::to_string(tag), tag, 48, 32.0f * i + 16, 80, 24);
            panel->addChild(w);
            ++tag;
        }
    }
    return root;
}

// Microseconds since start, with the fraction kept, on a clock that does not jump when the system
// time is set.
double micros(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_LoadScreenFromFilesAgainstDirectCalls(benchmark::State& state)
{
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal. If it returns null, the files go straight into /tmp.
    char pattern[] = "/tmp/lyra-studio-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern) ? std::string(pattern) : std::string("/tmp");
    const std::string jsonPath = dir + "/screen.json";
    const std::string lsbPath = dir + "/screen.lsb";
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the packer below opens it.
        std::ofstream(jsonPath) << screenJson();
    }
    const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_LSB_PACK + " " + jsonPath + " " + lsbPath;
    // Without the packed twin there is nothing to compare, so a non-zero status marks the
    // benchmark as failed before the timed loop starts.
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("tools/lsb-pack failed");
        return;
    }
    // Both singletons are fetched here so that creating them is not charged to the first timed
    // load.
    lyra::Director::getInstance();
    lystudio::GUIReader* reader = lystudio::GUIReader::getInstance();
    double jsonTotal = 0, lsbTotal = 0, directTotal = 0, jsonParse = 0, lsbParse = 0;
    // One iteration runs each of the three forms once and then the two parse steps, so all the
    // totals cover the same number of runs.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reader->widgetFromJsonFile(jsonPath.c_str()));
        jsonTotal += micros(start);
        // The pool is cleared after the time has been taken, so what it releases is not charged to
        // the load. The other two forms follow the same order: build, read the clock, clear.
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(reader->widgetFromBinaryFile(lsbPath.c_str()));
        lsbTotal += micros(start);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(direct());
        directTotal += micros(start);
        lyra::PoolManager::getInstance()->getCurrentPool()->clear();

        // The parse steps alone, as each load does them (file read included).
        start = std::chrono::steady_clock::now();
        {
            const std::string text = lyra::FileUtils::getInstance()->getStringFromFile(jsonPath);
            rapidjson::Document document;
            document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
            benchmark::DoNotOptimize(document.HasParseError());
        }
        jsonParse += micros(start);
        start = std::chrono::steady_clock::now();
        {
            ssize_t size = 0;
            unsigned char* data = lyra::FileUtils::getInstance()->getFileData(lsbPath, "rb", &size);
            lystudio::CocoLoader loader;
            benchmark::DoNotOptimize(loader.ReadCocoBinBuff(reinterpret_cast<char*>(data), static_cast<size_t>(size)));
            // The buffer from getFileData belongs to the caller, and freeing it falls inside the
            // measured span.
            delete[] data;
        }
        lsbParse += micros(start);
        // Runs after the last clock reading, so it adds to none of the totals.
        lystudio::ActionManagerEx::getInstance()->releaseActions();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["json_us"] = jsonTotal / n;
    state.counters["lsb_us"] = lsbTotal / n;
    state.counters["direct_us"] = directTotal / n;
    // Ratios are taken between sums over the whole run, not averaged per iteration: 3000 us of
    // JSON loads against 2000 us of direct builds gives 1.5. A zero divisor reports 0.
    state.counters["json_ratio"] = directTotal > 0 ? jsonTotal / directTotal : 0;
    state.counters["lsb_ratio"] = directTotal > 0 ? lsbTotal / directTotal : 0;
    // The parse is timed in a run of its own and not inside the load, so this share is an
    // estimate.
    state.counters["json_parse_share"] = jsonTotal > 0 ? jsonParse / jsonTotal : 0;
    state.counters["lsb_parse_share"] = lsbTotal > 0 ? lsbParse / lsbTotal : 0;
    std::remove(jsonPath.c_str());
    std::remove(lsbPath.c_str());
    // The directory goes last because remove() fails on one that still has files in it.
    std::remove(dir.c_str());
}
// The library's own time column covers a whole iteration, with all three forms, the parse steps
// and the clean-up; the counters are the figures to read.
BENCHMARK(BM_LoadScreenFromFilesAgainstDirectCalls)->MinTime(2.0);

} // namespace studio_bench

BENCHMARK_MAIN();
