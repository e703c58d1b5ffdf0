#include "physics/PhysicsBody.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "2d/Node.h"
#include "2d/Scene.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorld.h"

namespace lyra {

namespace {

constexpr float kDefaultMass = 1.0f;
constexpr float kDefaultMoment = 200.0f;
// Changes of the rotation offset up to this many degrees are ignored.
constexpr float kRotationOffsetThreshold = 0.5f;

// How a call is refused whose outcome the engine could not read back (see motionFits).
constexpr const char* kPastAFloat = " would carry the body's velocity past what a float holds";

bool isPlusInfinity(float value)
{
    return std::isinf(value) && value > 0;
}

bool isMinusInfinity(float value)
{
    return std::isinf(value) && value < 0;
}

float clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// The world of a body or shape operation, when that world's space is locked.
PhysicsWorld* lockedWorld(PhysicsWorld* world)
{
    return world && world->isLocked() ? world : nullptr;
}

// The locked world a change of the shape must wait for: the body's own, or the one whose
// space still holds the shape (a body taken out of a locked world no longer names it, but
// its shapes stay in that space until the world's next update).
PhysicsWorld* lockedWorldOf(PhysicsWorld* bodyWorld, const PhysicsShape& shape)
{
    if (PhysicsWorld* locked = lockedWorld(bodyWorld)) {
        return locked;
    }
    return lockedWorld(PhysicsWorld::holding(shape));
}

// The locked world a change of the body itself must wait for: its own, the one whose space
// still holds it, or one whose space holds a joint of it. A body in no space of its own (its
// node off stage, or the body out of its world) joined to a body of a stepping world is read
// by that world's solver all the same, after the contact handlers that may change it: a new
// mass or moment there would reach the solver before the world could leave the joint out.
PhysicsWorld* lockedWorldOf(const PhysicsBody& body)
{
    if (PhysicsWorld* locked = lockedWorld(body.getWorld())) {
        return locked;
    }
    if (PhysicsWorld* locked = lockedWorld(PhysicsWorld::holding(body))) {
        return locked;
    }
    for (PhysicsWorld* world : PhysicsWorld::holdingConstraintsOf(body)) {
        if (world->isLocked()) {
            return world;
        }
    }
    return nullptr;
}

// Waits for `locked` to unlock, then asks `lockedNow` again: the body (or shape) may have
// moved meanwhile into another world's space, locked in turn, and the change is that world's
// to carry out when it unlocks; it never reaches the library while the space holding the
// body steps or answers a query.
// What a waiting change uses is held for as long as it waits, and let go of however the wait
// ends: the change run, refused by the library (it throws past the change's last line), or
// dropped with the world that kept it.
class HeldForChange
{
public:
    explicit HeldForChange(std::initializer_list<Ref*> refs) : _refs(refs)
    {
        for (Ref* ref : _refs) {
            ref->retain();
        }
    }
    HeldForChange(const HeldForChange&) = delete;
    HeldForChange& operator=(const HeldForChange&) = delete;
    ~HeldForChange()
    {
        for (Ref* ref : _refs) {
            ref->release();
        }
    }

private:
    const std::vector<Ref*> _refs;
};

void deferHeldChange(PhysicsWorld* locked, std::function<PhysicsWorld*()> lockedNow, std::function<void()> change,
                     std::shared_ptr<HeldForChange> held)
{
    locked->deferUntilUnlocked(
        [lockedNow = std::move(lockedNow), change = std::move(change), held = std::move(held)]() mutable {
            if (PhysicsWorld* holder = lockedNow()) {
                deferHeldChange(holder, std::move(lockedNow), std::move(change), std::move(held));
                return;
            }
            change();
        });
}

void deferChange(PhysicsWorld* locked, std::function<PhysicsWorld*()> lockedNow, std::function<void()> change,
                 std::initializer_list<Ref*> held)
{
    deferHeldChange(locked, std::move(lockedNow), std::move(change), std::make_shared<HeldForChange>(held));
}

// The bodies and shapes whose shape change is calling out now (a world letting a shape go
// makes its separate handlers heard), how deep shape changes are nested, and the changes of
// the same body or shape handlers asked for meanwhile: each made after the outermost change,
// in the order asked, so that it finds a shape and a body that name each other.
std::vector<const void*> g_shapeChangesCallingOut;
int g_shapeChangeDepth = 0;
bool g_waitingShapeChangesRunning = false;
std::deque<std::function<void()>> g_waitingShapeChanges;

class ShapeChangeCallingOut
{
public:
    ShapeChangeCallingOut(const PhysicsBody* body, const PhysicsShape* shape)
    {
        g_shapeChangesCallingOut.push_back(body);
        g_shapeChangesCallingOut.push_back(shape);
    }
    ~ShapeChangeCallingOut() { g_shapeChangesCallingOut.resize(g_shapeChangesCallingOut.size() - 2); }
    ShapeChangeCallingOut(const ShapeChangeCallingOut&) = delete;
    ShapeChangeCallingOut& operator=(const ShapeChangeCallingOut&) = delete;
};

bool shapeChangeCallingOut(const void* bodyOrShape)
{
    return std::find(g_shapeChangesCallingOut.begin(), g_shapeChangesCallingOut.end(), bodyOrShape) !=
           g_shapeChangesCallingOut.end();
}

// Whether the change of the body's shapes must wait for a change of the same body or shape
// under way; it then waits, holding both (a body or shape already dying asks for nothing).
bool waitsForShapeChange(PhysicsBody* body, PhysicsShape* shape, std::function<void()> change)
{
    if (!shapeChangeCallingOut(body) && !shapeChangeCallingOut(shape)) {
        return false;
    }
    if (body->getReferenceCount() > 0 && shape->getReferenceCount() > 0) {
        auto held = std::make_shared<HeldForChange>(std::initializer_list<Ref*>{body, shape});
        g_waitingShapeChanges.push_back([held, change = std::move(change)] { change(); });
    }
    return true;
}

// Runs a change of a body's shapes, then, once no such change is under way, those that
// waited for it.
template <class Change> void asShapeChange(Change&& change)
{
    ++g_shapeChangeDepth;
    struct Depth
    {
        ~Depth() { --g_shapeChangeDepth; }
    } depth;
    change();
    if (g_shapeChangeDepth > 1 || g_waitingShapeChangesRunning) {
        return;
    }
    struct Running
    {
        Running() { g_waitingShapeChangesRunning = true; }
        ~Running() { g_waitingShapeChangesRunning = false; }
    } running;
    while (!g_waitingShapeChanges.empty()) {
        const std::function<void()> waiting = std::move(g_waitingShapeChanges.front());
        g_waitingShapeChanges.pop_front();
        waiting();
    }
}

// A call into the library on the body, through the guard, refused as `what` when one of the
// library's checks fails inside it: the check leaves the body as it found it, unsound, and
// the next call or step would meet it again, so the body is set back to its last sound state
// before anything else uses it.
template <class Call> bool callOnBody(PhysicsBodyInfo* info, const char* what, Call&& call)
{
    if (PhysicsHelper::callLibrary(what, std::forward<Call>(call))) {
        return true;
    }
    PhysicsBodyInfo::mendAfterFailedCheck(info->getBody());
    return false;
}

} // namespace

PhysicsBody::PhysicsBody()
    : _node(nullptr), _world(nullptr), _info(nullptr), _dynamic(true), _enabled(true), _rotationEnabled(true),
      _gravityEnabled(true), _massDefault(true), _momentDefault(true), _mass(kDefaultMass),
      _moment(kDefaultMoment), _isDamping(false), _linearDamping(0), _angularDamping(0), _tag(0),
      _categoryBitmask(-1), _collisionBitmask(0), _contactTestBitmask(-1), _group(0), _positionResetTag(false),
      _rotationResetTag(false), _rotationOffset(0)
{
}

PhysicsBody::~PhysicsBody()
{
    // Joints first, each out of its world before it dies: a world never keeps a joint whose
    // body is gone.
    const std::vector<PhysicsJoint*> joints = _joints;
    for (PhysicsJoint* joint : joints) {
        if (std::find(_joints.begin(), _joints.end(), joint) == _joints.end()) {
            continue;
        }
        if (PhysicsWorld* world = joint->getWorld()) {
            world->removeJoint(joint, true);
            continue;
        }
        PhysicsBody* other = joint->getBodyA() == this ? joint->getBodyB() : joint->getBodyA();
        if (other) {
            other->removeJoint(joint);
        }
        removeJoint(joint);
        PhysicsJoint::deleteOrMark(joint);
    }
    _joints.clear();
    // A joint of this body (just removed from a locked world, destroyed earlier, or gone with
    // the body's leaving of another world) may still wait to leave a space, in more than one
    // world at once. A world whose space is free carries that removal out now; the library
    // removes each from a locked one through this body, so every such world keeps the library
    // body until its own removal is done.
    for (PhysicsWorld* world : PhysicsWorld::holdingConstraintsOf(*this)) {
        world->finishJointRemovalsOf(*this);
    }
    const std::vector<PhysicsWorld*> holders = PhysicsWorld::holdingConstraintsOf(*this);

    for (PhysicsShape* shape : _shapes) {
        shape->clearBody();
        shape->getInfo()->setBody(nullptr);
    }
    _shapes.clear();

    if (holders.empty()) {
        delete _info;
    } else {
        const std::shared_ptr<PhysicsBodyInfo> kept(_info);
        for (PhysicsWorld* world : holders) {
            world->adoptBodyInfo(kept);
        }
    }
    _info = nullptr;
}

bool PhysicsBody::init()
{
    _info = new PhysicsBodyInfo();
    cpBody* body = cpBodyNew(kDefaultMass, kDefaultMoment);
    if (!body) {
        return false;
    }
    _info->setBody(body);
    _info->setMass(_mass);
    _info->setMoment(_moment);
    return true;
}

PhysicsBody* PhysicsBody::create()
{
    auto* body = new PhysicsBody();
    if (body->init()) {
        body->autorelease();
        return body;
    }
    delete body;
    return nullptr;
}

PhysicsBody* PhysicsBody::create(float mass)
{
    if (!PhysicsHelper::acceptPositiveOrInfinite("PhysicsBody::create", mass)) {
        return nullptr;
    }
    auto* body = new PhysicsBody();
    body->_mass = mass;
    body->_massDefault = false;
    if (body->init()) {
        body->autorelease();
        return body;
    }
    delete body;
    return nullptr;
}

PhysicsBody* PhysicsBody::create(float mass, float moment)
{
    if (!PhysicsHelper::acceptPositiveOrInfinite("PhysicsBody::create", mass) ||
        !PhysicsHelper::acceptPositiveOrInfinite("PhysicsBody::create", moment)) {
        return nullptr;
    }
    auto* body = new PhysicsBody();
    body->_mass = mass;
    body->_massDefault = false;
    body->_moment = moment;
    body->_momentDefault = false;
    if (body->init()) {
        body->autorelease();
        return body;
    }
    delete body;
    return nullptr;
}

namespace {

template <class MakeShape> PhysicsBody* bodyWithShape(const char* factory, MakeShape makeShape, bool edge)
{
    PhysicsBody* body = PhysicsBody::create();
    if (!body) {
        return nullptr;
    }
    PhysicsShape* shape = nullptr;
    {
        const PhysicsShape::AskedBy asking(factory);
        shape = makeShape();
    }
    if (!shape) {
        return nullptr;
    }
    body->addShape(shape);
    if (edge) {
        // Not in a world yet: nothing to move between the space's lists.
        body->setDynamic(false);
    }
    return body;
}

} // namespace

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Vec2& offset)
{
    return bodyWithShape("PhysicsBody::createCircle",
                         [&] { return PhysicsShapeCircle::create(radius, material, offset); }, false);
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Vec2& offset)
{
    return bodyWithShape("PhysicsBody::createBox",
                         [&] { return PhysicsShapeBox::create(size, material, offset); }, false);
}

