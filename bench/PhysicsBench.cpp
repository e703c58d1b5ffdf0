// Cost of the physics world: 1,000 boxes dropped into a walled floor and stepped at 1/60 s by
// the world (the library step, then every body written back into its node), against the same
// boxes in the same walls stepped by the library alone in the same run. The ratio of the two
// per-step times is the price of the world (goal: within 1.5).
//
// And what a world set aside after a failed library check keeps: 2,000 scenes of 30 boxes on
// a floor, stepped until they rest, whose step then meets a library check made to fail on
// purpose, each scene let go after; against the same 2,000 scenes let go without the check,
// in the same run. The heap each leaves behind is reported per scene (goal: the set-aside
// ones keep no more than the others).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chipmunk/chipmunk.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/Log.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsWorld.h"

namespace {

using namespace lyra;

constexpr int kColumns = 50;
constexpr int kRows = 20;
constexpr float kBox = 10;
constexpr float kSpacing = 12;
constexpr float kWidth = kColumns * kSpacing;
constexpr float kFrame = 1.0f / 60.0f;
// Steps run before timing, so that both piles are settling rather than in free fall.
constexpr int kWarmSteps = 120;

Vec2 boxPosition(int i)
{
    return Vec2(kSpacing / 2 + (i % kColumns) * kSpacing, kSpacing / 2 + (i / kColumns) * kSpacing);
}

void BM_BoxesInChipmunkAlone(benchmark::State& state)
{
    cpSpace* space = cpSpaceNew();
    cpSpaceSetGravity(space, cpv(0, -98));
    cpBody* ground = cpSpaceGetStaticBody(space);
    const cpVect corners[] = {cpv(0, 1000), cpv(0, 0), cpv(kWidth, 0), cpv(kWidth, 1000)};
    std::vector<cpShape*> shapes;
    std::vector<cpBody*> bodies;
    for (int i = 0; i < 3; ++i) {
        cpShape* wall = cpSpaceAddShape(space, cpSegmentShapeNew(ground, corners[i], corners[i + 1], 1));
        cpShapeSetFriction(wall, 0.5);
        cpShapeSetElasticity(wall, 1);
        shapes.push_back(wall);
    }
    const cpFloat mass = 0.1 * kBox * kBox;
    for (int i = 0; i < kColumns * kRows; ++i) {
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(mass, cpMomentForBox(mass, kBox, kBox)));
        const Vec2 p = boxPosition(i);
        cpBodySetPosition(body, cpv(p.x, p.y));
        cpShape* shape = cpSpaceAddShape(space, cpBoxShapeNew(body, kBox, kBox, 0));
        cpShapeSetFriction(shape, 0.5);
        cpShapeSetElasticity(shape, 0.5);
        shapes.push_back(shape);
        bodies.push_back(body);
    }
    for (int i = 0; i < kWarmSteps; ++i) {
        cpSpaceStep(space, kFrame);
    }
    for (auto _ : state) {
        cpSpaceStep(space, kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows);
    for (cpShape* shape : shapes) {
        cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
    }
    for (cpBody* body : bodies) {
        cpSpaceRemoveBody(space, body);
        cpBodyFree(body);
    }
    cpSpaceFree(space);
}
BENCHMARK(BM_BoxesInChipmunkAlone);

void BM_BoxesInThePhysicsWorld(benchmark::State& state)
{
    Director::getInstance();
    Scene* scene = Scene::createWithPhysics();
    scene->retain();
    PhysicsWorld* world = scene->getPhysicsWorld();
    const Vec2 corners[] = {Vec2(0, 1000), Vec2(0, 0), Vec2(kWidth, 0), Vec2(kWidth, 1000)};
    Node* walls = Node::create();
    walls->setPhysicsBody(PhysicsBody::createEdgeChain(corners, 4, PhysicsMaterial(0, 1, 0.5f)));
    scene->addChild(walls);
    for (int i = 0; i < kColumns * kRows; ++i) {
        Node* node = Node::create();
        node->setPosition(boxPosition(i));
        node->setPhysicsBody(PhysicsBody::createBox(Size(kBox, kBox)));
        scene->addChild(node);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    for (int i = 0; i < kWarmSteps; ++i) {
        world->update(kFrame);
    }
    for (auto _ : state) {
        world->update(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows);
    scene->release();
}
BENCHMARK(BM_BoxesInThePhysicsWorld);

constexpr int kLevels = 2000;
constexpr int kLevelBoxes = 30;

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// One level: a scene of boxes on a floor, stepped until they rest, its step then ended by a
// library check when `failCheck`; let go after. Answers whether the world was set aside.
bool playLevel(bool failCheck)
{
    Scene* scene = Scene::createWithPhysics();
    scene->retain();
    PhysicsWorld* world = scene->getPhysicsWorld();
    Node* floor = Node::create();
    floor->setPhysicsBody(PhysicsBody::createEdgeSegment(Vec2(0, 0), Vec2(400, 0)));
    scene->addChild(floor);
    PhysicsBody* last = nullptr;
    for (int i = 0; i < kLevelBoxes; ++i) {
        Node* node = Node::create();
        node->setPosition(Vec2(20 + (i % 10) * 12, 6 + (i / 10) * 12));
        last = PhysicsBody::createBox(Size(kBox, kBox));
        node->setPhysicsBody(last);
        scene->addChild(node);
    }
    PoolManager::getInstance()->getCurrentPool()->clear();
    for (int i = 0; i < 30; ++i) {
        world->update(kFrame);
    }
    if (failCheck) {
        cpBodySetVelocityUpdateFunc(last->getInfo()->getBody(), [](cpBody* body, cpVect gravity, cpFloat damping,
                                                                   cpFloat dt) {
            cpBodySetMass(body, -1);
            cpBodyUpdateVelocity(body, gravity, damping, dt);
        });
        world->update(kFrame);
    }
    const bool setAside = world->isSetAside();
    scene->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    return setAside;
}

void BM_SetAsideWorldsKeep(benchmark::State& state)
{
    Director::getInstance();
    // The set-aside line, said per world, is not what is measured.
    setLogSink([](const char*) {});
    playLevel(true);
    playLevel(false);
    for (auto _ : state) {
        const size_t start = heapInUse();
        for (int i = 0; i < kLevels; ++i) {
            playLevel(false);
        }
        const size_t afterPlain = heapInUse();
        int setAside = 0;
        for (int i = 0; i < kLevels; ++i) {
            setAside += playLevel(true) ? 1 : 0;
        }
        const size_t afterSetAside = heapInUse();
        const double plain = (static_cast<double>(afterPlain) - static_cast<double>(start)) / kLevels;
        const double aside = (static_cast<double>(afterSetAside) - static_cast<double>(afterPlain)) / kLevels;
        state.counters["set_aside_worlds"] = setAside;
        state.counters["bytes_kept_per_plain_world"] = plain;
        state.counters["bytes_kept_per_set_aside_world"] = aside;
        state.counters["set_aside_MB_at_2000"] = aside * kLevels / 1e6;
        // Both are a few bytes of heap noise when nothing is kept: each is counted with 64
        // bytes more, so that the ratio of two noises stays near 1.
        state.counters["set_aside_over_plain"] = (aside + 64) / (plain + 64);
    }
    setLogSink(nullptr);
}
BENCHMARK(BM_SetAsideWorldsKeep)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
