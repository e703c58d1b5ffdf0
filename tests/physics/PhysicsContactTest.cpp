// Contacts and listeners: which pairs collide and which notify, the order and count of the
// four phases, the answers of several listeners, the filtering kinds, the pre-solve view, and
// listeners that remove bodies, joints, listeners and nodes from inside a contact.
#include "PhysicsTestSupport.h"

#include "physics/PhysicsContact.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShape.h"

#include <string>
#include <vector>

namespace lyra::test {
namespace {

class PhysicsContacts : public PhysicsTest
{
protected:
    // A floor along y = 0 and a box of 10 × 10 just touching it.
    void SetUp() override
    {
        PhysicsTest::SetUp();
        floor = PhysicsBody::createEdgeSegment(Vec2(-200, 0), Vec2(200, 0), PhysicsMaterial(0, 0, 1), 0);
        floorNode = nodeWith(floor, Vec2(0, 0));
        box = PhysicsBody::createBox(Size(10, 10), PhysicsMaterial(1, 0, 1));
        boxNode = nodeWith(box, Vec2(0, 4.95f));
    }

    void TearDown() override
    {
        for (EventListener* listener : listeners) {
            scene->getEventDispatcher()->removeEventListener(listener);
        }
        PhysicsTest::TearDown();
    }

    EventListenerPhysicsContact* listen(EventListenerPhysicsContact* listener)
    {
        scene->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1 + int(listeners.size()));
        listeners.push_back(listener);
        return listener;
    }

    // Records the phases it hears as letters: b, p, q (post-solve), s.
    EventListenerPhysicsContact* recorder(std::string* heard)
    {
        auto* listener = EventListenerPhysicsContact::create();
        listener->contactBeginHandler = [heard](PhysicsContact&) {
            *heard += "b";
            return true;
        };
        listener->contactPreSolveHandler = [heard](PhysicsContact&, PhysicsContactPreSolve&) {
            *heard += "p";
            return true;
        };
        listener->contactPostSolveHandler = [heard](PhysicsContact&, const PhysicsContactPostSolve&) {
            *heard += "q";
        };
        listener->contactSeparateHandler = [heard](PhysicsContact&) { *heard += "s"; };
        return listen(listener);
    }

    void notifyBoth()
    {
        floor->setContactTestBitmask(-1);
        box->setContactTestBitmask(-1);
    }

    bool restsOnFloor() const { return box->getPosition().y > 3; }

