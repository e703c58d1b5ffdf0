// Joints: their constructed values, what they hold while stepped, their lifecycle between
// bodies and worlds (including the cases the library would abort on), and the shapes' and
// bodies' accounting of mass, moment and geometry.
#include "PhysicsTestSupport.h"

#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsShapeInfo.h"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lyra::test {
namespace {

using PhysicsJoints = PhysicsTest;
using PhysicsShapes = PhysicsTest;

// Makes joints and shapes through their factories, puts their bodies on nodes of the fixture's
// scene, steps the world by hand and reads values back after each change. Both suite names alias
// one fixture, so a test starts with its own scene, world and assertion log. A constructed joint
// is in its bodies' lists at once, but in no world until addJoint. Node changes such as scale
// reach the shapes only when the world updates, so those tests step before they look.
TEST_F(PhysicsJoints, NewJointsAndTheirConstructedValues)
{
    PhysicsBody* a = PhysicsBody::createCircle(5);
    PhysicsBody* b = PhysicsBody::createCircle(5);
    nodeWith(a, Vec2(0, 0));
    nodeWith(b, Vec2(100, 0));
    // No range is given, so the maximum comes from the anchors' distance at construction: the
    // first lies at 0 + 10 = 10, the second at 100 - 10 = 90, which leaves 80.
    auto* limit = PhysicsJointLimit::construct(a, b, Vec2(10, 0), Vec2(-10, 0));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->getMin(), 0.0f);
    EXPECT_NEAR(limit->getMax(), 80, 1e-4);
    EXPECT_TRUE(limit->isEnabled());
    EXPECT_TRUE(limit->isCollisionEnabled());
    EXPECT_EQ(limit->getTag(), 0);
    EXPECT_EQ(limit->getWorld(), nullptr);
    EXPECT_EQ(a->getJoints(), std::vector<PhysicsJoint*>{limit});
    EXPECT_EQ(b->getJoints(), std::vector<PhysicsJoint*>{limit});

    auto* spring = PhysicsJointSpring::construct(a, b, Vec2(10, 0), Vec2(-10, 0), 10, 1);
    EXPECT_NEAR(spring->getRestLength(), 80, 1e-4);
    // The rotary spring takes its rest angle from how the two bodies stand to each other when it
    // is made: 0 and 90 degrees give pi / 2. The node has to be turned before the call.
    b->getNode()->setRotation(90);
    auto* rotary = PhysicsJointRotarySpring::construct(a, b, 10, 1);
    EXPECT_NEAR(rotary->getRestAngle(), M_PI / 2, 1e-5);
    // A fixed joint moves its bodies' nodes to its anchor, here (50, 0). It is made last because
    // the two 80s above were measured with the bodies still at 0 and 100.
    auto* fixed = PhysicsJointFixed::construct(a, b, Vec2(50, 0));
    fixed->setMaxForce(100);
    EXPECT_EQ(fixed->getMaxForce(), 100.0f);
    EXPECT_FALSE(fixed->isCollisionEnabled());
    EXPECT_TRUE(a->getNode()->getPosition().equals(Vec2(50, 0)));
    EXPECT_EQ(a->getJoints().size(), 4);

    // Bad bodies: the assertion and null.
    EXPECT_EQ(PhysicsJointPin::construct(a, a, Vec2::ZERO), nullptr);
    // The fixture's script engine records the message instead of ending the process, so construct
    // goes on to its null return. The log is kept for the whole test and searched by exact text.
    EXPECT_TRUE(asserted("the two bodies are equal"));
    EXPECT_EQ(PhysicsJointPin::construct(nullptr, a, Vec2::ZERO), nullptr);
    EXPECT_TRUE(asserted("the body passed in is nil"));
    // Still limit, spring, rotary and fixed: a refused joint must not stay behind in the list of
    // the one valid body it was given.
    EXPECT_EQ(a->getJoints().size(), 4);

    // Out of any world: destroy takes it out of both lists.
    PhysicsJoint::destroy(spring);
    EXPECT_EQ(a->getJoints().size(), 3);
    EXPECT_EQ(b->getJoints().size(), 3);
}

