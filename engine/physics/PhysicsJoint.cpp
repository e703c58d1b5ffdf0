/*
 * Wraps Chipmunk constraints as engine joints and governs how each joint is built, changed and
 * ended. Every kind's construct goes through constructWith, which lists the joint with both
 * bodies, lets the kind check its numbers and add its constraints, and discards the joint if any
 * of that fails. Afterwards the getters and setters work on the library's constraint itself, so
 * the joint keeps almost no copy of its settings; the groove alone holds changes back while its
 * world is locked. A joint ends through its world when it has one, otherwise through discard, and
 * deletion is put off while a world still has to remove its constraints.
 */
#include "physics/PhysicsJoint.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "2d/Node.h"
#include "base/Macros.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsWorld.h"

namespace lyra {

namespace {

// The body is dereferenced unchecked, so callers must have ruled out null first: the kinds call
// this from their make step, which runs only after init accepted both bodies, and the short
// PhysicsJointLimit::construct tests for null itself.
cpBody* libraryBody(PhysicsBody* body)
{
    return body->getInfo()->getBody();
}

// Needs a joint whose construct succeeded, since front() on an empty list is undefined. The
// library calls made on the result expect the constraint type that the kind added first; for a
// fixed joint that is the pivot, not the gear.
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

// A ratio or a ratchet step the library divides by: finite and not 0.
bool acceptNonZero(const char* setter, float value)
{
    if (!PhysicsHelper::acceptFinite(setter, value)) {
        return false;
    }
    if (value == 0) {
        PhysicsHelper::refuse(setter, "refused 0, which the library divides by; the old value is kept");
        return false;
    }
    return true;
}

// The distance between two anchors in the scene, worked out in the library's precision from
// each body's place and turn: the engine's floats would overflow on the squares of a distance
// past about 1.8e19. Refused, naming the anchors the script gave, when the engine's floats
// cannot hold the distance (the joint's length as it answers it). Answers the distance, or
// a negative number when refused.
cpFloat anchorDistance(const char* construct, PhysicsBody* a, const Vec2& anchr1, PhysicsBody* b,
                       const Vec2& anchr2)
{
    const cpFloat distance = cpvdist(cpBodyLocalToWorld(libraryBody(a), toCp(anchr1)),
                                     cpBodyLocalToWorld(libraryBody(b), toCp(anchr2)));
    // Written as the accepting test so that a NaN distance, which compares false with everything,
    // falls through to the refusal.
    if (distance <= FLT_MAX) {
        return distance;
    }
    PhysicsHelper::refuse(
        construct, "refused the anchors (" + PhysicsHelper::number(anchr1.x) + ", " +
                       PhysicsHelper::number(anchr1.y) + ") and (" + PhysicsHelper::number(anchr2.x) + ", " +
                       PhysicsHelper::number(anchr2.y) + "): the distance between them in the scene, " +
                       PhysicsHelper::number(distance) +
                       ", is past the numbers the engine carries; nothing is made");
    return -1;
}

// Stops at the first anchor refused, so one bad construct call logs one refusal however many of
// its anchors are bad.
bool acceptAnchors(const char* construct, std::initializer_list<Vec2> anchors)
{
    for (const Vec2& anchor : anchors) {
        if (!PhysicsHelper::acceptFinite(construct, anchor)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Leaves the joint without bodies or an adapter until init succeeds. discard and the destructor
// both accept that state, which is what lets a joint refused by init be thrown away like any
// other.
PhysicsJoint::PhysicsJoint()
    : _bodyA(nullptr), _bodyB(nullptr), _world(nullptr), _info(nullptr), _enable(true), _collisionEnable(true),
      _destroyMark(false), _tag(0)
{
}

namespace {
// One observer serves all joints; setting another replaces it, and null turns the notice off.
PhysicsJoint::DeleteObserver g_jointDeleteObserver = nullptr;
} // namespace

void PhysicsJoint::setDeleteObserver(DeleteObserver observer)
{
    g_jointDeleteObserver = observer;
}

// A joint told of when it was marked is not told of twice. The observer runs here after the
// derived part is gone, so it may use the pointer only as a PhysicsJoint; _info is deleted
// afterwards and can still be read during the call.
PhysicsJoint::~PhysicsJoint()
{
    if (g_jointDeleteObserver && !_deletionTold) {
        g_jointDeleteObserver(this);
    }
    delete _info;
}

// Both refusals come before anything is allocated or listed, so a false answer leaves the bodies
// untouched. The returns after the assertions matter wherever an assertion does not stop the call.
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
    // Each body pointer is set before the joint enters that body's list, so if anything unwinds
    // from here on, discard finds the pointer and takes the joint out again.
    _bodyA = a;
    a->addJointToList(this);
    _bodyB = b;
    b->addJointToList(this);
    return true;
}

// The joint leaves both lists before it can be deleted; otherwise a body would keep a dangling
// pointer and meet it when the body itself ends. Either body may be null, as after a refused init.
// The world is not dealt with here, so a joint that is in one goes through destroy.
void PhysicsJoint::discard(PhysicsJoint* joint)
{
    if (joint->_bodyA) {
        joint->_bodyA->removeJoint(joint);
    }
    if (joint->_bodyB) {
        joint->_bodyB->removeJoint(joint);
    }
    deleteOrMark(joint);
}

// The caller must not use the joint after this call, whichever branch ran. Marking the same joint
// again is harmless: _deletionTold keeps the observer from hearing of it a second time.
void PhysicsJoint::deleteOrMark(PhysicsJoint* joint)
{
    if (joint->_leavingWorld) {
        // Destroyed all the same: only its constraints wait to leave a locked space. Whoever
        // still holds it is told now, as at its deletion, for its bodies may die before the
        // removal is carried out.
        joint->_destroyMark = true;
        if (g_jointDeleteObserver && !joint->_deletionTold) {
            g_jointDeleteObserver(joint);
        }
        joint->_deletionTold = true;
        return;
    }
    delete joint;
}

// Outside a world only the flag changes. The early return keeps a repeated call from asking the
// world to add constraints it already has or to remove ones already gone.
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

// The false argument asks the world to let go of the joint without destroying it, in contrast to
// destroy, which passes true.
void PhysicsJoint::removeFormWorld()
{
    if (_world) {
        _world->removeJoint(this, false);
    }
}

// A joint in a world is handed over whole, since its constraints have to leave that world's space
// as well. One that names no world may still be waiting in an earlier world's removals; discard
// then ends in a mark instead of a deletion.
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

// Sets the limit on each constraint separately, so the pivot and the gear of a fixed joint may
// each use up to the full force. Because all get the same value, getMaxForce can answer from the
// first alone. Infinity is accepted and means no limit.
void PhysicsJoint::setMaxForce(float force)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsJoint::setMaxForce", force)) {
        return;
    }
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
    // Discarded however the construction ends without it: refused, or unwound by a script
    // error (an assertion made while a script's callback runs raises one).
    struct Made
    {
        Joint* joint = new Joint();
        ~Made()
        {
            if (joint) {
                discard(joint);
            }
        }
    } made;
    bool done = false;
    // The && keeps make from running after a refused init, so make can rely on two distinct,
    // non-null bodies and an existing adapter. done stays false unless both steps answered true.
    PhysicsHelper::callLibrary("PhysicsJoint::construct", [&] { done = made.joint->init(a, b) && make(made.joint); });
    if (!done) {
        return nullptr;
    }
    Joint* joint = made.joint;
    // Takes the joint away from the guard; without this its destructor would discard the joint
    // being returned.
    made.joint = nullptr;
    return joint;
}

// The anchor is checked before any node moves, so a refused one leaves the scene as it was. Needs
// two constraints: a pivot alone would hold the point but let the bodies turn about it.
PhysicsJointFixed* PhysicsJointFixed::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    return constructWith<PhysicsJointFixed>(a, b, [&](PhysicsJoint* joint) {
        if (!acceptAnchors("PhysicsJointFixed::construct", {anchr})) {
            return false;
        }
        // Both nodes go to the anchor, which moves their bodies there too; a body without a
        // node stays where it is.
        if (Node* node = a->getNode()) {
            node->setPosition(anchr);
        }
        if (Node* node = b->getNode()) {
            node->setPosition(anchr);
        }
        // Must follow the moves above, because the library turns this scene point into a local
        // anchor for each body as it is placed now. For an unturned body at (10, 0) and an anchor
        // of (50, 0), pivoting before the move would store (40, 0) and hold the body 40 away;
        // after the move it stores (0, 0).
        cpConstraint* pivot = cpPivotJointNew(libraryBody(a), libraryBody(b), toCp(anchr));
        if (!pivot) {
            return false;
        }
        joint->getInfo()->add(pivot);
        // Phase 0 and ratio 1 ask for equal angles, so bodies that start turned differently are
        // drawn to the same angle instead of keeping their present difference.
        cpConstraint* gear = cpGearJointNew(libraryBody(a), libraryBody(b), 0, 1);
        if (!gear) {
            return false;
        }
        joint->getInfo()->add(gear);
        // Bodies brought to one point usually overlap, and contacts between them would work
        // against the pivot.
        joint->setCollisionEnable(false);
        return true;
    });
}

PhysicsJointPin* PhysicsJointPin::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr)
{
    return constructWith<PhysicsJointPin>(a, b, [&](PhysicsJoint* joint) {
        if (!acceptAnchors("PhysicsJointPin::construct", {anchr})) {
            return false;
        }
        // The point is given in the scene, and the library derives each body's own anchor from
        // where the bodies stand at this moment; moving a body between construct and addJoint
        // therefore separates the two anchors.
        cpConstraint* c = cpPivotJointNew(libraryBody(a), libraryBody(b), toCp(anchr));
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2)
{
    // Measuring the distance would dereference the null body, so this case goes to the longer
    // overload, where init refuses it. The zeros are never used.
    if (!a || !b) {
        return construct(a, b, anchr1, anchr2, 0, 0);
    }
    // Checked before measuring so that an infinite or NaN anchor is refused for what it is, not as
    // a distance too long to carry.
    if (!acceptAnchors("PhysicsJointLimit::construct", {anchr1, anchr2})) {
        return nullptr;
    }
    const cpFloat max = anchorDistance("PhysicsJointLimit::construct", a, anchr1, b, anchr2);
    if (max < 0) {
        return nullptr;
    }
    // The cast cannot overflow, since anchorDistance has already refused anything above FLT_MAX.
    return construct(a, b, anchr1, anchr2, 0, static_cast<float>(max));
}

PhysicsJointLimit* PhysicsJointLimit::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                const Vec2& anchr2, float min, float max)
{
    return constructWith<PhysicsJointLimit>(a, b, [&](PhysicsJoint* joint) {
        if (!acceptAnchors("PhysicsJointLimit::construct", {anchr1, anchr2}) ||
            !PhysicsHelper::acceptFinite("PhysicsJointLimit::construct", min) ||
            !PhysicsHelper::acceptFinite("PhysicsJointLimit::construct", max)) {
            return false;
        }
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
    if (!PhysicsHelper::acceptFinite("PhysicsJointLimit::setAnchr1", anchr)) {
        return;
    }
    cpSlideJointSetAnchorA(firstConstraint(_info), toCp(anchr));
}

Vec2 PhysicsJointLimit::getAnchr2() const
{
    return fromCp(cpSlideJointGetAnchorB(firstConstraint(_info)));
}

void PhysicsJointLimit::setAnchr2(const Vec2& anchr)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointLimit::setAnchr2", anchr)) {
        return;
    }
    cpSlideJointSetAnchorB(firstConstraint(_info), toCp(anchr));
}

float PhysicsJointLimit::getMin() const
{
    return PhysicsHelper::cpfloat2float(cpSlideJointGetMin(firstConstraint(_info)));
}

void PhysicsJointLimit::setMin(float min)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointLimit::setMin", min)) {
        return;
    }
    cpSlideJointSetMin(firstConstraint(_info), min);
}

