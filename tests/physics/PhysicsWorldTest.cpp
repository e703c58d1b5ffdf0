// The world stepped by hand: bodies against the closed form of the library's integration, the
// node synchronisation under moved and rotated parents, the update rate, gravity compensation
// and damping, the deferral of changes made while the space is locked, and the queries.
#include "PhysicsTestSupport.h"

#include "2d/ProtectedNode.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsWorldInfo.h"

#include <chipmunk/chipmunk_structs.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace lyra::test {
namespace {

TEST_F(PhysicsTest, NewWorldDefaultsAndIgnoredSettings)
{
    EXPECT_TRUE(world->getGravity().equals(Vec2(0, -98)));
    EXPECT_EQ(world->getSpeed(), 1.0f);
    EXPECT_EQ(world->getUpdateRate(), 1);
    EXPECT_EQ(world->getDebugDrawMask(), PhysicsWorld::DEBUGDRAW_NONE);
    EXPECT_TRUE(world->getAllBodies().empty());
    world->setUpdateRate(0);
    world->setUpdateRate(-3);
    world->setSpeed(-1);
    EXPECT_EQ(world->getUpdateRate(), 1);
    EXPECT_EQ(world->getSpeed(), 1.0f);
    EXPECT_EQ(&world->getScene(), scene);
    EXPECT_TRUE(std::isinf(PHYSICS_INFINITY) && PHYSICS_INFINITY > 0);
}

// Bodies leave the world's list from wherever they stand (by body and by tag, and from inside
// a listing that is read between removals) and the others keep the order they were added in.
TEST_F(PhysicsTest, RemovingBodiesKeepsTheOthersInTheOrderTheyWereAdded)
{
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < 8; ++i) {
        bodies.push_back(PhysicsBody::create());
        bodies.back()->setTag(100 + i);
        world->addBody(bodies.back());
    }
    const auto listed = [this] {
        std::vector<PhysicsBody*> out(world->getAllBodies().begin(), world->getAllBodies().end());
        return out;
    };
    world->removeBody(bodies[3]);
    world->removeBody(bodies[0]);
    EXPECT_EQ(world->getAllBodies().size(), 6);
    world->removeBody(104);
    EXPECT_EQ(listed(), (std::vector<PhysicsBody*>{bodies[1], bodies[2], bodies[5], bodies[6], bodies[7]}));
    world->removeBody(bodies[7]);
    world->addBody(bodies[3]);
    world->removeBody(bodies[2]);
    world->removeBody(bodies[3]);
    world->removeBody(bodies[3]);
    EXPECT_EQ(listed(), (std::vector<PhysicsBody*>{bodies[1], bodies[5], bodies[6]}));
    EXPECT_EQ(world->getBody(105), bodies[5]);
    EXPECT_EQ(bodies[3]->getWorld(), nullptr);
    steps(1);
}

TEST_F(PhysicsTest, DroppedBoxFallsByTheClosedFormAndItsNodeFollows)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(20, 20));
    Node* node = nodeWith(body, Vec2(100, 500));
    ASSERT_EQ(body->getWorld(), world);
    steps(60);
    const float expected = fallenY(500, -98, kStep, 60);
    EXPECT_NEAR(body->getPosition().y, expected, 1e-3);
    EXPECT_NEAR(body->getPosition().x, 100, 1e-4);
    EXPECT_NEAR(body->getVelocity().y, -98.0f, 1e-3);
    EXPECT_NEAR(node->getPositionY(), expected, 1e-3);
    EXPECT_NEAR(node->getRotation(), 0, 1e-4);
}

TEST_F(PhysicsTest, NodeUnderAMovedRotatedParentIsWrittenInItsParentsSpace)
{
    Node* parent = Node::create();
    parent->setPosition(Vec2(200, 300));
    parent->setRotation(90);
    scene->addChild(parent);
    PhysicsBody* body = PhysicsBody::createCircle(5);
    Node* node = nodeWith(body, Vec2(10, 0), parent);
    // Pushed in: the parent turns (10, 0) clockwise by 90 degrees to (0, -10) about (200, 300).
    EXPECT_NEAR(body->getPosition().x, 200, 1e-3);
    EXPECT_NEAR(body->getPosition().y, 290, 1e-3);
    EXPECT_NEAR(body->getRotation(), 90, 1e-3);

    steps(30);
    const float expected = fallenY(290, -98, kStep, 30);
    EXPECT_NEAR(body->getPosition().y, expected, 1e-3);
    // Written back: the scene-space point, seen from the parent.
    const Vec2 inScene = scene->convertToNodeSpace(parent->convertToWorldSpace(node->getPosition()));
    EXPECT_NEAR(inScene.x, 200, 1e-3);
    EXPECT_NEAR(inScene.y, expected, 1e-3);
    EXPECT_NEAR(node->getRotation(), body->getRotation() - 90, 1e-3);

    // Moving the parent moves the body with it.
    parent->setPosition(Vec2(250, 300));
    EXPECT_NEAR(body->getPosition().x, 250, 1e-3);
}