PhysicsBody* PhysicsBody::createPolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                        const Vec2& offset)
{
    return bodyWithShape("PhysicsBody::createPolygon",
                         [&] { return PhysicsShapePolygon::create(points, count, material, offset); }, false);
}

PhysicsBody* PhysicsBody::createEdgeSegment(const Vec2& a, const Vec2& b, const PhysicsMaterial& material,
                                            float border)
{
    return bodyWithShape("PhysicsBody::createEdgeSegment",
                         [&] { return PhysicsShapeEdgeSegment::create(a, b, material, border); }, true);
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border,
                                        const Vec2& offset)
{
    return bodyWithShape("PhysicsBody::createEdgeBox",
                         [&] { return PhysicsShapeEdgeBox::create(size, material, border, offset); }, true);
}

PhysicsBody* PhysicsBody::createEdgePolygon(const Vec2* points, int count, const PhysicsMaterial& material,
                                            float border)
{
    return bodyWithShape("PhysicsBody::createEdgePolygon",
                         [&] { return PhysicsShapeEdgePolygon::create(points, count, material, border); }, true);
}

PhysicsBody* PhysicsBody::createEdgeChain(const Vec2* points, int count, const PhysicsMaterial& material,
                                          float border)
{
    return bodyWithShape("PhysicsBody::createEdgeChain",
                         [&] { return PhysicsShapeEdgeChain::create(points, count, material, border); }, true);
}

