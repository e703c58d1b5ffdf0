// How many allocations reading a builder file costs for each further node, against building
// the same tree by direct calls: the reader's own work (records, property blocks, names,
// sprite frames) allocates nothing per node or property, so a node costs what the node itself
// costs. Counted through the sanitizer's allocation hooks (every malloc and operator new of the
// process); without the sanitizer there is nothing to count with and the test is skipped.
#include "builder/BuilderTestSupport.h"

#include "builder/BigDocumentTree.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/AutoreleasePool.h"

#include <atomic>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

using namespace lyra;
using namespace lyra::lybuilder;
using lyra::test::BuilderTest;

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

#if defined(__SANITIZE_ADDRESS__)
void noteAllocation(const volatile void*, size_t)
{
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
}
void noteFree(const volatile void*) {}
// Hooks stay for the whole process once installed: they count only while asked to.
bool counting()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    return installed;
}
#else
bool counting()
{
    return false;
}
#endif

template <class F> long allocationsOf(F&& build)
{
    AutoreleasePool pool("allocation count");
    g_allocations = 0;
    g_counting = true;
    Node* root = build();
    g_counting = false;
    EXPECT_NE(root, nullptr);
    return g_allocations.load();
}

// The writer's big document of that many nodes: rows of sprites with frames, tints and
// opacity, tagged and rotated nodes, colour layers.
std::string bigDocument(int nodes)
{
    const std::string path = lyra::test::builderDir() + "/big-" + std::to_string(nodes) + ".lybi";
    const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_LYBI_TOOL + " --big " + std::to_string(nodes) +
                                " " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// The same tree, node for node, by direct calls.
Node* buildDirectly(int nodes)
{
    return lyra::test::buildBigDocumentDirectly(nodes, Size(100, 100));
}

class LYBReaderAllocationTest : public BuilderTest
{
};

} // namespace

TEST_F(LYBReaderAllocationTest, ANodeReadCostsTheAllocationsOfTheNodeAlone)
{
    if (!counting()) {
        GTEST_SKIP() << "no allocation hooks without the sanitizer";
    }
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("lyb_sheet.plist");
    constexpr int kFew = 300;
    constexpr int kMany = 1300;
    const std::string few = bigDocument(kFew);
    const std::string many = bigDocument(kMany);
    auto read = [](const std::string& path) {
        return [path] {
            auto* reader = new LYBReader(NodeLoaderLibrary::getInstance());
            reader->autorelease();
            return reader->readNodeGraphFromFile(path.c_str());
        };
    };
    // Textures, programs, sheets and caches once, before counting.
    allocationsOf(read(few));
    allocationsOf([] { return buildDirectly(kFew); });

    const long readFew = allocationsOf(read(few));
    const long readMany = allocationsOf(read(many));
    const long directFew = allocationsOf([] { return buildDirectly(kFew); });
    const long directMany = allocationsOf([] { return buildDirectly(kMany); });
    const double perReadNode = static_cast<double>(readMany - readFew) / (kMany - kFew);
    const double perDirectNode = static_cast<double>(directMany - directFew) / (kMany - kFew);
    // A node of either way allocates about twice (the node and its parts); an allocation per
    // property would add four, one per sprite a third.
    EXPECT_GT(perDirectNode, 1.0);
    EXPECT_LE(perReadNode, perDirectNode + 0.02)
        << "read " << readFew << " / " << readMany << ", direct " << directFew << " / " << directMany;
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}
