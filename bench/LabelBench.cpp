// Laying out and drawing a 2,000-character Chinese paragraph (WenQuanYi Micro Hei, 20 points,
// wrapped at 900 points) on a headless 960 × 640 frame, twice per iteration:
//   first:  a fresh glyph atlas, so every glyph is rendered by FreeType, packed into pages and
//           uploaded, then the text laid out, wrapped, turned into quads and drawn;
//   second: another label on the same atlas, every glyph known: layout, wrapping, quads and
//           drawing only (page uploads are counted and must be 0).
// Baseline in the same run: FreeType alone rendering the same distinct glyphs from a face of
// the same font at the same pixel size (FT_Load_Char + FT_Render_Glyph), nothing else.
//
// Reported per run: first_ms, second_ms, freetype_ms, first_ratio = first / freetype,
// second_ratio = second / freetype, glyphs (distinct), pages, second_uploads.
//
// Measure optimised libraries:
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target label_bench && build-bench/bench/label_bench
#include <benchmark/benchmark.h>

#include "common/SteppedFrameClock.h"
#include "2d/text/FontAtlas.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/Label.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/StringUtils.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/time.h>
#include <string>

namespace {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kFontSize = 20;
constexpr int kCharacters = 2000;
constexpr unsigned int kLineWidth = 900;
const char* const kFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

long g_uploads = 0;

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 2,000 characters from the common CJK block, with repeats as running text has (about one in
// three characters seen before), and a line break every 200.
std::u16string paragraph()
{
    std::u16string text;
    unsigned int seed = 12345;
    for (int i = 0; i < kCharacters; ++i) {
        seed = seed * 1103515245u + 12345u;
        const unsigned int pick = (seed >> 8) % 3000u;
        const char16_t c = static_cast<char16_t>(0x4E00 + (i % 3 == 2 ? pick % 300u : pick) * 3u);
        text.push_back(i % 200 == 199 ? u'\n' : c);
    }
    return text;
}

struct Stage
{
    Director* director = nullptr;
    Scene* scene = nullptr;

    bool open()
    {
        FileUtilsLinux::setWritableDirectory((std::filesystem::temp_directory_path() / "lyra-label-bench").string());
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        lyra::test::useSteppedFrameClock();
        director = Director::getInstance();
        GLView* glview = GLView::createWithRect("label bench", Rect(0, 0, kWidth, kHeight), 1.0f);
        if (!glview) {
            return false;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
        scene = Scene::create();
        director->runWithScene(scene);
        // The first frame only measures time; the scene starts with the next one.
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

    // Lays the label out and draws one whole frame with it.
    void drawOnce(Label* label)
    {
        label->getContentSize();
        director->mainLoop();
        glFinish();
    }
};

Stage* g_stage = nullptr;

Label* makeLabel(const std::string& text)
{
    Label* label = Label::createWithTTF(TTFConfig(kFontPath, kFontSize), text, TextHAlignment::LEFT,
                                        static_cast<int>(kLineWidth));
    if (label) {
        label->setAnchorPoint(Vec2::ANCHOR_TOP_LEFT);
        label->setPosition(Vec2(30, kHeight - 10));
    }
    return label;
}

void BM_CJKParagraph(benchmark::State& state)
{
    const std::u16string text16 = paragraph();
    std::string text;
    StringUtils::UTF16ToUTF8(text16, text);
    std::set<char16_t> distinct(text16.begin(), text16.end());
    distinct.erase(u'\n');

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontPath, 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kFontSize) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }

    double first = 0, second = 0, freetype = 0;
    long secondUploads = 0;
    size_t pages = 0;
    int iterations = 0;
    for (auto _ : state) {
        // First time: no atlas of this font exists.
        double start = nowSeconds();
        Label* fresh = makeLabel(text);
        if (!fresh) {
            state.SkipWithError("no label");
            break;
        }
        g_stage->scene->addChild(fresh);
        g_stage->drawOnce(fresh);
        first += nowSeconds() - start;
        pages = fresh->getFontAtlas()->getTextures().size();

        // Second time: the same atlas, every glyph known.
        g_uploads = 0;
        start = nowSeconds();
        Label* again = makeLabel(text);
        g_stage->scene->addChild(again);
        again->setPositionY(kHeight - 20);
        g_stage->drawOnce(again);
        second += nowSeconds() - start;
        secondUploads += g_uploads;

        // Baseline: FreeType renders the same glyphs.
        start = nowSeconds();
        for (char16_t c : distinct) {
            if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        }
        freetype += nowSeconds() - start;

        // Both labels go, and with them the atlas: the next round starts from nothing.
        state.PauseTiming();
        fresh->removeFromParent();
        again->removeFromParent();
        g_stage->director->mainLoop();
        state.ResumeTiming();
        ++iterations;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (iterations == 0) {
        return;
    }
    state.counters["first_ms"] = first * 1000 / iterations;
    state.counters["second_ms"] = second * 1000 / iterations;
    state.counters["freetype_ms"] = freetype * 1000 / iterations;
    state.counters["first_ratio"] = first / freetype;
    state.counters["second_ratio"] = second / freetype;
    state.counters["glyphs"] = static_cast<double>(distinct.size());
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["second_uploads"] = static_cast<double>(secondUploads);
}

BENCHMARK(BM_CJKParagraph)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

// Page uploads go through glTexSubImage2D: counted here and passed on to the driver.
extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                GLsizei height, GLenum format, GLenum type, const void* pixels)
{
    using Real = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glTexSubImage2D"));
    if (!real) {
        std::fprintf(stderr, "label_bench: no driver glTexSubImage2D\n");
        std::abort();
    }
    ++g_uploads;
    real(target, level, xoffset, yoffset, width, height, format, type, pixels);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#ifndef LYRA_BENCH_OPTIMISED
    std::fprintf(stderr, "label_bench: the engine libraries of this build are not optimised; "
                         "configure with -DCMAKE_BUILD_TYPE=Release to measure them\n");
#endif
    Stage stage;
    if (!stage.open()) {
        std::fprintf(stderr, "label_bench: no headless OpenGL ES context\n");
        stage.close();
        return 1;
    }
    g_stage = &stage;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_stage = nullptr;
    stage.close();
    return 0;
}
