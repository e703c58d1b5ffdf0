// Frame cost of the culled tile layer, headless on Mesa: a 256 x 256 layer of 16-point tiles
// on a 960 x 640 frame, scrolled every frame so that every frame re-culls and uploads the
// indices of the cells in view (60 x 40, plus one row and column while between cells).
//
// Baseline in the same run: a bare GLES2 loop that holds all 65,536 quads in one prebuilt
// vertex buffer and, per frame, draws only the rows in view (one glDrawElements per visible
// row over its visible columns), moved by a uniform.
//
// Reported: fps and bare_fps (wall clock, GPU included), frame_ratio = bare_fps / fps (the
// goal is 1.5 or less), cull_cpu_us (this thread's CPU per frame for visit, culling, upload
// and draw), visible_quads and draw_calls per frame.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target tilemap_bench && build-bench/bench/tilemap_bench
#include <benchmark/benchmark.h>

#include "common/ImageFixtures.h"

#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "tilemap/FastTMXLayer.h"
#include "tilemap/FastTMXTiledMap.h"

#include <GLES2/gl2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
// 256 cells of 16 points make a map 4096 points wide and high, against a frame that shows 60 x 40
// whole cells.
constexpr int kCells = 256;
constexpr int kTile = 16;

// Counts CPU time of the calling thread alone, so work done by the driver's other threads and time
// spent asleep do not appear in it.
double threadCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The starting point of this clock is arbitrary; only the difference between two readings means
// anything.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The scroll of frame f: diagonal, never aligned for long, inside the map.
Vec2 scrollOf(int frame)
{
    // Both offsets are zero or negative, since the map moves left and down under a fixed frame.
    // Frame 100 gives (-170, -130). The moduli, 3136 and 3456, are the map size less the frame
    // size, so the view stays on the map. x wraps at frame 1845, y does not reach its limit, and
    // the path restarts after 2000 frames.
    const float t = static_cast<float>(frame % 2000);
    return Vec2(-std::fmod(t * 1.7f, kCells * kTile - kWidth), -std::fmod(t * 1.3f, kCells * kTile - kHeight));
}

// An 8 x 2 tileset of 16-pixel tiles in distinct colours; its path.
std::string writeTileset(const std::string& dir)
{
    const int w = 8 * kTile;
    const int h = 2 * kTile;
    test::Bytes rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Tiles are numbered 0 to 15 along the rows. The factors below keep each channel
            // within a byte: tile 15 gets 235, 35 and 195.
            const int tile = (y / kTile) * 8 + x / kTile;
            rgba.insert(rgba.end(), {static_cast<uint8_t>(40 + tile * 13), static_cast<uint8_t>(200 - tile * 11),
                                     static_cast<uint8_t>(90 + tile * 7), 255});
        }
    }
    const std::string path = dir + "/tiles.png";
    test::writeFileBytes(path, test::makeRGBAPNG(w, h, rgba));
    return path;
}

// Gives 1 to 16, the whole tileset with its firstgid of 1. It never gives 0, which marks an empty
// cell in TMX, so each cell has a quad to draw. Cell (2, 1) gives 1 + 17 % 16 = 2. The map text
// and the bare loop both call this, which keeps their pictures the same.
uint32_t gidAt(int x, int y)
{
    return 1 + static_cast<uint32_t>((x * 7 + y * 3) % 16);
}

std::string mapText()
{
    std::string csv;
    // Three characters are enough for a cell: at most two digits and a comma.
    csv.reserve(kCells * kCells * 3);
    for (int y = 0; y < kCells; ++y) {
        for (int x = 0; x < kCells; ++x) {
            csv += std::to_string(gidAt(x, y));
            // A comma also follows the last cell of a row, as the rows run on without line breaks;
            // the very last cell of the map alone goes without.
            csv += (x == kCells - 1 && y == kCells - 1) ? "" : ",";
        }
    }
    const std::string size = "width=\"" + std::to_string(kCells) + "\" height=\"" + std::to_string(kCells) + "\"";
    // The image is named without a directory, so the caller has to pass the one holding tiles.png
    // along with this text.
    return "<map orientation=\"orthogonal\" " + size + " tilewidth=\"16\" tileheight=\"16\">"
           "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\"><image source=\"tiles.png\"/></tileset>"
           "<layer name=\"ground\" " + size + "><data encoding=\"csv\">" + csv + "</data></layer></map>";
}

// The baseline. Call build() once with a GL context current, then frame() as often as needed, then
// destroy() before the engine draws again, because the raw GL calls here bypass the engine's state
// cache.
struct BareLoop
{
    GLuint program = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    int draws = 0;

