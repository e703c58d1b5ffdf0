// Frame cost of the renderer's quad batching: 10,000 textured quads queued as one quad
// command each (as sprites queue them), moved to world space, merged by material and drawn
// headless on Mesa. Each iteration is one frame: every command is initialised and queued
// again, the renderer draws, and glFinish waits for the GPU so that the frame rate counts
// the whole frame.
//
// Reported per run: frames per second (wall clock, GPU included), draw calls and vertices
// per frame, and CPU time of this thread per frame: queue_cpu_ms for initialising and
// queuing the commands, engine_cpu_ms for that plus Renderer::render. llvmpipe shades
// vertices inside glDrawElements on the calling thread and faults in the orphaned buffer
// storage there too, so engine_cpu_ms includes that share of the software GPU; its
// rasterising threads are not counted.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target renderer_bench && build-bench/bench/renderer_bench
#include <benchmark/benchmark.h>

#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYES2Renderer.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/QuadCommand.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

using namespace lyra;

constexpr float kViewWidth = 960;
constexpr float kViewHeight = 640;
constexpr int kTextureSide = 32;

double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The headless view, the director with its renderer, and the textures the quads sample.
struct Stage
{
    LYEAGLView* view = nullptr;
    Renderer* renderer = nullptr;
    GLProgramState* state = nullptr;
    std::vector<Texture2D*> textures;

    bool open()
    {
        FileUtilsLinux::setWritableDirectory(
            (std::filesystem::temp_directory_path() / "lyra-renderer-bench").string());
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        view = new LYEAGLView();
        if (!view->initWithFrame(Rect(0, 0, kViewWidth, kViewHeight), LYEAGLView::kEAGLColorFormatRGBA8,
                                 GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0) ||
            !view->makeContextCurrent()) {
            return false;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, view->getRenderer()->defaultFramebuffer());
        glViewport(0, 0, static_cast<GLsizei>(kViewWidth), static_cast<GLsizei>(kViewHeight));
        Configuration::getInstance()->gatherGPUInfo();
        GL::invalidateStateCache();
        return true;
    }

    // A fresh director and renderer, taking the VAO path or not.
    void start(bool shareableVAO)
    {
        Configuration::getInstance()->gatherGPUInfo();
        Configuration::getInstance()->setCapabilityOverride(Configuration::Capability::SHAREABLE_VAO,
                                                            shareableVAO);
        Director* director = Director::getInstance();
        renderer = director->getRenderer();
        renderer->initGLView();
        Mat4 projection;
        Mat4::createOrthographicOffCenter(0, kViewWidth, 0, kViewHeight, -1024, 1024, &projection);
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
        state = GLProgramState::getOrCreateWithGLProgramName(
            GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        state->retain();
    }

    void makeTextures(int count)
    {
        for (int i = static_cast<int>(textures.size()); i < count; ++i) {
            std::vector<uint8_t> pixels(kTextureSide * kTextureSide * 4);
            for (size_t p = 0; p < pixels.size(); p += 4) {
                pixels[p] = static_cast<uint8_t>(40 * i + p);
                pixels[p + 1] = static_cast<uint8_t>(p / 7);
                pixels[p + 2] = 200;
                pixels[p + 3] = 255;
            }
            auto* texture = new Texture2D();
            texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                  Texture2D::PixelFormat::RGBA8888, kTextureSide, kTextureSide,
                                  Size(kTextureSide, kTextureSide));
            textures.push_back(texture);
        }
    }

    void stop()
    {
        state->release();
        state = nullptr;
        if (Director* director = Director::peekInstance()) {
            director->end();
            director->mainLoop();
        }
        renderer = nullptr;
        GLProgramStateCache::destroyInstance();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void close()
    {
        for (Texture2D* texture : textures) {
            texture->release();
        }
        textures.clear();
        GLProgramCache::destroyInstance();
        Configuration::destroyInstance();
        if (view) {
            view->release();
            view = nullptr;
        }
    }
};

Stage* g_stage = nullptr;

// One sprite: its quad in local space and its own transform.
struct Sprite
{
    V3F_C4B_T2F_Quad quad;
    Mat4 transform;
    QuadCommand command;
    GLuint texture;
};

// args: quads per frame, textures (materials), VAO path (1) or not (0). The sprites are
// queued grouped by texture, so k textures give k merged runs.
void BM_TexturedQuads(benchmark::State& run)
{
    const int count = static_cast<int>(run.range(0));
    const int materials = static_cast<int>(run.range(1));
    g_stage->start(run.range(2) != 0);
    g_stage->makeTextures(materials);

    std::vector<Sprite> sprites(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Sprite& sprite = sprites[static_cast<size_t>(i)];
        const Color4B tint(255, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), 255);
        sprite.quad.tl = {Vec3(0, 16, 0), tint, Tex2F(0, 0)};
        sprite.quad.bl = {Vec3(0, 0, 0), tint, Tex2F(0, 1)};
        sprite.quad.tr = {Vec3(16, 16, 0), tint, Tex2F(1, 0)};
        sprite.quad.br = {Vec3(16, 0, 0), tint, Tex2F(1, 1)};
        Mat4::createTranslation(static_cast<float>((i * 37) % 944), static_cast<float>((i * 53) % 624), 0,
                                &sprite.transform);
        sprite.texture = g_stage->textures[static_cast<size_t>(i * materials / count)]->getName();
    }

    Renderer* renderer = g_stage->renderer;
    double engineCPU = 0;
    double queueCPU = 0;
    int64_t drawCalls = 0;
    int64_t vertices = 0;
    for (auto _ : run) {
        const double before = threadCPUSeconds();
        for (Sprite& sprite : sprites) {
            sprite.command.init(0, sprite.texture, g_stage->state, BlendFunc::ALPHA_PREMULTIPLIED,
                                &sprite.quad, 1, sprite.transform);
            renderer->addCommand(&sprite.command);
        }
        queueCPU += threadCPUSeconds() - before;
        renderer->render();
        engineCPU += threadCPUSeconds() - before;
        glFinish();
        drawCalls += renderer->getDrawnBatches();
        vertices += renderer->getDrawnVertices();
    }

    const double frames = static_cast<double>(run.iterations());
    run.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    run.counters["draw_calls"] = static_cast<double>(drawCalls) / frames;
    run.counters["vertices"] = static_cast<double>(vertices) / frames;
    run.counters["queue_cpu_ms"] = queueCPU * 1000.0 / frames;
    run.counters["engine_cpu_ms"] = engineCPU * 1000.0 / frames;
    g_stage->stop();
}

BENCHMARK(BM_TexturedQuads)
    ->ArgNames({"quads", "textures", "vao"})
    ->Args({10000, 1, 1})
    ->Args({10000, 1, 0})
    ->Args({10000, 4, 1})
    ->Args({1000, 1, 1})
    ->Args({50000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Stage stage;
    if (!stage.open()) {
        std::fprintf(stderr, "renderer_bench: no headless OpenGL ES context\n");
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