float PhysicsJointLimit::getMax() const
{
    return PhysicsHelper::cpfloat2float(cpSlideJointGetMax(firstConstraint(_info)));
}

void PhysicsJointLimit::setMax(float max)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointLimit::setMax", max)) {
        return;
    }
    cpSlideJointSetMax(firstConstraint(_info), max);
}

PhysicsJointDistance* PhysicsJointDistance::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                      const Vec2& anchr2)
{
    return constructWith<PhysicsJointDistance>(a, b, [&](PhysicsJoint* joint) {
        // The distance is measured only to refuse one too long for getDistance to answer; the
        // value is dropped because cpPinJointNew measures it again from the same anchors.
        if (!acceptAnchors("PhysicsJointDistance::construct", {anchr1, anchr2}) ||
            anchorDistance("PhysicsJointDistance::construct", a, anchr1, b, anchr2) < 0) {
            return false;
        }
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
    if (!PhysicsHelper::acceptNonNegative("PhysicsJointDistance::setDistance", distance)) {
        return;
    }
    cpPinJointSetDist(firstConstraint(_info), distance);
}

PhysicsJointSpring* PhysicsJointSpring::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1,
                                                  const Vec2& anchr2, float stiffness, float damping)
{
    return constructWith<PhysicsJointSpring>(a, b, [&](PhysicsJoint* joint) {
        if (!acceptAnchors("PhysicsJointSpring::construct", {anchr1, anchr2}) ||
            !PhysicsHelper::acceptNonNegative("PhysicsJointSpring::construct", stiffness) ||
            !PhysicsHelper::acceptNonNegative("PhysicsJointSpring::construct", damping)) {
            return false;
        }
        // Unlike the pin joint, the library's spring does not measure its own rest length, so it
        // is passed in, at full precision. The spring therefore starts without pull: anchors at
        // (0, 0) and (3, 4) on unturned bodies both placed at the origin give a rest length of 5.
        const cpFloat rest = anchorDistance("PhysicsJointSpring::construct", a, anchr1, b, anchr2);
        if (rest < 0) {
            return false;
        }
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
    if (!PhysicsHelper::acceptFinite("PhysicsJointSpring::setAnchr1", anchr)) {
        return;
    }
    cpDampedSpringSetAnchorA(firstConstraint(_info), toCp(anchr));
}

Vec2 PhysicsJointSpring::getAnchr2() const
{
    return fromCp(cpDampedSpringGetAnchorB(firstConstraint(_info)));
}

void PhysicsJointSpring::setAnchr2(const Vec2& anchr)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointSpring::setAnchr2", anchr)) {
        return;
    }
    cpDampedSpringSetAnchorB(firstConstraint(_info), toCp(anchr));
}

float PhysicsJointSpring::getRestLength() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetRestLength(firstConstraint(_info)));
}

