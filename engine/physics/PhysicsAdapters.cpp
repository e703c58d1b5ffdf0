#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorldInfo.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <chipmunk/chipmunk_structs.h>

// The library's own allocation helpers, which its public headers do not declare: a set-aside
// space is freed through them (see freeSetAsideSpace).
extern "C" {
void cpArrayFree(cpArray* arr);
void cpArrayFreeEach(cpArray* arr, void (*freeFunc)(void*));
void cpHashSetFree(cpHashSet* set);
void cpHashSetEach(cpHashSet* set, void (*func)(void* elt, void* data), void* data);
}

#include "base/Log.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsHelper.h"

namespace lyra {

// ---- The library's reports ----

namespace {

thread_local int g_guardedLibraryCalls = 0;

} // namespace

PhysicsHelper::LibraryCallScope::LibraryCallScope()
{
    ++g_guardedLibraryCalls;
}

PhysicsHelper::LibraryCallScope::~LibraryCallScope()
{
    --g_guardedLibraryCalls;
}

bool PhysicsHelper::isLibraryCallGuarded()
{
    return g_guardedLibraryCalls > 0;
}

} // namespace lyra

// Every check compiled into the physics library reports here, the library's exported message
// function, before the library calls abort() for an error; a definition in the program is the
// one the shared library calls. A warning is a log line. An error inside a guarded call
// becomes a PhysicsLibraryError thrown back to that call, so the abort() after the report is
// never reached.
extern "C" void cpMessage(const char* condition, const char* file, int line, int isError, int isHardError,
                          const char* message, ...)
{
    char text[512] = "";
    if (message) {
        va_list args;
        va_start(args, message);
        std::vsnprintf(text, sizeof text, message, args);
        va_end(args);
    }
    if (text[0] == '\0' && condition) {
        std::snprintf(text, sizeof text, "%s", condition);
    }
    if (!isError) {
        lyra::log("PhysicsWorld: the physics library warns: %s", text);
        return;
    }
    if (lyra::PhysicsHelper::isLibraryCallGuarded()) {
        throw lyra::PhysicsLibraryError(text);
    }
    lyra::log("PhysicsWorld: the physics library ends the process%s: %s (the check %s, %s:%d)",
              isHardError ? "" : " (a soft check)", text, condition ? condition : "", file ? file : "", line);
}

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

std::string PhysicsWorldInfo::step(cpFloat delta)
{
    return PhysicsHelper::tryLibrary([&] { cpSpaceStep(_space, delta); });
}

void PhysicsWorldInfo::whileLocked(const std::function<void()>& call)
{
    struct Lock
    {
        explicit Lock(cpSpace* space) : space(space) { ++space->locked; }
        ~Lock() { --space->locked; }
        cpSpace* space;
    } lock(_space);
    call();
}

bool PhysicsWorldInfo::query(const char* what, const std::function<void(cpSpace*)>& call)
{
    // A failed check ends the query with the space's lock still taken; the query changed
    // nothing else, so the lock goes back to what it was and the space serves on.
    const unsigned int locked = _space->locked;
    if (PhysicsHelper::callLibrary(what, [&] { call(_space); })) {
        return true;
    }
    _space->locked = locked;
    return false;
}

