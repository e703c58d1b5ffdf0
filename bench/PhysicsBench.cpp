// Cost of the physics world: 1,000 boxes dropped into a walled floor and stepped at 1/60 s by
// the world (the library step, then every body written back into its node), against the same
// boxes in the same walls stepped by the library alone in the same run. The ratio of the two
// per-step times is the price of the world (goal: within 1.5).
#include <benchmark/benchmark.h>

#include <chipmunk/chipmunk.h>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "physics/PhysicsBody.h"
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

} // namespace

BENCHMARK_MAIN();