void PhysicsJointSpring::setRestLength(float restLength)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsJointSpring::setRestLength", restLength)) {
        return;
    }
    cpDampedSpringSetRestLength(firstConstraint(_info), restLength);
}

float PhysicsJointSpring::getStiffness() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetStiffness(firstConstraint(_info)));
}

void PhysicsJointSpring::setStiffness(float stiffness)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsJointSpring::setStiffness", stiffness)) {
        return;
    }
    cpDampedSpringSetStiffness(firstConstraint(_info), stiffness);
}

float PhysicsJointSpring::getDamping() const
{
    return PhysicsHelper::cpfloat2float(cpDampedSpringGetDamping(firstConstraint(_info)));
}

void PhysicsJointSpring::setDamping(float damping)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsJointSpring::setDamping", damping)) {
        return;
    }
    cpDampedSpringSetDamping(firstConstraint(_info), damping);
}

PhysicsJointGroove* PhysicsJointGroove::construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA,
                                                  const Vec2& grooveB, const Vec2& anchr2)
{
    return constructWith<PhysicsJointGroove>(a, b, [&](PhysicsJoint* joint) {
        if (!acceptAnchors("PhysicsJointGroove::construct", {grooveA, grooveB, anchr2})) {
            return false;
        }
        cpConstraint* c = cpGrooveJointNew(libraryBody(a), libraryBody(b), toCp(grooveA), toCp(grooveB), toCp(anchr2));
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

// While changes wait, all three points are answered from the waiting copy, so a script reads back
// what it has just set even though the solver still uses the old geometry.
Vec2 PhysicsJointGroove::getPoint(Point which) const
{
    if (_changesWait) {
        return _waiting[which];
    }
    const cpConstraint* c = firstConstraint(_info);
    switch (which) {
    case GROOVE_A:
        return fromCp(cpGrooveJointGetGrooveA(c));
    case GROOVE_B:
        return fromCp(cpGrooveJointGetGrooveB(c));
    default:
        return fromCp(cpGrooveJointGetAnchorB(c));
    }
}

// Expects a value already checked for finiteness by the public setters, since it may be stored now
// and given to the library later, when it can no longer be refused.
void PhysicsJointGroove::setPoint(Point which, const Vec2& value)
{
    if (_world && _world->isLocked()) {
        if (!_changesWait) {
            // The first change during a step copies all three points, because applyWaitingChanges
            // later writes all three. The flag must be raised after the loop: getPoint would
            // otherwise answer from _waiting, which is not filled yet.
            for (int point = 0; point < POINTS; ++point) {
                _waiting[point] = getPoint(static_cast<Point>(point));
            }
            _changesWait = true;
        }
        _waiting[which] = value;
        return;
    }
    // Older waiting changes go in first. If groove end A still waited as (5, 0) and were now set
    // to (9, 0) directly, getGrooveA would go on answering (5, 0), and the later hand-over would
    // overwrite the newer value.
    applyWaitingChanges();
    cpConstraint* c = firstConstraint(_info);
    switch (which) {
    case GROOVE_A:
        cpGrooveJointSetGrooveA(c, toCp(value));
        break;
    case GROOVE_B:
        cpGrooveJointSetGrooveB(c, toCp(value));
        break;
    default:
        cpGrooveJointSetAnchorB(c, toCp(value));
        break;
    }
}

// Must run while the world is unlocked. Calling it with nothing waiting does nothing, so both the
// world and setPoint can call it freely. Points the script did not change are written back with
// the values copied from the library.
void PhysicsJointGroove::applyWaitingChanges()
{
    if (!_changesWait) {
        return;
    }
    _changesWait = false;
    cpConstraint* c = firstConstraint(_info);
    cpGrooveJointSetGrooveA(c, toCp(_waiting[GROOVE_A]));
    cpGrooveJointSetGrooveB(c, toCp(_waiting[GROOVE_B]));
    cpGrooveJointSetAnchorB(c, toCp(_waiting[ANCHOR_B]));
}

Vec2 PhysicsJointGroove::getGrooveA() const
{
    return getPoint(GROOVE_A);
}

void PhysicsJointGroove::setGrooveA(const Vec2& grooveA)
{
    if (PhysicsHelper::acceptFinite("PhysicsJointGroove::setGrooveA", grooveA)) {
        setPoint(GROOVE_A, grooveA);
    }
}

Vec2 PhysicsJointGroove::getGrooveB() const
{
    return getPoint(GROOVE_B);
}

void PhysicsJointGroove::setGrooveB(const Vec2& grooveB)
{
    if (PhysicsHelper::acceptFinite("PhysicsJointGroove::setGrooveB", grooveB)) {
        setPoint(GROOVE_B, grooveB);
    }
}

Vec2 PhysicsJointGroove::getAnchr2() const
{
    return getPoint(ANCHOR_B);
}

void PhysicsJointGroove::setAnchr2(const Vec2& anchr2)
{
    if (PhysicsHelper::acceptFinite("PhysicsJointGroove::setAnchr2", anchr2)) {
        setPoint(ANCHOR_B, anchr2);
    }
}

PhysicsJointRotarySpring* PhysicsJointRotarySpring::construct(PhysicsBody* a, PhysicsBody* b, float stiffness,
                                                              float damping)
{
    return constructWith<PhysicsJointRotarySpring>(a, b, [&](PhysicsJoint* joint) {
        if (!PhysicsHelper::acceptNonNegative("PhysicsJointRotarySpring::construct", stiffness) ||
            !PhysicsHelper::acceptNonNegative("PhysicsJointRotarySpring::construct", damping)) {
            return false;
        }
        // In the library's precision: the difference of two turns near the float's limit, or
        // its product with π / 180, overflows a float.
        const cpFloat rest =
            (static_cast<cpFloat>(b->getRotation()) - static_cast<cpFloat>(a->getRotation())) *
            (M_PI / 180.0);
        // The negated form also refuses NaN, which an infinite turn on both bodies would give and
        // which a plain greater-than test would let through.
        if (!(std::fabs(rest) <= FLT_MAX)) {
            PhysicsHelper::refuse("PhysicsJointRotarySpring::construct",
                                  "refused bodies turned " + PhysicsHelper::number(a->getRotation()) +
                                      " and " + PhysicsHelper::number(b->getRotation()) +
                                      " degrees: the rest angle between them is past the numbers the engine "
                                      "carries; nothing is made");
            return false;
        }
        cpConstraint* c = cpDampedRotarySpringNew(libraryBody(a), libraryBody(b), rest, stiffness, damping);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointRotarySpring::getRestAngle() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetRestAngle(firstConstraint(_info)));
}

// Takes radians, like the library, whereas construct derives its first value from the bodies'
// turns in degrees.
void PhysicsJointRotarySpring::setRestAngle(float restAngle)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointRotarySpring::setRestAngle", restAngle)) {
        return;
    }
    cpDampedRotarySpringSetRestAngle(firstConstraint(_info), restAngle);
}

float PhysicsJointRotarySpring::getStiffness() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetStiffness(firstConstraint(_info)));
}

