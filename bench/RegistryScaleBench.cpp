// Registries at scale: each shape fills one registry with N and with 4 N elements (10,000 and
// 40,000) and empties it again the way a game does, timing both. Filling is the baseline of
// the same run; the goal is a per-element emptying time that does not grow with the count:
// "ratio" (time per element at 4 N over time per element at N) of 1.5 or less.
//
// Shapes: event listeners of one kind on their own nodes, removed with their nodes; listeners
// of one kind removed one by one and each from inside its own handler; scheduler targets and
// script entries unscheduled in a shuffled order; many actions ending in one frame on one node
// and on many nodes, and removed one by one; the texture and sprite-frame caches; the
// notification centre's observers; script handlers of one object (unbound shuffled, front
// first and back first) and of many; a label's letters made and emptied; tile layers built,
// emptied tile by tile and torn down; the children of one node removed in shuffled order, and
// the protected children of one node the same way; a tile layer's sprites, every cell asked for,
// removed through the sprites and through their cells (and once at 64,000 tiles, both ways);
// particle systems added to one batch and removed one by one; per-frame updates scheduled at
// one priority (1, -1, and 0 beside them) and unscheduled; a property-list dictionary of N keys
// written by FileUtils::writeToFile (fill) and read back (empty); the user defaults' N keys
// set (fill) and flushed (empty); and, at 1,000 and 4,000 keys, a legacy UserDefault.xml of
// N keys written (fill) and every key read back through the user defaults (empty); a physics
// world's joints destroyed one by one, with their constraints in the library's space and disabled
// (the world's records alone), and a world's bodies removed one by one.
//
// Counters: n (N), fill_ns / ns (per element, at N) and fill_ns_4N / ns_4N (at 4 N), fill_ratio
// and ratio. REGISTRY_SCALE_N=5000 runs every shape at 5,000 and 20,000 instead. Each size runs
// three times and the fastest round counts (the first pays for the heap growing). bare_ratio is
// the same ratio for a bare hash map of 64-byte records emptied in the same shuffled order: what
// the memory system alone adds per element when the working set grows fourfold, on this machine,
// in this run; "growth" is ratio over bare_ratio, the part of the growth that is the registry's own.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench --target registry_scale_bench && build-bench/bench/registry_scale_bench
#include <benchmark/benchmark.h>

#include "common/ImageFixtures.h"

#include "2d/Node.h"
#include "2d/ProtectedNode.h"
#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "2d/particles/ParticleBatchNode.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/text/Label.h"
#include "actions/ActionComposite.h"
#include "actions/ActionManager.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/LyNotificationCenter.h"
#include "base/Scheduler.h"
#include "base/UserDefault.h"
#include "base/Value.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "platform/GLView.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/FileUtilsLinux.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "tilemap/TMXLayer.h"
#include "tilemap/TMXTiledMap.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace lyra;

constexpr int kN = 10000;
constexpr int kRounds = 3;

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 0 .. count-1 in an order fixed by the seed.
std::vector<int> shuffled(int count)
{
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 random(93);
    std::shuffle(order.begin(), order.end(), random);
    return order;
}

// The i-th of a run's keys, spread over the range; in 64 bits, so that the largest sizes the
// environment may ask for give distinct keys too.
long long spread(int i)
{
    return static_cast<long long>(i) * 7919;
}

// One round of a shape at size n: fill() builds, empty() tears down; set-up and clean-up
// around them are not timed.
struct Round
{
    std::function<void()> fill;
    std::function<void()> empty;
    std::function<void()> cleanup;
};
using Shape = std::function<Round(int n)>;

struct Timing
{
    double fill = 1e30;
    double empty = 1e30;
};

Timing timeShape(const Shape& shape, int n)
{
    Timing best;
    for (int round = 0; round < kRounds; ++round) {
        Round r = shape(n);
        const double t0 = nowSeconds();
        r.fill();
        const double t1 = nowSeconds();
        r.empty();
        const double t2 = nowSeconds();
        if (r.cleanup) {
            r.cleanup();
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
        best.fill = std::min(best.fill, (t1 - t0) / n);
        best.empty = std::min(best.empty, (t2 - t1) / n);
    }
    return best;
}

// The director with a headless view, made once for every shape that needs GL or nodes.
bool stage()
{
    static bool ready = [] {
        Director* director = Director::getInstance();
        if (director->getOpenGLView() == nullptr) {
            const std::string dir = (std::filesystem::temp_directory_path() / "lyra-registry-scale-bench").string();
            std::filesystem::create_directories(dir);
            FileUtilsLinux::setWritableDirectory(dir);
            DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
            GLView* glview = GLView::createWithRect("registry scale bench", Rect(0, 0, 960, 640), 1.0f);
            if (!glview) {
                return false;
            }
            director->setOpenGLView(glview);
        }
        return true;
    }();
    return ready;
}

// The bare container: n records in a hash map by key, erased in the shuffled order.
double bareSeconds(int n)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        std::unordered_map<long long, std::unique_ptr<std::array<char, 64>>> records;
        for (int i = 0; i < n; ++i) {
            records.emplace(spread(i), std::make_unique<std::array<char, 64>>());
        }
        const std::vector<int> order = shuffled(n);
        long sum = 0;
        const double t0 = nowSeconds();
        for (int i : order) {
            auto found = records.find(spread(i));
            sum += (*found->second)[static_cast<size_t>(i) % 64];
            records.erase(found);
        }
        const double t1 = nowSeconds();
        benchmark::DoNotOptimize(sum);
        best = std::min(best, (t1 - t0) / n);
    }
    return best;
}