// ---- Shapes ----

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    if (!shape) {
        return nullptr;
    }
    if (waitsForShapeChange(this, shape,
                            [this, shape, addMassAndMoment] { addShape(shape, addMassAndMoment); })) {
        return shape;
    }
    if (_shapes.contains(shape)) {
        return shape;
    }
    if (addMassAndMoment && !takesMassChange("PhysicsBody::addShape", NAN, shape->getMass(), NAN, shape->getMoment())) {
        return nullptr;
    }
    PhysicsWorld* locked = lockedWorldOf(_world, *shape);
    if (!locked && shape->getBody()) {
        locked = lockedWorld(shape->getBody()->getWorld());
    }
    if (locked) {
        // The library refuses to move shapes while their space steps: done at the next update.
        deferChange(
            locked, [this, shape] { return lockedWorldOf(_world, *shape); },
            [this, shape, addMassAndMoment] { addShapeNow(shape, addMassAndMoment); }, {this, shape});
        return shape;
    }
    addShapeNow(shape, addMassAndMoment);
    return shape;
}

void PhysicsBody::addShapeNow(PhysicsShape* shape, bool addMassAndMoment)
{
    asShapeChange([&] {
        if (_shapes.contains(shape)) {
            return;
        }
        if (addMassAndMoment && !takesMassChange(nullptr, NAN, shape->getMass(), NAN, shape->getMoment())) {
            // Asked for inside a step, when the sum still fitted; another shape came first.
            return;
        }
        // Taken before its old body lets go of it, which may be its last owner.
        _shapes.pushBack(shape);
        shape->setBody(this);
        shape->setCountedByBody(addMassAndMoment);
        if (addMassAndMoment) {
            addShapeMass(shape->getMass());
            addShapeMoment(shape->getMoment());
        }
        if (_world && _enabled) {
            _world->addShape(shape);
        }
        if (_group != 0 && shape->getGroup() == 0) {
            shape->setGroup(_group);
        }
    });
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    if (!shape ||
        waitsForShapeChange(
            this, shape, [this, shape, reduceMassAndMoment] { removeShape(shape, reduceMassAndMoment); }) ||
        !_shapes.contains(shape)) {
        return;
    }
    if (PhysicsWorld* locked = lockedWorldOf(_world, *shape)) {
        deferChange(
            locked, [this, shape] { return lockedWorldOf(_world, *shape); },
            [this, shape, reduceMassAndMoment] { removeShapeNow(shape, reduceMassAndMoment); }, {this, shape});
        return;
    }
    removeShapeNow(shape, reduceMassAndMoment);
}

void PhysicsBody::removeShapeNow(PhysicsShape* shape, bool reduceMassAndMoment)
{
    asShapeChange([&] {
        if (!_shapes.contains(shape)) {
            return;
        }
        // Kept alive until it is out of the list and off this body.
        shape->retain();
        if (reduceMassAndMoment) {
            addShapeMass(-shape->getMass());
            addShapeMoment(-shape->getMoment());
        }
        // Out of whichever space still holds it: a world that let this body go while locked
        // keeps its shapes until its next update.
        PhysicsWorld* holder = PhysicsWorld::holding(*shape);
        {
            ShapeChangeCallingOut callingOut(this, shape);
            if (_world) {
                _world->removeShape(shape);
            }
            if (holder && holder != _world) {
                holder->removeShape(shape);
            }
        }
        shape->clearBody();
        shape->setBody(nullptr);
        shape->setCountedByBody(false);
        _shapes.eraseObject(shape);
        shape->release();
    });
}

void PhysicsBody::removeShape(int tag, bool reduceMassAndMoment)
{
    if (PhysicsShape* shape = getShape(tag)) {
        removeShape(shape, reduceMassAndMoment);
    }
}

void PhysicsBody::removeAllShapes(bool reduceMassAndMoment)
{
    const Vector<PhysicsShape*> shapes(_shapes);
    for (PhysicsShape* shape : shapes) {
        removeShape(shape, reduceMassAndMoment);
    }
}

PhysicsShape* PhysicsBody::getShape(int tag) const
{
    for (PhysicsShape* shape : _shapes) {
        if (shape->getTag() == tag) {
            return shape;
        }
    }
    return nullptr;
}

// ---- Forces and motion ----

void PhysicsBody::applyForce(const Vec2& force)
{
    applyForce(force, Vec2::ZERO);
}

