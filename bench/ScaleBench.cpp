// Growth of the engine's bookkeeping with the number of elements sharing one key: each shape
// is built and torn down at N and at 4 N elements, and the time per element at both sizes is
// printed with their ratio (1 when the cost per element does not grow; the goal is 1.5 or
// less). The baseline of the same run is plain nodes made and released, whose ratio shows
// what the machine itself adds at the larger size (caches, allocator). Last, a batch of
// 50,000 sprites is filled and emptied, and the emptying is compared with the filling.
//
//     scale_bench [--n 10000] [--rounds 2] [--big 50000]
//
// Each figure is the least of the rounds (process CPU time of this thread).
#include "2d/Node.h"
#include "2d/drawing/ClippingNode.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteBatchNode.h"
#include "actions/ActionComposite.h"
#include "actions/ActionManager.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace lyra;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void drainPool()
{
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// The two timed halves of one shape at one size, in seconds.
struct Times
{
    double build = 0;
    double teardown = 0;
};

// A shape builds its elements (timed by `build`), then tears them down (timed by
// `teardown`); the times are divided by N, or by `perElement` when it is set.
struct Shape
{
    const char* name;
    std::function<Times(int)> run;
    int perElement = 0;
};

// The start and the end of a timed stretch.
struct Clock
{
    double start = threadSeconds();
    double lap()
    {
        const double now = threadSeconds();
        const double taken = now - start;
        start = now;
        return taken;
    }
};

Texture2D* g_texture = nullptr;

Times plainNodes(int n)
{
    Times times;
    std::vector<Node*> nodes;
    nodes.reserve(static_cast<size_t>(n));
    Clock clock;
    for (int i = 0; i < n; ++i) {
        Node* node = Node::create();
        node->retain();
        nodes.push_back(node);
    }
    drainPool();
    times.build = clock.lap();
    for (Node* node : nodes) {
        node->release();
    }
    times.teardown = clock.lap();
    return times;
}

// A batch of n sprites, made and added one by one; the batch alone holds them.
SpriteBatchNode* filledBatch(int n, double& seconds)
{
    SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(g_texture, 29);
    batch->retain();
    drainPool();
    Clock clock;
    for (int i = 0; i < n; ++i) {
        Sprite* sprite = Sprite::createWithTexture(g_texture);
        sprite->setPosition(Vec2(static_cast<float>(i % 960), static_cast<float>(i % 640)));
        batch->addChild(sprite);
    }
    drainPool();
    seconds = clock.lap();
    return batch;
}

Times batchEmptied(int n)
{
    Times times;
    SpriteBatchNode* batch = filledBatch(n, times.build);
    Clock clock;
    batch->removeAllChildrenWithCleanup(true);
    times.teardown = clock.lap();
    batch->release();
    return times;
}

Times batchRemovedOneByOne(int n, bool lastFirst)
{
    Times times;
    SpriteBatchNode* batch = filledBatch(n, times.build);
    std::vector<Node*> sprites(batch->getChildren().begin(), batch->getChildren().end());
    if (lastFirst) {
        std::reverse(sprites.begin(), sprites.end());
    }
    Clock clock;
    for (Node* sprite : sprites) {
        batch->removeChild(sprite, true);
    }
    times.teardown = clock.lap();
    batch->release();
    return times;
}

// n actions on one node, stepped once so that they run, then the frame in which all end.
Times actionsEndingOnOneNode(int n)
{
    Times times;
    auto* manager = new ActionManager();
    Node* node = Node::create();
    node->retain();
    Clock clock;
    for (int i = 0; i < n; ++i) {
        manager->addAction(DelayTime::create(0.5f), node, false);
    }
    manager->update(0.01f);
    drainPool();
    times.build = clock.lap();
    manager->update(1.0f);
    drainPool();
    times.teardown = clock.lap();
    node->release();
    manager->release();
    return times;
}

// One Spawn of n actions on a node, stepped once, then the frame in which it ends.
Times spawnEnding(int n)
{
    Times times;
    auto* manager = new ActionManager();
    Node* node = Node::create();
    node->retain();
    Clock clock;
    Vector<FiniteTimeAction*> actions;
    actions.reserve(static_cast<ssize_t>(n));
    for (int i = 0; i < n; ++i) {
        actions.pushBack(DelayTime::create(0.5f));
    }
    manager->addAction(Spawn::create(actions), node, false);
    actions.clear();
    manager->update(0.01f);
    drainPool();
    times.build = clock.lap();
    manager->update(1.0f);
    drainPool();
    times.teardown = clock.lap();
    node->release();
    manager->release();
    return times;
}

// One action held by n sequences, made, then all let go in one frame.
Times oneActionInManySequences(int n)
{
    Times times;
    DelayTime* shared = DelayTime::create(0.5f);
    shared->retain();
    std::vector<Sequence*> sequences;
    sequences.reserve(static_cast<size_t>(n));
    Clock clock;
    for (int i = 0; i < n; ++i) {
        Sequence* sequence = Sequence::createWithTwoActions(shared, DelayTime::create(0.5f));
        sequence->retain();
        sequences.push_back(sequence);
    }
    drainPool();
    times.build = clock.lap();
    for (Sequence* sequence : sequences) {
        sequence->release();
    }
    times.teardown = clock.lap();
    shared->release();
    return times;
}

// n clipping nodes made on one stencil, then all released.
Times clippingNodesSharingStencil(int n)
{
    Times times;
    Node* stencil = Node::create();
    stencil->retain();
    std::vector<ClippingNode*> clippers;
    clippers.reserve(static_cast<size_t>(n));
    drainPool();
    Clock clock;
    for (int i = 0; i < n; ++i) {
        ClippingNode* clipper = ClippingNode::create(stencil);
        clipper->retain();
        clippers.push_back(clipper);
    }
    drainPool();
    times.build = clock.lap();
    for (ClippingNode* clipper : clippers) {
        clipper->release();
    }
    times.teardown = clock.lap();
    stencil->release();
    return times;
}

// A stencil held by n clipping nodes: 1,000 children added to it (build) and removed (teardown),
// timed per child, so the ratio shows whether each child pays for the stencil's holders.
constexpr int kStencilChildren = 1000;

Times childrenUnderSharedStencil(int n)
{
    Times times;
    Node* stencil = Node::create();
    stencil->retain();
    std::vector<ClippingNode*> clippers;
    clippers.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ClippingNode* clipper = ClippingNode::create(stencil);
        clipper->retain();
        clippers.push_back(clipper);
    }
    std::vector<Node*> children;
    for (int i = 0; i < kStencilChildren; ++i) {
        Node* child = Node::create();
        child->retain();
        children.push_back(child);
    }
    drainPool();
    Clock clock;
    for (Node* child : children) {
        stencil->addChild(child);
    }
    times.build = clock.lap();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        stencil->removeChild(*it, true);
    }
    times.teardown = clock.lap();
    for (Node* child : children) {
        child->release();
    }
    for (ClippingNode* clipper : clippers) {
        clipper->release();
    }
    stencil->release();
    drainPool();
    return times;
}