// The bare map's growth from n to 4 n, once per size and run, after a round of each size
// has warmed the heap.
double bareRatio(int n)
{
    static std::map<int, double> ratios;
    auto found = ratios.find(n);
    if (found == ratios.end()) {
        bareSeconds(n);
        bareSeconds(4 * n);
        found = ratios.emplace(n, bareSeconds(4 * n) / bareSeconds(n)).first;
    }
    return found->second;
}

// REGISTRY_SCALE_N, when it is a whole number from 1 to 250,000, in place of every shape's own
// size: the same shapes at other size pairs, to tell a registry's own growth from the caches'.
int sizeFromEnvironment(int n)
{
    const char* text = std::getenv("REGISTRY_SCALE_N");
    if (text == nullptr || *text == '\0') {
        return n;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= 250000 ? static_cast<int>(value) : n;
}

// At n and 4 n (kN unless a shape's elements are too costly for that many rounds, or the
// environment asks for another size).
void runShape(benchmark::State& state, const Shape& shape, int n = kN)
{
    n = sizeFromEnvironment(n);
    if (!stage()) {
        state.SkipWithError("no headless OpenGL ES context");
        return;
    }
    Timing small;
    Timing large;
    for (auto _ : state) {
        small = timeShape(shape, n);
        large = timeShape(shape, 4 * n);
    }
    state.counters["n"] = n;
    state.counters["fill_ns"] = small.fill * 1e9;
    state.counters["fill_ns_4N"] = large.fill * 1e9;
    state.counters["fill_ratio"] = large.fill / small.fill;
    state.counters["ns"] = small.empty * 1e9;
    state.counters["ns_4N"] = large.empty * 1e9;
    state.counters["ratio"] = large.empty / small.empty;
    state.counters["bare_ratio"] = bareRatio(n);
    state.counters["growth"] = large.empty / small.empty / bareRatio(n);
}

// A counted object owned by a shared pointer: released, never deleted, when the last copy goes.
template <class T> std::shared_ptr<T> owned(T* object)
{
    return std::shared_ptr<T>(object, [](T* gone) { gone->release(); });
}

// Nodes kept alive by a vector for the length of a round.
struct Nodes
{
    std::vector<Node*> nodes;
    explicit Nodes(int n)
    {
        nodes.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Node* node = Node::create();
            node->retain();
            nodes.push_back(node);
        }
    }
    ~Nodes()
    {
        for (Node* node : nodes) {
            node->release();
        }
    }
};

// A target for the scheduler and the notification centre.
class Target : public Ref
{
public:
    void update(float) {}
    void tick(float) {}
    void note(Ref*) {}
};

struct Targets
{
    std::vector<Target*> targets;
    explicit Targets(int n)
    {
        for (int i = 0; i < n; ++i) {
            targets.push_back(new Target());
        }
    }
    ~Targets()
    {
        for (Target* target : targets) {
            target->release();
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Event listeners

void BM_ListenersRemovedWithTheirNodes(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto dispatcher = owned(new EventDispatcher());
        auto nodes = std::make_shared<Nodes>(n);
        return Round{[=] {
                         for (Node* node : nodes->nodes) {
                             dispatcher->addEventListenerWithSceneGraphPriority(
                                 EventListenerCustom::create("scale", [](EventCustom*) {}), node);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             dispatcher->removeEventListenersForTarget(nodes->nodes[static_cast<size_t>(i)]);
                         }
                     },
                     [=]() mutable {
                         dispatcher.reset();
                         nodes.reset();
                     }};
    });
}

// Listeners of one kind with mixed fixed priorities: dispatch order is the priority order.
std::vector<EventListener*> addFixedListeners(EventDispatcher* dispatcher, int n,
                                              const std::function<void(EventListener*)>& onEvent)
{
    std::vector<EventListener*> listeners;
    listeners.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto self = std::make_shared<EventListener*>(nullptr);
        EventListener* listener = EventListenerCustom::create("scale", [onEvent, self](EventCustom*) { onEvent(*self); });
        *self = listener;
        dispatcher->addEventListenerWithFixedPriority(listener, i % 7 - 3 == 0 ? 4 : i % 7 - 3);
        listeners.push_back(listener);
    }
    return listeners;
}

void BM_ListenersRemovedOneByOne(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto dispatcher = owned(new EventDispatcher());
        auto listeners = std::make_shared<std::vector<EventListener*>>();
        return Round{[=] { *listeners = addFixedListeners(dispatcher.get(), n, [](EventListener*) {}); },
                     [=] {
                         for (int i : shuffled(n)) {
                             dispatcher->removeEventListener((*listeners)[static_cast<size_t>(i)]);
                         }
                     },
                     [=]() mutable { dispatcher.reset(); }};
    });
}