// Checks the constraints after each of 120 frames, not just at the end, so that a short break of a
// joint is caught too. The half unit of slack allows for the library's iterative solver, which
// corrects an error over several steps.
TEST_F(PhysicsJoints, PinAndLimitJointsHoldWhileStepped)
{
    PhysicsBody* anchor = PhysicsBody::createCircle(5);
    // The anchor has to stay at the origin: the lengths checked below are distances from (0, 0),
    // and they equal the joints' lengths only while the anchor does not fall.
    anchor->setDynamic(false);
    nodeWith(anchor, Vec2(0, 0));
    PhysicsBody* bob = PhysicsBody::createCircle(5);
    Node* bobNode = nodeWith(bob, Vec2(40, 0));
    world->addJoint(PhysicsJointDistance::construct(anchor, bob, Vec2::ZERO, Vec2::ZERO));
    PhysicsBody* slider = PhysicsBody::createCircle(5);
    nodeWith(slider, Vec2(-40, 0));
    world->addJoint(PhysicsJointLimit::construct(anchor, slider, Vec2::ZERO, Vec2::ZERO, 10, 50));
    for (int i = 0; i < 120; ++i) {
        steps(1);
        EXPECT_NEAR(bob->getPosition().length(), 40, 0.5f) << i;
        const float d = slider->getPosition().length();
        EXPECT_GE(d, 9.5f) << i;
        EXPECT_LE(d, 50.5f) << i;
    }
    // The pendulum swung down; its node followed.
    EXPECT_LT(bob->getPosition().y, -1);
    EXPECT_NEAR(bobNode->getPositionY(), bob->getPosition().y, 1e-4);

    auto* pin = PhysicsJointPin::construct(anchor, bob, Vec2(0, 0));
    world->addJoint(pin);
    // The second add, disable and remove in this sequence must each change nothing. The library
    // aborts when a constraint is added to a space it is already in, so the joint has to know
    // where it stands.
    world->addJoint(pin);
    pin->setEnable(false);
    pin->setEnable(false);
    steps(1);
    pin->setEnable(true);
    steps(1);
    world->removeJoint(pin, false);
    world->removeJoint(pin, false);
    EXPECT_EQ(pin->getWorld(), nullptr);
    // Leaving the world without being destroyed keeps the joint in its bodies' lists: the distance
    // joint and the pin make 2. Only destroy, below, brings the count down to 1.
    EXPECT_EQ(bob->getJoints().size(), 2);
    // Disabled before it joins a world, enabled after: no library complaint either way.
    pin->setEnable(false);
    world->addJoint(pin);
    pin->setEnable(true);
    steps(1);
    PhysicsJoint::destroy(pin);
    EXPECT_EQ(bob->getJoints().size(), 1);
}

// The middle body shares one joint with each neighbour, so removing it has to clean up lists on
// bodies that stay. The steps at the end would meet any constraint left in the space that still
// names it.
TEST_F(PhysicsJoints, RemovingABodyDeletesItsJointsFromBothLists)
{
    PhysicsBody* a = PhysicsBody::createCircle(5);
    PhysicsBody* b = PhysicsBody::createCircle(5);
    PhysicsBody* c = PhysicsBody::createCircle(5);
    nodeWith(a, Vec2(0, 0));
    nodeWith(b, Vec2(20, 0));
    nodeWith(c, Vec2(40, 0));
    world->addJoint(PhysicsJointPin::construct(a, b, Vec2(10, 0)));
    world->addJoint(PhysicsJointGear::construct(b, c, 0, 1));
    world->removeBody(b);
    EXPECT_TRUE(a->getJoints().empty());
    EXPECT_TRUE(c->getJoints().empty());
    EXPECT_TRUE(b->getJoints().empty());
    steps(2);
}