namespace {

void cpfreeEach(void* allocation)
{
    cpfree(allocation);
}

void freeHandlerCopy(void* handler, void*)
{
    cpfree(handler);
}

// A space whose step a library check ended, once every object of the engine is out of it:
// its own memory (arrays, indexes, contact buffers, arbiters, handler copies) is given back
// by hand. The library's cpSpaceFree would first wake every body its arrays still name,
// bodies the engine may have freed since and whose wakening walks the contact graph the check
// found broken; the frees below walk nothing but the space's own allocations.
void freeSetAsideSpace(cpSpace* space)
{
    cpSpatialIndexFree(space->staticShapes);
    cpSpatialIndexFree(space->dynamicShapes);
    cpArrayFree(space->dynamicBodies);
    cpArrayFree(space->staticBodies);
    cpArrayFree(space->sleepingComponents);
    cpArrayFree(space->rousedBodies);
    cpArrayFree(space->constraints);
    cpHashSetFree(space->cachedArbiters);
    cpArrayFree(space->arbiters);
    cpArrayFree(space->pooledArbiters);
    if (space->allocatedBuffers) {
        cpArrayFreeEach(space->allocatedBuffers, &cpfreeEach);
        cpArrayFree(space->allocatedBuffers);
    }
    if (space->postStepCallbacks) {
        cpArrayFreeEach(space->postStepCallbacks, &cpfreeEach);
        cpArrayFree(space->postStepCallbacks);
    }
    if (space->collisionHandlers) {
        cpHashSetEach(space->collisionHandlers, &freeHandlerCopy, nullptr);
        cpHashSetFree(space->collisionHandlers);
    }
    cpfree(space);
}

void unlinkShape(cpShape* shape)
{
    cpBody* body = shape->body;
    if (shape->prev) {
        shape->prev->next = shape->next;
    } else if (body && body->shapeList == shape) {
        body->shapeList = shape->next;
    }
    if (shape->next) {
        shape->next->prev = shape->prev;
    }
    shape->next = nullptr;
    shape->prev = nullptr;
    shape->space = nullptr;
}

void unlinkConstraint(cpConstraint* constraint, cpBody* body)
{
    if (!body) {
        return;
    }
    cpConstraint** link = &body->constraintList;
    while (*link) {
        cpConstraint* node = *link;
        cpConstraint** next = node->a == body ? &node->next_a : &node->next_b;
        if (node == constraint) {
            *link = *next;
            return;
        }
        link = next;
    }
}

void detachBody(cpBody* body)
{
    body->space = nullptr;
    // Contacts live in the space's own buffers.
    body->arbiterList = nullptr;
    body->sleeping.root = nullptr;
    body->sleeping.next = nullptr;
    body->sleeping.idleTime = 0;
}

} // namespace

void PhysicsWorldInfo::setAside()
{
    cpSpace* old = _space;
    // Everything the engine owns is taken out of the old space by hand: the library's own
    // removals would walk the contact graph its check found broken. Gathered first, then
    // unlinked, so that no list is walked while it changes.
    std::vector<cpBody*> bodies;
    for (cpArray* array : {old->dynamicBodies, old->staticBodies, old->rousedBodies}) {
        for (int i = 0; array && i < array->num; ++i) {
            bodies.push_back(static_cast<cpBody*>(array->arr[i]));
        }
    }
    for (int i = 0; old->sleepingComponents && i < old->sleepingComponents->num; ++i) {
        for (auto* body = static_cast<cpBody*>(old->sleepingComponents->arr[i]); body;
             body = body->sleeping.next) {
            bodies.push_back(body);
        }
    }
    std::vector<cpShape*> shapes;
    const auto gather = [](void* shape, void* data) {
        static_cast<std::vector<cpShape*>*>(data)->push_back(static_cast<cpShape*>(shape));
    };
    cpSpatialIndexEach(old->staticShapes, gather, &shapes);
    cpSpatialIndexEach(old->dynamicShapes, gather, &shapes);
    std::vector<cpConstraint*> constraints;
    for (int i = 0; old->constraints && i < old->constraints->num; ++i) {
        constraints.push_back(static_cast<cpConstraint*>(old->constraints->arr[i]));
    }
    for (cpShape* shape : shapes) {
        if (shape->space == old) {
            if (shape->body) {
                bodies.push_back(shape->body);
            }
            unlinkShape(shape);
        }
    }
    for (cpConstraint* constraint : constraints) {
        if (constraint->space == old) {
            unlinkConstraint(constraint, constraint->a);
            unlinkConstraint(constraint, constraint->b);
            constraint->next_a = nullptr;
            constraint->next_b = nullptr;
            constraint->space = nullptr;
        }
    }
    for (cpBody* body : bodies) {
        if (body->space == old || body->space == nullptr) {
            detachBody(body);
        }
    }
    // The check ended the step in the middle of changing some body: each goes back to its
    // last sound state before anything else (a setter, another world's step) meets it.
    std::sort(bodies.begin(), bodies.end());
    bodies.erase(std::unique(bodies.begin(), bodies.end()), bodies.end());
    for (cpBody* body : bodies) {
        if (body->space == nullptr) {
            PhysicsBodyInfo::mendAfterFailedCheck(body);
        }
    }
    // A fresh space, never stepped, for what the world is still asked to hold and answer.
    _space = cpSpaceNew();
    cpSpaceSetGravity(_space, cpSpaceGetGravity(old));
    cpSpaceSetUserData(_space, cpSpaceGetUserData(old));
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_space);
    handler->beginFunc = old->defaultHandler.beginFunc;
    handler->preSolveFunc = old->defaultHandler.preSolveFunc;
    handler->postSolveFunc = old->defaultHandler.postSolveFunc;
    handler->separateFunc = old->defaultHandler.separateFunc;
    handler->userData = old->defaultHandler.userData;
    _setAside = true;
    // Nothing walks the old space any more: the step that failed has unwound, no other step
    // or query of this world can be under way (none starts while one runs), and the engine's
    // objects no longer lead into it.
    freeSetAsideSpace(old);
}