void PhysicsBody::applyForce(const Vec2& force, const Vec2& offset)
{
    // Forces act on dynamic bodies of finite mass only; the world's gravity compensation of
    // any other body (an infinite force) is no call to refuse.
    if (!_dynamic || isPlusInfinity(_mass)) {
        return;
    }
    if (!PhysicsHelper::acceptFinite("PhysicsBody::applyForce", force) ||
        !PhysicsHelper::acceptFinite("PhysicsBody::applyForce", offset)) {
        return;
    }
    if (!motionFits(NAN, NAN, Vec2::ZERO, Vec2::ZERO, force, offset, NAN)) {
        refuseMotion("PhysicsBody::applyForce", "(" + PhysicsHelper::number(force.x) + ", " +
                                                    PhysicsHelper::number(force.y) + ")");
        return;
    }
    callOnBody(_info, "PhysicsBody::applyForce",
               [&] { _info->applyForce(PhysicsHelper::point2cpv(force), PhysicsHelper::point2cpv(offset)); });
}

void PhysicsBody::resetForces()
{
    callOnBody(_info, "PhysicsBody::resetForces", [&] { _info->resetForces(); });
    // The cancelling force went with the others: it goes on again.
    _gravityCancel = Vec2::ZERO;
    updateGravityCancel();
}

bool PhysicsBody::takesGravityForce(const Vec2& force) const
{
    return !_dynamic || isPlusInfinity(_mass) || (std::isfinite(force.x) && std::isfinite(force.y));
}

void PhysicsBody::setGravityCancelledFor(PhysicsWorld* world)
{
    _gravityCancelledFor = world;
    updateGravityCancel();
}

void PhysicsBody::updateGravityCancel()
{
    // For the mass the library steps the body with: a new one asked for inside a step waits
    // for the step's end, and the force that cancels gravity waits with it (one for the new
    // mass on the old would push the body for the rest of the step, and it would drift).
    const float mass = static_cast<float>(_info->getMass());
    Vec2 wanted = Vec2::ZERO;
    if (_gravityCancelledFor && _dynamic && !_gravityEnabled && !isPlusInfinity(mass)) {
        wanted = -_gravityCancelledFor->getGravity() * mass;
        if (!takesGravityForce(wanted)) {
            log("PhysicsBody: the force that cancels gravity on a body of mass %g, (%g, %g), is out of range and "
                "left out",
                static_cast<double>(mass), static_cast<double>(wanted.x), static_cast<double>(wanted.y));
            wanted = Vec2::ZERO;
        }
    }
    if (wanted.equals(_gravityCancel)) {
        return;
    }
    _info->applyForce(PhysicsHelper::point2cpv(wanted - _gravityCancel), cpvzero);
    _gravityCancel = wanted;
}

void PhysicsBody::applyImpulse(const Vec2& impulse)
{
    applyImpulse(impulse, Vec2::ZERO);
}

void PhysicsBody::applyImpulse(const Vec2& impulse, const Vec2& offset)
{
    if (!PhysicsHelper::acceptFinite("PhysicsBody::applyImpulse", impulse) ||
        !PhysicsHelper::acceptFinite("PhysicsBody::applyImpulse", offset)) {
        return;
    }
    if (!motionFits(NAN, NAN, impulse, offset, Vec2::ZERO, Vec2::ZERO, NAN)) {
        refuseMotion("PhysicsBody::applyImpulse", "(" + PhysicsHelper::number(impulse.x) + ", " +
                                                      PhysicsHelper::number(impulse.y) + ")");
        return;
    }
    callOnBody(_info, "PhysicsBody::applyImpulse", [&] {
        _info->applyImpulse(PhysicsHelper::point2cpv(impulse), PhysicsHelper::point2cpv(offset));
    });
}

void PhysicsBody::applyTorque(float torque)
{
    if (!PhysicsHelper::acceptFinite("PhysicsBody::applyTorque", torque)) {
        return;
    }
    if (!motionFits(NAN, NAN, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, torque)) {
        refuseMotion("PhysicsBody::applyTorque", PhysicsHelper::number(torque));
        return;
    }
    callOnBody(_info, "PhysicsBody::applyTorque", [&] { _info->setTorque(torque); });
}

void PhysicsBody::setVelocity(const Vec2& velocity)
{
    if (!_dynamic || !PhysicsHelper::acceptFinite("PhysicsBody::setVelocity", velocity)) {
        return;
    }
    callOnBody(_info, "PhysicsBody::setVelocity", [&] {
        cpBodyActivate(_info->getBody());
        cpBodySetVelocity(_info->getBody(), PhysicsHelper::point2cpv(velocity));
    });
}

Vec2 PhysicsBody::getVelocity()
{
    return PhysicsHelper::cpv2point(cpBodyGetVelocity(_info->getBody()));
}

void PhysicsBody::setAngularVelocity(float velocity)
{
    if (!_dynamic || !PhysicsHelper::acceptFinite("PhysicsBody::setAngularVelocity", velocity)) {
        return;
    }
    callOnBody(_info, "PhysicsBody::setAngularVelocity", [&] {
        cpBodyActivate(_info->getBody());
        cpBodySetAngularVelocity(_info->getBody(), velocity);
    });
}

Vec2 PhysicsBody::getVelocityAtLocalPoint(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyGetVelocityAtLocalPoint(_info->getBody(), PhysicsHelper::point2cpv(point)));
}

Vec2 PhysicsBody::getVelocityAtWorldPoint(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyGetVelocityAtWorldPoint(_info->getBody(), PhysicsHelper::point2cpv(point)));
}

float PhysicsBody::getAngularVelocity()
{
    return PhysicsHelper::cpfloat2float(cpBodyGetAngularVelocity(_info->getBody()));
}

void PhysicsBody::setVelocityLimit(float limit)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsBody::setVelocityLimit", limit)) {
        return;
    }
    callOnBody(_info, "PhysicsBody::setVelocityLimit", [&] { cpBodyActivate(_info->getBody()); });
    _info->setVelocityLimit(limit);
}

float PhysicsBody::getVelocityLimit()
{
    return PhysicsHelper::cpfloat2float(_info->getVelocityLimit());
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    if (!PhysicsHelper::acceptNonNegativeOrInfinite("PhysicsBody::setAngularVelocityLimit", limit)) {
        return;
    }
    callOnBody(_info, "PhysicsBody::setAngularVelocityLimit", [&] { cpBodyActivate(_info->getBody()); });
    _info->setAngularVelocityLimit(limit);
}