TEST_F(PhysicsJoints, ABodyDyingWithItsJointInAWorldTakesTheJointOutFirst)
{
    PhysicsBody* a = PhysicsBody::createCircle(5);
    Node* nodeA = nodeWith(a, Vec2(0, 0));
    PhysicsBody* b = PhysicsBody::createCircle(5);
    nodeWith(b, Vec2(20, 0));
    // Once in the world, the joint is a library constraint that names both library bodies, so it
    // must be out of the space before either of them is freed.
    world->addJoint(PhysicsJointPin::construct(a, b, Vec2(10, 0)));
    // The bodies leave, the joint stays listed; then the body dies with its node.
    world->removeAllBodies();
    nodeA->removeFromParent();
    // Draining the pool drops the references that create left there. With the node off the scene,
    // this is what ends the first body; the second lives on through its own node.
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(b->getJoints().empty());
    steps(2);
}

TEST_F(PhysicsJoints, FixedJointOnABodyWithoutANodeLeavesItWhereItIs)
{
    PhysicsBody* loose = PhysicsBody::createCircle(5);
    PhysicsBody* held = PhysicsBody::createCircle(5);
    Node* node = nodeWith(held, Vec2(5, 5));
    auto* fixed = PhysicsJointFixed::construct(loose, held, Vec2(30, 30));
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(node->getPosition().equals(Vec2(30, 30)));
    // With no node to move, the loose body stays at the origin, while the held body's node goes to
    // the anchor.
    EXPECT_TRUE(loose->getPosition().equals(Vec2::ZERO));
    PhysicsJoint::destroy(fixed);
}

// Joints leave the world's list from wherever they stand and keep the others in the order they
// were added: the order debug drawing and removeAllJoints visit them in.
TEST_F(PhysicsJoints, RemovingJointsKeepsTheOthersInTheOrderTheyWereAdded)
{
    std::vector<PhysicsBody*> bodies;
    for (int i = 0; i < 12; ++i) {
        bodies.push_back(PhysicsBody::createCircle(5));
        nodeWith(bodies.back(), Vec2(20.0f * static_cast<float>(i), 200));
    }
    std::vector<PhysicsJoint*> joints;
    for (int i = 0; i < 6; ++i) {
        // Joint i takes bodies 2i and 2i + 1, so no two joints share a body and removing one
        // cannot touch another through a common list.
        joints.push_back(PhysicsJointPin::construct(bodies[static_cast<size_t>(2 * i)],
                                                    bodies[static_cast<size_t>(2 * i + 1)], Vec2(20.0f * i, 200)));
        world->addJoint(joints.back());
    }
    // The list goes from 0 1 2 3 4 5 to 0 1 3 4 5, then 1 3 4 5, then 1 3 4, and with joint 2
    // added back it ends as 1 3 4 2. Joint 0's pointer must not be used after the next line.
    world->removeJoint(joints[2], false);   // from the middle, kept
    world->removeJoint(joints[0], true);    // the first, destroyed
    world->removeJoint(joints[5], false);   // the last, kept
    world->addJoint(joints[2]);             // back in, now last
    EXPECT_EQ(joints[5]->getWorld(), nullptr);
    EXPECT_FALSE(world->isJointListed(joints[5]));
    EXPECT_TRUE(world->isJointListed(joints[2]));
    steps(2);

    // The observer lambda captures nothing, so it reaches the local list through a static pointer.
    // Both are cleared before the list goes out of scope.
    static std::vector<PhysicsJoint*>* deleted = nullptr;
    std::vector<PhysicsJoint*> order;
    deleted = &order;
    PhysicsJoint::setDeleteObserver([](PhysicsJoint* joint) { deleted->push_back(joint); });
    world->removeAllJoints(true);
    PhysicsJoint::setDeleteObserver(nullptr);
    deleted = nullptr;
    // These joints are already deleted; only their addresses are compared.
    EXPECT_EQ(order, (std::vector<PhysicsJoint*>{joints[1], joints[3], joints[4], joints[2]}));
    // Joint 5 was out of the world, so removeAllJoints passed it by and it is destroyed here.
    PhysicsJoint::destroy(joints[5]);
}

