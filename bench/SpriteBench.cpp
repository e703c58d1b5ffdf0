// Frame cost of moving sprites, headless on Mesa: N alpha-blended 26 × 37 sprites of one
// texture on a 960 × 640 frame, each moved every frame, visited (the sprite queues its quad
// command), batched by the renderer and drawn; glFinish waits for the GPU so that the frame
// rate counts the whole frame.
//
// Baseline in the same binary: a bare GLES2 loop drawing the same picture (the same texture
// object with its linear filtering, the same blending GL_SRC_ALPHA / GL_ONE_MINUS_SRC_ALPHA,
// the same quads at the sprites' first-frame positions in world space, a shader that outputs
// the texel) from one pre-filled vertex buffer with one glDrawElements a frame. Its first frame
// is compared with the engine's first frame pixel by pixel (pixels_unlike_bare, 0 when the
// pictures are the same). Each iteration draws one engine frame and then one bare frame, so
// that the two meet the same load on a shared machine.
//
// Reported per run: fps and bare_fps (wall clock, GPU included), fps_ratio = fps / bare_fps,
// frame_cpu_ms and bare_frame_cpu_ms (process CPU per frame: this thread and llvmpipe's
// rasterising threads) with cpu_ratio = bare_frame_cpu_ms / frame_cpu_ms, the steadier of the
// two ratios on a loaded machine, engine_cpu_us_per_sprite (CPU of this thread for moving,
// visiting, queuing and rendering, per sprite; llvmpipe's vertex work inside glDrawElements
// runs on this thread and is included, its rasterising threads are not) and draw_calls per
// frame.
//
// Where that CPU goes, per sprite: move_cpu_us (setPosition), visit_cpu_us (the scene's visit:
// transforms, culling, quad commands), render_cpu_us (batching, vertex copies, upload and
// glDrawElements), and bare_draw_cpu_us, the bare loop's own glDrawElements on this thread:
// llvmpipe's vertex shading, clipping and binning of the same quads, which the engine's draw
// pays too. engine_own_cpu_us = engine_cpu_us_per_sprite - bare_draw_cpu_us is the engine's
// share (visit + command + batching) with the driver's per-vertex work taken out.
//
// The view is the engine's default, an RGB565 colour buffer; `--rgba8` asks for 8 bits a channel
// instead, the frame other frameworks draw into (bench/love-compare uses it to compare like with
// like: llvmpipe blends into the two formats at different cost).
//
// Measure a build whose libraries are optimised (the Release configuration below compiles
// them at -O3); the default Quick build compiles them at -O1 and the benchmark says so.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target sprite_bench && build-bench/bench/sprite_bench
#include <benchmark/benchmark.h>

#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "base/AutoreleasePool.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kSpriteWidth = 26;
constexpr int kSpriteHeight = 37;

bool g_rgba8View = false;

double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double processCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A soft-edged 26 × 37 picture with alpha.
std::vector<uint8_t> spritePixels()
{
    std::vector<uint8_t> rgba(static_cast<size_t>(kSpriteWidth * kSpriteHeight * 4));
    for (int y = 0; y < kSpriteHeight; ++y) {
        for (int x = 0; x < kSpriteWidth; ++x) {
            uint8_t* p = rgba.data() + (y * kSpriteWidth + x) * 4;
            const float dx = (x - kSpriteWidth / 2.0f) / (kSpriteWidth / 2.0f);
            const float dy = (y - kSpriteHeight / 2.0f) / (kSpriteHeight / 2.0f);
            const float a = std::fmax(0.0f, 1.0f - (dx * dx + dy * dy));
            const auto alpha = static_cast<uint8_t>(a * 255);
            p[0] = static_cast<uint8_t>(alpha * 0.9f);
            p[1] = static_cast<uint8_t>(alpha * 0.6f);
            p[2] = static_cast<uint8_t>(alpha * 0.2f);
            p[3] = alpha;
        }
    }
    return rgba;
}

Vec2 positionOf(int i, int frame)
{
    const float x = std::fmod(static_cast<float>(i * 37 + frame * 3), kWidth);
    const float y = std::fmod(static_cast<float>(i * 53 + frame * 2), kHeight);
    return Vec2(x, y);
}

struct Stage
{
    Director* director = nullptr;
    Texture2D* texture = nullptr;

    bool open()
    {
        FileUtilsLinux::setWritableDirectory(
            (std::filesystem::temp_directory_path() / "lyra-sprite-bench").string());
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        director = Director::getInstance();
        GLView* glview = nullptr;
        if (g_rgba8View) {
            LYEAGLView* view = LYEAGLView::viewWithFrame(Rect(0, 0, kWidth, kHeight), LYEAGLView::kEAGLColorFormatRGBA8,
                                                         GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0);
            glview = view ? GLView::createWithEAGLView(view) : nullptr;
        } else {
            glview = GLView::createWithRect("sprite bench", Rect(0, 0, kWidth, kHeight), 1.0f);
        }
        if (!glview) {
            return false;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
        director->setProjection(Director::Projection::_2D);
        const std::vector<uint8_t> pixels = spritePixels();
        texture = new Texture2D();
        return texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                     Texture2D::PixelFormat::RGBA8888, kSpriteWidth, kSpriteHeight,
                                     Size(kSpriteWidth, kSpriteHeight));
    }

