#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorldInfo.h"

#include <algorithm>
#include <cfloat>

#include <chipmunk/chipmunk_structs.h>

#include "base/Log.h"

namespace lyra {

// ---- PhysicsWorldInfo ----

PhysicsWorldInfo::PhysicsWorldInfo() : _space(cpSpaceNew()) {}

PhysicsWorldInfo::~PhysicsWorldInfo()
{
    cpSpaceFree(_space);
}

bool PhysicsWorldInfo::isLocked() const
{
    return cpSpaceIsLocked(_space);
}

void PhysicsWorldInfo::step(float delta)
{
    cpSpaceStep(_space, static_cast<cpFloat>(delta));
}

void PhysicsWorldInfo::setGravity(const Vec2& gravity)
{
    cpSpaceSetGravity(_space, cpv(gravity.x, gravity.y));
}

void PhysicsWorldInfo::addBody(PhysicsBodyInfo& body)
{
    cpBody* b = body.getBody();
    if (b && !isLocked() && !cpSpaceContainsBody(_space, b) && cpBodyGetSpace(b) == nullptr) {
        cpSpaceAddBody(_space, b);
    }
}

void PhysicsWorldInfo::removeBody(PhysicsBodyInfo& body)
{
    cpBody* b = body.getBody();
    if (b && !isLocked() && cpSpaceContainsBody(_space, b)) {
        cpSpaceRemoveBody(_space, b);
    }
}

void PhysicsWorldInfo::addShape(PhysicsShapeInfo& shape)
{
    if (isLocked()) {
        return;
    }
    for (cpShape* s : shape.getShapes()) {
        if (cpShapeGetSpace(s) == nullptr) {
            cpSpaceAddShape(_space, s);
        }
    }
}

void PhysicsWorldInfo::removeShape(PhysicsShapeInfo& shape)
{
    if (isLocked()) {
        return;
    }
    for (cpShape* s : shape.getShapes()) {
        if (cpSpaceContainsShape(_space, s)) {
            cpSpaceRemoveShape(_space, s);
        }
    }
}

void PhysicsWorldInfo::addJoint(PhysicsJointInfo& joint)
{
    if (isLocked()) {
        return;
    }
    for (cpConstraint* c : joint.getJoints()) {
        if (cpConstraintGetSpace(c) == nullptr) {
            cpSpaceAddConstraint(_space, c);
        }
    }
}

void PhysicsWorldInfo::removeJoint(PhysicsJointInfo& joint)
{
    if (isLocked()) {
        return;
    }
    for (cpConstraint* c : joint.getJoints()) {
        if (cpSpaceContainsConstraint(_space, c)) {
            cpSpaceRemoveConstraint(_space, c);
        }
    }
}

void PhysicsWorldInfo::reindexShapes(PhysicsShapeInfo& shape)
{
    if (isLocked()) {
        return;
    }
    for (cpShape* s : shape.getShapes()) {
        if (cpSpaceContainsShape(_space, s)) {
            cpSpaceReindexShape(_space, s);
        }
    }
}

// ---- PhysicsBodyInfo ----

PhysicsBodyInfo::PhysicsBodyInfo() = default;

PhysicsBodyInfo::~PhysicsBodyInfo()
{
    if (_body) {
        cpBodyFree(_body);
    }
}

void PhysicsBodyInfo::setBody(cpBody* body)
{
    if (_body && _body != body) {
        cpBodyFree(_body);
    }
    _body = body;
    if (_body) {
        _mass = cpBodyGetMass(_body);
        _moment = cpBodyGetMoment(_body);
        cpBodySetUserData(_body, this);
        cpBodySetVelocityUpdateFunc(_body, &PhysicsBodyInfo::integrateVelocity);
        cpBodySetPositionUpdateFunc(_body, &PhysicsBodyInfo::integratePosition);
    }
}

namespace {

// What the engine can carry: the nodes hold floats, so a value beyond a float's range is as
// lost as a NaN.
bool representable(cpFloat value)
{
    return value == value && value <= FLT_MAX && value >= -FLT_MAX;
}

bool representable(cpVect v)
{
    return representable(v.x) && representable(v.y);
}

} // namespace

void PhysicsBodyInfo::stopRunaway(cpBody* body)
{
    // Checked inside the library's step, where the library would abort on the next NaN or
    // infinity it meets: the body keeps its place and loses its motion and pushes.
    body->v = cpvzero;
    body->w = 0;
    body->v_bias = cpvzero;
    body->w_bias = 0;
    body->f = cpvzero;
    body->t = 0;
    auto* info = static_cast<PhysicsBodyInfo*>(cpBodyGetUserData(body));
    if (info) {
        info->_force = cpvzero;
        info->_torque = 0;
        if (!info->_stoppedOnce) {
            info->_stoppedOnce = true;
            log("PhysicsWorld: a body's motion went beyond the numbers the engine can carry (a joint, force or "
                "impulse too strong for the step); the body is stopped where it was");
        }
    }
}

void PhysicsBodyInfo::integratePosition(cpBody* body, cpFloat dt)
{
    const cpVect v = cpvadd(body->v, body->v_bias);
    const cpFloat w = body->w + body->w_bias;
    if (!representable(v) || !representable(w) || !representable(cpvadd(body->p, cpvmult(v, dt))) ||
        !representable(body->a + w * dt)) {
        stopRunaway(body);
    }
    cpBodyUpdatePosition(body, dt);
}

void PhysicsBodyInfo::integrateVelocity(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt)
{
    auto* info = static_cast<PhysicsBodyInfo*>(cpBodyGetUserData(body));
    if (info && (info->_force.x != 0 || info->_force.y != 0 || info->_torque != 0)) {
        cpBodySetForce(body, info->_force);
        cpBodySetTorque(body, info->_torque);
    }
    if (cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC) {
        // What the library's own integration would make of it, checked before it is made.
        const cpVect v = cpvadd(cpvmult(body->v, damping), cpvmult(cpvadd(gravity, cpvmult(body->f, body->m_inv)), dt));
        const cpFloat w = body->w * damping + body->t * body->i_inv * dt;
        if (!representable(body->v) || !representable(body->w) || !representable(v) || !representable(w)) {
            stopRunaway(body);
        }
    }
    cpBodyUpdateVelocity(body, gravity, damping, dt);
    if (info && info->_velocityLimit < INFINITY) {
        cpBodySetVelocity(body, cpvclamp(cpBodyGetVelocity(body), info->_velocityLimit));
    }
    if (info && info->_angularVelocityLimit < INFINITY) {
        const cpFloat w = cpBodyGetAngularVelocity(body);
        const cpFloat limit = info->_angularVelocityLimit;
        cpBodySetAngularVelocity(body, w < -limit ? -limit : (w > limit ? limit : w));
    }
}

void PhysicsBodyInfo::applyForce(const cpVect& force, const cpVect& offset)
{
    if (!_body) {
        return;
    }
    cpBodyActivate(_body);
    _force = cpvadd(_force, force);
    _torque += cpvcross(offset, force);
}

void PhysicsBodyInfo::applyImpulse(const cpVect& impulse, const cpVect& offset)
{
    if (!_body) {
        return;
    }
    cpBodyApplyImpulseAtWorldPoint(_body, impulse, cpvadd(cpBodyGetPosition(_body), offset));
}

void PhysicsBodyInfo::resetForces()
{
    _force = cpvzero;
    _torque = 0;
    if (_body) {
        cpBodySetForce(_body, cpvzero);
        cpBodySetTorque(_body, 0);
    }
}

void PhysicsBodyInfo::setTorque(cpFloat torque)
{
    _torque = torque;
    if (_body) {
        cpBodyActivate(_body);
    }
}

void PhysicsBodyInfo::applyType()
{
    if (!_body) {
        return;
    }
    cpBodyType wanted = CP_BODY_TYPE_DYNAMIC;
    if (_static) {
        wanted = CP_BODY_TYPE_STATIC;
    } else if (!(_mass < INFINITY)) {
        wanted = CP_BODY_TYPE_KINEMATIC;
    }
    if (cpBodyGetType(_body) != wanted) {
        cpBodySetType(_body, wanted);
    }
    if (wanted == CP_BODY_TYPE_DYNAMIC) {
        // Switching to dynamic makes the library recompute mass and centre from its shapes,
        // which carry none here: the engine's values go back in.
        cpBodySetCenterOfGravity(_body, cpvzero);
        cpBodySetMass(_body, _mass > 0 ? _mass : 1);
        cpBodySetMoment(_body, _moment > 0 ? _moment : 200);
    }
}

void PhysicsBodyInfo::setMass(cpFloat mass)
{
    if (!(mass > 0)) {
        return;
    }
    _mass = mass;
    if (!_body || _static) {
        return;
    }
    if (!(mass < INFINITY) || cpBodyGetType(_body) != CP_BODY_TYPE_DYNAMIC) {
        applyType();
    } else {
        cpBodySetMass(_body, mass);
    }
}

void PhysicsBodyInfo::setMoment(cpFloat moment)
{
    // The library steps no dynamic body whose moment is 0.
    if (!(moment > 0)) {
        return;
    }
    _moment = moment;
    if (_body && cpBodyGetType(_body) == CP_BODY_TYPE_DYNAMIC) {
        cpBodySetMoment(_body, moment);
    }
}

void PhysicsBodyInfo::setStatic(bool isStatic)
{
    _static = isStatic;
    applyType();
}

// ---- PhysicsShapeInfo ----

std::unordered_map<cpShape*, PhysicsShapeInfo*>& PhysicsShapeInfo::getMap()
{
    static auto* map = [] {
        auto* m = new std::unordered_map<cpShape*, PhysicsShapeInfo*>();
        m->max_load_factor(1.0f);
        return m;
    }();
    return *map;
}

cpBody* PhysicsShapeInfo::getSharedBody()
{
    static cpBody* body = cpBodyNewStatic();
    return body;
}

PhysicsShapeInfo::PhysicsShapeInfo(PhysicsShape* shape) : _shape(shape), _body(getSharedBody()) {}

PhysicsShapeInfo::~PhysicsShapeInfo()
{
    auto& map = getMap();
    for (cpShape* s : _shapes) {
        map.erase(s);
        cpShapeFree(s);
    }
}

void PhysicsShapeInfo::add(cpShape* shape)
{
    if (!shape) {
        return;
    }
    if (cpBody* body = cpShapeGetBody(shape)) {
        cpBodyActivate(body);
    }
    cpShapeSetFilter(shape, cpShapeFilterNew(_group, _collides ? CP_ALL_CATEGORIES : 0, CP_ALL_CATEGORIES));
    _shapes.push_back(shape);
    getMap()[shape] = this;
}

void PhysicsShapeInfo::setBody(cpBody* body)
{
    if (body == _body) {
        return;
    }
    _body = body;
    cpBody* target = body ? body : getSharedBody();
    for (cpShape* s : _shapes) {
        cpShapeSetBody(s, target);
    }
}

void PhysicsShapeInfo::setGroup(cpGroup group)
{
    _group = group;
    for (cpShape* s : _shapes) {
        if (cpBody* body = cpShapeGetBody(s)) {
            cpBodyActivate(body);
        }
        cpShapeSetFilter(s, cpShapeFilterNew(group, _collides ? CP_ALL_CATEGORIES : 0, CP_ALL_CATEGORIES));
    }
}

void PhysicsShapeInfo::setCollides(bool collides)
{
    if (collides == _collides) {
        return;
    }
    _collides = collides;
    for (cpShape* s : _shapes) {
        if (cpBody* body = cpShapeGetBody(s)) {
            cpBodyActivate(body);
        }
        cpShapeSetFilter(s, cpShapeFilterNew(_group, collides ? CP_ALL_CATEGORIES : 0, CP_ALL_CATEGORIES));
    }
}

// ---- PhysicsJointInfo ----

PhysicsJointInfo::~PhysicsJointInfo()
{
    for (cpConstraint* c : _joints) {
        cpConstraintFree(c);
    }
}

namespace {

bool moves(cpBody* body)
{
    return body && cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC;
}

bool turns(cpBody* body)
{
    return moves(body) && cpBodyGetMoment(body) < INFINITY;
}

// The kinds whose whole work is the bodies' relative angle.
bool rotary(const cpConstraint* c)
{
    return cpConstraintIsGearJoint(c) || cpConstraintIsRotaryLimitJoint(c) || cpConstraintIsRatchetJoint(c) ||
           cpConstraintIsDampedRotarySpring(c) || cpConstraintIsSimpleMotor(c);
}

} // namespace

bool PhysicsJointInfo::isSolvable() const
{
    for (const cpConstraint* c : _joints) {
        cpBody* a = cpConstraintGetBodyA(c);
        cpBody* b = cpConstraintGetBodyB(c);
        const bool solvable = rotary(c) ? (turns(a) || turns(b)) : (moves(a) || moves(b));
        if (!solvable) {
            return false;
        }
    }
    return true;
}

void PhysicsJointInfo::add(cpConstraint* constraint)
{
    if (constraint) {
        _joints.push_back(constraint);
    }
}

} // namespace lyra