TEST_F(PhysicsTest, UpdateRateStepsOnceEveryFewFramesWithTheirSummedTime)
{
    world->setUpdateRate(3);
    world->setSpeed(2);
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    Node* node = nodeWith(body, Vec2(0, 100));
    // Steps of 3/60 s × speed 2, the nodes written only on every third frame.
    steps(3);
    EXPECT_NEAR(body->getVelocity().y, -9.8f, 1e-4);
    steps(2);
    EXPECT_EQ(node->getPositionY(), 100.0f);
    steps(1);
    EXPECT_NEAR(node->getPositionY(), fallenY(100, -98, 0.1f, 2), 1e-3);
}

TEST_F(PhysicsTest, GravityDisabledBodyStaysAtRestThroughGravityChangesAndResets)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->setGravityEnable(false);
    nodeWith(body, Vec2(0, 100));
    steps(10);
    EXPECT_NEAR(body->getPosition().y, 100, 1e-4);
    world->setGravity(Vec2(0, -200));
    steps(10);
    EXPECT_NEAR(body->getPosition().y, 100, 1e-4);
    body->resetForces();
    steps(10);
    EXPECT_NEAR(body->getPosition().y, 100, 1e-4);
    // Gravity back on: it falls under the new gravity alone.
    body->setGravityEnable(true);
    steps(10);
    EXPECT_NEAR(body->getPosition().y, fallenY(100, -200, kStep, 10), 1e-3);
}

TEST_F(PhysicsTest, StaticAndBackFallsWithOneGravity)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    nodeWith(body, Vec2(0, 100));
    body->setDynamic(false);
    steps(10);
    EXPECT_NEAR(body->getPosition().y, 100, 1e-4);
    body->setDynamic(true);
    steps(10);
    EXPECT_NEAR(body->getPosition().y, fallenY(100, -98, kStep, 10), 1e-3);
}

TEST_F(PhysicsTest, DampingScalesVelocityByItsClampedFactor)
{
    world->setGravity(Vec2::ZERO);
    struct Case
    {
        float damping;
        float expected;
    } cases[] = {{2, 50}, {10, 0}};
    for (const Case& c : cases) {
        PhysicsBody* body = PhysicsBody::createCircle(5);
        nodeWith(body, Vec2(0, 0));
        body->setLinearDamping(c.damping);
        body->setVelocity(Vec2(100, 0));
        world->update(0.25f);
        EXPECT_NEAR(body->getVelocity().x, c.expected, 1e-3) << c.damping;
        body->removeFromWorld();
    }
}

TEST_F(PhysicsTest, VelocityLimitClampsEveryStep)
{
    PhysicsBody* body = PhysicsBody::createCircle(5);
    nodeWith(body, Vec2(0, 0));
    body->setVelocityLimit(10);
    steps(30);
    EXPECT_NEAR(body->getVelocity().length(), 10, 1e-3);
    EXPECT_EQ(body->getVelocityLimit(), 10.0f);
}

TEST_F(PhysicsTest, ForcesPersistUntilReset)
{
    world->setGravity(Vec2::ZERO);
    PhysicsBody* body = PhysicsBody::createCircle(5, PhysicsMaterial(0, 0, 0));
    nodeWith(body, Vec2(0, 0));
    ASSERT_EQ(body->getMass(), 1.0f);
    body->applyForce(Vec2(60, 0));
    steps(2);
    EXPECT_NEAR(body->getVelocity().x, 2, 1e-4);
    body->resetForces();
    steps(2);
    EXPECT_NEAR(body->getVelocity().x, 2, 1e-4);
    body->setDynamic(false);
    body->setVelocity(Vec2(5, 5));
    EXPECT_TRUE(body->getVelocity().equals(Vec2::ZERO));
}