float PhysicsBody::getAngularVelocityLimit()
{
    return PhysicsHelper::cpfloat2float(_info->getAngularVelocityLimit());
}

void PhysicsBody::removeFromWorld()
{
    if (_world) {
        _world->removeBody(this);
    }
}

// ---- Masks ----

void PhysicsBody::setCategoryBitmask(int bitmask)
{
    _categoryBitmask = bitmask;
    for (PhysicsShape* shape : _shapes) {
        shape->setCategoryBitmask(bitmask);
    }
}

void PhysicsBody::setContactTestBitmask(int bitmask)
{
    _contactTestBitmask = bitmask;
    for (PhysicsShape* shape : _shapes) {
        shape->setContactTestBitmask(bitmask);
    }
}

void PhysicsBody::setCollisionBitmask(int bitmask)
{
    _collisionBitmask = bitmask;
    for (PhysicsShape* shape : _shapes) {
        shape->setCollisionBitmask(bitmask);
    }
}

void PhysicsBody::setGroup(int group)
{
    _group = group;
    for (PhysicsShape* shape : _shapes) {
        shape->setGroup(group);
    }
}

// ---- Position and rotation ----

Vec2 PhysicsBody::getPosition() const
{
    return PhysicsHelper::cpv2point(cpBodyGetPosition(_info->getBody())) - _positionOffset;
}

float PhysicsBody::getRotation() const
{
    return -PhysicsHelper::cpfloat2float(cpBodyGetAngle(_info->getBody()) * 180.0 / M_PI) - _rotationOffset;
}

void PhysicsBody::setPositionOffset(const Vec2& position)
{
    if (!PhysicsHelper::acceptFinite("PhysicsBody::setPositionOffset", position)) {
        return;
    }
    if (!_positionOffset.equals(position)) {
        // The body stays where its node is: the offset is refused, and kept, when that place
        // and the new offset make no finite library position.
        const Vec2 pos = getPosition();
        const Vec2 placed = pos + position;
        if (!(std::fabs(placed.x) <= kMaxDistance && std::fabs(placed.y) <= kMaxDistance)) {
            PhysicsHelper::refuse("PhysicsBody::setPositionOffset",
                                  "refused (" + PhysicsHelper::number(position.x) + ", " +
                                      PhysicsHelper::number(position.y) + "), which puts the body at no finite point "
                                      "within " + PhysicsHelper::number(kMaxDistance) + " of the origin; "
                                      "the old value is kept");
            return;
        }
        _positionOffset = position;
        setPosition(pos);
    }
}

void PhysicsBody::setRotationOffset(float rotation)
{
    if (!PhysicsHelper::acceptFinite("PhysicsBody::setRotationOffset", rotation)) {
        return;
    }
    if (std::fabs(_rotationOffset - rotation) > kRotationOffsetThreshold) {
        const float rot = getRotation();
        if (!std::isfinite(rot + rotation)) {
            PhysicsHelper::refuse("PhysicsBody::setRotationOffset",
                                  "refused " + PhysicsHelper::number(rotation) +
                                      ", which turns the body to no finite angle; the old value is kept");
            return;
        }
        _rotationOffset = rotation;
        setRotation(rot);
    }
}

bool PhysicsBody::takesPosition(const Vec2& position) const
{
    const Vec2 placed = position + _positionOffset;
    return std::fabs(placed.x) <= kMaxDistance && std::fabs(placed.y) <= kMaxDistance;
}

bool PhysicsBody::takesRotation(float rotation) const
{
    return std::isfinite(rotation + _rotationOffset);
}

float PhysicsBody::getDensity() const
{
    if (isPlusInfinity(_mass)) {
        return PHYSICS_INFINITY;
    }
    const float area = getArea();
    return area > 0 ? _mass / area : 0;
}

float PhysicsBody::getArea() const
{
    float area = 0;
    for (PhysicsShape* shape : _shapes) {
        if (shape->isCountedByBody()) {
            area += shape->getArea();
        }
    }
    return area;
}

void PhysicsBody::setPosition(Vec2 position)
{
    const Vec2 placed = position + _positionOffset;
    if (!PhysicsHelper::acceptFinite("PhysicsBody::setPosition", placed)) {
        return;
    }
    if (!takesPosition(position)) {
        PhysicsHelper::refuse("PhysicsBody::setPosition",
                              "refused (" + PhysicsHelper::number(placed.x) + ", " + PhysicsHelper::number(placed.y) +
                                  "), farther than " + PhysicsHelper::number(kMaxDistance) +
                                  " from the origin on an axis; the old value is kept");
        return;
    }
    if (!callOnBody(_info, "PhysicsBody::setPosition", [&] {
            cpBodySetPosition(_info->getBody(), PhysicsHelper::point2cpv(placed));
        })) {
        return;
    }
    if (_world) {
        _world->reindexBody(this);
    }
}

void PhysicsBody::setRotation(float rotation)
{
    const float turned = rotation + _rotationOffset;
    if (!PhysicsHelper::acceptFinite("PhysicsBody::setRotation", turned)) {
        return;
    }
    if (!callOnBody(_info, "PhysicsBody::setRotation", [&] {
            cpBodySetAngle(_info->getBody(), -PhysicsHelper::float2cpfloat(turned * (M_PI / 180.0)));
        })) {
        return;
    }
    if (_world) {
        _world->reindexBody(this);
    }
}

void PhysicsBody::setScale(float scale)
{
    for (PhysicsShape* shape : _shapes) {
        shape->setScale(scale);
    }
}

void PhysicsBody::setScale(float scaleX, float scaleY)
{
    for (PhysicsShape* shape : _shapes) {
        shape->setScale(scaleX, scaleY);
    }
}

void PhysicsBody::setScaleX(float scaleX)
{
    for (PhysicsShape* shape : _shapes) {
        shape->setScaleX(scaleX);
    }
}

void PhysicsBody::setScaleY(float scaleY)
{
    for (PhysicsShape* shape : _shapes) {
        shape->setScaleY(scaleY);
    }
}