void BM_ListenersRemovedInTheirHandlers(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto dispatcher = owned(new EventDispatcher());
        dispatcher->setEnabled(true);
        EventDispatcher* raw = dispatcher.get();
        return Round{[=] { addFixedListeners(raw, n, [raw](EventListener* self) { raw->removeEventListener(self); }); },
                     [=] { dispatcher->dispatchCustomEvent("scale"); }, [=]() mutable { dispatcher.reset(); }};
    });
}

// ---------------------------------------------------------------------------------------------
// Scheduler

void BM_SchedulerTargetsUnscheduled(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto scheduler = owned(new Scheduler());
        auto targets = std::make_shared<Targets>(n);
        return Round{[=] {
                         for (Target* target : targets->targets) {
                             scheduler->scheduleUpdate(target, 0, false);
                             scheduler->schedule(LY_SCHEDULE_SELECTOR(Target::tick), target, 0.5f, false);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             scheduler->unscheduleAllForTarget(targets->targets[static_cast<size_t>(i)]);
                         }
                         scheduler->update(0.016f);
                     },
                     [=]() mutable {
                         scheduler.reset();
                         targets.reset();
                     }};
    });
}

void BM_SchedulerScriptEntriesUnscheduled(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto scheduler = owned(new Scheduler());
        auto ids = std::make_shared<std::vector<unsigned int>>();
        return Round{[=] {
                         for (int i = 0; i < n; ++i) {
                             ids->push_back(scheduler->scheduleScriptFunc(static_cast<unsigned int>(i + 1), 1000.0f, false));
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             scheduler->unscheduleScriptEntry((*ids)[static_cast<size_t>(i)]);
                         }
                         // The frame in which they leave.
                         scheduler->update(0.016f);
                     },
                     [=]() mutable { scheduler.reset(); }};
    });
}

// n per-frame updates at one priority, scheduled in turn (fill) and unscheduled in a shuffled
// order (empty): particle systems entering a scene each schedule theirs at priority 1.
void schedulerUpdatesAtOnePriority(benchmark::State& state, int priority)
{
    runShape(state, [priority](int n) {
        auto scheduler = owned(new Scheduler());
        auto targets = std::make_shared<Targets>(n);
        return Round{[=] {
                         for (Target* target : targets->targets) {
                             scheduler->scheduleUpdate(target, priority, false);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             scheduler->unscheduleUpdate(targets->targets[static_cast<size_t>(i)]);
                         }
                     },
                     [=]() mutable {
                         scheduler.reset();
                         targets.reset();
                     }};
    });
}

void BM_SchedulerUpdatesAtPriorityOne(benchmark::State& state)
{
    schedulerUpdatesAtOnePriority(state, 1);
}

void BM_SchedulerUpdatesAtPriorityMinusOne(benchmark::State& state)
{
    schedulerUpdatesAtOnePriority(state, -1);
}

// The list of priority 0, which appends: what the other two should cost.
void BM_SchedulerUpdatesAtPriorityZero(benchmark::State& state)
{
    schedulerUpdatesAtOnePriority(state, 0);
}

// ---------------------------------------------------------------------------------------------
// Action manager

void BM_ActionsOnOneNodeEndInOneFrame(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto manager = owned(new ActionManager());
        auto nodes = std::make_shared<Nodes>(1);
        return Round{[=] {
                         for (int i = 0; i < n; ++i) {
                             manager->addAction(DelayTime::create(0.01f), nodes->nodes[0], false);
                         }
                         // An interval action's first step only starts its clock.
                         manager->update(0.0f);
                     },
                     [=] { manager->update(0.02f); },
                     [=]() mutable {
                         manager.reset();
                         nodes.reset();
                     }};
    });
}

void BM_ActionsOnOneNodeRemovedOneByOne(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto manager = owned(new ActionManager());
        auto nodes = std::make_shared<Nodes>(1);
        auto actions = std::make_shared<std::vector<Action*>>();
        return Round{[=] {
                         for (int i = 0; i < n; ++i) {
                             Action* action = DelayTime::create(100.0f);
                             actions->push_back(action);
                             manager->addAction(action, nodes->nodes[0], false);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             manager->removeAction((*actions)[static_cast<size_t>(i)]);
                         }
                     },
                     [=]() mutable {
                         manager.reset();
                         nodes.reset();
                     }};
    });
}

void BM_ActionsOnManyNodesEndInOneFrame(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto manager = owned(new ActionManager());
        auto nodes = std::make_shared<Nodes>(n);
        return Round{[=] {
                         for (Node* node : nodes->nodes) {
                             manager->addAction(DelayTime::create(0.01f), node, false);
                         }
                         manager->update(0.0f);
                     },
                     [=] { manager->update(0.02f); },
                     [=]() mutable {
                         manager.reset();
                         nodes.reset();
                     }};
    });
}

// ---------------------------------------------------------------------------------------------
// Caches