TEST_F(PhysicsTest, ChangesInsideALockedSpaceWaitForTheNextUpdate)
{
    world->setGravity(Vec2::ZERO);
    PhysicsBody* floor = PhysicsBody::createEdgeSegment(Vec2(-100, 0), Vec2(100, 0));
    nodeWith(floor, Vec2(0, 0));
    PhysicsBody* box = PhysicsBody::createBox(Size(10, 10));
    box->setContactTestBitmask(-1);
    floor->setContactTestBitmask(-1);
    nodeWith(box, Vec2(0, 4));

    PhysicsBody* late = PhysicsBody::createCircle(3);
    late->retain();
    Node* lateNode = Node::create();
    lateNode->setPhysicsBody(late);
    int begins = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->contactBeginHandler = [&](PhysicsContact&) {
        ++begins;
        EXPECT_TRUE(world->isLocked());
        // Taken out of the list at once, out of the space later.
        box->removeFromWorld();
        EXPECT_EQ(box->getWorld(), nullptr);
        EXPECT_FALSE(world->getAllBodies().contains(box));
        // Added and removed inside one locked period: neither list keeps it.
        world->addBody(late);
        world->removeBody(late);
        EXPECT_TRUE(world->getPendingBodyAdditions().empty());
        // Made static, given a shape: both wait too (the library would abort now).
        floor->setDynamic(true);
        floor->addShape(PhysicsShapeCircle::create(2));
        return true;
    };
    scene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    steps(1);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(world->getPendingBodyRemovals().size(), 1);
    steps(1);
    EXPECT_TRUE(world->getPendingBodyRemovals().empty());
    EXPECT_TRUE(world->getPendingBodyAdditions().empty());
    EXPECT_TRUE(floor->isDynamic());
    EXPECT_EQ(floor->getShapes().size(), 2);
    steps(3);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(late->getWorld(), nullptr);
    lateNode->setPhysicsBody(nullptr);
    late->release();
    scene->getEventDispatcher()->removeEventListener(listener);
}

TEST_F(PhysicsTest, QueriesFindShapesAndStopWhenTheCallbackSaysSo)
{
    world->setGravity(Vec2::ZERO);
    for (int i = 0; i < 3; ++i) {
        nodeWith(PhysicsBody::createCircle(5), Vec2(20.0f * i, 0));
    }
    steps(1);
    int hits = 0;
    world->rayCast(
        [&](PhysicsWorld&, const PhysicsRayCastInfo& info, void* data) {
            ++hits;
            EXPECT_EQ(data, this);
            EXPECT_NEAR(info.contact.x, info.start.x + (info.end.x - info.start.x) * info.fraction, 1e-3);
            return true;
        },
        Vec2(-50, 0), Vec2(100, 0), this);
    EXPECT_EQ(hits, 3);
    struct Case
    {
        const char* name;
        std::function<void(std::function<bool()>)> query;
    } cases[] = {
        {"rayCast",
         [&](std::function<bool()> f) {
             world->rayCast([&](PhysicsWorld&, const PhysicsRayCastInfo&, void*) { return f(); }, Vec2(-50, 0),
                            Vec2(100, 0), nullptr);
         }},
        {"queryRect",
         [&](std::function<bool()> f) {
             world->queryRect([&](PhysicsWorld&, PhysicsShape&, void*) { return f(); }, Rect(-50, -50, 150, 100),
                              nullptr);
         }},
        {"queryPoint",
         [&](std::function<bool()> f) {
             // Three shapes under one point.
             world->queryPoint([&](PhysicsWorld&, PhysicsShape&, void*) { return f(); }, Vec2(20, 0), nullptr);
         }},
    };
    nodeWith(PhysicsBody::createCircle(30), Vec2(20, 0));
    steps(1);
    for (const Case& c : cases) {
        int calls = 0;
        c.query([&] {
            ++calls;
            return false;
        });
        EXPECT_EQ(calls, 1) << c.name;
    }
    EXPECT_EQ(world->getShape(Vec2(500, 500)), nullptr);
    EXPECT_TRUE(world->getShapes(Vec2(500, 500)).empty());
    EXPECT_EQ(world->getShapes(Vec2(20, 0)).size(), 2);
    EXPECT_NE(world->getShape(Vec2(0, 0)), nullptr);

    world->rayCast(nullptr, Vec2(0, 0), Vec2(1, 1), nullptr);
    EXPECT_TRUE(asserted("func shouldn't be nullptr"));
}

TEST_F(PhysicsTest, NestedQueryLeavesTheOuterStopStateAlone)
{
    world->setGravity(Vec2::ZERO);
    for (int i = 0; i < 3; ++i) {
        nodeWith(PhysicsBody::createCircle(5), Vec2(20.0f * i, 0));
    }
    steps(1);
    int outer = 0;
    world->rayCast(
        [&](PhysicsWorld& w, const PhysicsRayCastInfo&, void*) {
            ++outer;
            // The inner query stops itself at once.
            w.queryPoint([](PhysicsWorld&, PhysicsShape&, void*) { return false; }, Vec2(0, 0), nullptr);
            return true;
        },
        Vec2(-50, 0), Vec2(100, 0), nullptr);
    EXPECT_EQ(outer, 3);
}

