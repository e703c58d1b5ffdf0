// Memory of text widgets: `ui::Text` widgets (DejaVu Sans, 20 points, "Item 1", "Item 2" …)
// made, put on the stage and drawn for one frame, against plain TrueType labels of the same
// texts, font and size, in the same run. Three cases: one widget alone; a screen of 300 made as
// the scripts make them (Text::create(text, font, size)); a screen of 300 made as the screen
// reader does (text, then size, then font name).
//
// The memory counted is the C heap of the whole process (every malloc, calloc, realloc and
// aligned allocation, counted by interposing the allocator: this also takes in Mesa's software
// textures and buffers) plus the bytes of the GL textures the engine uploads (counted by
// interposing the uploads: what a GPU would hold). Both are taken as the peak from the moment
// before the first widget is made until the frame is drawn and the autorelease pool drained,
// minus what was in use before, per widget. The font's glyph atlas is made beforehand and kept
// by a label of its own, so that neither side pays for it. Goal: ratio <= 1.3.
//
// Reported per case: text_kb and label_kb (peak per widget, heap + GL textures), ratio (text
// over label, the worst of the rounds), their parts text_heap_kb, text_gl_kb, label_heap_kb,
// label_gl_kb, and the GL texture bytes still held per widget after the frame
// (text_kept_gl_kb, label_kept_gl_kb).
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target textmem_bench && build-bench/bench/textmem_bench
#include <benchmark/benchmark.h>

#include "common/SteppedFrameClock.h"
#include "2d/text/Label.h"
#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "ui/UIText.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/time.h>
#include <utility>

// ---- heap accounting ---------------------------------------------------------------------------
// The allocator is interposed for the whole process (the driver's threads included): live bytes
// by usable size, and their high-water mark since the last reset.

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void noteAllocated(void* pointer)
{
    if (!pointer) {
        return;
    }
    const long long now = g_live.fetch_add(static_cast<long long>(malloc_usable_size(pointer))) +
                          static_cast<long long>(malloc_usable_size(pointer));
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void noteFreed(void* pointer)
{
    if (pointer) {
        g_live.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)));
    }
}

} // namespace

extern "C" {

void* malloc(size_t size)
{
    void* pointer = __libc_malloc(size);
    noteAllocated(pointer);
    return pointer;
}

void* calloc(size_t count, size_t size)
{
    void* pointer = __libc_calloc(count, size);
    noteAllocated(pointer);
    return pointer;
}

void* realloc(void* pointer, size_t size)
{
    noteFreed(pointer);
    void* moved = __libc_realloc(pointer, size);
    if (moved) {
        noteAllocated(moved);
    } else if (size != 0) {
        // Failed: the old block stays.
        noteAllocated(pointer);
    }
    return moved;
}

void free(void* pointer)
{
    noteFreed(pointer);
    __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size)
{
    void* pointer = __libc_memalign(alignment, size);
    noteAllocated(pointer);
    return pointer;
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* pointer = memalign(alignment, size);
    if (!pointer) {
        return ENOMEM;
    }
    *out = pointer;
    return 0;
}

void* valloc(size_t size)
{
    return memalign(4096, size);
}

void* pvalloc(size_t size)
{
    return memalign(4096, (size + 4095) & ~static_cast<size_t>(4095));
}

} // extern "C"

// ---- GL texture accounting ---------------------------------------------------------------------
// The texture uploads the engine makes (main thread), by texture name and level, with their
// high-water mark since the last reset: what a GPU would hold besides the heap.

namespace {

long long g_glLive = 0;
long long g_glPeak = 0;
GLenum g_activeUnit = GL_TEXTURE0;
std::map<GLenum, GLuint> g_bound2D;
std::map<std::pair<GLuint, GLint>, long long> g_levelBytes;

template <typename Fn>
Fn driver(const char* name)
{
    Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    if (!real) {
        std::fprintf(stderr, "textmem_bench: no driver %s\n", name);
        std::abort();
    }
    return real;
}

long long bytesPerPixel(GLenum format, GLenum type)
{
    if (type != GL_UNSIGNED_BYTE) {
        return 2;
    }
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    default:
        return 4;
    }
}

void noteLevel(GLint level, long long bytes)
{
    const GLuint name = g_bound2D[g_activeUnit];
    long long& stored = g_levelBytes[{name, level}];
    g_glLive += bytes - stored;
    stored = bytes;
    g_glPeak = std::max(g_glPeak, g_glLive);
}

} // namespace

extern "C" {

void glActiveTexture(GLenum unit)
{
    static const auto real = driver<void (*)(GLenum)>("glActiveTexture");
    g_activeUnit = unit;
    real(unit);
}

void glBindTexture(GLenum target, GLuint name)
{
    static const auto real = driver<void (*)(GLenum, GLuint)>("glBindTexture");
    if (target == GL_TEXTURE_2D) {
        g_bound2D[g_activeUnit] = name;
    }
    real(target, name);
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels)
{
    static const auto real =
        driver<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    if (target == GL_TEXTURE_2D) {
        noteLevel(level, static_cast<long long>(width) * height * bytesPerPixel(format, type));
    }
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLsizei width, GLsizei height,
                            GLint border, GLsizei imageSize, const void* data)
{
    static const auto real = driver<void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)>(
        "glCompressedTexImage2D");
    if (target == GL_TEXTURE_2D) {
        noteLevel(level, imageSize);
    }
    real(target, level, internalFormat, width, height, border, imageSize, data);
}