// A joint destroyed inside a query of its world, while its removal waits for the query's end:
// whoever holds it hears of it at once, and once, as of any destroyed joint.
TEST_F(PhysicsJoints, AJointDestroyedWhileItsRemovalWaitsIsToldOnceAndAtOnce)
{
    PhysicsBody* a = PhysicsBody::createCircle(5);
    nodeWith(a, Vec2(0, 0));
    PhysicsBody* b = PhysicsBody::createCircle(5);
    nodeWith(b, Vec2(30, 0));
    PhysicsJoint* joint = PhysicsJointDistance::construct(a, b, Vec2::ZERO, Vec2::ZERO);
    world->addJoint(joint);
    static int told = 0;
    // The initialiser of a static runs once per process; this assignment resets the count when the
    // test is repeated in the same run.
    told = 0;
    PhysicsJoint::setDeleteObserver([](PhysicsJoint*) { ++told; });
    // Stays at -1 if the query never calls back, which the check for 1 would then show.
    int toldInside = -1;
    world->queryPoint(
        [&](PhysicsWorld&, PhysicsShape&, void*) {
            // The space is locked during the query, so the constraint cannot leave yet. The
            // observer must still hear of the joint before destroy returns.
            PhysicsJoint::destroy(joint);
            toldInside = told;
            return false;
        },
        Vec2(0, 0), nullptr);
    PhysicsJoint::setDeleteObserver(nullptr);
    EXPECT_EQ(toldInside, 1);
    EXPECT_EQ(told, 1) << "its deletion at the query's end is not told again";
    EXPECT_TRUE(world->getPendingJointRemovals().empty());
    EXPECT_TRUE(a->getJoints().empty());
}

// Stands in for the Lua engine inside a script's callback: an assertion becomes a script error
// that unwinds through the engine's frames.
class UnwindingEngine : public FakeScriptEngine
{
public:
    using FakeScriptEngine::FakeScriptEngine;
    // Throwing means the failed construct never reaches its null return. A null message becomes an
    // empty string because std::runtime_error cannot be built from a null pointer.
    bool handleAssert(const char* msg) override { throw std::runtime_error(msg ? msg : ""); }
};

TEST_F(PhysicsJoints, AJointWhoseConstructionAScriptErrorEndsIsDeleted)
{
    PhysicsBody* a = PhysicsBody::createCircle(5);
    nodeWith(a, Vec2(0, 0));
    // Installed only once the body is on its node, since from here on an assertion throws.
    ScriptEngineManager::getInstance()->setScriptEngine(new UnwindingEngine(&scriptLog));
    static int deleted = 0;
    deleted = 0;
    PhysicsJoint::setDeleteObserver([](PhysicsJoint*) { ++deleted; });
    // Each entry passes the same body twice or a null second body, so the error strikes during
    // construction. The lambdas delay the call until EXPECT_THROW makes it.
    const std::vector<std::pair<const char*, std::function<PhysicsJoint*()>>> kinds = {
        {"pin", [&] { return PhysicsJointPin::construct(a, a, Vec2::ZERO); }},
        {"spring", [&] { return PhysicsJointSpring::construct(a, a, Vec2(1e10f, 0), Vec2::ZERO, 10, 1); }},
        {"limit", [&] { return PhysicsJointLimit::construct(a, a, Vec2::ZERO, Vec2(10, 0), 0, 5); }},
        {"rotary spring", [&] { return PhysicsJointRotarySpring::construct(a, a, 10, 1); }},
        {"no body", [&] { return PhysicsJointDistance::construct(a, nullptr, Vec2::ZERO, Vec2::ZERO); }},
    };
    int made = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.first);
        EXPECT_THROW(kind.second(), std::runtime_error);
        // The count must go up by exactly one per kind, so a leaked joint and one deleted twice
        // both fail here.
        EXPECT_EQ(deleted, ++made) << "the joint made for the call is deleted as the error unwinds";
    }
    PhysicsJoint::setDeleteObserver(nullptr);
    EXPECT_TRUE(a->getJoints().empty());
}

