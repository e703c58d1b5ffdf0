// Cost of turning picture files into textures, headless on Mesa.
//
// PngDecodeAndUpload: a 2048 × 2048 RGBA PNG (made in memory at start) decoded by Image
// and uploaded by Texture2D::initWithImage (glFinish included), timed in the same iteration
// as the baselines on the same bytes: libpng's own decode of the file into one buffer
// (libpng_ms), and that decode followed by a plain glTexImage2D upload (libpng_upload_ms).
// Reported: engine_ms, the two baselines, overhead_vs_libpng = engine / libpng - 1 and
// overhead_vs_libpng_upload = engine / (libpng + upload) - 1. The engine's own work on top of
// libpng is premultiplying the alpha and choosing the row alignment.
//
// QzpicDecode: a 2048 × 2048 QZPIC (RGB JPEG plus a zlib alpha plane) decoded by Image;
// bytes_per_second counts the RGBA pixels produced. JpegDecode decodes the colour part alone
// as the baseline (jpeg share of the QZPIC time = its time over QzpicDecode's).
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target image_bench && build-bench/bench/image_bench
#include <benchmark/benchmark.h>

#include "common/ImageFixtures.h"

#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "platform/Image.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYES2Renderer.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

using namespace lyra;
using lyra::test::Bytes;

constexpr int kSide = 2048;

// A picture with smooth gradients and some noise, as game art compresses.
Bytes makePixels(int channels)
{
    Bytes pixels(static_cast<size_t>(kSide) * kSide * channels);
    uint32_t seed = 7;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            unsigned char* p = pixels.data() + (static_cast<size_t>(y) * kSide + x) * channels;
            p[0] = static_cast<unsigned char>(x / 8 + ((seed >> 28) & 3));
            p[1] = static_cast<unsigned char>(y / 8);
            p[2] = static_cast<unsigned char>((x + y) / 16);
            if (channels == 4) {
                p[3] = static_cast<unsigned char>(((x / 64 + y / 64) % 3 == 0) ? 255 : (x * 255 / kSide));
            }
        }
    }
    return pixels;
}

// libpng's own decode of an 8-bit RGBA file into one buffer: the baseline.
bool libpngDecode(const Bytes& file, Bytes* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    out->resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Stage
{
    LYEAGLView* view = nullptr;
    Bytes png;
    Bytes qzpic;
    Bytes jpeg;

    bool open()
    {
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        view = new LYEAGLView();
        if (!view->initWithFrame(Rect(0, 0, 64, 64), LYEAGLView::kEAGLColorFormatRGBA8, GL_DEPTH24_STENCIL8_OES,
                                 false, nullptr, false, 0) ||
            !view->makeContextCurrent()) {
            return false;
        }
        Configuration::getInstance()->gatherGPUInfo();
        GL::invalidateStateCache();
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);

        png = lyra::test::makeRGBAPNG(kSide, kSide, makePixels(4));
        jpeg = lyra::test::makeJPEG(kSide, kSide, 3, makePixels(3), 90);
        Bytes plane(static_cast<size_t>(kSide) * kSide);
        for (size_t i = 0; i < plane.size(); ++i) {
            plane[i] = static_cast<unsigned char>((i % kSide) / 8);
        }
        qzpic = lyra::test::makeQZPIC(plane, 0, jpeg);
        return !png.empty() && !jpeg.empty();
    }

    void close()
    {
        GLProgramCache::destroyInstance();
        Configuration::destroyInstance();
        if (view) {
            view->release();
            view = nullptr;
        }
    }
};

Stage* g_stage = nullptr;

void PngDecodeAndUpload(benchmark::State& state)
{
    const Bytes& file = g_stage->png;
    double engineMs = 0;
    double libpngMs = 0;
    double uploadMs = 0;
    Bytes baseline;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto* image = new Image();
        auto* texture = new Texture2D();
        const bool ok = image->initWithImageData(file.data(), static_cast<ssize_t>(file.size())) &&
                        texture->initWithImage(image);
        glFinish();
        engineMs += msSince(start);
        if (!ok) {
            state.SkipWithError("engine decode or upload failed");
        }
        texture->release();
        image->release();

        start = std::chrono::steady_clock::now();
        if (!libpngDecode(file, &baseline)) {
            state.SkipWithError("libpng decode failed");
        }
        libpngMs += msSince(start);
        // A new texture each time, as every texture the engine makes is.
        start = std::chrono::steady_clock::now();
        GLuint plain = 0;
        glGenTextures(1, &plain);
        GL::bindTexture2D(plain);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, baseline.data());
        glFinish();
        uploadMs += msSince(start);
        GL::deleteTexture(plain);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["engine_ms"] = engineMs / n;
    state.counters["libpng_ms"] = libpngMs / n;
    state.counters["libpng_upload_ms"] = (libpngMs + uploadMs) / n;
    state.counters["overhead_vs_libpng"] = engineMs / libpngMs - 1.0;
    state.counters["overhead_vs_libpng_upload"] = engineMs / (libpngMs + uploadMs) - 1.0;
    PoolManager::getInstance()->getCurrentPool()->clear();
}

void QzpicDecode(benchmark::State& state)
{
    const Bytes& file = g_stage->qzpic;
    for (auto _ : state) {
        auto* image = new Image();
        if (!image->initWithImageData(file.data(), static_cast<ssize_t>(file.size()))) {
            state.SkipWithError("QZPIC decode failed");
        }
        benchmark::DoNotOptimize(image->getData());
        image->release();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide * 4);
}

void JpegDecode(benchmark::State& state)
{
    const Bytes& file = g_stage->jpeg;
    for (auto _ : state) {
        auto* image = new Image();
        if (!image->initWithImageData(file.data(), static_cast<ssize_t>(file.size()))) {
            state.SkipWithError("JPEG decode failed");
        }
        benchmark::DoNotOptimize(image->getData());
        image->release();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide * 3);
}

BENCHMARK(PngDecodeAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(QzpicDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#ifndef LYRA_BENCH_OPTIMISED
    std::fprintf(stderr, "image_bench: the engine libraries of this build are not optimised; "
                         "configure with -DCMAKE_BUILD_TYPE=Release to measure them\n");
#endif
    Stage stage;
    if (!stage.open()) {
        std::fprintf(stderr, "image_bench: no headless OpenGL ES context or fixtures\n");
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