TEST_F(PhysicsTest, NodeHooksAttachDetachAndKeepTheMiddleAnchor)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    Node* node = Node::create();
    node->setAnchorPoint(Vec2(0, 0));
    node->setPhysicsBody(body);
    EXPECT_TRUE(node->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    node->setAnchorPoint(Vec2(0, 0));
    EXPECT_TRUE(node->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_EQ(body->getNode(), node);
    EXPECT_EQ(body->getWorld(), nullptr);

    // A subtree added to the scene brings its bodies.
    Node* holder = Node::create();
    holder->addChild(node);
    scene->addChild(holder);
    EXPECT_EQ(body->getWorld(), world);
    // Detaching the holder takes the grandchild's body out too: no physics scene is above it
    // any more. Added back, it is in again.
    holder->retain();
    scene->removeChild(holder);
    EXPECT_EQ(body->getWorld(), nullptr);
    scene->addChild(holder);
    EXPECT_EQ(body->getWorld(), world);
    holder->removeChild(node);
    EXPECT_EQ(body->getWorld(), nullptr);
    holder->release();

    // Moving the body to another node detaches it from the first, which held it alone.
    node->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(body->getReferenceCount(), 1u);
    ASSERT_EQ(node->getReferenceCount(), 1u);
    Node* other = Node::create();
    other->setPhysicsBody(body);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(body->getNode(), other);

    // Scale reaches the shapes at the next update, relative to the scale at attachment.
    scene->addChild(other);
    other->setScale(2);
    steps(1);
    auto* box = static_cast<PhysicsShapeBox*>(body->getFirstShape());
    EXPECT_NEAR(box->getSize().width, 20, 1e-4);
    node->release();
}

TEST_F(PhysicsTest, ProtectedChildrenBringAndTakeTheirBodies)
{
    // A Scene is the protected node's ancestor here; its protected child carries the body.
    auto* holder = ProtectedNode::create();
    scene->addChild(holder);
    Node* child = Node::create();
    PhysicsBody* body = PhysicsBody::createCircle(4);
    child->setPhysicsBody(body);
    holder->addProtectedChild(child);
    EXPECT_EQ(body->getWorld(), world);
    holder->removeProtectedChild(child, true);
    EXPECT_EQ(body->getWorld(), nullptr);
}

} // namespace
// Whatever a step leaves in a library body that the library's own checks reject (here put
// there by a constraint of the test's after the solver ran, as a singular joint or runaway
// contact would), is mended before the step returns: the calls that meet the library's body
// checks between steps find the body sound, and the mend is said once per body.
TEST_F(PhysicsTest, AStepLeavesNoBodyTheLibraryRejects)
{
    struct Case
    {
        const char* what;
        void (*spoil)(cpBody* body);
    };
    const Case cases[] = {
        {"velocity NaN", [](cpBody* b) { b->v.x = NAN; }},
        {"velocity infinite", [](cpBody* b) { b->v.y = -INFINITY; }},
        {"angular velocity NaN", [](cpBody* b) { b->w = NAN; }},
        {"position NaN", [](cpBody* b) { b->p.y = NAN; }},
        {"angle infinite", [](cpBody* b) { b->a = INFINITY; }},
        {"force NaN", [](cpBody* b) { b->f.x = NAN; }},
        {"torque infinite", [](cpBody* b) { b->t = INFINITY; }},
        {"mass NaN", [](cpBody* b) { b->m = NAN; }},
    };
    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        PhysicsBody* body = PhysicsBody::createCircle(10);
        Node* node = nodeWith(body, Vec2(300, 300));
        // A static body's library body too: the solver pushes it although no space lists it.
        PhysicsBody* ground = PhysicsBody::createEdgeSegment(Vec2(0, 0), Vec2(960, 0));
        nodeWith(ground, Vec2::ZERO);
        steps(2);
        cpSpace* space = world->getInfo()->getSpace();
        cpConstraint* spoiler = cpSimpleMotorNew(ground->getInfo()->getBody(), body->getInfo()->getBody(), 0);
        cpConstraintSetUserData(spoiler, reinterpret_cast<void*>(c.spoil));
        cpConstraintSetPostSolveFunc(spoiler, [](cpConstraint* constraint, cpSpace*) {
            auto spoil = reinterpret_cast<void (*)(cpBody*)>(cpConstraintGetUserData(constraint));
            spoil(cpConstraintGetBodyA(constraint));
            spoil(cpConstraintGetBodyB(constraint));
        });
        cpSpaceAddConstraint(space, spoiler);
        const Vec2 before = node->getPosition();
        steps(1);
        cpSpaceRemoveConstraint(space, spoiler);
        cpConstraintFree(spoiler);
        for (PhysicsBody* each : {body, ground}) {
            const cpBody* b = each->getInfo()->getBody();
            EXPECT_TRUE(std::isfinite(b->p.x) && std::isfinite(b->p.y) && std::isfinite(b->a));
            EXPECT_TRUE(std::isfinite(b->v.x) && std::isfinite(b->v.y) && std::isfinite(b->w));
            EXPECT_TRUE(std::isfinite(b->f.x) && std::isfinite(b->f.y) && std::isfinite(b->t));
            EXPECT_TRUE(b->m == b->m && b->m_inv == b->m_inv);
        }
        EXPECT_TRUE(std::isfinite(node->getPositionY()));
        EXPECT_LE(std::fabs(node->getPositionY() - before.y), 1.0f) << "the body stays about where it was";
        // Each of these reaches the library's body checks.
        node->setPosition(310, 320);
        node->setRotation(30);
        body->setVelocity(Vec2(1, 2));
        body->setMass(3);
        body->setMoment(300);
        ground->getNode()->setPosition(0, 5);
        steps(3);
        EXPECT_TRUE(std::isfinite(node->getPositionY()));
        int said = 0;
        for (const std::string& line : lines) {
            said += line.find("the body is stopped where it was") != std::string::npos &&
                    line.find("not a number the library can simulate") != std::string::npos;
        }
        EXPECT_EQ(said, 2) << "once for each of the two bodies";
        node->removeFromParent();
        ground->getNode()->removeFromParent();
    }
    setLogSink(nullptr);
}