namespace {

void mendEachBody(cpBody* body, void* data)
{
    if (PhysicsBodyInfo::mendLibraryState(body)) {
        ++*static_cast<int*>(data);
    }
}

void mendShapeBody(cpShape* shape, void* data)
{
    mendEachBody(cpShapeGetBody(shape), data);
}

void mendConstraintBodies(cpConstraint* constraint, void* data)
{
    mendEachBody(cpConstraintGetBodyA(constraint), data);
    mendEachBody(cpConstraintGetBodyB(constraint), data);
}

} // namespace

int PhysicsWorldInfo::mendBodies()
{
    // The solver pushes the bodies of contacts and constraints too, static ones included
    // (whose library bodies are in no space): all of them are the library's to check.
    int mended = 0;
    // The walks lock the space and wake what waited on the lock as they end, through the
    // library's checks; one that fails leaves the lock taken, given back as a query's is.
    const unsigned int locked = _space->locked;
    const std::string error = PhysicsHelper::tryLibrary([&] {
        cpSpaceEachBody(_space, &mendEachBody, &mended);
        cpSpaceEachShape(_space, &mendShapeBody, &mended);
        cpSpaceEachConstraint(_space, &mendConstraintBodies, &mended);
    });
    if (!error.empty()) {
        _space->locked = locked;
        log("PhysicsWorld: the physics library stopped a check of the bodies before or after a step: %s",
            error.c_str());
    }
    return mended;
}

void PhysicsWorldInfo::setGravity(const Vec2& gravity)
{
    cpSpaceSetGravity(_space, cpv(gravity.x, gravity.y));
}

void PhysicsWorldInfo::addBody(PhysicsBodyInfo& body)
{
    cpBody* b = body.getBody();
    if (b && !isLocked() && !cpSpaceContainsBody(_space, b) && cpBodyGetSpace(b) == nullptr) {
        PhysicsHelper::callLibrary("PhysicsWorld::addBody", [&] { cpSpaceAddBody(_space, b); });
    }
}

void PhysicsWorldInfo::removeBody(PhysicsBodyInfo& body)
{
    cpBody* b = body.getBody();
    if (b && !isLocked() && cpSpaceContainsBody(_space, b)) {
        PhysicsHelper::callLibrary("PhysicsWorld::removeBody", [&] { cpSpaceRemoveBody(_space, b); });
    }
}