    static GLuint compile(GLenum type, const char* source)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }

    void build()
    {
        // The element buffer binding is part of the bound vertex array object. Binding 0 first
        // keeps the bindings below out of one that belongs to the engine.
        GL::bindVAO(0);
        // Here o is the scroll in points and s is 2 / frame size, so a point from 0 to 960 lands
        // between -1 and 1: x = 480 gives 480 * 2 / 960 - 1 = 0.
        const char* vs = "attribute vec2 p; attribute vec2 t; uniform vec2 s; uniform vec2 o; varying vec2 v;"
                         "void main(){ v = t; gl_Position = vec4((p + o) * s - 1.0, 0.0, 1.0); }";
        const char* fs = "precision mediump float; varying vec2 v; uniform sampler2D tex;"
                         "void main(){ gl_FragColor = texture2D(tex, v); }";
        program = glCreateProgram();
        glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
        glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
        // Attribute locations take effect at link time, so they are set before glLinkProgram.
        // frame() relies on 0 for the position and 1 for the texture coordinate.
        glBindAttribLocation(program, 0, "p");
        glBindAttribLocation(program, 1, "t");
        glLinkProgram(program);
        // Rows from the top, as the layer keeps its cells.
        std::vector<float> vertices;
        std::vector<uint32_t> indices;
        // A cell takes four vertices of four floats and six indices. The 262,144 vertices are more
        // than 16-bit indices can address, hence uint32_t.
        vertices.reserve(static_cast<size_t>(kCells) * kCells * 16);
        indices.reserve(static_cast<size_t>(kCells) * kCells * 6);
        for (int y = 0; y < kCells; ++y) {
            for (int x = 0; x < kCells; ++x) {
                const int id = static_cast<int>(gidAt(x, y)) - 1;
                const float u1 = (id % 8) / 8.0f;
                // The division inside the brackets is an integer one and picks the tileset row: id
                // 9 is column 1 of row 1, so u1 = 0.125 and v1 = 0.5.
                const float v1 = (id / 8) / 2.0f;
                const float u2 = u1 + 1 / 8.0f;
                const float v2 = v1 + 1 / 2.0f;
                const float x1 = static_cast<float>(x * kTile);
                // Map row 0 is at the top while y grows upwards, so it lands at 255 * 16 = 4080
                // and row 255 at 0.
                const float y1 = static_cast<float>((kCells - 1 - y) * kTile);
                const float x2 = x1 + kTile;
                const float y2 = y1 + kTile;
                // Corners go top left, bottom left, top right, bottom right, each as x, y, u, v.
                // The upper edge takes the smaller v because the image's first row is its top.
                const float quad[] = {x1, y2, u1, v1, x1, y1, u1, v2, x2, y2, u2, v1, x2, y1, u2, v2};
                vertices.insert(vertices.end(), quad, quad + 16);
                // Cells are stored row by row without gaps, so neighbouring columns of a row form
                // one contiguous run of indices. frame() depends on this to draw a row with a
                // single call.
                const uint32_t base = static_cast<uint32_t>(y * kCells + x) * 4;
                indices.insert(indices.end(), {base, base + 1, base + 2, base + 3, base + 2, base + 1});
            }
        }
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    }

    void frame(GLuint texture, const Vec2& offset)
    {
        GL::bindVAO(0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        glUniform2f(glGetUniformLocation(program, "s"), 2.0f / kWidth, 2.0f / kHeight);
        glUniform2f(glGetUniformLocation(program, "o"), offset.x, offset.y);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        GL::enableVertexAttribs(0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        // The stride is 16 bytes for four floats, and the texture coordinate starts after the two
        // position floats, at byte 8.
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        // Rounding down at the near edge and up at the far edge includes cells that are partly in
        // view. At offset (-170, -130) the columns are 10 to 70 and the rows 8 to 48, so 61 x 41
        // cells; the upper bounds are exclusive.
        const int x0 = static_cast<int>(std::floor(-offset.x / kTile));
        const int x1 = static_cast<int>(std::ceil((kWidth - offset.x) / kTile));
        const int bottom = static_cast<int>(std::floor(-offset.y / kTile));
        const int top = static_cast<int>(std::ceil((kHeight - offset.y) / kTile));
        draws = 0;
        for (int row = std::max(bottom, 0); row < std::min(top, kCells); ++row) {
            // The loop counts rows from the bottom of the map, but the buffer holds them from the
            // top: row 8 is y = 247.
            const int y = kCells - 1 - row;
            const int first = y * kCells + std::max(x0, 0);
            const int count = std::min(x1, kCells) - std::max(x0, 0);
            // With an element buffer bound, this argument is a byte offset: first cell * 6 indices
            // * 4 bytes. For y = 247 and column 10 the cell is 63,242 and the offset 1,517,808.
            glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(first) * 6 * sizeof(uint32_t)));
            ++draws;
        }
        // Waits until the drawing is done, so the wall clock covers the rendering and not just the
        // queuing of commands. drawFrame below ends in the same way.
        glFinish();
    }

    void destroy()
    {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &vertexBuffer);
        glDeleteBuffers(1, &indexBuffer);
        glDeleteProgram(program);
        // The cache was not told about the program, texture and buffers bound directly above, so
        // it has to forget what it holds before the engine draws.
        GL::invalidateStateCache();
    }
};