namespace {

// Whether the memory at `p` is still the library's to use. The library is not instrumented, so
// its own reads of freed memory go unseen; the sanitizer build asks about the memory itself.
bool stillAllocated(const void* p, size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    return __asan_region_is_poisoned(const_cast<void*>(p), size) == nullptr;
#else
    (void)p;
    (void)size;
    return true;
#endif
}

// A body on no node, pinned to a body of this world and to one of another scene's world, ends
// inside a query of each world at once: both joints wait to leave their locked spaces, whose
// constraints name the body's library body until each world carries its removal out, as its
// query ends, in either order.
TEST_F(PhysicsTest, BodyEndingInsideTwoLockedWorldsIsKeptUntilBothLetGo)
{
    const Vec2 p(300, 300);
    for (bool thisFirst : {true, false}) {
        for (bool otherEndsFirst : {true, false}) {
            SCOPED_TRACE(std::string(thisFirst ? "this world's joint first" : "the other's first") +
                         (otherEndsFirst ? ", the other world's query ends first" : ", this world's ends first"));
            Scene* other = Scene::createWithPhysics();
            other->retain();
            PhysicsWorld* otherWorld = other->getPhysicsWorld();
            PhysicsBody* y = PhysicsBody::createCircle(10);
            Node* yNode = nodeWith(y, p);
            PhysicsBody* z = PhysicsBody::createCircle(10);
            nodeWith(z, p, other);
            PhysicsBody* x = PhysicsBody::createCircle(5);
            x->retain();
            PhysicsJoint* toY = PhysicsJointPin::construct(x, y, p);
            PhysicsJoint* toZ = PhysicsJointPin::construct(x, z, p);
            if (thisFirst) {
                world->addJoint(toY);
                otherWorld->addJoint(toZ);
            } else {
                otherWorld->addJoint(toZ);
                world->addJoint(toY);
            }
            PoolManager::getInstance()->getCurrentPool()->clear();
            steps(1);
            cpBody* library = x->getInfo()->getBody();
            PhysicsWorld* outer = otherEndsFirst ? world : otherWorld;
            PhysicsWorld* inner = otherEndsFirst ? otherWorld : world;
            bool ended = false;
            bool keptForTheOuter = false;
            bool innerLetGo = false;
            outer->queryPoint(
                [&](PhysicsWorld&, PhysicsShape&, void*) {
                    inner->queryPoint(
                        [&](PhysicsWorld&, PhysicsShape&, void*) {
                            if (!ended) {
                                ended = true;
                                x->release();
                            }
                            return false;
                        },
                        p, nullptr);
                    // The inner query's end carried its world's removal out; the outer
                    // world's space, still locked, names the library body.
                    innerLetGo = inner->getPendingJointRemovals().empty();
                    keptForTheOuter = stillAllocated(library, sizeof(cpBody));
                    return false;
                },
                p, nullptr);
            EXPECT_TRUE(ended);
            EXPECT_TRUE(innerLetGo);
            EXPECT_TRUE(keptForTheOuter);
            EXPECT_TRUE(outer->getPendingJointRemovals().empty());
            EXPECT_TRUE(y->getJoints().empty());
            EXPECT_TRUE(z->getJoints().empty());
            steps(2);
            other->release();
            EXPECT_TRUE(std::isfinite(y->getPosition().y));
            yNode->removeFromParent();
            steps(1);
        }
    }
}

// The library's own checks, made to fail on purpose: each becomes a refused call, and one
// inside a step sets the world aside; the process goes on.
TEST_F(PhysicsTest, ALibraryCheckThatFailsIsRefusedAndAStepItEndsSetsTheWorldAside)
{
    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    const auto said = [&lines](const std::string& text) {
        int count = 0;
        for (const std::string& line : lines) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    };
    PhysicsBody* floor =
        PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), PhysicsMaterial(0, 0, 1), 0);
    nodeWith(floor, Vec2::ZERO);
    PhysicsBody* box = PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(1, 0, 1));
    Node* boxNode = nodeWith(box, Vec2(0, 10));
    floor->setContactTestBitmask(-1);
    box->setContactTestBitmask(-1);
    int heard = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->contactBeginHandler = [&heard](PhysicsContact&) {
        ++heard;
        return true;
    };
    scene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    cpBody* raw = box->getInfo()->getBody();

    // Outside a step: the call is refused, the body keeps its mass.
    EXPECT_FALSE(PhysicsHelper::callLibrary("a test's call", [raw] { cpBodySetMass(raw, -1); }));
    EXPECT_EQ(said("a test's call: refused by the physics library: Mass must be positive and finite."), 1);
    EXPECT_EQ(cpBodyGetMass(raw), box->getMass());

    // Inside a query's callback: the query is refused, and the space it left locked serves on.
    steps(1);
    bool called = false;
    world->queryPoint(
        [raw, &called](PhysicsWorld&, PhysicsShape&, void*) {
            called = true;
            cpBodySetMoment(raw, -1);
            return true;
        },
        Vec2(0, 10), nullptr);
    EXPECT_TRUE(called);
    EXPECT_EQ(
        said("PhysicsWorld::queryPoint: refused by the physics library: Moment of Inertia must be positive."),
        1);
    EXPECT_FALSE(world->isLocked());
    const float before = boxNode->getPositionY();
    steps(2);
    EXPECT_LT(boxNode->getPositionY(), before) << "the world steps on after the refused query";

    // Inside a step, where no engine frame stands between the library and its check: the
    // library's own integration meets a body of mass 0.
    steps(40);
    ASSERT_GT(heard, 0) << "the box reached the floor";
    cpBodySetVelocityUpdateFunc(raw, [](cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt) {
        body->m = 0;
        cpBodyUpdateVelocity(body, gravity, damping, dt);
    });
    lines.clear();
    steps(1);
    EXPECT_TRUE(world->isSetAside());
    EXPECT_EQ(
        said("PhysicsWorld::update: the physics library stopped a step of this scene's world: Body's mass "
             "and moment must be positive to simulate."),
        1);
    // Set aside: never stepped again, said once.
    raw->m = 1;
    cpBodySetVelocityUpdateFunc(raw, cpBodyUpdateVelocity);
    box->setVelocity(Vec2(0, 100));
    const Vec2 kept = boxNode->getPosition();
    steps(5);
    EXPECT_EQ(boxNode->getPosition(), kept);
    EXPECT_EQ(said("the physics library"), 1);
    // Its bodies go on in another world, and it still takes and lets go of bodies.
    Scene* other = Scene::createWithPhysics();
    other->retain();
    boxNode->retain();
    boxNode->removeFromParent();
    other->addChild(boxNode);
    boxNode->release();
    EXPECT_EQ(box->getWorld(), other->getPhysicsWorld());
    for (int i = 0; i < 5; ++i) {
        other->getPhysicsWorld()->update(kStep);
    }
    EXPECT_GT(boxNode->getPositionY(), kept.y) << "the box moves in its new world";
    PhysicsBody* late = PhysicsBody::createCircle(5);
    Node* lateNode = nodeWith(late, Vec2(50, 50));
    EXPECT_EQ(late->getWorld(), world);
    EXPECT_EQ(world->getShape(Vec2(50, 50)), late->getFirstShape()) << "queries answer what it holds since";
    lateNode->removeFromParent();
    EXPECT_EQ(late->getWorld(), nullptr);
    other->release();
    scene->getEventDispatcher()->removeEventListener(listener);
    setLogSink(nullptr);
}