TEST_F(PhysicsShapes, CircleAndBoxValues)
{
    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10);
    EXPECT_NEAR(circle->getArea(), M_PI * 100, 1e-3);
    // The default material has density 0, so the circle has an area but neither mass nor moment.
    EXPECT_EQ(circle->getDensity(), 0.0f);
    EXPECT_EQ(circle->getMass(), 0.0f);
    EXPECT_EQ(circle->getMoment(), 0.0f);
    EXPECT_EQ(circle->getRestitution(), 0.5f);
    EXPECT_EQ(circle->getFriction(), 0.5f);
    EXPECT_EQ(circle->getType(), PhysicsShape::Type::CIRCLE);
    EXPECT_EQ(circle->getCategoryBitmask(), -1);
    EXPECT_EQ(circle->getCollisionBitmask(), -1);
    EXPECT_EQ(circle->getContactTestBitmask(), 0);
    // Not on a body: on the shared static body, like every loose shape.
    EXPECT_EQ(circle->getInfo()->getBody(), PhysicsShapeInfo::getSharedBody());

    PhysicsShapeBox* box = PhysicsShapeBox::create(Size(20, 10), PhysicsMaterial(1, 0, 0), Vec2(5, 0));
    EXPECT_NEAR(box->getArea(), 200, 1e-3);
    EXPECT_NEAR(box->getMass(), 200, 1e-3);
    EXPECT_NEAR(box->getSize().width, 20, 1e-4);
    EXPECT_NEAR(box->getSize().height, 10, 1e-4);
    EXPECT_NEAR(box->getOffset().x, 5, 1e-4);
    const Vec2 points[] = {Vec2(-5, -5), Vec2(-5, 5), Vec2(5, 5), Vec2(5, -5)};
    PhysicsShapePolygon* polygon = PhysicsShapePolygon::create(points, 4, PHYSICSSHAPE_MATERIAL_DEFAULT, Vec2(5, 0));
    EXPECT_TRUE(polygon->getOffset().equals(Vec2::ZERO));
    EXPECT_EQ(polygon->getPointsCount(), 4);
    // Indices run from 0 to 3; one past either end gives a zero point instead of a read outside
    // the points.
    EXPECT_TRUE(polygon->getPoint(4).equals(Vec2::ZERO));
    EXPECT_TRUE(polygon->getPoint(-1).equals(Vec2::ZERO));
    EXPECT_EQ(PhysicsShapePolygon::create(points, 2), nullptr);
    EXPECT_EQ(PhysicsBody::createPolygon(points, 2), nullptr);
    // Either winding makes the same polygon.
    const Vec2 ccw[] = {Vec2(5, -5), Vec2(5, 5), Vec2(-5, 5), Vec2(-5, -5)};
    EXPECT_NEAR(PhysicsShapePolygon::create(ccw, 4)->getArea(), 100, 1e-3);

    const Vec2 chain[] = {Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)};
    // The count is of points, not segments: an open chain through four points has only three
    // segments.
    EXPECT_EQ(PhysicsShapeEdgeChain::create(chain, 4)->getPointsCount(), 4);
    EXPECT_EQ(PhysicsShapeEdgePolygon::create(chain, 4)->getPointsCount(), 4);
    EXPECT_EQ(PhysicsShapeEdgeChain::create(chain, 1), nullptr);

    // A freed shape's library shapes leave the map.
    std::vector<cpShape*> freed = circle->getInfo()->getShapes();
    // This extra reference carries the circle through the pool's drain, so the release below is
    // what frees it.
    circle->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    circle->release();
    // The library shapes are gone by now; the pointers serve only as map keys and must not be
    // dereferenced.
    for (cpShape* s : freed) {
        EXPECT_EQ(PhysicsShapeInfo::getMap().count(s), 0u);
    }
}