void PhysicsWorldInfo::addShape(PhysicsShapeInfo& shape)
{
    if (isLocked()) {
        return;
    }
    for (cpShape* s : shape.getShapes()) {
        if (cpShapeGetSpace(s) == nullptr) {
            PhysicsHelper::callLibrary("PhysicsWorld::addShape", [&] { cpSpaceAddShape(_space, s); });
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
            PhysicsHelper::callLibrary("PhysicsWorld::removeShape", [&] { cpSpaceRemoveShape(_space, s); });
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
            PhysicsHelper::callLibrary("PhysicsWorld::addJoint", [&] { cpSpaceAddConstraint(_space, c); });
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
            PhysicsHelper::callLibrary("PhysicsWorld::removeJoint",
                                       [&] { cpSpaceRemoveConstraint(_space, c); });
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
            PhysicsHelper::callLibrary("PhysicsWorld: moving a body",
                                       [&] { cpSpaceReindexShape(_space, s); });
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

// Where a body may be (see PhysicsBody::kMaxDistance).
bool placeable(cpVect p)
{
    return std::fabs(p.x) <= PhysicsBody::kMaxDistance && std::fabs(p.y) <= PhysicsBody::kMaxDistance;
}

bool finite(cpFloat value)
{
    return std::isfinite(value);
}

bool finite(cpVect v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

bool PhysicsBodyInfo::mendLibraryState(cpBody* body)
{
    if (!body) {
        return false;
    }
    auto* info = static_cast<PhysicsBodyInfo*>(cpBodyGetUserData(body));
    bool mended = false;
    // Every check the library makes of a body (its sanity check and the velocity
    // integration's), each answered by the value that leaves the body where it was, at rest.
    // The engine reads the place, the turn (in degrees) and the motion back as floats: a
    // value past a float's range is as lost to it as a NaN is to the library.
    bool moved = false;
    if (!placeable(body->p)) {
        body->p = info ? info->_saneP : cpvzero;
        moved = true;
    }
    if (!finite(body->a) || !representable(body->a * (180.0 / M_PI))) {
        body->a = info ? info->_saneA : 0;
        moved = true;
    }
    if (!representable(body->v) || !representable(body->w) || !finite(body->v_bias) ||
        !finite(body->w_bias)) {
        body->v = cpvzero;
        body->w = 0;
        body->v_bias = cpvzero;
        body->w_bias = 0;
        mended = true;
    }
    if (!finite(body->f) || !finite(body->t) || (info && (!finite(info->_force) || !finite(info->_torque)))) {
        body->f = cpvzero;
        body->t = 0;
        if (info) {
            info->_force = cpvzero;
            info->_torque = 0;
        }
        mended = true;
    }
    const bool dynamic = cpBodyGetType(body) == CP_BODY_TYPE_DYNAMIC;
    const bool massSound = body->m == body->m && body->m_inv == body->m_inv && (dynamic ? body->m > 0 : body->m >= 0);
    const bool momentSound = body->i == body->i && body->i_inv == body->i_inv && (dynamic ? body->i > 0 : body->i >= 0);
    if (!massSound || !momentSound) {
        const cpFloat mass = dynamic ? (info && info->_mass > 0 && info->_mass < INFINITY ? info->_mass : 1) : INFINITY;
        const cpFloat moment = dynamic ? (info && info->_moment > 0 ? info->_moment : 200) : INFINITY;
        body->m = mass;
        body->m_inv = 1 / mass;
        body->i = moment;
        body->i_inv = 1 / moment;
        mended = true;
    }
    if (moved) {
        // The transform follows the mended position and angle.
        cpBodySetAngle(body, body->a);
        cpBodySetPosition(body, body->p);
        mended = true;
    }
    if (info) {
        info->_saneP = body->p;
        info->_saneA = body->a;
        if (mended && !info->_mendedOnce) {
            info->_mendedOnce = true;
            log("PhysicsWorld: a body's position, angle, motion or mass was not a number the library can simulate "
                "(a joint or contact the solver could not keep finite); the body is stopped where it was");
        }
    }
    return mended;
}

void PhysicsBodyInfo::mendAfterFailedCheck(cpBody* body)
{
    // Setting the position and angle back goes through the library's setters, which check the
    // whole body again; by then every value they check is mended.
    const std::string error = PhysicsHelper::tryLibrary([body] { mendLibraryState(body); });
    if (!error.empty()) {
        log("PhysicsWorld: a body could not be brought back within the physics library's checks: %s",
            error.c_str());
    }
}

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
    if (!representable(v) || !representable(w) || !placeable(cpvadd(body->p, cpvmult(v, dt))) ||
        !representable((body->a + w * dt) * (180.0 / M_PI))) {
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
            // Stopped, and left out of this integration: gravity alone, over a long step,
            // would carry it past what the engine can read back.
            stopRunaway(body);
            return;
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

// The share of an effective mass's largest term its smallest must exceed for the library's
// arithmetic to invert it: below it, the rounding of the products in the library's
// determinant can make it 0 at some angle the bodies turn to.
const cpFloat kInvertibleShare = 64 * DBL_EPSILON;

// The library's 2 × 2 effective mass of a point joint, as its solver works it out.
cpFloat tensorDeterminant(const cpBody* a, const cpBody* b, cpVect r1, cpVect r2)
{
    const cpFloat mSum = a->m_inv + b->m_inv;
    const cpFloat k11 = mSum + r1.y * r1.y * a->i_inv + r2.y * r2.y * b->i_inv;
    const cpFloat k12 = -r1.x * r1.y * a->i_inv - r2.x * r2.y * b->i_inv;
    const cpFloat k22 = mSum + r1.x * r1.x * a->i_inv + r2.x * r2.x * b->i_inv;
    return k11 * k22 - k12 * k12;
}

// Whether the library inverts a point joint's effective mass now and at every angle within a
// step: the determinant is at least mSum × (mSum + turning) and each diagonal term at most
// mSum + turning, whatever the angles, turning being the anchors' farthest reach squared
// over the moments.
bool tensorSolvable(const cpBody* a, const cpBody* b, cpVect r1, cpVect r2, cpFloat reach1, cpFloat reach2)
{
    const cpFloat mSum = a->m_inv + b->m_inv;
    const cpFloat turning = a->i_inv * reach1 + b->i_inv * reach2;
    return tensorDeterminant(a, b, r1, r2) > 0 && mSum / (mSum + turning) > kInvertibleShare;
}

bool pivotSolvable(const cpConstraint* c, const cpBody* a, const cpBody* b)
{
    const cpVect anchorA = cpvsub(cpPivotJointGetAnchorA(c), a->cog);
    const cpVect anchorB = cpvsub(cpPivotJointGetAnchorB(c), b->cog);
    return tensorSolvable(a, b, cpTransformVect(a->transform, anchorA), cpTransformVect(b->transform, anchorB),
                          cpvlengthsq(anchorA), cpvlengthsq(anchorB));
}

bool grooveSolvable(const cpConstraint* c, const cpBody* a, const cpBody* b)
{
    const cpVect grooveA = cpGrooveJointGetGrooveA(c);
    const cpVect grooveB = cpGrooveJointGetGrooveB(c);
    const cpVect ta = cpTransformPoint(a->transform, grooveA);
    const cpVect tb = cpTransformPoint(a->transform, grooveB);
    // The solver projects the impulse on the groove's normal, dividing by its length: a groove
    // of no length in the library's world points (its ends equal, or within the rounding of
    // the body's place) makes the body's velocity NaN.
    const cpVect n = cpvnormalize(cpvperp(cpvsub(tb, ta)));
    const cpFloat span = cpvlength(a->p) + cpvlength(cpvsub(grooveA, a->cog)) + cpvlength(cpvsub(grooveB, a->cog));
    if (!(cpvdot(n, n) > 0) || !(cpvdist(grooveA, grooveB) > kInvertibleShare * span)) {
        return false;
    }
    const cpVect anchorB = cpvsub(cpGrooveJointGetAnchorB(c), b->cog);
    const cpVect r2 = cpTransformVect(b->transform, anchorB);
    // The point of the groove the solver pulls towards, as it picks it.
    const cpFloat td = cpvcross(cpvadd(b->p, r2), n);
    cpVect r1;
    if (td <= cpvcross(ta, n)) {
        r1 = cpvsub(ta, a->p);
    } else if (td >= cpvcross(tb, n)) {
        r1 = cpvsub(tb, a->p);
    } else {
        r1 = cpvsub(cpvadd(cpvmult(cpvperp(n), -td), cpvmult(n, cpvdot(ta, n))), a->p);
    }
    const cpFloat reachA = std::max(cpvlengthsq(cpvsub(grooveA, a->cog)), cpvlengthsq(cpvsub(grooveB, a->cog)));
    return tensorSolvable(a, b, r1, r2, reachA, cpvlengthsq(anchorB));
}

// The effective mass of a joint along one direction: the masses' inverses plus the moments'
// terms, none negative, so it is 0 (the library's "Unsolvable") exactly when both masses are
// infinite.
bool scalarSolvable(const cpBody* a, const cpBody* b)
{
    return a->m_inv + b->m_inv > 0;
}

// The effective moment of a joint of the bodies' relative angle, inverted by the library.
bool rotarySolvable(const cpConstraint* c, const cpBody* a, const cpBody* b)
{
    cpFloat moment = a->i_inv + b->i_inv;
    if (cpConstraintIsGearJoint(c)) {
        const cpFloat ratio = cpGearJointGetRatio(c);
        moment = a->i_inv * (1 / ratio) + ratio * b->i_inv;
    }
    return moment != 0 && std::isfinite(1 / moment);
}

} // namespace

bool PhysicsJointInfo::isSolvable() const
{
    for (const cpConstraint* c : _joints) {
        const cpBody* a = cpConstraintGetBodyA(c);
        const cpBody* b = cpConstraintGetBodyB(c);
        bool solvable;
        if (!a || !b) {
            solvable = false;
        } else if (cpConstraintIsPivotJoint(c)) {
            solvable = pivotSolvable(c, a, b);
        } else if (cpConstraintIsGrooveJoint(c)) {
            solvable = grooveSolvable(c, a, b);
        } else if (cpConstraintIsPinJoint(c) || cpConstraintIsSlideJoint(c) || cpConstraintIsDampedSpring(c)) {
            solvable = scalarSolvable(a, b);
        } else {
            solvable = rotarySolvable(c, a, b);
        }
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