Image* tinyImage()
{
    static const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
    auto* image = new Image();
    image->initWithRawData(pixels, sizeof(pixels), 2, 2, 8, false);
    return image;
}

void BM_TextureCacheRemovedByKey(benchmark::State& state)
{
    runShape(state, [](int n) {
        TextureCache* cache = Director::getInstance()->getTextureCache();
        Image* image = tinyImage();
        return Round{[=] {
                         for (int i = 0; i < n; ++i) {
                             cache->addImage(image, "scale-texture-" + std::to_string(i));
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             cache->removeTextureForKey("scale-texture-" + std::to_string(i));
                         }
                     },
                     [=] { image->release(); }};
    });
}

void BM_SpriteFramesRemovedByName(benchmark::State& state)
{
    runShape(state, [](int n) {
        Image* image = tinyImage();
        auto* texture = new Texture2D();
        texture->initWithImage(image);
        image->release();
        SpriteFrameCache* cache = SpriteFrameCache::getInstance();
        return Round{[=] {
                         for (int i = 0; i < n; ++i) {
                             cache->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 2, 2)),
                                                   "scale-frame-" + std::to_string(i));
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             cache->removeSpriteFrameByName("scale-frame-" + std::to_string(i));
                         }
                     },
                     [=] { texture->release(); }};
    });
}

// ---------------------------------------------------------------------------------------------
// Notification centre and script handlers

void BM_NotificationObserversRemoved(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto centre = std::make_shared<__NotificationCenter>();
        auto targets = std::make_shared<Targets>(n);
        return Round{[=] {
                         for (Target* target : targets->targets) {
                             centre->addObserver(target, static_cast<SEL_CallFuncO>(&Target::note), "scale", nullptr);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             centre->removeObserver(targets->targets[static_cast<size_t>(i)], "scale");
                         }
                     },
                     [=]() mutable {
                         centre.reset();
                         targets.reset();
                     }};
    });
}

// n custom handlers on one object, unbound in the order given (positions in binding order).
Round handlersOfOneObject(int n, std::vector<int> order)
{
    auto handlers = std::make_shared<ScriptHandlerMgr>();
    auto kinds = std::make_shared<std::vector<ScriptHandlerMgr::HandlerType>>();
    auto removal = std::make_shared<std::vector<int>>(std::move(order));
    static int object = 0;
    return Round{[=] {
                     for (int i = 0; i < n; ++i) {
                         kinds->push_back(handlers->addCustomHandler(&object, i + 1));
                     }
                 },
                 [=] {
                     for (int i : *removal) {
                         handlers->removeObjectHandler(&object, (*kinds)[static_cast<size_t>(i)]);
                     }
                 },
                 [=]() mutable { handlers.reset(); }};
}

void BM_ScriptHandlersOfOneObjectRemoved(benchmark::State& state)
{
    runShape(state, [](int n) { return handlersOfOneObject(n, shuffled(n)); });
}

void BM_ScriptHandlersOfOneObjectRemovedFrontFirst(benchmark::State& state)
{
    runShape(state, [](int n) {
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        return handlersOfOneObject(n, std::move(order));
    });
}

void BM_ScriptHandlersOfOneObjectRemovedBackFirst(benchmark::State& state)
{
    runShape(state, [](int n) {
        std::vector<int> order(static_cast<size_t>(n));
        std::iota(order.rbegin(), order.rend(), 0);
        return handlersOfOneObject(n, std::move(order));
    });
}

void BM_ScriptHandlersOfManyObjectsRemoved(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto handlers = std::make_shared<ScriptHandlerMgr>();
        auto objects = std::make_shared<std::vector<int>>(static_cast<size_t>(n));
        return Round{[=] {
                         for (int& object : *objects) {
                             handlers->addObjectHandler(&object, 1, ScriptHandlerMgr::HandlerType::NODE);
                             handlers->addObjectHandler(&object, 2, ScriptHandlerMgr::HandlerType::CALLFUNC);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             handlers->removeObjectAllHandlers(&(*objects)[static_cast<size_t>(i)]);
                         }
                     },
                     [=]() mutable { handlers.reset(); }};
    });
}

// ---------------------------------------------------------------------------------------------
// Labels and tile layers

// n letters in lines of 100.
std::string letters(int n)
{
    std::string text;
    text.reserve(static_cast<size_t>(n + n / 100));
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 100 == 0) {
            text += '\n';
        }
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

void BM_LabelLettersMadeAndEmptied(benchmark::State& state)
{
    runShape(state, [](int n) {
        Label* label = Label::createWithTTF("a", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 12);
        label->retain();
        const std::string text = letters(n);
        return Round{[=] {
                         label->setString(text);
                         const int count = label->getStringLength();
                         for (int i = 0; i < count; ++i) {
                             label->getLetter(i);
                         }
                     },
                     [=] {
                         label->setString("");
                         label->updateContent();
                     },
                     [=] { label->release(); }};
    });
}