Vec2 PhysicsBody::world2Local(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyWorldToLocal(_info->getBody(), PhysicsHelper::point2cpv(point)));
}

Vec2 PhysicsBody::local2World(const Vec2& point)
{
    return PhysicsHelper::cpv2point(cpBodyLocalToWorld(_info->getBody(), PhysicsHelper::point2cpv(point)));
}

// ---- State ----

void PhysicsBody::setDynamic(bool dynamic)
{
    finishWaitingRemovals();
    // Compared with the last request still waiting, so that the latest one wins.
    const bool current = _requestedDynamic >= 0 ? _requestedDynamic != 0 : _dynamic;
    if (dynamic == current) {
        return;
    }
    PhysicsWorld* locked = lockedWorld(_world);
    if (!locked) {
        locked = lockedWorldOf(*this);
    }
    if (locked) {
        // The library refuses to move a body between its lists inside a step.
        _requestedDynamic = dynamic ? 1 : 0;
        deferChange(
            locked, [this] { return lockedWorldOf(*this); },
            [this] {
                const int wanted = _requestedDynamic;
                _requestedDynamic = -1;
                if (wanted >= 0 && (wanted != 0) != _dynamic) {
                    applyDynamic(wanted != 0);
                }
            },
            {this});
        return;
    }
    applyDynamic(dynamic);
}

void PhysicsBody::applyDynamic(bool dynamic)
{
    // A change that waited for a step's end comes after the removals that step asked for,
    // in whichever world they wait.
    RefGuard keepSelf(this);
    finishWaitingRemovals();
    if (dynamic == _dynamic) {
        return;
    }
    callOnBody(_info, "PhysicsBody::setDynamic", [&] { applyDynamicNow(dynamic); });
}

void PhysicsBody::finishWaitingRemovals()
{
    // Each removal makes separate handlers heard, which may ask for another: bounded.
    constexpr int kMaxRounds = 8;
    RefGuard keepSelf(this);
    for (int round = 0; round < kMaxRounds; ++round) {
        PhysicsWorld* waiting = nullptr;
        for (PhysicsWorld* world : {PhysicsWorld::holding(*this), _world}) {
            if (world && !world->isLocked() && world->getPendingBodyRemovals().contains(this)) {
                waiting = world;
                break;
            }
        }
        if (!waiting) {
            return;
        }
        waiting->finishPendingRemoval(this);
    }
}

void PhysicsBody::applyDynamicNow(bool dynamic)
{
    // The shapes change index in the space with their body's kind: out first, back after. A
    // world whose addition of this body waits has none of it yet; the addition brings it in
    // by its kind then.
    PhysicsWorld* world =
        _world && _enabled && !_world->getPendingBodyAdditions().contains(this) ? _world : nullptr;
    if (world) {
        // On a copy: each removal makes separate handlers heard, which may change the shapes.
        const Vector<PhysicsShape*> shapes(_shapes);
        for (PhysicsShape* shape : shapes) {
            world->removeShape(shape);
        }
        world->getInfo()->removeBody(*_info);
        // A handler that moved the body on meanwhile leaves it to the world it belongs to now,
        // which brings it in by its kind.
        if (_world != world || !_enabled || world->getPendingBodyAdditions().contains(this)) {
            world = nullptr;
        }
    }
    cpBody* body = _info->getBody();
    _dynamic = dynamic;
    if (dynamic) {
        _info->setStatic(false);
        _info->setMass(_mass);
        _info->setMoment(_moment);
        updateGravityCancel();
        if (world) {
            world->getInfo()->addBody(*_info);
        }
    } else {
        cpBodySetVelocity(body, cpvzero);
        cpBodySetAngularVelocity(body, 0);
        _info->setStatic(true);
        resetForces();
    }
    if (world) {
        for (PhysicsShape* shape : _shapes) {
            world->addShape(shape);
        }
    }
}

void PhysicsBody::updateMass(float newMass)
{
    // Between a finite and an infinite mass the library body changes kind, which the library
    // refuses while the space holding it steps or answers a query; and any new mass inside a
    // step would reach the solver before the world could set aside a joint it makes
    // unsolvable. The change waits for the step's end.
    PhysicsWorld* locked = lockedWorld(_world);
    if (!locked) {
        locked = lockedWorldOf(*this);
    }
    if (locked) {
        deferChange(
            locked, [this] { return lockedWorldOf(*this); },
            [this] {
                if (_dynamic) {
                    callOnBody(_info, "PhysicsBody::setMass", [&] { _info->setMass(_mass); });
                }
                updateGravityCancel();
            },
            {this});
        return;
    }
    callOnBody(_info, "PhysicsBody::setMass", [&] { _info->setMass(newMass); });
    updateGravityCancel();
}

void PhysicsBody::addMass(float mass)
{
    if ((!std::isnan(mass) || PhysicsHelper::acceptFinite("PhysicsBody::addMass", mass)) &&
        takesMassChange("PhysicsBody::addMass", NAN, mass, NAN, NAN)) {
        addShapeMass(mass);
    }
}

namespace {

// A body's mass or moment as addShapeMass and addShapeMoment change it: the value, and
// whether it is the default that the first part replaces.
struct MassSum
{
    float value;
    bool isDefault;
    bool overflowed;
};

MassSum addToSum(MassSum sum, float part, float defaultValue)
{
    if (std::isnan(part) || isMinusInfinity(part)) {
        return sum;
    }
    if (isPlusInfinity(part)) {
        return {PHYSICS_INFINITY, false, sum.overflowed};
    }
    if (isPlusInfinity(sum.value)) {
        return sum;
    }
    const float next = (sum.isDefault ? 0 : sum.value) + part;
    if (!std::isfinite(next)) {
        return {sum.value, sum.isDefault, true};
    }
    if (next > 0) {
        return {next, false, sum.overflowed};
    }
    return {defaultValue, true, sum.overflowed};
}

} // namespace

