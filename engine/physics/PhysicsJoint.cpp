#include "physics/PhysicsJoint.h"

#include <cmath>

#include "2d/Node.h"
#include "base/Macros.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsWorld.h"

namespace lyra {

namespace {

cpBody* libraryBody(PhysicsBody* body)
{
    return body->getInfo()->getBody();
}

cpConstraint* firstConstraint(const PhysicsJointInfo* info)
{
    return info->getJoints().front();
}

cpVect toCp(const Vec2& v)
{
    return PhysicsHelper::point2cpv(v);
}

Vec2 fromCp(const cpVect& v)
{
    return PhysicsHelper::cpv2point(v);
}

} // namespace

PhysicsJoint::PhysicsJoint()
    : _bodyA(nullptr), _bodyB(nullptr), _world(nullptr), _info(nullptr), _enable(true), _collisionEnable(true),
      _destroyMark(false), _tag(0)
{
}

namespace {
PhysicsJoint::DeleteObserver g_jointDeleteObserver = nullptr;
} // namespace

void PhysicsJoint::setDeleteObserver(DeleteObserver observer)
{
    g_jointDeleteObserver = observer;
}

PhysicsJoint::~PhysicsJoint()
{
    if (g_jointDeleteObserver) {
        g_jointDeleteObserver(this);
    }
    delete _info;
}

bool PhysicsJoint::init(PhysicsBody* a, PhysicsBody* b)
{
    if (!a || !b) {
        LYASSERT(false, "the body passed in is nil");
        return false;
    }
    if (a == b) {
        LYASSERT(false, "the two bodies are equal");
        return false;
    }
    _info = new PhysicsJointInfo(this);
    _bodyA = a;
    a->addJointToList(this);
    _bodyB = b;
    b->addJointToList(this);
    return true;
}

void PhysicsJoint::discard(PhysicsJoint* joint)
{
    if (joint->_bodyA) {
        joint->_bodyA->removeJoint(joint);
    }
    if (joint->_bodyB) {
        joint->_bodyB->removeJoint(joint);
    }
    delete joint;
}

void PhysicsJoint::setEnable(bool enable)
{
    if (_enable == enable) {
        return;
    }
    _enable = enable;
    if (_world) {
        if (enable) {
            _world->addJointOrDelay(this);
        } else {
            _world->removeJointOrDelay(this);
        }
    }
}

void PhysicsJoint::removeFormWorld()
{
    if (_world) {
        _world->removeJoint(this, false);
    }
}

void PhysicsJoint::destroy(PhysicsJoint* joint)
{
    if (!joint) {
        return;
    }
    if (joint->_world) {
        joint->_world->removeJoint(joint, true);
        return;
    }
    discard(joint);
}

void PhysicsJoint::setMaxForce(float force)
{
    for (cpConstraint* c : _info->getJoints()) {
        cpConstraintSetMaxForce(c, PhysicsHelper::float2cpfloat(force));
    }
}

float PhysicsJoint::getMaxForce() const
{
    return PhysicsHelper::cpfloat2float(cpConstraintGetMaxForce(firstConstraint(_info)));
}

// ---- Kinds ----

template <class Joint, class Make> Joint* PhysicsJoint::constructWith(PhysicsBody* a, PhysicsBody* b, Make make)
{
    auto* joint = new Joint();
    if (!joint->init(a, b) || !make(joint)) {
        discard(joint);
        return nullptr;
    }
    return joint;
}

PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    return constructWith<PhysicsJointFixed>(a, b, [&](PhysicsJoint* joint) {
        // Both nodes go to the anchor, which moves their bodies there too; a body without a
        // node stays where it is.
        if (Node* node = a->getNode()) {
            node->setPosition(anchr);
        }
        if (Node* node = b->getNode()) {
            node->setPosition(anchr);
        }
        cpConstraint* pivot = cpPivotJointNew(libraryBody(a), libraryBody(b), toCp(anchr));
        if (!pivot) {
            return false;
        }
        joint->getInfo()->add(pivot);
        cpConstraint* gear = cpGearJointNew(libraryBody(a), libraryBody(b), 0, 1);
        if (!gear) {
            return false;
        }
        joint->getInfo()->add(gear);
        joint->setCollisionEnable(false);
        return true;
    });
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    return constructWith<PhysicsJointPin>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpPivotJointNew(libraryBody(a), libraryBody(b), toCp(anchr));
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2)
{
    const float max = a && b ? a->local2World(anchr1).distance(b->local2World(anchr2)) : 0;
    return construct(a, b, anchr1, anchr2, 0, max);
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2, float min, float max)
{
    return constructWith<PhysicsJointLimit>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpSlideJointNew(libraryBody(a), libraryBody(b), toCp(anchr1), toCp(anchr2), min, max);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

Vec2 PhysicsJointLimit::getAnchr1() const
{
    return fromCp(cpSlideJointGetAnchorA(firstConstraint(_info)));
}

void PhysicsJointLimit::setAnchr1(const Vec2& anchr)
{
    cpSlideJointSetAnchorA(firstConstraint(_info), toCp(anchr));
}

Vec2 PhysicsJointLimit::getAnchr2() const
{
    return fromCp(cpSlideJointGetAnchorB(firstConstraint(_info)));
}

void PhysicsJointLimit::setAnchr2(const Vec2& anchr)
{
    cpSlideJointSetAnchorB(firstConstraint(_info), toCp(anchr));
}

float PhysicsJointLimit::getMin() const
{
    return PhysicsHelper::cpfloat2float(cpSlideJointGetMin(firstConstraint(_info)));
}

void PhysicsJointLimit::setMin(float min)
{
    cpSlideJointSetMin(firstConstraint(_info), min);
}

float PhysicsJointLimit::getMax() const
{
    return PhysicsHelper::cpfloat2float(cpSlideJointGetMax(firstConstraint(_info)));
}

void PhysicsJointLimit::setMax(float max)
{
    cpSlideJointSetMax(firstConstraint(_info), max);
}

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                      const Vec2& anchr2)
{
    return constructWith<PhysicsJointDistance>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpPinJointNew(libraryBody(a), libraryBody(b), toCp(anchr1), toCp(anchr2));
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointDistance::getDistance() const
{
    return PhysicsHelper::cpfloat2float(cpPinJointGetDist(firstConstraint(_info)));
}

void PhysicsJointDistance::setDistance(float distance)
{
    cpPinJointSetDist(firstConstraint(_info), distance);
}

PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                  const Vec2& anchr2, float stiffness, float damping)
{
    return constructWith<PhysicsJointSpring>(a, b, [&](PhysicsJoint* joint) {
        const float rest = a->local2World(anchr1).distance(b->local2World(anchr2));
        cpConstraint* c = cpDampedSpringNew(libraryBody(a), libraryBody(b), toCp(anchr1), toCp(anchr2), rest,
                                            stiffness, damping);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

Vec2 PhysicsJointSpring::getAnchr1() const
{
    return fromCp(cpDampedSpringGetAnchorA(firstConstraint(_info)));
}

void PhysicsJointSpring::setAnchr1(const Vec2& anchr)
{
    cpDampedSpringSetAnchorA(firstConstraint(_info), toCp(anchr));
}

Vec2 PhysicsJointSpring::getAnchr2() const
{
    return fromCp(cpDampedSpringGetAnchorB(firstConstraint(_info)));
}

void PhysicsJointSpring::setAnchr2(const Vec2& anchr)
{
    cpDampedSpringSetAnchorB(firstConstraint(_info), toCp(anchr));
}

float PhysicsJointSpring::getRestLength() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetRestLength(firstConstraint(_info)));
}

void PhysicsJointSpring::setRestLength(float restLength)
{
    cpDampedSpringSetRestLength(firstConstraint(_info), restLength);
}

float PhysicsJointSpring::getStiffness() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetStiffness(firstConstraint(_info)));
}