std::string tileDir()
{
    static const std::string dir = [] {
        const std::string path = (std::filesystem::temp_directory_path() / "lyra-registry-scale-bench").string();
        std::filesystem::create_directories(path);
        test::Bytes rgba;
        for (int i = 0; i < 32 * 16; ++i) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i % 256), 90, 255});
        }
        test::writeFileBytes(path + "/tiles.png", test::makeRGBAPNG(32, 16, rgba));
        return path;
    }();
    return dir;
}

// A square map of about n tiles (100 x 100 for 10,000), every cell filled.
std::string tileMap(int n)
{
    int side = 1;
    while (side * side < n) {
        ++side;
    }
    std::string csv;
    for (int i = 0; i < side * side; ++i) {
        csv += (i ? "," : "") + std::to_string(1 + i % 2);
    }
    const std::string size = "width=\"" + std::to_string(side) + "\" height=\"" + std::to_string(side) + "\"";
    return "<map orientation=\"orthogonal\" " + size + " tilewidth=\"16\" tileheight=\"16\">"
           "<tileset firstgid=\"1\" name=\"t\" tilewidth=\"16\" tileheight=\"16\"><image source=\"tiles.png\"/></tileset>"
           "<layer name=\"ground\" " + size + "><data encoding=\"csv\">" + csv + "</data></layer></map>";
}

int sideOf(int n)
{
    int side = 1;
    while (side * side < n) {
        ++side;
    }
    return side;
}

// Built from its text and released: the tear-down of a whole layer.
void BM_TileLayerBuiltAndTornDown(benchmark::State& state)
{
    runShape(state, [](int n) {
        const std::string dir = tileDir();
        auto text = std::make_shared<std::string>(tileMap(n));
        auto map = std::make_shared<TMXTiledMap*>(nullptr);
        return Round{[=] {
                         *map = TMXTiledMap::createWithXML(*text, dir);
                         (*map)->retain();
                         PoolManager::getInstance()->getCurrentPool()->clear();
                     },
                     [=] { (*map)->release(); }, nullptr};
    });
}

// A layer of about n tiles whose round first does `fill` to every cell (its number in row
// order, and its column and row), then removes every tile one by one in a shuffled order.
void tileLayerEmptiedOneByOne(benchmark::State& state, void (*fill)(TMXLayer*, int, const Vec2&))
{
    runShape(state, [fill](int n) {
        const std::string dir = tileDir();
        auto text = std::make_shared<std::string>(tileMap(n));
        TMXTiledMap* map = TMXTiledMap::createWithXML(*text, dir);
        map->retain();
        const int side = sideOf(n);
        TMXLayer* layer = map->getLayer("ground");
        auto cell = [side](int i) { return Vec2(static_cast<float>(i % side), static_cast<float>(i / side)); };
        return Round{[=] {
                         for (int i = 0; i < side * side; ++i) {
                             fill(layer, i, cell(i));
                         }
                     },
                     [=] {
                         for (int i : shuffled(side * side)) {
                             layer->removeTileAt(cell(i));
                         }
                     },
                     [=] { map->release(); }};
    });
}

// Tiles removed one by one, half of them (every other cell) after a script asked for their
// sprites.
void BM_TileLayerTilesRemovedOneByOne(benchmark::State& state)
{
    tileLayerEmptiedOneByOne(state, [](TMXLayer* layer, int i, const Vec2& cell) {
        if (i % 2 == 0) {
            layer->getTileAt(cell);
        }
    });
}

// The same with no sprite asked for (the "fill" only reads every cell): the layer's own
// records, its quads and its index of cells, without a node's list of children.
void BM_TileLayerBareTilesRemovedOneByOne(benchmark::State& state)
{
    tileLayerEmptiedOneByOne(state, [](TMXLayer* layer, int, const Vec2& cell) {
        benchmark::DoNotOptimize(layer->getTileGIDAt(cell));
    });
}

// A layer of about n tiles whose every cell a script asked for its sprite (fill), then each
// tile removed in a shuffled order by `remove` (empty).
Round tileSpritesRemoved(int n, void (*remove)(TMXLayer*, Sprite*, const Vec2&))
{
    const std::string dir = tileDir();
    TMXTiledMap* map = TMXTiledMap::createWithXML(tileMap(n), dir);
    map->retain();
    const int side = sideOf(n);
    TMXLayer* layer = map->getLayer("ground");
    auto sprites = std::make_shared<std::vector<Sprite*>>();
    auto cell = [side](int i) { return Vec2(static_cast<float>(i % side), static_cast<float>(i / side)); };
    return Round{[=] {
                     for (int i = 0; i < side * side; ++i) {
                         sprites->push_back(layer->getTileAt(cell(i)));
                     }
                 },
                 [=] {
                     for (int i : shuffled(side * side)) {
                         remove(layer, (*sprites)[static_cast<size_t>(i)], cell(i));
                     }
                 },
                 [=] { map->release(); }};
}

void removeThroughSprite(TMXLayer*, Sprite* sprite, const Vec2&)
{
    sprite->removeFromParent();
}

void removeThroughCell(TMXLayer* layer, Sprite*, const Vec2& cell)
{
    layer->removeTileAt(cell);
}

void BM_TileSpritesRemovedFromParent(benchmark::State& state)
{
    runShape(state, [](int n) { return tileSpritesRemoved(n, removeThroughSprite); });
}