bool PhysicsBody::takesMassChange(const char* caller, float oldMass, float newMass, float oldMoment,
                                  float newMoment) const
{
    const MassSum mass = addToSum(addToSum({_mass, _massDefault, false}, -oldMass, kDefaultMass), newMass, kDefaultMass);
    const MassSum moment =
        addToSum(addToSum({_moment, _momentDefault, false}, -oldMoment, kDefaultMoment), newMoment, kDefaultMoment);
    if (!mass.overflowed && !moment.overflowed) {
        if (motionFits(mass.value, _rotationEnabled ? moment.value : NAN, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO,
                       Vec2::ZERO, NAN)) {
            return true;
        }
        const std::string made = "the body's mass and moment of " + PhysicsHelper::number(mass.value) + " and " +
                                 PhysicsHelper::number(moment.value);
        if (caller) {
            PhysicsHelper::refuse(caller, "refused; " + made + kPastAFloat + "; nothing is changed");
        } else {
            log("PhysicsBody: a shape left out; %s%s", made.c_str(), kPastAFloat);
        }
        return false;
    }
    const std::string why = mass.overflowed
        ? "the body's mass " + PhysicsHelper::number(_mass) + " and " + PhysicsHelper::number(newMass)
        : "the body's moment " + PhysicsHelper::number(_moment) + " and " + PhysicsHelper::number(newMoment);
    if (caller) {
        PhysicsHelper::refuse(caller, "refused; " + why + " add up to more than a number holds; nothing is changed");
    } else {
        log("PhysicsBody: a shape left out; %s add up to more than a number holds", why.c_str());
    }
    return false;
}

void PhysicsBody::addShapeMass(float mass)
{
    if (std::isnan(mass)) {
        return;
    }
    if (isPlusInfinity(mass)) {
        _mass = PHYSICS_INFINITY;
        _massDefault = false;
    } else if (isMinusInfinity(mass)) {
        return;
    } else {
        if (_massDefault) {
            _mass = 0;
            _massDefault = false;
        }
        const float next = _mass + mass;
        if (next > 0) {
            _mass = next;
        } else {
            _mass = kDefaultMass;
            _massDefault = true;
        }
    }
    if (_dynamic) {
        updateMass(_mass);
    }
}

void PhysicsBody::addMoment(float moment)
{
    if ((!std::isnan(moment) || PhysicsHelper::acceptFinite("PhysicsBody::addMoment", moment)) &&
        takesMassChange("PhysicsBody::addMoment", NAN, NAN, NAN, moment)) {
        addShapeMoment(moment);
    }
}

void PhysicsBody::addShapeMoment(float moment)
{
    if (std::isnan(moment)) {
        return;
    }
    if (isPlusInfinity(moment)) {
        _moment = PHYSICS_INFINITY;
        _momentDefault = false;
    } else if (isMinusInfinity(moment)) {
        return;
    } else if (!isPlusInfinity(_moment)) {
        if (_momentDefault) {
            _moment = 0;
            _momentDefault = false;
        }
        const float next = _moment + moment;
        if (next > 0) {
            _moment = next;
        } else {
            _moment = kDefaultMoment;
            _momentDefault = true;
        }
    }
    if (_rotationEnabled && _dynamic) {
        setLibraryMoment(_moment);
    }
}

void PhysicsBody::setLibraryMoment(float moment)
{
    // A new moment may turn a joint of this body from one the library can solve to one it
    // cannot (a rotary joint losing its last turning body, a pin whose effective mass the new
    // moment makes singular); inside a step the solver would meet it before the world could
    // set the joint aside, so the change waits for the step's end.
    PhysicsWorld* locked = lockedWorld(_world);
    if (!locked) {
        locked = lockedWorldOf(*this);
    }
    if (!locked) {
        callOnBody(_info, "PhysicsBody::setMoment", [&] { _info->setMoment(moment); });
        return;
    }
    deferChange(
        locked, [this] { return lockedWorldOf(*this); },
        [this] {
            if (_dynamic) {
                callOnBody(_info, "PhysicsBody::setMoment",
                           [&] { _info->setMoment(_rotationEnabled ? _moment : PHYSICS_INFINITY); });
            }
        },
        {this});
}

void PhysicsBody::setMass(float mass)
{
    if (!PhysicsHelper::acceptPositiveOrInfinite("PhysicsBody::setMass", mass)) {
        return;
    }
    if (!motionFits(mass, NAN, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, NAN)) {
        refuseMotion("PhysicsBody::setMass", PhysicsHelper::number(mass), "the old value is kept");
        return;
    }
    _mass = mass;
    _massDefault = false;
    if (_dynamic) {
        updateMass(mass);
    }
}

void PhysicsBody::setMoment(float moment)
{
    if (!PhysicsHelper::acceptPositiveOrInfinite("PhysicsBody::setMoment", moment)) {
        return;
    }
    if (!motionFits(NAN, _rotationEnabled ? moment : NAN, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, NAN)) {
        refuseMotion("PhysicsBody::setMoment", PhysicsHelper::number(moment), "the old value is kept");
        return;
    }
    _moment = moment;
    _momentDefault = false;
    if (_rotationEnabled && _dynamic) {
        setLibraryMoment(moment);
    }
}

void PhysicsBody::setLinearDamping(float damping)
{
    if (!PhysicsHelper::acceptFinite("PhysicsBody::setLinearDamping", damping)) {
        return;
    }
    _linearDamping = damping;
    _isDamping = _linearDamping != 0 || _angularDamping != 0;
}

void PhysicsBody::setAngularDamping(float damping)
{
    if (!PhysicsHelper::acceptFinite("PhysicsBody::setAngularDamping", damping)) {
        return;
    }
    _angularDamping = damping;
    _isDamping = _linearDamping != 0 || _angularDamping != 0;
}

bool PhysicsBody::isResting() const
{
    return cpBodyIsSleeping(_info->getBody());
}