// The library may call this function several times while it looks for an iteration count, so each
// call sets up the view, map and baseline and takes them down again at its end.
void BM_ScrolledCulledLayer(benchmark::State& run)
{
    const std::string dir = (std::filesystem::temp_directory_path() / "lyra-tilemap-bench").string();
    std::filesystem::create_directories(dir);
    writeTileset(dir);
    FileUtilsLinux::setWritableDirectory(dir);
    // The surface mode is chosen before the view is created below.
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    Director* director = Director::getInstance();
    GLView* glview = GLView::createWithRect("tilemap bench", Rect(0, 0, kWidth, kHeight), 1.0f);
    if (!glview) {
        run.SkipWithError("no headless OpenGL ES context");
        return;
    }
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
    director->setProjection(Director::Projection::_2D);
    Renderer* renderer = director->getRenderer();

    experimental::TMXTiledMap* map = experimental::TMXTiledMap::createWithXML(mapText(), dir);
    if (!map) {
        run.SkipWithError("the map was not made");
        return;
    }
    experimental::TMXLayer* layer = map->getLayer("ground");
    Scene* scene = Scene::create();
    // This function holds its own reference to the scene until the release at the end, as the
    // scene is not handed to the director.
    scene->retain();
    scene->addChild(map);
    // The director does not run this scene, so entering it, setting the matrices and visiting it
    // are done by hand.
    scene->onEnter();
    Mat4 projection;
    // One unit is one point with the origin at the bottom left, the same mapping that the bare
    // loop's shader computes.
    Mat4::createOrthographicOffCenter(0, kWidth, 0, kHeight, -1024, 1024, &projection);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    BareLoop bare;
    bare.build();
    const GLuint texture = director->getTextureCache()->addImage(dir + "/tiles.png")->getName();
    // Five untimed frames let first-use costs pass before the clock starts; the engine side gets
    // the same five.
    for (int f = 0; f < 5; ++f) {
        bare.frame(texture, scrollOf(f));
    }
    const int bareFrames = 120;
    const double bareStart = wallSeconds();
    for (int f = 0; f < bareFrames; ++f) {
        bare.frame(texture, scrollOf(f));
    }
    const double bareFps = bareFrames / (wallSeconds() - bareStart);
    // This is the count of the last bare frame and not an average. Frame 119 scrolls y by 154.7
    // points, which touches rows 9 to 49, so 41 draws.
    const int bareDraws = bare.draws;
    bare.destroy();

    auto drawFrame = [&](int frame) {
        // The new position each frame is what makes the layer work out its visible cells again.
        map->setPosition(scrollOf(frame));
        glClear(GL_COLOR_BUFFER_BIT);
        scene->visit();
        renderer->render();
        glFinish();
    };
    for (int f = 0; f < 5; ++f) {
        drawFrame(f);
    }
    int frame = 0;
    double cpu = 0;
    double visible = 0;
    double draws = 0;
    const double start = wallSeconds();
    for (auto _ : run) {
        // The CPU span covers the whole of drawFrame, including the clear and whatever CPU this
        // thread spends in glFinish.
        const double before = threadCPUSeconds();
        drawFrame(frame++);
        cpu += threadCPUSeconds() - before;
        visible += layer->getVisibleQuadTotal();
        draws += renderer->getDrawnBatches();
    }
    const double frames = static_cast<double>(run.iterations());
    // Wall time runs over the entire loop, so reading the CPU clock and adding up the counters are
    // included in the frame rate.
    const double fps = frames / (wallSeconds() - start);
    run.counters["fps"] = fps;
    run.counters["bare_fps"] = bareFps;
    // Above 1 the engine is the slower side: 600 bare frames a second against 400 gives 1.5.
    run.counters["frame_ratio"] = bareFps / fps;
    run.counters["cull_cpu_us"] = cpu * 1e6 / frames;
    run.counters["visible_quads"] = visible / frames;
    run.counters["draw_calls"] = draws / frames;
    run.counters["bare_draw_calls"] = bareDraws;

    // onExit pairs with the manual onEnter. The scene is released and the pool emptied before the
    // director is ended, while the view is still there for the nodes to clean up against.
    scene->onExit();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    director->end();
    director->mainLoop();
}

// Real time decides when the three seconds are up, because this thread's CPU time leaves out
// rendering done on other threads or on a GPU.
BENCHMARK(BM_ScrolledCulledLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
#ifndef LYRA_BENCH_OPTIMISED
    // This warns and carries on, so the figures of such a build are still printed but should not
    // be held against the goal.
    std::fprintf(stderr, "tilemap_bench: the engine libraries of this build are not optimised; "
                         "configure with -DCMAKE_BUILD_TYPE=Release to measure them\n");
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