void PhysicsJointRotarySpring::setStiffness(float stiffness)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsJointRotarySpring::setStiffness", stiffness)) {
        return;
    }
    cpDampedRotarySpringSetStiffness(firstConstraint(_info), stiffness);
}

float PhysicsJointRotarySpring::getDamping() const
{
    return PhysicsHelper::cpfloat2float(cpDampedRotarySpringGetDamping(firstConstraint(_info)));
}

void PhysicsJointRotarySpring::setDamping(float damping)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsJointRotarySpring::setDamping", damping)) {
        return;
    }
    cpDampedRotarySpringSetDamping(firstConstraint(_info), damping);
}

// Limits of 0 and 0 hold the bodies at equal angles, not at the difference they have now; to keep
// a present difference, pass it as both min and max to the longer overload.
PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b)
{
    return construct(a, b, 0, 0);
}

PhysicsJointRotaryLimit* PhysicsJointRotaryLimit::construct(PhysicsBody* a, PhysicsBody* b, float min, float max)
{
    return constructWith<PhysicsJointRotaryLimit>(a, b, [&](PhysicsJoint* joint) {
        if (!PhysicsHelper::acceptFinite("PhysicsJointRotaryLimit::construct", min) ||
            !PhysicsHelper::acceptFinite("PhysicsJointRotaryLimit::construct", max)) {
            return false;
        }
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
    if (!PhysicsHelper::acceptFinite("PhysicsJointRotaryLimit::setMin", min)) {
        return;
    }
    cpRotaryLimitJointSetMin(firstConstraint(_info), min);
}

float PhysicsJointRotaryLimit::getMax() const
{
    return PhysicsHelper::cpfloat2float(cpRotaryLimitJointGetMax(firstConstraint(_info)));
}

void PhysicsJointRotaryLimit::setMax(float max)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointRotaryLimit::setMax", max)) {
        return;
    }
    cpRotaryLimitJointSetMax(firstConstraint(_info), max);
}