void PhysicsBody::setResting(bool rest) const
{
    cpBody* body = _info->getBody();
    cpSpace* space = cpBodyGetSpace(body);
    if (rest) {
        // The library aborts on sleeping a body outside a space, inside a step, of another
        // kind than dynamic, or in a space with sleeping turned off.
        if (!cpBodyIsSleeping(body) && space && !cpSpaceIsLocked(space) &&
            cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC && cpSpaceGetSleepTimeThreshold(space) < INFINITY) {
            callOnBody(_info, "PhysicsBody::setResting", [&] { cpBodySleep(body); });
        }
    } else if (cpBodyIsSleeping(body)) {
        callOnBody(_info, "PhysicsBody::setResting", [&] { cpBodyActivate(body); });
    }
}

void PhysicsBody::setEnable(bool enable)
{
    if (_enabled == enable) {
        return;
    }
    _enabled = enable;
    if (_world) {
        if (enable) {
            _world->addBodyOrDelay(this);
        } else {
            _world->removeBodyOrDelay(this);
        }
    }
}

void PhysicsBody::setRotationEnable(bool enable)
{
    if (_rotationEnabled != enable) {
        // The body's own moment meets its torque again.
        if (enable && !motionFits(NAN, _moment, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, Vec2::ZERO, NAN)) {
            refuseMotion("PhysicsBody::setRotationEnable", "true", "the old value is kept");
            return;
        }
        _rotationEnabled = enable;
        setLibraryMoment(enable ? _moment : PHYSICS_INFINITY);
    }
}

void PhysicsBody::setGravityEnable(bool enable)
{
    if (_gravityEnabled == enable) {
        return;
    }
    if (PhysicsWorld* world = _world ? _world : _gravityCancelledFor) {
        if (!takesGravityForce(world->getGravity() * _mass)) {
            PhysicsHelper::refuse("PhysicsBody::setGravityEnable",
                                  "refused; the force that cancels gravity on a body of mass " +
                                      PhysicsHelper::number(_mass) + " is out of range; the old value is kept");
            return;
        }
    }
    _gravityEnabled = enable;
    updateGravityCancel();
}

// ---- What a float holds ----

bool PhysicsBody::motionFits(float mass, float moment, const Vec2& impulse, const Vec2& impulseOffset,
                             const Vec2& force, const Vec2& forceOffset, float torque) const
{
    cpBody* body = _info->getBody();
    if (!body || !_dynamic) {
        return true;
    }
    const auto inverse = [](double value) { return value > 0 && std::isfinite(value) ? 1 / value : 0.0; };
    const auto holds = [](double value) { return std::fabs(value) <= FLT_MAX; };
    const double newMass = std::isnan(mass) ? _mass : mass;
    const double massInverse = inverse(newMass);
    const double momentInverse = std::isnan(moment) ? (_rotationEnabled ? inverse(_moment) : 0.0) : inverse(moment);
    // The script's own pushes: the force that cancels gravity on a body that ignores it (and
    // follows its mass) leaves the body as still as gravity leaves the others moving.
    cpVect pushed = cpvsub(_info->getForce(), PhysicsHelper::point2cpv(_gravityCancel));
    pushed = cpvadd(pushed, PhysicsHelper::point2cpv(force));
    const double turned = (std::isnan(torque) ? _info->getTorque() : static_cast<double>(torque)) +
                          cpvcross(PhysicsHelper::point2cpv(forceOffset), PhysicsHelper::point2cpv(force));
    // A motion a failed library check left unsound is not the call's doing: the library refuses
    // it at the call and the guard sets the body back, so only what the call adds is judged.
    cpVect current = cpBodyGetVelocity(body);
    if (!std::isfinite(current.x) || !std::isfinite(current.y)) {
        current = cpvzero;
    }
    const double spin = std::isfinite(cpBodyGetAngularVelocity(body)) ? cpBodyGetAngularVelocity(body) : 0.0;
    const cpVect velocity = cpvadd(current, cpvmult(PhysicsHelper::point2cpv(impulse), massInverse));
    const double angular = spin +
                           cpvcross(PhysicsHelper::point2cpv(impulseOffset), PhysicsHelper::point2cpv(impulse)) *
                               momentInverse;
    const double step = PhysicsWorld::kMaxStepSeconds;
    return holds(velocity.x) && holds(velocity.y) && holds(angular) && holds(pushed.x * massInverse * step) &&
           holds(pushed.y * massInverse * step) && holds(turned * momentInverse * step);
}

void PhysicsBody::refuseMotion(const char* caller, const std::string& value, const char* kept) const
{
    PhysicsHelper::refuse(caller, "refused " + value + ", which" + kPastAFloat + "; " + kept);
}

// ---- Engine side ----

void PhysicsBody::update(float delta)
{
    if (!_node) {
        return;
    }
    for (PhysicsShape* shape : _shapes) {
        shape->update(delta);
    }

    Node* parent = _node->getParent();
    Scene* scene = _world ? &_world->getScene() : nullptr;
    Vec2 position = getPosition();
    if (parent && scene && parent != scene) {
        position = parent->convertToNodeSpace(scene->convertToWorldSpace(position));
    }
    float rotation = getRotation();
    for (Node* node = parent; node && node != scene; node = node->getParent()) {
        rotation -= node->getRotation();
    }

    _positionResetTag = true;
    _rotationResetTag = true;
    _node->setPosition(position);
    _node->setRotation(rotation);
    _positionResetTag = false;
    _rotationResetTag = false;

    cpBody* body = _info->getBody();
    if (_isDamping && _dynamic && !cpBodyIsSleeping(body)) {
        // The library's setters check the whole body's state, which no step of this world
        // mended when the body is out of its space (disabled, or its addition waiting).
        callOnBody(_info, "PhysicsBody: damping", [&] {
            const cpVect v = cpBodyGetVelocity(body);
            const float linear = clamp01(1.0f - delta * _linearDamping);
            cpBodySetVelocity(body, cpv(v.x * linear, v.y * linear));
            const float angular = clamp01(1.0f - delta * _angularDamping);
            cpBodySetAngularVelocity(body, cpBodyGetAngularVelocity(body) * angular);
        });
    }
}

void PhysicsBody::removeJoint(PhysicsJoint* joint)
{
    auto it = std::find(_joints.begin(), _joints.end(), joint);
    if (it != _joints.end()) {
        _joints.erase(it);
    }
}

} // namespace lyra