Times best(const Shape& shape, int n, int rounds)
{
    Times least{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    for (int r = 0; r < rounds; ++r) {
        const Times times = shape.run(n);
        least.build = std::min(least.build, times.build);
        least.teardown = std::min(least.teardown, times.teardown);
    }
    return least;
}

bool openStage()
{
    FileUtilsLinux::setWritableDirectory((std::filesystem::temp_directory_path() / "lyra-scale-bench").string());
    DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
    Director* director = Director::getInstance();
    GLView* glview = GLView::createWithRect("scale bench", Rect(0, 0, 960, 640), 1.0f);
    if (!glview) {
        return false;
    }
    director->setOpenGLView(glview);
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0xff);
    g_texture = new Texture2D();
    return g_texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                   Texture2D::PixelFormat::RGBA8888, 4, 4, Size(4, 4));
}

void closeStage()
{
    if (g_texture) {
        g_texture->release();
        g_texture = nullptr;
    }
    if (Director* director = Director::peekInstance()) {
        director->end();
        director->mainLoop();
    }
    drainPool();
}

} // namespace

int main(int argc, char** argv)
{
    int n = 10000;
    int rounds = 2;
    int big = 50000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--n") == 0) {
            n = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--big") == 0) {
            big = std::max(1, std::atoi(argv[i + 1]));
        } else {
            std::fprintf(stderr, "usage: scale_bench [--n 10000] [--rounds 2] [--big 50000]\n");
            return 2;
        }
    }
    if (!openStage()) {
        std::fprintf(stderr, "scale_bench: no headless OpenGL ES context\n");
        closeStage();
        return 1;
    }
    const Shape shapes[] = {
        {"plain nodes made and released (baseline)", plainNodes},
        {"sprite batch emptied by removeAllChildrenWithCleanup", batchEmptied},
        {"sprite batch, sprites removed one by one, first first",
         [](int count) { return batchRemovedOneByOne(count, false); }},
        {"sprite batch, sprites removed one by one, last first",
         [](int count) { return batchRemovedOneByOne(count, true); }},
        {"N actions on one node: the frame they end", actionsEndingOnOneNode},
        {"one Spawn of N actions: the frame it ends", spawnEnding},
        {"one action held by N sequences, all released", oneActionInManySequences},
        {"N clipping nodes sharing one stencil", clippingNodesSharingStencil},
        {"1,000 children under a stencil held by N clipping nodes (per child)", childrenUnderSharedStencil,
         kStencilChildren},
    };
    // The heap grown to the largest size first, so that no row pays for the first page faults.
    plainNodes(8 * n);
    batchEmptied(4 * n);
    std::printf("N = %d, 4 N = %d; microseconds per element, least of %d rounds; ratio = 4 N / N\n\n", n,
                4 * n, rounds);
    std::printf("| shape | build N | build 4N | ratio | teardown N | teardown 4N | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Shape& shape : shapes) {
        const double small = shape.perElement ? shape.perElement : n;
        const double large = shape.perElement ? shape.perElement : 4.0 * n;
        const Times atN = best(shape, n, rounds);
        const Times at4N = best(shape, 4 * n, rounds);
        const double buildN = atN.build / small * 1e6;
        const double build4N = at4N.build / large * 1e6;
        const double downN = atN.teardown / small * 1e6;
        const double down4N = at4N.teardown / large * 1e6;
        std::printf("| %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |\n", shape.name, buildN, build4N,
                    build4N / buildN, downN, down4N, down4N / downN);
        std::fflush(stdout);
    }
    const Times batch = best(Shape{"", batchEmptied}, big, rounds);
    std::printf("\nsprite batch of %d: filled in %.3f s, emptied in %.3f s, emptying / filling %.2f (goal: about 2 "
                "or less)\n",
                big, batch.build, batch.teardown, batch.teardown / batch.build);
    closeStage();
    return 0;
}