void PhysicsJointSpring::setStiffness(float stiffness)
{
    cpDampedSpringSetStiffness(firstConstraint(_info), stiffness);
}

float PhysicsJointSpring::getDamping() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetDamping(firstConstraint(_info)));
}

void PhysicsJointSpring::setDamping(float damping)
{
    cpDampedSpringSetDamping(firstConstraint(_info), damping);
}

PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA,
                                                  const Vec2& grooveB, const Vec2& anchr2)
{
    return constructWith<PhysicsJointGroove>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpGrooveJointNew(libraryBody(a), libraryBody(b), toCp(grooveA), toCp(grooveB), toCp(anchr2));
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

Vec2 PhysicsJointGroove::getGrooveA() const
{
    return fromCp(cpGrooveJointGetGrooveA(firstConstraint(_info)));
}

void PhysicsJointGroove::setGrooveA(const Vec2& grooveA)
{
    cpGrooveJointSetGrooveA(firstConstraint(_info), toCp(grooveA));
}

Vec2 PhysicsJointGroove::getGrooveB() const
{
    return fromCp(cpGrooveJointGetGrooveB(firstConstraint(_info)));
}

void PhysicsJointGroove::setGrooveB(const Vec2& grooveB)
{
    cpGrooveJointSetGrooveB(firstConstraint(_info), toCp(grooveB));
}

Vec2 PhysicsJointGroove::getAnchr2() const
{
    return fromCp(cpGrooveJointGetAnchorB(firstConstraint(_info)));
}

void PhysicsJointGroove::setAnchr2(const Vec2& anchr2)
{
    cpGrooveJointSetAnchorB(firstConstraint(_info), toCp(anchr2));
}

PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness,
                                                              float damping)
{
    return constructWith<PhysicsJointRotarySpring>(a, b, [&](PhysicsJoint* joint) {
        const float rest = (b->getRotation() - a->getRotation()) * static_cast<float>(M_PI / 180.0);
        cpConstraint* c = cpDampedRotarySpringNew(libraryBody(a), libraryBody(b), rest, stiffness, damping);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointRotarySpring::getRestAngle() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetRestAngle(firstConstraint(_info)));
}

void PhysicsJointRotarySpring::setRestAngle(float restAngle)
{
    cpDampedRotarySpringSetRestAngle(firstConstraint(_info), restAngle);
}

float PhysicsJointRotarySpring::getStiffness() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetStiffness(firstConstraint(_info)));
}