// A body a failed library check left unsound, made so on purpose: the check that ends a step
// leaves the body it was changing as it found it, and a body out of every space is mended by
// no step. It is set back to its last sound state at once, and every library call that can
// meet it goes through the guard.
TEST_F(PhysicsTest, ABodyAFailedCheckLeftUnsoundIsSetBackBeforeAnyCallMeetsIt)
{
    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    const auto said = [&lines](const std::string& text) {
        int count = 0;
        for (const std::string& line : lines) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    };
    const auto sound = [](cpBody* body) {
        return std::isfinite(body->v.x) && std::isfinite(body->v.y) && std::isfinite(body->w) && body->m > 0 &&
               body->i > 0;
    };
    PhysicsBody* floor = PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), PhysicsMaterial(0, 0, 1), 0);
    nodeWith(floor, Vec2::ZERO);
    PhysicsBody* box = PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(1, 0, 1));
    Node* boxNode = nodeWith(box, Vec2(0, 10));
    box->setLinearDamping(0.5f);
    box->setAngularDamping(0.5f);
    cpBody* raw = box->getInfo()->getBody();
    steps(30);

    // The step's check fails with the box's velocity not a number and its mass 0: the world
    // is set aside, and the box is sound again.
    const cpBodyVelocityFunc engineIntegration = raw->velocity_func;
    cpBodySetVelocityUpdateFunc(raw, [](cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt) {
        body->v = cpv(NAN, NAN);
        body->m = 0;
        cpBodyUpdateVelocity(body, gravity, damping, dt);
    });
    steps(1);
    ASSERT_TRUE(world->isSetAside());
    cpBodySetVelocityUpdateFunc(raw, engineIntegration);
    EXPECT_TRUE(sound(raw)) << raw->v.x << ", " << raw->m;
    EXPECT_EQ(cpBodyGetMass(raw), box->getMass());
    EXPECT_TRUE(std::isfinite(box->getVelocity().x));

    // Moved, disabled and damped into another physics scene, which steps.
    Scene* other = Scene::createWithPhysics();
    other->retain();
    boxNode->retain();
    boxNode->removeFromParent();
    other->addChild(boxNode);
    boxNode->release();
    box->setEnable(false);
    for (int i = 0; i < 3; ++i) {
        other->getPhysicsWorld()->update(kStep);
    }
    EXPECT_TRUE(sound(raw));

    // A state a check can leave behind, given by hand to the disabled box, which no step mends;
    // each call that meets it is refused, and the box is set back before the next one.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"PhysicsBody: damping", [&] { other->getPhysicsWorld()->update(kStep); }},
        {"PhysicsBody::resetForces", [&] { box->resetForces(); }},
        {"PhysicsBody::setMass", [&] { box->setMass(2); }},
        {"PhysicsBody::setPosition", [&] { boxNode->setPosition(Vec2(5, 50)); }},
    };
    for (const auto& call : calls) {
        raw->v = cpv(NAN, 0);
        lines.clear();
        call.second();
        EXPECT_TRUE(sound(raw)) << call.first;
        EXPECT_EQ(said(std::string(call.first) + ": refused by the physics library"), 1) << call.first;
        other->getPhysicsWorld()->update(kStep);
        EXPECT_TRUE(sound(raw)) << call.first << ": and at the next step";
    }
    EXPECT_FALSE(other->getPhysicsWorld()->isSetAside());
    box->setEnable(true);
    box->setVelocity(Vec2(0, 10));
    other->getPhysicsWorld()->update(kStep);
    EXPECT_GT(box->getVelocity().y, 0) << "enabled again, the box moves in its new world";
    // The set-aside world goes with its scene, and the other with its own.
    boxNode->removeFromParent();
    other->release();
    setLogSink(nullptr);
}