    void close()
    {
        if (texture) {
            texture->release();
            texture = nullptr;
        }
        if (director) {
            director->end();
            director->mainLoop();
            director = nullptr;
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
};

Stage* g_stage = nullptr;

// The bare loop: its own program and buffers; program, texture and blending go through the
// engine's GL state cache, so that its frames can alternate with the engine's.
struct BareLoop
{
    GLuint program = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    int quads = 0;
    // CPU of this thread inside glDrawElements, summed over the frames drawn.
    double drawCPU = 0;

    static GLuint compile(GLenum type, const char* source)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }

    void build(int count)
    {
        quads = count;
        GL::bindVAO(0);
        const char* vs = "attribute vec2 p; attribute vec2 t; uniform vec2 s; varying vec2 v;"
                         "void main(){ v = t; gl_Position = vec4(p * s - 1.0, 0.0, 1.0); }";
        const char* fs = "precision mediump float; varying vec2 v; uniform sampler2D tex;"
                         "void main(){ gl_FragColor = texture2D(tex, v); }";
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
        glBindAttribLocation(program, 0, "p");
        glBindAttribLocation(program, 1, "t");
        glLinkProgram(program);

        std::vector<float> vertices;
        std::vector<GLushort> indices;
        for (int i = 0; i < count; ++i) {
            const Vec2 at = positionOf(i, 0);
            const float x1 = at.x - kSpriteWidth / 2.0f;
            const float y1 = at.y - kSpriteHeight / 2.0f;
            const float x2 = x1 + kSpriteWidth;
            const float y2 = y1 + kSpriteHeight;
            const float quad[] = {x1, y2, 0, 0, x1, y1, 0, 1, x2, y2, 1, 0, x2, y1, 1, 1};
            vertices.insert(vertices.end(), quad, quad + 16);
            const auto base = static_cast<GLushort>(i * 4);
            const GLushort pattern[] = {base,
                                        static_cast<GLushort>(base + 1),
                                        static_cast<GLushort>(base + 2),
                                        static_cast<GLushort>(base + 3),
                                        static_cast<GLushort>(base + 2),
                                        static_cast<GLushort>(base + 1)};
            indices.insert(indices.end(), pattern, pattern + 6);
        }
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
                     indices.data(), GL_STATIC_DRAW);
    }

    void frame(GLuint texture)
    {
        // Out of the renderer's vertex-array object, whose buffers these are not.
        GL::bindVAO(0);
        glClear(GL_COLOR_BUFFER_BIT);
        GL::useProgram(program);
        glUniform2f(glGetUniformLocation(program, "s"), 2.0f / kWidth, 2.0f / kHeight);
        GL::bindTexture2D(texture);
        // The sprites' blending: the texture is not premultiplied.
        GL::blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        // Only the two attributes this program reads are fetched.
        GL::enableVertexAttribs(0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        const double before = threadCPUSeconds();
        glDrawElements(GL_TRIANGLES, quads * 6, GL_UNSIGNED_SHORT, nullptr);
        drawCPU += threadCPUSeconds() - before;
        glFinish();
    }

    void destroy()
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteBuffers(1, &indexBuffer);
        GL::deleteProgram(program);
        GL::invalidateStateCache();
    }
};