void glDeleteTextures(GLsizei count, const GLuint* names)
{
    static const auto real = driver<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    for (GLsizei i = 0; i < count; ++i) {
        for (auto it = g_levelBytes.lower_bound({names[i], 0}); it != g_levelBytes.end() && it->first.first == names[i];) {
            g_glLive -= it->second;
            it = g_levelBytes.erase(it);
        }
    }
    real(count, names);
}

} // extern "C"

namespace {

using namespace lyra;

constexpr float kWidth = 960;
constexpr float kHeight = 640;
constexpr int kWidgets = 300;
constexpr int kFontSize = 20;
const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Stage
{
    Director* director = nullptr;
    Scene* scene = nullptr;

    bool open()
    {
        FileUtilsLinux::setWritableDirectory((std::filesystem::temp_directory_path() / "lyra-textmem-bench").string());
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        lyra::test::useSteppedFrameClock();
        director = Director::getInstance();
        GLView* glview = GLView::createWithRect("textmem bench", Rect(0, 0, kWidth, kHeight), 1.0f);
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

    void frame()
    {
        director->mainLoop();
        glFinish();
    }
};

Stage* g_stage = nullptr;

std::string itemText(int i)
{
    return "Item " + std::to_string(i + 1);
}

struct Usage
{
    double heapPeak = 0;
    double glPeak = 0;
    double glKept = 0;

    double totalKb() const { return (heapPeak + glPeak) / 1024.0; }
};

using Maker = std::function<Node*(int)>;

// Peak bytes per widget over making `count` of them, drawing a frame and draining the pool,
// above what was in use before. The widgets go afterwards, with another frame.
Usage measure(int count, const Maker& make)
{
    Node* holder = Node::create();
    g_stage->scene->addChild(holder);
    g_stage->frame();

    const long long heapBase = g_live.load();
    g_peak.store(heapBase);
    const long long glBase = g_glLive;
    g_glPeak = glBase;

    for (int i = 0; i < count; ++i) {
        Node* node = make(i);
        node->setPosition(Vec2(20.0f + 180.0f * static_cast<float>(i % 5), 20.0f + 10.0f * static_cast<float>(i / 5)));
        holder->addChild(node);
    }
    g_stage->frame();
    PoolManager::getInstance()->getCurrentPool()->clear();

    Usage usage;
    usage.heapPeak = static_cast<double>(g_peak.load() - heapBase) / count;
    usage.glPeak = static_cast<double>(g_glPeak - glBase) / count;
    usage.glKept = static_cast<double>(g_glLive - glBase) / count;

    holder->removeFromParent();
    g_stage->frame();
    return usage;
}

Node* plainLabel(int i)
{
    return Label::createWithTTF(itemText(i), kFontPath, kFontSize);
}

// As the scripts make them.
Node* textWidget(int i)
{
    return ui::Text::create(itemText(i), kFontPath, kFontSize);
}

// As the editor's reader makes them from a screen file: text, size, then font name.
Node* readerTextWidget(int i)
{
    ui::Text* text = ui::Text::create();
    text->setString(itemText(i));
    text->setFontSize(kFontSize);
    text->setFontName(kFontPath);
    return text;
}

void compare(benchmark::State& state, int count, const Maker& makeText)
{
    // The font's atlas lives through the whole run: both sides find it made.
    Label* keeper = Label::createWithTTF("Item 0123456789", kFontPath, kFontSize);
    if (!keeper) {
        state.SkipWithError("no font");
        return;
    }
    keeper->retain();
    keeper->getContentSize();

    Usage text, label;
    double worstRatio = 0;
    int rounds = 0;
    for (auto _ : state) {
        label = measure(count, plainLabel);
        text = measure(count, makeText);
        worstRatio = std::max(worstRatio, text.totalKb() / label.totalKb());
        ++rounds;
    }
    keeper->release();
    if (rounds == 0) {
        return;
    }
    state.counters["text_kb"] = text.totalKb();
    state.counters["label_kb"] = label.totalKb();
    state.counters["ratio"] = worstRatio;
    state.counters["text_heap_kb"] = text.heapPeak / 1024.0;
    state.counters["text_gl_kb"] = text.glPeak / 1024.0;
    state.counters["label_heap_kb"] = label.heapPeak / 1024.0;
    state.counters["label_gl_kb"] = label.glPeak / 1024.0;
    state.counters["text_kept_gl_kb"] = text.glKept / 1024.0;
    state.counters["label_kept_gl_kb"] = label.glKept / 1024.0;
}

void BM_OneTextWidget(benchmark::State& state)
{
    compare(state, 1, textWidget);
}

void BM_ScreenOfTextWidgets(benchmark::State& state)
{
    compare(state, kWidgets, textWidget);
}

void BM_ScreenOfReaderTextWidgets(benchmark::State& state)
{
    compare(state, kWidgets, readerTextWidget);
}

// Memory, not time: each iteration is one measurement of both sides.
BENCHMARK(BM_OneTextWidget)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenOfTextWidgets)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenOfReaderTextWidgets)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    Stage stage;
    if (!stage.open()) {
        std::fprintf(stderr, "textmem_bench: no headless OpenGL ES context\n");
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