// A groove's points set inside a query of its world wait for the space's lock only: the world
// may never step again (its scene kept off stage), and the library has them once the query
// ends.
TEST_F(PhysicsTest, AGroovesPointsSetInsideAQueryReachTheLibraryWhenTheQueryEnds)
{
    PhysicsBody* a = PhysicsBody::createCircle(10);
    nodeWith(a, Vec2(100, 100));
    PhysicsBody* b = PhysicsBody::createCircle(10);
    nodeWith(b, Vec2(200, 100));
    auto* groove = PhysicsJointGroove::construct(a, b, Vec2(-20, 0), Vec2(20, 0), Vec2::ZERO);
    ASSERT_NE(groove, nullptr);
    world->addJoint(groove);
    const cpConstraint* c = groove->getInfo()->getJoints().front();
    bool inside = false;
    world->queryPoint(
        [&](PhysicsWorld&, PhysicsShape&, void*) {
            groove->setGrooveB(Vec2(40, 0));
            groove->setAnchr2(Vec2(1, 1));
            inside = cpGrooveJointGetGrooveB(c).x == 20;
            return false;
        },
        Vec2(100, 100), nullptr);
    EXPECT_TRUE(inside) << "the library keeps the old points while the query runs";
    EXPECT_EQ(cpGrooveJointGetGrooveB(c).x, 40);
    EXPECT_EQ(cpGrooveJointGetAnchorB(c).x, 1);
    EXPECT_EQ(groove->getGrooveB(), Vec2(40, 0));
    EXPECT_EQ(groove->getGrooveA(), Vec2(-20, 0));
}