// The library finds the current notch by dividing the turn past phase by the step and rounding
// down: with phase 0 and a step of 1.5, a relative turn of 4 rests on the notch at 3. A negative
// step is allowed, as its sign decides which way the bodies turn freely.
PhysicsJointRatchet* PhysicsJointRatchet::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet)
{
    return constructWith<PhysicsJointRatchet>(a, b, [&](PhysicsJoint* joint) {
        if (!PhysicsHelper::acceptFinite("PhysicsJointRatchet::construct", phase) ||
            !acceptNonZero("PhysicsJointRatchet::construct", ratchet)) {
            return false;
        }
        cpConstraint* c = cpRatchetJointNew(libraryBody(a), libraryBody(b), phase, ratchet);
        joint->getInfo()->add(c);
        return c != nullptr;
    });
}

float PhysicsJointRatchet::getAngle() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetAngle(firstConstraint(_info)));
}

// The solver moves this angle on as the bodies turn past further notches, so a value set here
// lasts only until then, and getAngle may answer another after a step.
void PhysicsJointRatchet::setAngle(float angle)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointRatchet::setAngle", angle)) {
        return;
    }
    cpRatchetJointSetAngle(firstConstraint(_info), angle);
}

float PhysicsJointRatchet::getPhase() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetPhase(firstConstraint(_info)));
}