void BM_MovingSprites(benchmark::State& run)
{
    const int count = static_cast<int>(run.range(0));
    Director* director = g_stage->director;
    Renderer* renderer = director->getRenderer();

    BareLoop bare;
    bare.build(count);
    // Warm-up frames first: llvmpipe compiles the shaders and lays out the buffers on first use.
    for (int f = 0; f < 5; ++f) {
        bare.frame(g_stage->texture->getName());
    }
    auto readFrame = [] {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4));
        glReadPixels(0, 0, static_cast<GLsizei>(kWidth), static_cast<GLsizei>(kHeight), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        return pixels;
    };
    auto lit = [](const std::vector<uint8_t>& pixels) {
        long count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            count += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
        }
        return count;
    };
    const std::vector<uint8_t> barePixels = readFrame();
    const long bareLit = lit(barePixels);

    Scene* scene = Scene::create();
    scene->retain();
    std::vector<Sprite*> sprites;
    for (int i = 0; i < count; ++i) {
        Sprite* sprite = Sprite::createWithTexture(g_stage->texture);
        sprite->setPosition(positionOf(i, 0));
        scene->addChild(sprite);
        sprites.push_back(sprite);
    }
    scene->onEnter();
    // One unit per pixel, origin at the bottom left, as the bare loop draws.
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    double visitCPU = 0;
    double renderCPU = 0;
    auto drawFrame = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        const double beforeVisit = threadCPUSeconds();
        scene->visit();
        const double beforeRender = threadCPUSeconds();
        renderer->render();
        visitCPU += beforeRender - beforeVisit;
        renderCPU += threadCPUSeconds() - beforeRender;
    };
    // One frame at the bare loop's positions: both loops must cover the same pixels, or
    // there is no comparison.
    drawFrame();
    glFinish();
    const std::vector<uint8_t> enginePixels = readFrame();
    const long engineLit = lit(enginePixels);
    long differing = 0;
    for (size_t i = 0; i < enginePixels.size(); i += 4) {
        differing += std::memcmp(&enginePixels[i], &barePixels[i], 4) != 0;
    }
    run.counters["lit_pixels"] = static_cast<double>(engineLit);
    run.counters["bare_lit_pixels"] = static_cast<double>(bareLit);
    run.counters["pixels_unlike_bare"] = static_cast<double>(differing);
    if (std::labs(engineLit - bareLit) > bareLit / 100) {
        std::fprintf(stderr, "sprite_bench: %ld pixels drawn against the bare loop's %ld\n", engineLit, bareLit);
        run.SkipWithError("the engine's frame differs from the bare loop's");
    }

    int frame = 0;
    double engineCPU = 0;
    double moveCPU = 0;
    visitCPU = 0;
    renderCPU = 0;
    int64_t drawCalls = 0;
    double engineWall = 0;
    double engineProcessCPU = 0;
    double bareWall = 0;
    double bareProcessCPU = 0;
    bare.drawCPU = 0;
    // Each iteration draws one engine frame and then one bare frame, so that both meet the
    // same load on a shared machine and the ratio compares like with like.
    for (auto _ : run) {
        ++frame;
        const double wallBefore = wallSeconds();
        const double processBefore = processCPUSeconds();
        const double before = threadCPUSeconds();
        for (int i = 0; i < count; ++i) {
            sprites[static_cast<size_t>(i)]->setPosition(positionOf(i, frame));
        }
        moveCPU += threadCPUSeconds() - before;
        // Visit (each sprite queues its quad command), batching and drawing.
        drawFrame();
        engineCPU += threadCPUSeconds() - before;
        glFinish();
        engineWall += wallSeconds() - wallBefore;
        engineProcessCPU += processCPUSeconds() - processBefore;
        drawCalls += renderer->getDrawnBatches();

        const double bareWallBefore = wallSeconds();
        const double bareProcessBefore = processCPUSeconds();
        bare.frame(g_stage->texture->getName());
        bareWall += wallSeconds() - bareWallBefore;
        bareProcessCPU += processCPUSeconds() - bareProcessBefore;
    }
    bare.destroy();

    const double frames = static_cast<double>(run.iterations());
    const double fps = frames / engineWall;
    const double bareFps = frames / bareWall;
    const double bareDrawCPU = bare.drawCPU * 1e6 / frames / count;
    run.counters["fps"] = fps;
    run.counters["bare_fps"] = bareFps;
    run.counters["fps_ratio"] = fps / bareFps;
    // Process CPU per frame (this thread and llvmpipe's rasterising threads), and the bare
    // loop's over the engine's: the frame-rate ratio's counterpart on a loaded machine.
    run.counters["frame_cpu_ms"] = engineProcessCPU * 1e3 / frames;
    run.counters["bare_frame_cpu_ms"] = bareProcessCPU * 1e3 / frames;
    run.counters["cpu_ratio"] = bareProcessCPU / engineProcessCPU;
    const double perSprite = 1e6 / frames / count;
    run.counters["engine_cpu_us_per_sprite"] = engineCPU * perSprite;
    run.counters["move_cpu_us"] = moveCPU * perSprite;
    run.counters["visit_cpu_us"] = visitCPU * perSprite;
    run.counters["render_cpu_us"] = renderCPU * perSprite;
    run.counters["bare_draw_cpu_us"] = bareDrawCPU;
    run.counters["engine_own_cpu_us"] = engineCPU * perSprite - bareDrawCPU;
    run.counters["draw_calls"] = static_cast<double>(drawCalls) / frames;
    run.counters["rgba8_view"] = g_rgba8View ? 1 : 0;

    scene->onExit();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
}

BENCHMARK(BM_MovingSprites)
    ->ArgNames({"sprites"})
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Our own flag, taken out before the benchmark library sees the arguments.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rgba8") == 0) {
            g_rgba8View = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#ifndef LYRA_BENCH_OPTIMISED
    std::fprintf(stderr, "sprite_bench: the engine libraries of this build are not optimised; "
                         "configure with -DCMAKE_BUILD_TYPE=Release to measure them\n");
#endif
    Stage stage;
    if (!stage.open()) {
        std::fprintf(stderr, "sprite_bench: no headless OpenGL ES context\n");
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