TEST_F(PhysicsShapes, BodiesAccumulateAndRestoreMassAndMoment)
{
    PhysicsBody* body = PhysicsBody::create();
    EXPECT_EQ(body->getMass(), 1.0f);
    EXPECT_EQ(body->getMoment(), 200.0f);
    EXPECT_EQ(body->getDensity(), 0.0f);
    EXPECT_TRUE(body->isDynamic());
    EXPECT_EQ(body->getCollisionBitmask(), 0);
    EXPECT_EQ(body->getContactTestBitmask(), -1);
    EXPECT_EQ(body->getCategoryBitmask(), -1);

    PhysicsShapeCircle* circle = PhysicsShapeCircle::create(10, PhysicsMaterial(1, 0, 0));
    body->addShape(circle);
    // The first mass replaces the default of 1 instead of adding to it: density 1 times pi * 100
    // is about 314.16, not 315.16. The moment is m * r * r / 2, about 15708.
    EXPECT_NEAR(body->getMass(), M_PI * 100, 1e-2);
    EXPECT_NEAR(body->getMoment(), M_PI * 100 * 100 / 2, 1);
    body->removeShape(circle);
    EXPECT_EQ(body->getMass(), 1.0f);
    EXPECT_EQ(body->getMoment(), 200.0f);

    // A massless shape leaves the default mass in place, so the body can still be simulated.
    body->addShape(PhysicsShapeCircle::create(5));
    EXPECT_EQ(body->getMass(), 1.0f);

    PhysicsBody* heavy = PhysicsBody::create();
    heavy->addShape(PhysicsShapeCircle::create(5, PhysicsMaterial(PHYSICS_INFINITY, 0, 0)));
    EXPECT_TRUE(std::isinf(heavy->getMass()));
    EXPECT_TRUE(std::isinf(heavy->getDensity()));
    nodeWith(heavy, Vec2(0, 100));
    // Neither this force nor gravity can move a body of infinite mass, so it stays at 100.
    heavy->applyForce(Vec2(0, 1000));
    steps(5);
    EXPECT_NEAR(heavy->getPosition().y, 100, 1e-4);

    PhysicsBody* edge = PhysicsBody::create();
    edge->addShape(PhysicsShapeEdgeSegment::create(Vec2(0, 0), Vec2(1, 0)));
    EXPECT_TRUE(std::isinf(edge->getMass()));

    // An offset of 0.5 is ignored and 0.6 is taken: a change has to be larger than 0.5 to count.
    body->setRotationOffset(0.5f);
    EXPECT_EQ(body->getRotationOffset(), 0.0f);
    body->setRotationOffset(0.6f);
    EXPECT_EQ(body->getRotationOffset(), 0.6f);
    body->setMass(-1);
    EXPECT_EQ(body->getMass(), 1.0f);
    body->setGroup(-1);
    // A shape without a group takes the body's as it is added; one with its own group, like the
    // next, keeps it.
    PhysicsShape* later = body->addShape(PhysicsShapeCircle::create(2));
    EXPECT_EQ(later->getGroup(), -1);
    PhysicsShape* own = PhysicsShapeCircle::create(2);
    own->setGroup(4);
    body->addShape(own);
    EXPECT_EQ(own->getGroup(), 4);
    EXPECT_EQ(body->addShape(nullptr), nullptr);
}

TEST_F(PhysicsShapes, ScalingFollowsTheNodeAtTheNextUpdate)
{
    PhysicsBody* body = PhysicsBody::create();
    auto* box = static_cast<PhysicsShapeBox*>(body->addShape(PhysicsShapeBox::create(Size(20, 10), PhysicsMaterial(1, 0, 0))));
    auto* circle = static_cast<PhysicsShapeCircle*>(body->addShape(PhysicsShapeCircle::create(4)));
    Node* node = nodeWith(body, Vec2(0, 300));
    node->setScale(2, 3);
    steps(1);
    EXPECT_NEAR(box->getSize().width, 40, 1e-3);
    EXPECT_NEAR(box->getSize().height, 30, 1e-3);
    // A circle cannot be stretched, so it follows the horizontal scale alone: 4 * 2 = 8, not 4 * 3
    // = 12.
    EXPECT_NEAR(circle->getRadius(), 8, 1e-4);
    // The mass stays at 1 * 20 * 10 = 200, although the scaled area is 40 * 30 = 1200.
    EXPECT_NEAR(box->getMass(), 200, 1e-3);
    // The area is the library shape's, the mass the one it was made with.
    EXPECT_NEAR(box->getArea(), 1200, 1e-2);
    // A mirror keeps the polygon valid.
    node->setScale(-2, 3);
    // A negative scale on one axis reverses the order in which the corners wind, yet width and
    // area must stay positive.
    steps(1);
    EXPECT_NEAR(box->getArea(), 1200, 1e-2);
    EXPECT_NEAR(box->getSize().width, 40, 1e-3);
    EXPECT_TRUE(box->containsPoint(body->getPosition()));
}

