// Glyph atlases, headless on Mesa: 3,000 CJK glyphs (WenQuanYi Micro Hei, 24 px) packed into
// a new TrueType atlas (rendered, copied into pages, pages uploaded), then asked for again
// when all are known; and 300 glyphs packed as distance fields (50 px, the label's
// distance-field size).
//
// Baseline in the same iterations: FreeType alone rendering the same glyphs at the same
// size (FT_Load_Char with rendering) on a face of its own, nothing of the engine around it.
//
// Reported per glyph: baseline_ns, atlas_ns, ratio = atlas / baseline; known_ns for the
// second call over known glyphs (a lookup per letter, nothing uploaded).
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target font_bench && build-bench/bench/font_bench
#include <benchmark/benchmark.h>

#include "2d/text/FontAtlas.h"
#include "2d/text/FontFreeType.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace lyra;
using Clock = std::chrono::steady_clock;

const char* kFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

bool openStage()
{
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    Director* director = Director::getInstance();
    GLView* glview = GLView::createWithRect("font bench", Rect(0, 0, 960, 640), 1.0f);
    if (!glview) {
        return false;
    }
    director->setOpenGLView(glview);
    return true;
}

std::u16string cjk(int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        text.push_back(static_cast<char16_t>(0x4E00 + i));
    }
    return text;
}

// FreeType alone over the same glyphs; nanoseconds.
double freeTypeAlone(FT_Face face, const std::u16string& text)
{
    const auto start = Clock::now();
    for (char16_t c : text) {
        FT_Load_Char(face, c, FT_LOAD_RENDER);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

void packAgainstFreeType(benchmark::State& state, int glyphs, int size, bool distanceField)
{
    static const bool stage = openStage();
    if (!stage) {
        state.SkipWithError("no headless OpenGL ES context");
        return;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &face) != 0) {
        state.SkipWithError("WenQuanYi Micro Hei is missing (scripts/setup)");
        return;
    }
    FT_Set_Char_Size(face, size * 64, size * 64, 72, 72);
    const std::u16string text = cjk(glyphs);

    double baseline = 0;
    double atlasTime = 0;
    double known = 0;
    for (auto _ : state) {
        baseline += freeTypeAlone(face, text);

        auto start = Clock::now();
        FontFreeType* font = FontFreeType::create(kFont, size, GlyphCollection::DYNAMIC, nullptr, distanceField, 0);
        FontAtlas* atlas = font ? font->createFontAtlas() : nullptr;
        if (!atlas) {
            state.SkipWithError("the font did not open");
            break;
        }
        atlas->prepareLetterDefinitions(text);
        glFinish();
        atlasTime += std::chrono::duration<double, std::nano>(Clock::now() - start).count();

        start = Clock::now();
        atlas->prepareLetterDefinitions(text);
        known += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        atlas->release();
    }
    const double count = static_cast<double>(state.iterations()) * glyphs;
    if (count > 0) {
        state.counters["baseline_ns"] = baseline / count;
        state.counters["atlas_ns"] = atlasTime / count;
        state.counters["ratio"] = atlasTime / baseline;
        state.counters["known_ns"] = known / count;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

void BM_PackPlainGlyphs(benchmark::State& state)
{
    packAgainstFreeType(state, 3000, 24, false);
}

void BM_PackDistanceFieldGlyphs(benchmark::State& state)
{
    packAgainstFreeType(state, 300, 50, true);
}

BENCHMARK(BM_PackPlainGlyphs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PackDistanceFieldGlyphs)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