void PhysicsJointRatchet::setPhase(float phase)
{
    if (!PhysicsHelper::acceptFinite("PhysicsJointRatchet::setPhase", phase)) {
        return;
    }
    cpRatchetJointSetPhase(firstConstraint(_info), phase);
}

float PhysicsJointRatchet::getRatchet() const
{
    return PhysicsHelper::cpfloat2float(cpRatchetJointGetRatchet(firstConstraint(_info)));
}

void PhysicsJointRatchet::setRatchet(float ratchet)
{
    if (!acceptNonZero("PhysicsJointRatchet::setRatchet", ratchet)) {
        return;
    }
    cpRatchetJointSetRatchet(firstConstraint(_info), ratchet);
}

// The library keeps B's angle times ratio, less A's angle, equal to phase: with ratio 2 and phase
// 0, A at 1 radian puts B at 0.5. It also stores the inverse of the ratio, here and in setRatio,
// which is why 0 is refused in both places.
PhysicsJointGear* PhysicsJointGear::construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio)
{
    return constructWith<PhysicsJointGear>(a, b, [&](PhysicsJoint* joint) {
        if (!PhysicsHelper::acceptFinite("PhysicsJointGear::construct", phase) ||
            !acceptNonZero("PhysicsJointGear::construct", ratio)) {
            return false;
        }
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
    if (!PhysicsHelper::acceptFinite("PhysicsJointGear::setPhase", phase)) {
        return;
    }
    cpGearJointSetPhase(firstConstraint(_info), phase);
}

float PhysicsJointGear::getRatio() const
{
    return PhysicsHelper::cpfloat2float(cpGearJointGetRatio(firstConstraint(_info)));
}

void PhysicsJointGear::setRatio(float ratio)
{
    if (!acceptNonZero("PhysicsJointGear::setRatio", ratio)) {
        return;
    }
    cpGearJointSetRatio(firstConstraint(_info), ratio);
}

// A rate of 0 is accepted and makes the motor a brake that resists any relative turning, as
// strongly as the max force allows.
PhysicsJointMotor* PhysicsJointMotor::construct(PhysicsBody* a, PhysicsBody* b, float rate)
{
    return constructWith<PhysicsJointMotor>(a, b, [&](PhysicsJoint* joint) {
        if (!PhysicsHelper::acceptFinite("PhysicsJointMotor::construct", rate)) {
            return false;
        }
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
    if (!PhysicsHelper::acceptFinite("PhysicsJointMotor::setRate", rate)) {
        return;
    }
    cpSimpleMotorSetRate(firstConstraint(_info), rate);
}

} // namespace lyra