void BM_TileSpritesRemovedByCell(benchmark::State& state)
{
    runShape(state, [](int n) { return tileSpritesRemoved(n, removeThroughCell); });
}

// 64,000 tiles, every sprite asked for, removed one way and the other, once each: seconds.
void BM_TileSprites64000(benchmark::State& state)
{
    if (!stage()) {
        state.SkipWithError("no headless OpenGL ES context");
        return;
    }
    constexpr int kTiles = 64000;
    const auto seconds = [](void (*remove)(TMXLayer*, Sprite*, const Vec2&)) {
        Round r = tileSpritesRemoved(kTiles, remove);
        r.fill();
        const double t0 = nowSeconds();
        r.empty();
        const double taken = nowSeconds() - t0;
        r.cleanup();
        PoolManager::getInstance()->getCurrentPool()->clear();
        return taken;
    };
    double fromParent = 0;
    double byCell = 0;
    for (auto _ : state) {
        byCell = seconds(removeThroughCell);
        fromParent = seconds(removeThroughSprite);
    }
    state.counters["removeFromParent_s"] = fromParent;
    state.counters["removeTileAt_s"] = byCell;
    state.counters["ratio_to_removeTileAt"] = fromParent / byCell;
}

// n particle systems of 4 particles added to one batch (fill), then removed one by one in a
// shuffled order (empty), at 2,500 and 10,000 systems. In the first shape the batch is not
// running; in the second it is, so that each system schedules its update (at priority 1) as it
// enters and unschedules it as it leaves.
Round particleSystemsInOneBatch(int n, bool running)
{
    Image* image = tinyImage();
    auto* texture = new Texture2D();
    texture->initWithImage(image);
    image->release();
    auto batch = owned(ParticleBatchNode::createWithTexture(texture, 16));
    batch->retain();
    if (running) {
        batch->onEnter();
    }
    auto systems = std::make_shared<std::vector<ParticleSystemQuad*>>();
    for (int i = 0; i < n; ++i) {
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(4);
        system->setTexture(texture);
        system->retain();
        systems->push_back(system);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    return Round{[=] {
                     for (ParticleSystemQuad* system : *systems) {
                         batch->addChild(system, 0);
                     }
                 },
                 [=] {
                     for (int i : shuffled(n)) {
                         batch->removeChild((*systems)[static_cast<size_t>(i)], true);
                     }
                     // The first read after the removals.
                     benchmark::DoNotOptimize(batch->getTextureAtlas()->getTotalQuads());
                 },
                 [=]() mutable {
                     if (running) {
                         batch->onExit();
                     }
                     batch.reset();
                     for (ParticleSystemQuad* system : *systems) {
                         system->release();
                     }
                     texture->release();
                 }};
}

void BM_ParticleSystemsInOneBatch(benchmark::State& state)
{
    runShape(state, [](int n) { return particleSystemsInOneBatch(n, false); }, kN / 4);
}

void BM_ParticleSystemsInOneRunningBatch(benchmark::State& state)
{
    runShape(state, [](int n) { return particleSystemsInOneBatch(n, true); }, kN / 4);
}

// ---------------------------------------------------------------------------------------------
// A node's children

// Children of one running node removed in shuffled order: a layer of many nodes taken apart,
// each child entering and exiting as it would on screen.
void BM_ChildrenOfOneNodeRemovedShuffled(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto parent = owned(Node::create());
        parent->retain();
        parent->onEnter();
        auto nodes = std::make_shared<Nodes>(n);
        return Round{[=] {
                         for (Node* node : nodes->nodes) {
                             parent->addChild(node);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             parent->removeChild(nodes->nodes[static_cast<size_t>(i)], true);
                         }
                     },
                     [=] { parent->onExit(); }};
    });
}

// The same for a node's protected children (a widget's own parts taken apart).
void BM_ProtectedChildrenOfOneNodeRemovedShuffled(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto parent = owned(ProtectedNode::create());
        parent->retain();
        parent->onEnter();
        auto nodes = std::make_shared<Nodes>(n);
        return Round{[=] {
                         for (Node* node : nodes->nodes) {
                             parent->addProtectedChild(node);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             parent->removeProtectedChild(nodes->nodes[static_cast<size_t>(i)], true);
                         }
                     },
                     [=] { parent->onExit(); }};
    });
}

// ---------------------------------------------------------------------------------------------
// Property lists and the user defaults

// The writable directory the stage set.
std::string benchDir()
{
    return (std::filesystem::temp_directory_path() / "lyra-registry-scale-bench").string();
}

std::string scratchDir(const char* name)
{
    const std::string path = benchDir() + "/" + name;
    std::filesystem::create_directories(path);
    return path;
}

// n keys of mixed kinds, as a game's saved state holds them.
ValueMap manyKeys(int n)
{
    ValueMap dict;
    for (int i = 0; i < n; ++i) {
        const std::string key = "key-" + std::to_string(spread(i));
        switch (i % 4) {
        case 0:
            dict[key] = Value(i);
            break;
        case 1:
            dict[key] = Value("text " + std::to_string(i));
            break;
        case 2:
            dict[key] = Value(i * 0.5);
            break;
        default:
            dict[key] = Value(i % 3 == 0);
            break;
        }
    }
    return dict;
}