// A change one world deferred runs when that world is deleted inside another world's step: by
// then its body is in the stepping world's space, whose turn the change waits for.
TEST_F(PhysicsTest, AChangeThatWaitedIsMadeByTheWorldHoldingItsBodyWhenItRuns)
{
    std::vector<std::string> lines;
    setLogSink([&lines](const char* line) { lines.emplace_back(line); });
    PhysicsBody* floor =
        PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), PhysicsMaterial(0, 0, 1), 0);
    nodeWith(floor, Vec2::ZERO);
    PhysicsBody* box = PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(1, 0, 1));
    nodeWith(box, Vec2(0, 10));
    floor->setContactTestBitmask(-1);
    box->setContactTestBitmask(-1);
    Scene* other = Scene::createWithPhysics();
    other->retain();
    PhysicsBody* moved = PhysicsBody::createCircle(5);
    Node* movedNode = nodeWith(moved, Vec2(100, 100), other);
    int solved = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->contactBeginHandler = [&](PhysicsContact&) {
        other->getPhysicsWorld()->queryPoint(
            [&](PhysicsWorld&, PhysicsShape&, void*) {
                moved->setMass(PHYSICS_INFINITY);
                movedNode->retain();
                movedNode->removeFromParent();
                scene->addChild(movedNode);
                movedNode->release();
                return false;
            },
            Vec2(100, 100), nullptr);
        return true;
    };
    bool locked = false;
    bool inThatSpace = false;
    listener->contactPreSolveHandler = [&](PhysicsContact&, PhysicsContactPreSolve&) {
        // Two steps on, the stepping space holds the body; the other world goes, and with it
        // the change waiting there.
        if (++solved == 3) {
            locked = world->isLocked();
            inThatSpace = cpBodyGetSpace(moved->getInfo()->getBody()) == world->getInfo()->getSpace();
            other->release();
            other = nullptr;
        }
        return true;
    };
    scene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    // Only the test holds the other scene now: its release deletes it.
    PoolManager::getInstance()->getCurrentPool()->clear();
    steps(40);
    EXPECT_EQ(other, nullptr);
    ASSERT_GE(solved, 3);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(inThatSpace);
    EXPECT_EQ(moved->getWorld(), world);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("physics library"), std::string::npos) << line;
    }
    EXPECT_EQ(cpBodyGetType(moved->getInfo()->getBody()), CP_BODY_TYPE_KINEMATIC);
    const float y = movedNode->getPositionY();
    steps(5);
    EXPECT_EQ(movedNode->getPositionY(), y) << "a body of infinite mass does not fall";
    scene->getEventDispatcher()->removeEventListener(listener);
    if (other) {
        other->release();
    }
    setLogSink(nullptr);
}

// A callback's capture that, dropped, gives its node a body: a release that re-enters the engine.
struct GivesABodyWhenDropped
{
    GivesABodyWhenDropped(Node* node, PhysicsBody* body) : node(node), body(body) {}
    GivesABodyWhenDropped(const GivesABodyWhenDropped&) = delete;
    GivesABodyWhenDropped& operator=(const GivesABodyWhenDropped&) = delete;
    ~GivesABodyWhenDropped() { node->setPhysicsBody(body); }
    Node* node;
    PhysicsBody* body;
};

TEST_F(PhysicsTest, ABodyGivenToANodeThatIsGoingIsRefused)
{
    // The node's death drops its body first and its scheduled callbacks after: the capture
    // dropped then gives the node a body, which the freed node would hold (and name) for ever.
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    body->retain();
    Node* node = Node::create();
    node->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_EQ(body->getReferenceCount(), 1u);
    ASSERT_EQ(node->getReferenceCount(), 1u);
    Director::getInstance()->getScheduler()->schedulePerFrame(
        [gives = std::make_shared<GivesABodyWhenDropped>(node, body)](float) {}, node, 0, false);
    node->release();
    EXPECT_EQ(body->getNode(), nullptr);
    EXPECT_EQ(body->getReferenceCount(), 1u) << "nothing holds the body refused";
    body->release();
}

} // namespace

} // namespace lyra::test