void PhysicsJointRotarySpring::setStiffness(float stiffness)
{
    cpDampedRotarySpringSetStiffness(firstConstraint(_info), stiffness);
}

float PhysicsJointRotarySpring::getDamping() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetDamping(firstConstraint(_info)));
}

void PhysicsJointRotarySpring::setDamping(float damping)
{
    cpDampedRotarySpringSetDamping(firstConstraint(_info), damping);
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b)
{
    return construct(a, b, 0, 0);
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    return constructWith<PhysicsJointRotaryLimit>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpRotaryLimitJointNew(libraryBody(a), libraryBody(b), min, max);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointRotaryLimit::getMin() const
{
    return PhysicsHelper::cpfloat2float(cpRotaryLimitJointGetMin(firstConstraint(_info)));
}

void PhysicsJointRotaryLimit::setMin(float min)
{
    cpRotaryLimitJointSetMin(firstConstraint(_info), min);
}

float PhysicsJointRotaryLimit::getMax() const
{
    return PhysicsHelper::cpfloat2float(cpRotaryLimitJointGetMax(firstConstraint(_info)));
}

void PhysicsJointRotaryLimit::setMax(float max)
{
    cpRotaryLimitJointSetMax(firstConstraint(_info), max);
}

PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    return constructWith<PhysicsJointRatchet>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpRatchetJointNew(libraryBody(a), libraryBody(b), phase, ratchet);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointRatchet::getAngle() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetAngle(firstConstraint(_info)));
}

void PhysicsJointRatchet::setAngle(float angle)
{
    cpRatchetJointSetAngle(firstConstraint(_info), angle);
}

float PhysicsJointRatchet::getPhase() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetPhase(firstConstraint(_info)));
}

void PhysicsJointRatchet::setPhase(float phase)
{
    cpRatchetJointSetPhase(firstConstraint(_info), phase);
}

float PhysicsJointRatchet::getRatchet() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetRatchet(firstConstraint(_info)));
}

void PhysicsJointRatchet::setRatchet(float ratchet)
{
    cpRatchetJointSetRatchet(firstConstraint(_info), ratchet);
}

PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    return constructWith<PhysicsJointGear>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpGearJointNew(libraryBody(a), libraryBody(b), phase, ratio);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointGear::getPhase() const
{
    return PhysicsHelper::cpfloat2float(cpGearJointGetPhase(firstConstraint(_info)));
}

void PhysicsJointGear::setPhase(float phase)
{
    cpGearJointSetPhase(firstConstraint(_info), phase);
}

float PhysicsJointGear::getRatio() const
{
    return PhysicsHelper::cpfloat2float(cpGearJointGetRatio(firstConstraint(_info)));
}

void PhysicsJointGear::setRatio(float ratio)
{
    cpGearJointSetRatio(firstConstraint(_info), ratio);
}

PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate)
{
    return constructWith<PhysicsJointMotor>(a, b, [&](PhysicsJoint* joint) {
        cpConstraint* c = cpSimpleMotorNew(libraryBody(a), libraryBody(b), rate);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointMotor::getRate() const
{
    return PhysicsHelper::cpfloat2float(cpSimpleMotorGetRate(firstConstraint(_info)));
}

void PhysicsJointMotor::setRate(float rate)
{
    cpSimpleMotorSetRate(firstConstraint(_info), rate);
}

} // namespace lyra