// A dictionary of n keys written by FileUtils::writeToFile (fill), then read back (empty).
void BM_PlistDictionaryWrittenAndRead(benchmark::State& state)
{
    runShape(state, [](int n) {
        auto dict = std::make_shared<ValueMap>(manyKeys(n));
        const std::string path = scratchDir("plist") + "/dictionary.plist";
        return Round{[=] { FileUtils::getInstance()->writeToFile(*dict, path); },
                     [=] { benchmark::DoNotOptimize(FileUtils::getInstance()->getValueMapFromFile(path).size()); },
                     [=] { std::filesystem::remove(path); }};
    });
}

// The user defaults' keys set one by one (fill), then flushed to their file (empty).
void BM_UserDefaultsSetAndFlushed(benchmark::State& state)
{
    runShape(state, [](int n) {
        const std::string writable = scratchDir("defaults");
        std::filesystem::remove(writable + "/UserDefault.plist");
        FileUtilsLinux::setWritableDirectory(writable);
        UserDefault::setCachesDirectory(scratchDir("defaults-caches"));
        return Round{[=] {
                         UserDefault* defaults = UserDefault::getInstance();
                         for (int i = 0; i < n; ++i) {
                             defaults->setIntegerForKey(("key-" + std::to_string(spread(i))).c_str(), i);
                         }
                     },
                     [] { UserDefault::getInstance()->flush(); },
                     [=] {
                         // A fresh store for the next round: this one is left behind with its file.
                         FileUtilsLinux::setWritableDirectory(benchDir());
                         std::filesystem::remove(writable + "/UserDefault.plist");
                         UserDefault::destroyInstance();
                     }};
    });
}

// The legacy user-defaults file of n keys written (fill), then every key read back once
// through the getter of its kind (empty): the upgrade of a store an older release kept.
void BM_LegacyUserDefaultsReadBack(benchmark::State& state)
{
    runShape(
        state,
        [](int n) {
            const std::string writable = scratchDir("legacy");
            const std::string caches = scratchDir("legacy-caches");
            std::filesystem::remove(writable + "/UserDefault.plist");
            FileUtilsLinux::setWritableDirectory(writable);
            UserDefault::setCachesDirectory(caches);
            return Round{[=] {
                             std::ofstream file(caches + "/UserDefault.xml", std::ios::trunc);
                             file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>";
                             for (int i = 0; i < n; ++i) {
                                 file << "<key" << i << ">" << (i % 2 ? "true" : std::to_string(i)) << "</key" << i
                                      << ">";
                             }
                             file << "</userDefaultRoot>\n";
                         },
                         [=] {
                             UserDefault* defaults = UserDefault::getInstance();
                             long sum = 0;
                             for (int i = 0; i < n; ++i) {
                                 const std::string key = "key" + std::to_string(i);
                                 sum += i % 2 ? defaults->getBoolForKey(key.c_str()) : defaults->getIntegerForKey(key.c_str());
                             }
                             benchmark::DoNotOptimize(sum);
                         },
                         [=] {
                             FileUtilsLinux::setWritableDirectory(benchDir());
                             std::filesystem::remove(writable + "/UserDefault.plist");
                             std::filesystem::remove(caches + "/UserDefault.xml");
                             UserDefault::destroyInstance();
                         }};
        },
        1000);
}

// ---------------------------------------------------------------------------------------------
// Physics joints

// A world's joints, each pinning its own pair of bodies, destroyed one by one in a shuffled
// order (a level's ropes cut as the player goes). With `inSpace` the joints' constraints are in
// the library's space, whose own removal walks its array of constraints; without, the joints
// are disabled first and the world's own bookkeeping is timed alone.
void jointsRemovedOneByOne(benchmark::State& state, bool inSpace)
{
    runShape(state, [inSpace](int n) {
        auto scene = owned(Scene::createWithPhysics());
        scene->retain();
        auto bodies = std::make_shared<std::vector<PhysicsBody*>>();
        auto joints = std::make_shared<std::vector<PhysicsJoint*>>();
        for (int i = 0; i < 2 * n; ++i) {
            PhysicsBody* body = PhysicsBody::create();
            body->retain();
            bodies->push_back(body);
        }
        PhysicsWorld* world = scene->getPhysicsWorld();
        return Round{[=] {
                         for (int i = 0; i < n; ++i) {
                             PhysicsJoint* joint = PhysicsJointPin::construct(
                                 (*bodies)[static_cast<size_t>(2 * i)], (*bodies)[static_cast<size_t>(2 * i + 1)],
                                 Vec2(static_cast<float>(i), 0));
                             if (!inSpace) {
                                 joint->setEnable(false);
                             }
                             world->addJoint(joint);
                             joints->push_back(joint);
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             world->removeJoint((*joints)[static_cast<size_t>(i)], true);
                         }
                     },
                     [=]() mutable {
                         for (PhysicsBody* body : *bodies) {
                             body->release();
                         }
                         scene.reset();
                     }};
    });
}