TEST_F(PhysicsShapes, BodyAreaIsItsShapesAreaAtTheirSizeOfNow)
{
    PhysicsBody* body = PhysicsBody::create();
    PhysicsShape* box = body->addShape(PhysicsShapeBox::create(Size(20, 20), PhysicsMaterial(1, 0, 0)));
    PhysicsShape* circle = body->addShape(PhysicsShapeCircle::create(10, PhysicsMaterial(1, 0, 0), Vec2(30, 0)));
    // A shape whose mass the body does not count adds no area either.
    body->addShape(PhysicsShapeCircle::create(5, PhysicsMaterial(1, 0, 0)), false);
    Node* node = nodeWith(body, Vec2(300, 300));
    // 400 for the box and about 314.16 for the circle; the uncounted third shape is left out.
    const float made = 400 + static_cast<float>(M_PI) * 100;
    EXPECT_NEAR(body->getArea(), made, 1e-2);
    // Zero comes before 0.5 on purpose: the shapes must get their size back after shrinking to
    // nothing, so it cannot be derived from the previous scaled size.
    for (float scale : {2.0f, 0.0f, 0.5f, 1.0f}) {
        node->setScale(scale);
        steps(1);
        EXPECT_NEAR(body->getArea(), box->getArea() + circle->getArea(), 1e-2) << scale;
        EXPECT_NEAR(body->getArea(), made * scale * scale, 1e-2) << scale;
    }
    node->setScale(2);
    steps(1);
    body->removeShape(circle);
    // Only the box is left: 20 * 20 at scale 2 is 400 * 4 = 1600. A mass of 3200 then gives
    // density 2, and 8 once the area is back to 400.
    EXPECT_NEAR(body->getArea(), 1600, 1e-2);
    // The density is the mass over the area of now.
    body->setMass(3200);
    EXPECT_NEAR(body->getDensity(), 2, 1e-4);
    node->setScale(1);
    steps(1);
    EXPECT_NEAR(body->getDensity(), 8, 1e-4);
}

} // namespace
} // namespace lyra::test

namespace lyra::test {
namespace {

TEST_F(PhysicsShapes, DegenerateSizesGiveNullOrEmptyShapesWithoutALibraryAbort)
{
    EXPECT_EQ(PhysicsBody::createBox(Size(0, 0)), nullptr);
    // Three points on one line enclose no area, so there is no polygon to make from them.
    const Vec2 line[] = {Vec2(0, 0), Vec2(1, 1), Vec2(2, 2)};
    EXPECT_EQ(PhysicsShapePolygon::create(line, 3), nullptr);
    EXPECT_EQ(PhysicsShapeCircle::create(-1), nullptr);
    // A radius of 0 is accepted where -1 is not. The dot goes into the scene so that the steps at
    // the end simulate it.
    PhysicsBody* dot = PhysicsBody::createCircle(0);
    ASSERT_NE(dot, nullptr);
    nodeWith(dot, Vec2(0, 0));
    EXPECT_EQ(PhysicsBody::create(0), nullptr);
    PhysicsBody* body = PhysicsBody::create();
    body->setMoment(-5);
    // Neither the negative moment nor the NaN mass is taken over; the mass is still the default 1.
    body->setMass(std::nanf(""));
    EXPECT_EQ(body->getMass(), 1.0f);
    // This body is in no world, and the library can only put a body to sleep within a space, so
    // the request has no effect.
    body->setResting(true);
    EXPECT_FALSE(body->isResting());
    steps(2);
}

} // namespace
} // namespace lyra::test
