// Reading a builder file of 5,000 nodes (the writer's --big document: rows of sprites with
// frames, tints and opacity, tagged and rotated nodes, colour layers) against building the
// same tree by direct calls, alternately in the same run; the "ratio" counter is the read's
// time over the direct build's, "best_ratio" that of the best rounds of each. Goal: within 2x.
// Headless on Mesa.
//
// The heap is kept between iterations: main() tells malloc never to give memory back to the
// system (nor to map large blocks of its own) and one warm-up round of both sides grows the
// heap before timing. Otherwise each round's pool release trims the heap and the next round
// takes it again, page fault by page fault; on a virtual machine those faults are a third of
// the samples and swell both sides alike (the direct build from 0.7 ms to 13 ms and more),
// which squeezes the ratio towards 1 and hides the reader's own cost. The same as running with
// GLIBC_TUNABLES set to these three, joined by ":": glibc.malloc.trim_threshold=1073741824,
// glibc.malloc.top_pad=268435456 and glibc.malloc.mmap_threshold=1073741824.
//
// cmake --build <dir> --target builder_bench && <dir>/bench/builder_bench
#include "2d/sprites/SpriteFrameCache.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "editor-support/builder/LYBReader.h"
#include "editor-support/builder/NodeLoaderLibrary.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"

#include "builder/BigDocumentTree.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace lyra;

namespace {

constexpr int kNodes = 5000;

struct Stage
{
    std::string dir;
    std::string file;

    bool open()
    {
        dir = (std::filesystem::temp_directory_path() / "lyra-builder-bench").string();
        std::filesystem::create_directories(dir);
        const std::string tool = std::string(LYRA_PYTHON3) + " " + LYRA_LYBI_TOOL;
        file = dir + "/big.lybi";
        const std::string command = tool + " --assets " + dir + " && " + tool + " --big " +
                                    std::to_string(kNodes) + " " + file;
        if (std::system(command.c_str()) != 0) {
            return false;
        }
        FileUtilsLinux::setWritableDirectory(dir);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        Director* director = Director::getInstance();
        GLView* glview = GLView::createWithRect("builder bench", Rect(0, 0, 960, 640), 1.0f);
        if (!glview) {
            return false;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
        FileUtils::getInstance()->addSearchPath(dir);
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile("lyb_sheet.plist");
        return true;
    }
};

Stage* g_stage = nullptr;

// The writer's big document, node for node.
Node* buildDirectly()
{
    const Size win = Director::getInstance()->getWinSize();
    return lyra::test::buildBigDocumentDirectly(kNodes, Size(static_cast<float>(static_cast<int>(win.width)),
                                                             static_cast<float>(static_cast<int>(win.height))));
}

Node* readFile()
{
    auto* reader = new lybuilder::LYBReader(lybuilder::NodeLoaderLibrary::getInstance());
    reader->autorelease();
    return reader->readNodeGraphFromFile(g_stage->file.c_str());
}

template <class F> double timed(F&& build)
{
    AutoreleasePool pool("builder bench");
    const auto start = std::chrono::steady_clock::now();
    Node* root = build();
    benchmark::DoNotOptimize(root);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (root == nullptr) {
        std::fprintf(stderr, "builder_bench: no tree\n");
        std::exit(1);
    }
    return seconds;
}

void BM_ReadFileAgainstDirectCalls(benchmark::State& state)
{
    double read = 0;
    double direct = 0;
    // The best round of each side as well: on a loaded machine bursts of other work land on
    // either side at random, and the best rounds are the least disturbed.
    double bestRead = 1e9;
    double bestDirect = 1e9;
    for (auto _ : state) {
        const double readOnce = timed(readFile);
        const double directOnce = timed(buildDirectly);
        read += readOnce;
        direct += directOnce;
        bestRead = std::min(bestRead, readOnce);
        bestDirect = std::min(bestDirect, directOnce);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["read_ms"] = read * 1000 / static_cast<double>(state.iterations());
    state.counters["direct_ms"] = direct * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = direct > 0 ? read / direct : 0;
    state.counters["best_ratio"] = bestRead / bestDirect;
    state.SetLabel("heap kept between rounds");
}
BENCHMARK(BM_ReadFileAgainstDirectCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Keep the heap: no trimming, a generous top pad, no blocks mapped on their own.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    Stage stage;
    if (!stage.open()) {
        std::fprintf(stderr, "builder_bench: no headless OpenGL ES context or no writer\n");
        return 1;
    }
    g_stage = &stage;
    // Both sides' nodes, textures and strings once, so that the timed rounds find the heap
    // grown and every cache filled.
    timed(readFile);
    timed(buildDirectly);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