    PhysicsBody* floor = nullptr;
    PhysicsBody* box = nullptr;
    Node* floorNode = nullptr;
    Node* boxNode = nullptr;
    std::vector<EventListener*> listeners;
};

TEST_F(PhysicsContacts, DefaultMasksCollideSilently)
{
    std::string heard;
    recorder(&heard);
    steps(60);
    EXPECT_TRUE(restsOnFloor()) << box->getPosition().y;
    EXPECT_EQ(heard, "");
}

TEST_F(PhysicsContacts, TouchingPairBeginsOnceSolvesEveryStepAndSeparatesOnce)
{
    notifyBoth();
    std::string heard;
    recorder(&heard);
    steps(1);
    EXPECT_EQ(heard, "bpq");
    steps(4);
    EXPECT_EQ(heard, "bpqpqpqpqpq");
    // Lifted clear of the floor: one separate, then silence.
    boxNode->setPosition(Vec2(0, 100));
    heard.clear();
    steps(1);
    EXPECT_EQ(heard, "s");
    steps(3);
    EXPECT_EQ(heard, "s");
}

TEST_F(PhysicsContacts, ContactDataHoldsThePointsAndThePreviousData)
{
    notifyBoth();
    auto* listener = EventListenerPhysicsContact::create();
    bool sawBegin = false;
    listener->contactBeginHandler = [&](PhysicsContact& contact) {
        sawBegin = true;
        EXPECT_EQ(contact.getPreContactData(), nullptr);
        EXPECT_GE(contact.getContactData()->count, 1);
        EXPECT_NEAR(std::fabs(contact.getContactData()->normal.y), 1, 1e-4);
        return true;
    };
    int preSolves = 0;
    listener->contactPreSolveHandler = [&](PhysicsContact& contact, PhysicsContactPreSolve&) {
        if (++preSolves == 1) {
            EXPECT_NE(contact.getPreContactData(), nullptr);
        }
        const PhysicsContactData* data = contact.getContactData();
        for (int i = data->count; i < PhysicsContactData::POINT_MAX; ++i) {
            EXPECT_TRUE(data->points[i].equals(Vec2::ZERO));
        }
        return true;
    };
    listen(listener);
    steps(2);
    EXPECT_TRUE(sawBegin);
    EXPECT_EQ(preSolves, 2);
}

TEST_F(PhysicsContacts, AListenersFalseStandsWhenTheNextHasNoBeginHandler)
{
    notifyBoth();
    auto* refusing = EventListenerPhysicsContact::create();
    refusing->contactBeginHandler = [](PhysicsContact&) { return false; };
    listen(refusing);
    std::string heard;
    auto* separateOnly = EventListenerPhysicsContact::create();
    separateOnly->contactSeparateHandler = [&](PhysicsContact&) { heard += "s"; };
    listen(separateOnly);
    steps(60);
    EXPECT_FALSE(restsOnFloor()) << "the first listener's false stands";
}

TEST_F(PhysicsContacts, ListenerWithOnlySeparateLetsThePairCollide)
{
    notifyBoth();
    std::string heard;
    auto* separateOnly = EventListenerPhysicsContact::create();
    separateOnly->contactSeparateHandler = [&](PhysicsContact&) { heard += "s"; };
    listen(separateOnly);
    steps(30);
    EXPECT_TRUE(restsOnFloor());
    boxNode->setPosition(Vec2(0, 100));
    steps(1);
    EXPECT_EQ(heard, "s");
}

TEST_F(PhysicsContacts, GroupsOverrideMasks)
{
    struct Case
    {
        int group;
        int collision;
        bool collides;
    } cases[] = {{3, 0, true}, {0, 0, false}, {0, -1, true}, {-3, -1, false}};
    // The negative group comes last: the library keeps it when the group goes back to 0.
    for (const Case& c : cases) {
        boxNode->setPosition(Vec2(0, 4.95f));
        box->setVelocity(Vec2::ZERO);
        steps(1);
        notifyBoth();
        std::string heard;
        auto* listener = recorder(&heard);
        floor->setGroup(c.group);
        box->setGroup(c.group);
        floor->setCollisionBitmask(c.collision);
        box->setCollisionBitmask(c.collision);
        // Out of contact first, so that a new contact begins with these settings.
        boxNode->setPosition(Vec2(0, 100));
        steps(1);
        boxNode->setPosition(Vec2(0, 4.95f));
        box->setVelocity(Vec2::ZERO);
        heard.clear();
        steps(30);
        EXPECT_EQ(restsOnFloor(), c.collides) << c.group << " " << c.collision;
        // A negative group is the library's own: not even a begin.
        EXPECT_EQ(heard.find('b') != std::string::npos, c.group >= 0) << c.group;
        scene->getEventDispatcher()->removeEventListener(listener);
        listeners.pop_back();
    }
}

TEST_F(PhysicsContacts, FilteringListenersPickTheirPairs)
{
    notifyBoth();
    PhysicsBody* other = PhysicsBody::createCircle(3);
    other->setContactTestBitmask(-1);
    nodeWith(other, Vec2(100, 2));
    int withBodies = 0, withShapes = 0, withGroup = 0;
    auto* bodies = EventListenerPhysicsContactWithBodies::create(box, floor);
    bodies->contactBeginHandler = [&](PhysicsContact&) { return ++withBodies, true; };
    listen(bodies);
    auto* shapes = EventListenerPhysicsContactWithShapes::create(floor->getFirstShape(), other->getFirstShape());
    shapes->contactBeginHandler = [&](PhysicsContact&) { return ++withShapes, true; };
    listen(shapes);
    other->getFirstShape()->setGroup(5);
    auto* group = EventListenerPhysicsContactWithGroup::create(5);
    group->contactBeginHandler = [&](PhysicsContact&) { return ++withGroup, true; };
    listen(group);
    steps(2);
    EXPECT_EQ(withBodies, 1);
    EXPECT_EQ(withShapes, 1);
    EXPECT_EQ(withGroup, 1);

    auto* empty = EventListenerPhysicsContact::create();
    EXPECT_FALSE(empty->checkAvailable());
    EXPECT_TRUE(asserted("Invalid PhysicsContactListener."));
    auto* copy = bodies->clone();
    EXPECT_TRUE(copy->hitTest(floor->getFirstShape(), box->getFirstShape()));
    EXPECT_FALSE(copy->hitTest(other->getFirstShape(), box->getFirstShape()));
}

TEST_F(PhysicsContacts, PreSolveIgnoreLetsThePairPassUntilItSeparates)
{
    notifyBoth();
    std::string heard;
    auto* listener = EventListenerPhysicsContact::create();
    listener->contactBeginHandler = [&](PhysicsContact&) {
        heard += "b";
        return true;
    };
    listener->contactPreSolveHandler = [&](PhysicsContact&, PhysicsContactPreSolve& solve) {
        heard += "p";
        EXPECT_NEAR(solve.getFriction(), 1, 1e-5);
        solve.setRestitution(0);
        solve.ignore();
        return false;
    };
    listener->contactPostSolveHandler = [&](PhysicsContact&, const PhysicsContactPostSolve&) { heard += "q"; };
    listener->contactSeparateHandler = [&](PhysicsContact&) { heard += "s"; };
    listen(listener);
    steps(60);
    EXPECT_FALSE(restsOnFloor());
    EXPECT_EQ(heard, "bps");
}

TEST_F(PhysicsContacts, JoinedBodiesWithCollisionDisabledNeverTouch)
{
    notifyBoth();
    std::string heard;
    recorder(&heard);
    PhysicsJoint* joint = PhysicsJointPin::construct(box, floor, Vec2(0, 6));
    ASSERT_NE(joint, nullptr);
    joint->setCollisionEnable(false);
    world->addJoint(joint);
    steps(10);
    EXPECT_EQ(heard, "");
}

TEST_F(PhysicsContacts, HandlersMayRemoveBodiesJointsListenersAndNodes)
{
    notifyBoth();
    PhysicsBody* partner = PhysicsBody::createCircle(3);
    nodeWith(partner, Vec2(50, 50));
    PhysicsJoint* joint = PhysicsJointDistance::construct(box, partner, Vec2::ZERO, Vec2::ZERO);
    world->addJoint(joint);
    int begins = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->contactBeginHandler = [&, listener](PhysicsContact& contact) {
        ++begins;
        PhysicsJoint::destroy(joint);
        EXPECT_TRUE(box->getJoints().empty());
        // The box's node leaves and dies; the floor's node is taken out too.
        boxNode->removeFromParent();
        boxNode = nullptr;
        floorNode->removeFromParent();
        scene->getEventDispatcher()->removeEventListener(listener);
        EXPECT_NE(contact.getShapeA(), nullptr);
        return true;
    };
    listen(listener);
    steps(3);
    EXPECT_EQ(begins, 1);
    EXPECT_TRUE(world->getPendingJointRemovals().empty());
    EXPECT_FALSE(world->getAllBodies().contains(box));
    EXPECT_TRUE(partner->getJoints().empty());
}

TEST_F(PhysicsContacts, JointsChangedInsideAListenerWaitForTheNextUpdate)
{
    notifyBoth();
    PhysicsBody* partner = PhysicsBody::createCircle(3);
    nodeWith(partner, Vec2(50, 50));
    PhysicsJoint* disabled = PhysicsJointGear::construct(box, partner, 0, 1);
    world->addJoint(disabled);
    PhysicsJoint* removed = PhysicsJointMotor::construct(box, partner, 1);
    world->addJoint(removed);
    PhysicsJoint* added = PhysicsJointRotaryLimit::construct(box, partner);
    int begins = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->contactBeginHandler = [&](PhysicsContact&) {
        ++begins;
        disabled->setEnable(false);
        disabled->setEnable(true);
        disabled->setEnable(false);
        world->removeJoint(removed, true);
        world->removeJoint(removed, true);
        world->addJoint(added);
        world->addJoint(added);
        box->setDynamic(false);
        box->setDynamic(true);
        return true;
    };
    listen(listener);
    steps(3);
    EXPECT_EQ(begins, 1);
    EXPECT_TRUE(world->getPendingJointRemovals().empty());
    EXPECT_EQ(box->getJoints().size(), 2);
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(added->getWorld(), world);
    EXPECT_TRUE(box->isDynamic());
}

} // namespace
} // namespace lyra::test