// A world's bodies (no shapes, no joints) taken out one by one in a shuffled order. With
// `inSpace` their library bodies are in the space, whose own removal walks its array of
// bodies; without, the bodies are disabled first and the world's records are timed alone.
void bodiesRemovedOneByOne(benchmark::State& state, bool inSpace)
{
    runShape(state, [inSpace](int n) {
        auto scene = owned(Scene::createWithPhysics());
        scene->retain();
        auto bodies = std::make_shared<std::vector<PhysicsBody*>>();
        for (int i = 0; i < n; ++i) {
            PhysicsBody* body = PhysicsBody::create();
            body->retain();
            bodies->push_back(body);
        }
        PhysicsWorld* world = scene->getPhysicsWorld();
        return Round{[=] {
                         for (PhysicsBody* body : *bodies) {
                             world->addBody(body);
                             if (!inSpace) {
                                 body->setEnable(false);
                             }
                         }
                     },
                     [=] {
                         for (int i : shuffled(n)) {
                             world->removeBody((*bodies)[static_cast<size_t>(i)]);
                         }
                     },
                     [=]() mutable {
                         for (PhysicsBody* body : *bodies) {
                             body->release();
                         }
                         scene.reset();
                     }};
    });
}

void BM_PhysicsBodiesRemovedOneByOne(benchmark::State& state)
{
    bodiesRemovedOneByOne(state, true);
}

void BM_PhysicsDisabledBodiesRemovedOneByOne(benchmark::State& state)
{
    bodiesRemovedOneByOne(state, false);
}

void BM_PhysicsJointsRemovedOneByOne(benchmark::State& state)
{
    jointsRemovedOneByOne(state, true);
}

void BM_PhysicsDisabledJointsRemovedOneByOne(benchmark::State& state)
{
    jointsRemovedOneByOne(state, false);
}

#define REGISTRY_SCALE(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()

REGISTRY_SCALE(BM_ListenersRemovedWithTheirNodes);
REGISTRY_SCALE(BM_ListenersRemovedOneByOne);
REGISTRY_SCALE(BM_ListenersRemovedInTheirHandlers);
REGISTRY_SCALE(BM_SchedulerTargetsUnscheduled);
REGISTRY_SCALE(BM_SchedulerScriptEntriesUnscheduled);
REGISTRY_SCALE(BM_SchedulerUpdatesAtPriorityOne);
REGISTRY_SCALE(BM_SchedulerUpdatesAtPriorityMinusOne);
REGISTRY_SCALE(BM_SchedulerUpdatesAtPriorityZero);
REGISTRY_SCALE(BM_ActionsOnOneNodeEndInOneFrame);
REGISTRY_SCALE(BM_ActionsOnOneNodeRemovedOneByOne);
REGISTRY_SCALE(BM_ActionsOnManyNodesEndInOneFrame);
REGISTRY_SCALE(BM_TextureCacheRemovedByKey);
REGISTRY_SCALE(BM_SpriteFramesRemovedByName);
REGISTRY_SCALE(BM_NotificationObserversRemoved);
REGISTRY_SCALE(BM_ScriptHandlersOfOneObjectRemoved);
REGISTRY_SCALE(BM_ScriptHandlersOfOneObjectRemovedFrontFirst);
REGISTRY_SCALE(BM_ScriptHandlersOfOneObjectRemovedBackFirst);
REGISTRY_SCALE(BM_ScriptHandlersOfManyObjectsRemoved);
REGISTRY_SCALE(BM_LabelLettersMadeAndEmptied);
REGISTRY_SCALE(BM_TileLayerBuiltAndTornDown);
REGISTRY_SCALE(BM_TileLayerTilesRemovedOneByOne);
REGISTRY_SCALE(BM_TileLayerBareTilesRemovedOneByOne);
REGISTRY_SCALE(BM_TileSpritesRemovedFromParent);
REGISTRY_SCALE(BM_TileSpritesRemovedByCell);
REGISTRY_SCALE(BM_TileSprites64000);
REGISTRY_SCALE(BM_ParticleSystemsInOneBatch);
REGISTRY_SCALE(BM_ParticleSystemsInOneRunningBatch);
REGISTRY_SCALE(BM_ChildrenOfOneNodeRemovedShuffled);
REGISTRY_SCALE(BM_ProtectedChildrenOfOneNodeRemovedShuffled);
REGISTRY_SCALE(BM_PlistDictionaryWrittenAndRead);
REGISTRY_SCALE(BM_UserDefaultsSetAndFlushed);
REGISTRY_SCALE(BM_LegacyUserDefaultsReadBack);
REGISTRY_SCALE(BM_PhysicsJointsRemovedOneByOne);
REGISTRY_SCALE(BM_PhysicsBodiesRemovedOneByOne);
REGISTRY_SCALE(BM_PhysicsDisabledBodiesRemovedOneByOne);
REGISTRY_SCALE(BM_PhysicsDisabledJointsRemovedOneByOne);

} // namespace
