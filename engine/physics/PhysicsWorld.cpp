#include "physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "2d/PhysicsHooks.h"
#include "2d/Scene.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsBodyInfo.h"
#include "physics/PhysicsContact.h"
#include "physics/PhysicsDebugDraw.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsJointInfo.h"
#include "physics/PhysicsShape.h"
#include "physics/PhysicsShapeInfo.h"
#include "physics/PhysicsWorldInfo.h"

namespace lyra {

const int PhysicsWorld::DEBUGDRAW_NONE = 0x00;
const int PhysicsWorld::DEBUGDRAW_SHAPE = 0x01;
const int PhysicsWorld::DEBUGDRAW_JOINT = 0x02;
const int PhysicsWorld::DEBUGDRAW_CONTACT = 0x04;
const int PhysicsWorld::DEBUGDRAW_ALL = DEBUGDRAW_SHAPE | DEBUGDRAW_JOINT | DEBUGDRAW_CONTACT;

namespace {

const Vec2 kDefaultGravity(0.0f, -98.0f);

PhysicsWorld::DeleteObserver g_worldDeleteObserver = nullptr;

// Steps and queries running, over every world.
int g_busyWorlds = 0;

// Rounds of pending work an update carries out before its step: work that keeps making more
// waits for the next update.
constexpr int kMaxDeferredRounds = 16;

PhysicsWorld* worldOfSpace(cpSpace* space)
{
    return space ? static_cast<PhysicsWorld*>(cpSpaceGetUserData(space)) : nullptr;
}

PhysicsShape* engineShape(cpShape* shape)
{
    auto& map = PhysicsShapeInfo::getMap();
    auto it = map.find(shape);
    return it == map.end() ? nullptr : it->second->getShape();
}

} // namespace

// The functions the library calls back, and the stop flag of the query callbacks.
class PhysicsWorldCallback
{
public:
    static cpBool collisionBeginCallbackFunc(cpArbiter* arb, cpSpace* space, cpDataPointer data);
    static cpBool collisionPreSolveCallbackFunc(cpArbiter* arb, cpSpace* space, cpDataPointer data);
    static void collisionPostSolveCallbackFunc(cpArbiter* arb, cpSpace* space, cpDataPointer data);
    static void collisionSeparateCallbackFunc(cpArbiter* arb, cpSpace* space, cpDataPointer data);
    static void rayCastCallbackFunc(cpShape* shape, cpVect point, cpVect normal, cpFloat alpha, void* data);
    static void queryRectCallbackFunc(cpShape* shape, void* data);
    static void queryPointFunc(cpShape* shape, cpVect point, cpFloat distance, cpVect gradient, void* data);
    static void getShapesAtPointFunc(cpShape* shape, cpVect point, cpFloat distance, cpVect gradient, void* data);
    static void separationsFunc(cpSpace* space, void* key, void* data);

    static bool continues;
};

bool PhysicsWorldCallback::continues = true;

struct RayCastCallbackInfo
{
    PhysicsWorld* world;
    PhysicsRayCastCallbackFunc func;
    Vec2 p1;
    Vec2 p2;
    void* data;
};

struct RectQueryCallbackInfo
{
    PhysicsWorld* world;
    PhysicsQueryRectCallbackFunc func;
    void* data;
};

struct PointQueryCallbackInfo
{
    PhysicsWorld* world;
    PhysicsQueryPointCallbackFunc func;
    void* data;
};

cpBool PhysicsWorldCallback::collisionBeginCallbackFunc(cpArbiter* arb, cpSpace*, cpDataPointer data)
{
    auto* world = static_cast<PhysicsWorld*>(data);
    CP_ARBITER_GET_SHAPES(arb, a, b);
    PhysicsContact* contact = PhysicsContact::construct(engineShape(a), engineShape(b));
    if (!contact) {
        return cpFalse;
    }
    cpArbiterSetUserData(arb, contact);
    world->_liveContacts.emplace(contact->getSerial(), contact);
    contact->setContactInfo(arb);
    return world->collisionBeginCallback(*contact) ? cpTrue : cpFalse;
}

cpBool PhysicsWorldCallback::collisionPreSolveCallbackFunc(cpArbiter* arb, cpSpace*, cpDataPointer data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (!contact) {
        return cpTrue;
    }
    return static_cast<PhysicsWorld*>(data)->collisionPreSolveCallback(*contact) ? cpTrue : cpFalse;
}

void PhysicsWorldCallback::collisionPostSolveCallbackFunc(cpArbiter* arb, cpSpace*, cpDataPointer data)
{
    // The step's separations come before its post-solve phase, as the library reports them.
    static_cast<PhysicsWorld*>(data)->hearSeparations();
    if (auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb))) {
        static_cast<PhysicsWorld*>(data)->collisionPostSolveCallback(*contact);
    }
}

void PhysicsWorldCallback::collisionSeparateCallbackFunc(cpArbiter* arb, cpSpace* space, cpDataPointer data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arb));
    if (!contact) {
        return;
    }
    auto* world = static_cast<PhysicsWorld*>(data);
    world->_liveContacts.erase(contact->getSerial());
    cpArbiterSetUserData(arb, nullptr);
    contact->setContactInfo(nullptr);
    // Heard once the library has reported every separation of this call: at the step's
    // post-solve phase, or by the callback the library runs as its call ends.
    if (world->_separations.empty()) {
        cpSpaceAddPostStepCallback(space, &PhysicsWorldCallback::separationsFunc, world, nullptr);
    }
    world->_separations.push_back(contact);
}

void PhysicsWorldCallback::separationsFunc(cpSpace*, void* key, void*)
{
    auto* world = static_cast<PhysicsWorld*>(key);
    world->_info->whileLocked([world] { world->hearSeparations(); });
}

void PhysicsWorldCallback::rayCastCallbackFunc(cpShape* shape, cpVect point, cpVect normal, cpFloat alpha,
                                               void* data)
{
    if (!continues) {
        return;
    }
    auto* info = static_cast<RayCastCallbackInfo*>(data);
    PhysicsShape* hit = engineShape(shape);
    if (!hit) {
        return;
    }
    (void)point;
    PhysicsRayCastInfo callbackInfo;
    callbackInfo.shape = hit;
    callbackInfo.start = info->p1;
    callbackInfo.end = info->p2;
    callbackInfo.contact = info->p1 + (info->p2 - info->p1) * static_cast<float>(alpha);
    callbackInfo.normal = PhysicsHelper::cpv2point(normal);
    callbackInfo.fraction = static_cast<float>(alpha);
    callbackInfo.data = nullptr;
    continues = info->func(*info->world, callbackInfo, info->data) && !info->world->isLetGo();
}

void PhysicsWorldCallback::queryRectCallbackFunc(cpShape* shape, void* data)
{
    if (!continues) {
        return;
    }
    auto* info = static_cast<RectQueryCallbackInfo*>(data);
    if (PhysicsShape* hit = engineShape(shape)) {
        continues = info->func(*info->world, *hit, info->data) && !info->world->isLetGo();
    }
}

void PhysicsWorldCallback::queryPointFunc(cpShape* shape, cpVect, cpFloat, cpVect, void* data)
{
    if (!continues) {
        return;
    }
    auto* info = static_cast<PointQueryCallbackInfo*>(data);
    if (PhysicsShape* hit = engineShape(shape)) {
        continues = info->func(*info->world, *hit, info->data) && !info->world->isLetGo();
    }
}

void PhysicsWorldCallback::getShapesAtPointFunc(cpShape* shape, cpVect, cpFloat, cpVect, void* data)
{
    if (PhysicsShape* hit = engineShape(shape)) {
        static_cast<Vector<PhysicsShape*>*>(data)->pushBack(hit);
    }
}

namespace {

// A query restores the stop flag it found, so that a query made from another query's
// callback leaves the outer one's state alone.
struct ContinuesScope
{
    ContinuesScope() : saved(PhysicsWorldCallback::continues) { PhysicsWorldCallback::continues = true; }
    ~ContinuesScope() { PhysicsWorldCallback::continues = saved; }
    bool saved;
};

} // namespace

// ---- Construction ----

PhysicsWorld::PhysicsWorld()
    : _gravity(kDefaultGravity), _speed(1.0f), _updateRate(1), _updateRateCount(0), _updateTime(0.0),
      _info(nullptr), _scene(nullptr), _delayDirty(false), _debugDraw(nullptr), _debugDrawMask(DEBUGDRAW_NONE)
{
}

PhysicsWorld* PhysicsWorld::construct(Scene& scene)
{
    auto* world = new PhysicsWorld();
    if (world->init(scene)) {
        return world;
    }
    delete world;
    return nullptr;
}

bool PhysicsWorld::init(Scene& scene)
{
    _info = new PhysicsWorldInfo();
    if (!_info->getSpace()) {
        return false;
    }
    _scene = &scene;
    // The way back from a space to its world, for shapes and bodies that a world no longer
    // names but whose space still holds them.
    cpSpaceSetUserData(_info->getSpace(), this);
    _info->setGravity(_gravity);
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(_info->getSpace());
    handler->beginFunc = &PhysicsWorldCallback::collisionBeginCallbackFunc;
    handler->preSolveFunc = &PhysicsWorldCallback::collisionPreSolveCallbackFunc;
    handler->postSolveFunc = &PhysicsWorldCallback::collisionPostSolveCallbackFunc;
    handler->separateFunc = &PhysicsWorldCallback::collisionSeparateCallbackFunc;
    handler->userData = this;
    return true;
}

void PhysicsWorld::setDeleteObserver(DeleteObserver observer)
{
    g_worldDeleteObserver = observer;
}

PhysicsWorld::~PhysicsWorld()
{
    if (g_worldDeleteObserver) {
        g_worldDeleteObserver(this);
    }
    // Contacts that end while the world takes itself apart are not dispatched: the scene
    // is already being destroyed.
    _destroying = true;
    if (_info) {
        runDeferredCalls();
        updateJoints();
        updateBodies();
        removeAllJoints(true);
        removeAllBodies();
        // Removals the world could not carry out while locked are done now, unlocked.
        updateJoints();
        updateBodies();
    }
    dropSeparations();
    _adoptedBodyInfos.clear();
    delete _info;
    _info = nullptr;
    delete _debugDraw;
    _debugDraw = nullptr;
}

// ---- Settings ----

void PhysicsWorld::setGravity(const Vec2& gravity)
{
    if (!PhysicsHelper::acceptFinite("PhysicsWorld::setGravity", gravity)) {
        return;
    }
    // The bodies whose cancelling force follows this world's gravity: those in its space, the
    // ones whose removal waits included.
    Vector<PhysicsBody*> cancelling;
    for (const Vector<PhysicsBody*>* list : {&_bodies, &_delayRemoveBodies}) {
        for (PhysicsBody* body : *list) {
            if (body->getGravityCancelledFor() == this && !cancelling.contains(body)) {
                cancelling.pushBack(body);
            }
        }
    }
    for (PhysicsBody* body : cancelling) {
        if (!body->isGravityEnabled() && !body->takesGravityForce(gravity * body->getMass())) {
            PhysicsHelper::refuse("PhysicsWorld::setGravity",
                                  "refused (" + PhysicsHelper::number(gravity.x) + ", " +
                                      PhysicsHelper::number(gravity.y) + "); the force that cancels it on a body of "
                                      "mass " + PhysicsHelper::number(body->getMass()) +
                                      " is out of range; the old value is kept");
            return;
        }
    }
    _gravity = gravity;
    _info->setGravity(gravity);
    for (PhysicsBody* body : cancelling) {
        body->updateGravityCancel();
    }
}

void PhysicsWorld::setSpeed(float speed)
{
    // An infinite speed would step the space by an infinite time.
    if (!PhysicsHelper::acceptNonNegative("PhysicsWorld::setSpeed", speed)) {
        return;
    }
    if (speed > kMaxSpeed) {
        PhysicsHelper::refuse("PhysicsWorld::setSpeed",
                              "refused " + PhysicsHelper::number(speed) + ", above " +
                                  PhysicsHelper::number(kMaxSpeed) + ": a frame of 1/60 s would step more than " +
                                  PhysicsHelper::number(kMaxStepSeconds) + " s at once; the old value is kept");
        return;
    }
    _speed = speed;
}

void PhysicsWorld::setUpdateRate(int rate)
{
    if (rate > 0) {
        _updateRate = rate;
    }
}

void PhysicsWorld::setDebugDrawMask(int mask)
{
    if (mask == DEBUGDRAW_NONE) {
        delete _debugDraw;
        _debugDraw = nullptr;
    }
    _debugDrawMask = mask;
}

bool PhysicsWorld::isLocked() const
{
    return _info->isLocked();
}

bool PhysicsWorld::isAnyWorldBusy()
{
    return g_busyWorlds > 0;
}

PhysicsWorld::BusyScope::BusyScope()
{
    ++g_busyWorlds;
}

PhysicsWorld::BusyScope::~BusyScope()
{
    --g_busyWorlds;
}

bool PhysicsWorld::isSetAside() const
{
    return _info->isSetAside();
}

void PhysicsWorld::setAside(const std::string& error)
{
    _info->setAside();
    dropSeparations();
    // The contacts the old space still held never separate now.
    std::map<uint64_t, PhysicsContact*> live;
    live.swap(_liveContacts);
    std::vector<PhysicsContact*> contacts;
    for (const auto& entry : live) {
        entry.second->setContactInfo(nullptr);
        entry.second->setWorld(nullptr);
        contacts.push_back(entry.second);
    }
    PhysicsHelper::refuse("PhysicsWorld::update",
                          "the physics library stopped a step of this scene's world: " + error +
                              "; the world is set aside and never steps again");
    for (PhysicsContact* contact : contacts) {
        contact->release();
    }
}

PhysicsWorld::SceneHold::SceneHold(PhysicsWorld& world, LastEnds last)
    : _world(world), _held(world._scene && world._scene->getReferenceCount() > 0 ? world._scene : nullptr),
      _last(last)
{
    // A scene whose count is 0 is deleting the world, which then calls out to nobody.
    if (_held) {
        _held->retain();
        ++_world._sceneHolds;
    }
}

namespace {

// The reference of a scene a hold handed to the frame's autorelease pool, which the world
// counts as its own until the pool drops it: then the scene goes, or lives on held by
// whoever kept it meanwhile.
class PooledSceneHold : public Ref
{
public:
    PooledSceneHold(Scene* scene, unsigned int& count) : _scene(scene), _count(count) { ++_count; }
    ~PooledSceneHold() override
    {
        // The count is the world's, which the scene owns: told before the scene may go.
        --_count;
        _scene->release();
    }

private:
    Scene* _scene;
    unsigned int& _count;
};

} // namespace

PhysicsWorld::SceneHold::~SceneHold()
{
    if (!_held) {
        return;
    }
    --_world._sceneHolds;
    // The last reference: whatever called into the world (the library mid-call, a removal,
    // a step, the script's call) may still use it when this scope ends.
    if (_last == LastEnds::WITH_THE_FRAME && _held->getReferenceCount() == 1) {
        (new PooledSceneHold(_held, _world._pooledSceneHolds))->autorelease();
    } else {
        _held->release();
    }
}

bool PhysicsWorld::isLetGo() const
{
    return _scene && _scene->getReferenceCount() <= _sceneHolds + _pooledSceneHolds;
}

void PhysicsWorld::dispatchContact(PhysicsContact& contact)
{
    SceneHold hold(*this, SceneHold::LastEnds::WITH_THE_FRAME);
    _scene->getEventDispatcher()->dispatchEvent(&contact);
}

void PhysicsWorld::hearSeparations()
{
    if (_separations.empty()) {
        return;
    }
    // Taken out first: a handler may make more heard (a removal it asks for once the space
    // is free), which wait for their own turn.
    std::vector<PhysicsContact*> heard;
    heard.swap(_separations);
    std::sort(heard.begin(), heard.end(),
              [](const PhysicsContact* a, const PhysicsContact* b) { return a->getSerial() < b->getSerial(); });
    for (PhysicsContact* contact : heard) {
        {
            // A separation is also heard outside any step, from a removal the library carries
            // out (a change that waited, a body or shape taken out): its handlers are contact
            // handlers all the same, inside which no world steps.
            BusyScope busy;
            collisionSeparateCallback(*contact);
        }
        // A contact a handler kept may outlive the world.
        contact->setWorld(nullptr);
        // Released, not deleted: a handler may have kept the event.
        contact->release();
    }
}

void PhysicsWorld::dropSeparations()
{
    std::vector<PhysicsContact*> dropped;
    dropped.swap(_separations);
    for (PhysicsContact* contact : dropped) {
        contact->setWorld(nullptr);
        contact->release();
    }
}

void PhysicsWorld::deferUntilUnlocked(std::function<void()> call)
{
    if (!isLocked()) {
        call();
        return;
    }
    _deferredCalls.push_back(std::move(call));
    _delayDirty = true;
}

void PhysicsWorld::adoptBodyInfo(const std::shared_ptr<PhysicsBodyInfo>& info)
{
    if (info) {
        _adoptedBodyInfos.push_back(info);
        _delayDirty = true;
    }
}

void PhysicsWorld::reindexBody(PhysicsBody* body)
{
    if (!body->isEnabled()) {
        return;
    }
    if (isLocked()) {
        if (!_bodiesToReindex.contains(body)) {
            _bodiesToReindex.pushBack(body);
        }
        _delayDirty = true;
        return;
    }
    for (PhysicsShape* shape : body->getShapes()) {
        _info->reindexShapes(*shape->getInfo());
    }
}

void PhysicsWorld::runDeferredCalls()
{
    if (isLocked()) {
        return;
    }
    // Taken out first: a call may defer another.
    std::vector<std::function<void()>> calls;
    calls.swap(_deferredCalls);
    for (auto& call : calls) {
        PhysicsHelper::callLibrary("PhysicsWorld: a change that waited for the step's end", call);
    }
    reindexMovedBodies();
}

void PhysicsWorld::reindexMovedBodies()
{
    if (isLocked()) {
        return;
    }
    const Vector<PhysicsBody*> moved(_bodiesToReindex);
    _bodiesToReindex.clear();
    for (PhysicsBody* body : moved) {
        if (body->getWorld() == this) {
            reindexBody(body);
        }
    }
}

PhysicsWorld* PhysicsWorld::holding(const PhysicsShape& shape)
{
    for (cpShape* s : shape.getInfo()->getShapes()) {
        if (PhysicsWorld* world = worldOfSpace(cpShapeGetSpace(s))) {
            return world;
        }
    }
    return nullptr;
}

PhysicsWorld* PhysicsWorld::holding(const PhysicsBody& body)
{
    // A static body's library body is never in a space; its shapes are.
    if (PhysicsWorld* world = worldOfSpace(cpBodyGetSpace(body.getInfo()->getBody()))) {
        return world;
    }
    for (PhysicsShape* shape : body.getShapes()) {
        if (PhysicsWorld* world = holding(*shape)) {
            return world;
        }
    }
    return nullptr;
}

std::vector<PhysicsWorld*> PhysicsWorld::holdingConstraintsOf(const PhysicsBody& body)
{
    std::vector<PhysicsWorld*> found;
    cpBodyEachConstraint(
        body.getInfo()->getBody(),
        [](cpBody*, cpConstraint* constraint, void* data) {
            auto& worlds = *static_cast<std::vector<PhysicsWorld*>*>(data);
            PhysicsWorld* world = worldOfSpace(cpConstraintGetSpace(constraint));
            if (world && std::find(worlds.begin(), worlds.end(), world) == worlds.end()) {
                worlds.push_back(world);
            }
        },
        &found);
    return found;
}

void PhysicsWorld::finishPendingRemoval(PhysicsBody* body)
{
    const ssize_t removal = _delayRemoveBodies.getIndex(body);
    if (removal == -1 || isLocked()) {
        return;
    }
    RefGuard keepBody(body);
    _delayRemoveBodies.erase(removal);
    doRemoveBody(body);
}

bool PhysicsWorld::isJointListed(PhysicsJoint* joint) const
{
    // A joint is in the list exactly while it names this world.
    return joint && joint->getWorld() == this;
}

// ---- Bodies ----

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (!body) {
        LYASSERT(false, "the body can not be nullptr");
        return;
    }
    if (body->getWorld() == this) {
        return;
    }
    // Its old world may be its last owner: taken before that one lets go.
    RefGuard keepBody(body);
    if (body->getWorld()) {
        body->removeFromWorld();
        // That removal makes separate handlers heard; one that placed the body meanwhile
        // asked later than this call, and its placing holds.
        if (body->getWorld()) {
            return;
        }
    }
    // A joint added while this body was in no world belongs to its other body's world; the
    // two worlds step apart, so it leaves that one (kept, on its bodies) rather than have one
    // world solve a body of another.
    const std::vector<PhysicsJoint*> joints = body->getJoints();
    for (PhysicsJoint* joint : joints) {
        PhysicsWorld* holder = joint->getWorld();
        if (holder && holder != this) {
            log("PhysicsWorld: a joint whose bodies are now in two worlds leaves the world that held it");
            holder->removeJoint(joint, false);
        }
    }
    // Listed first: the addition may carry out another world's removal of the body, whose
    // separate handlers must find the body this world's (and may move it on).
    // Appending leaves the list's holes where they are: the new slot is the last one.
    _bodies.pushBack(body);
    body->setWorldSlot(_bodies.slotCount() - 1);
    body->setWorld(this);
    addBodyOrDelay(body);
}

ssize_t PhysicsWorld::bodySlot(const PhysicsBody* body) const
{
    if (_bodies.atSlot(body->getWorldSlot()) == body) {
        return body->getWorldSlot();
    }
    // The list closed its holes (or was copied into): every body learns its slot again in the
    // one pass, which reading the list makes with slots and indexes agreeing.
    ssize_t slot = 0;
    ssize_t found = -1;
    for (PhysicsBody* each : _bodies) {
        each->setWorldSlot(slot);
        if (each == body) {
            found = slot;
        }
        ++slot;
    }
    return found;
}

void PhysicsWorld::addBodyOrDelay(PhysicsBody* body)
{
    // Back before a removal asked for while locked was carried out: the space still holds the
    // body, which stays as it is, unless it gained a shape meanwhile (held by no space). Then,
    // as when this world is free, the removal is carried out before the addition.
    const ssize_t removal = _delayRemoveBodies.getIndex(body);
    if (removal != -1 && isLocked() && holdsEveryShapeOf(*body)) {
        _delayRemoveBodies.erase(removal);
        return;
    }
    PhysicsWorld* holder = holding(*body);
    if (isLocked() || (holder && holder != this && holder->isLocked())) {
        // The library refuses the body while this space, or the one still holding it, steps.
        if (!_delayAddBodies.contains(body)) {
            _delayAddBodies.pushBack(body);
            _delayDirty = true;
        }
    } else {
        doAddBody(body);
    }
}

void PhysicsWorld::removeBodyOrDelay(PhysicsBody* body)
{
    const ssize_t addition = _delayAddBodies.getIndex(body);
    if (addition != -1) {
        _delayAddBodies.erase(addition);
        return;
    }
    if (isLocked()) {
        if (!_delayRemoveBodies.contains(body)) {
            _delayRemoveBodies.pushBack(body);
            _delayDirty = true;
        }
    } else {
        doRemoveBody(body);
    }
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    // Checked as it is now, whatever was asked of it since the addition was: a body that
    // belongs to another world or none is that world's to add, or nobody's.
    if (body->getWorld() != this || !body->isEnabled()) {
        return;
    }
    // A world that let the body go while locked (this one included) still holds it in its
    // space; that removal is carried out first, or the library would keep the body where it was.
    // This world's own removal is carried out first even when no shape of the body is left in
    // its space, or it would take out the body it adds now.
    PhysicsWorld* holder = holding(*body);
    if (!holder && _delayRemoveBodies.contains(body)) {
        holder = this;
    }
    if (holder) {
        holder->finishPendingRemoval(body);
        // That removal makes separate handlers heard, and one of them may have moved the body
        // on (back to the world it was leaving, or elsewhere): the world it belongs to now adds
        // it, when its own addition comes.
        if (body->getWorld() != this || !body->isEnabled() || _delayAddBodies.contains(body)) {
            return;
        }
    }
    body->setGravityCancelledFor(this);
    if (body->isDynamic()) {
        _info->addBody(*body->getInfo());
    }
    // On a copy, as the removals walk theirs: the list is the body's own.
    const Vector<PhysicsShape*> shapes(body->getShapes());
    for (PhysicsShape* shape : shapes) {
        addShape(shape);
    }
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    if (!body) {
        LYASSERT(false, "the body can not be nullptr");
        return;
    }
    if (body->getGravityCancelledFor() == this) {
        body->setGravityCancelledFor(nullptr);
    }
    // Walked on a copy: each removal makes separate handlers heard, which may give the body
    // shapes or take them.
    const Vector<PhysicsShape*> shapes(body->getShapes());
    for (PhysicsShape* shape : shapes) {
        removeShape(shape);
    }
    _info->removeBody(*body->getInfo());
}

void PhysicsWorld::addShape(PhysicsShape* shape)
{
    // A body whose addition waits is in another space, or none: its shapes come in with it.
    if (shape && !_delayAddBodies.contains(shape->getBody())) {
        _info->addShape(*shape->getInfo());
    }
}

bool PhysicsWorld::holdsEveryShapeOf(const PhysicsBody& body) const
{
    for (PhysicsShape* shape : body.getShapes()) {
        if (holding(*shape) != this) {
            return false;
        }
    }
    return true;
}

void PhysicsWorld::removeShape(PhysicsShape* shape)
{
    if (shape) {
        _info->removeShape(*shape->getInfo());
    }
}

void PhysicsWorld::eraseJointFromBodies(PhysicsJoint* joint)
{
    if (joint->getBodyA()) {
        joint->getBodyA()->removeJoint(joint);
    }
    if (joint->getBodyB()) {
        joint->getBodyB()->removeJoint(joint);
    }
}

void PhysicsWorld::destroyJoint(PhysicsJoint* joint)
{
    PhysicsJoint::deleteOrMark(joint);
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (!body || body->getWorld() != this) {
        return;
    }
    RefGuard keepBody(body);
    const std::vector<PhysicsJoint*> joints = body->getJoints();
    for (PhysicsJoint* joint : joints) {
        PhysicsWorld* holder = joint->getWorld();
        if (holder && holder != this) {
            // Out of every list of the world that holds it, not only of this one.
            holder->removeJoint(joint, true);
            continue;
        }
        removeJoint(joint, false);
        PhysicsBody* other = joint->getBodyA() == body ? joint->getBodyB() : joint->getBodyA();
        if (other) {
            other->removeJoint(joint);
        }
        body->removeJoint(joint);
        destroyJoint(joint);
    }
    // Out of the list first: the removal below makes separate handlers heard, and one that
    // adds the body again must find it out of this world, or its addition is taken for one
    // already made and then undone here.
    // A hole in the list instead of a search and a shift; the next read of the list closes
    // the holes together, keeping the bodies' order.
    const ssize_t slot = bodySlot(body);
    if (slot != -1) {
        _bodies.eraseLater(slot);
    }
    body->setWorld(nullptr);
    body->setWorldSlot(-1);
    removeBodyOrDelay(body);
}

void PhysicsWorld::removeBody(int tag)
{
    for (PhysicsBody* body : _bodies) {
        if (body->getTag() == tag) {
            removeBody(body);
            return;
        }
    }
}

void PhysicsWorld::removeAllBodies()
{
    // Taken out first, released after: a body's release may re-enter the world. Every body
    // is out of the list before the first removal, whose separate handlers may add one again:
    // such a body stays (in the space it never left) and is not removed after.
    const Vector<PhysicsBody*> bodies(_bodies);
    _bodies.clear();
    for (PhysicsBody* body : bodies) {
        body->setWorld(nullptr);
        body->setWorldSlot(-1);
    }
    for (PhysicsBody* body : bodies) {
        if (body->getWorld() != this) {
            removeBodyOrDelay(body);
        }
    }
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    for (PhysicsBody* body : _bodies) {
        if (body->getTag() == tag) {
            return body;
        }
    }
    return nullptr;
}

void PhysicsWorld::updateBodies()
{
    if (isLocked()) {
        return;
    }
    // The lists stay the record of what waits until each entry's turn: a handler heard while an
    // earlier one is carried out may take a later one back (the body moved on, removed, let
    // go), and then it is not carried out. The copies hold the bodies meanwhile.
    const Vector<PhysicsBody*> additions(_delayAddBodies);
    _additionsWaiting = false;
    for (PhysicsBody* body : additions) {
        const ssize_t addition = _delayAddBodies.getIndex(body);
        if (addition == -1) {
            continue;
        }
        PhysicsWorld* holder = holding(*body);
        if (holder && holder != this && holder->isLocked()) {
            // Still in another world's stepping space: waits for a later update.
            _additionsWaiting = true;
            continue;
        }
        _delayAddBodies.erase(addition);
        doAddBody(body);
    }
    const Vector<PhysicsBody*> removals(_delayRemoveBodies);
    for (PhysicsBody* body : removals) {
        const ssize_t removal = _delayRemoveBodies.getIndex(body);
        if (removal == -1) {
            continue;
        }
        _delayRemoveBodies.erase(removal);
        doRemoveBody(body);
        // The world that took the body meanwhile waited for this space to let it go, perhaps
        // with no update of its own to come (a scene kept off stage): it takes the body now.
        PhysicsWorld* taking = body->getWorld();
        if (taking && taking != this) {
            taking->finishPendingAddition(body);
        }
    }
}

void PhysicsWorld::finishPendingAddition(PhysicsBody* body)
{
    const ssize_t addition = _delayAddBodies.getIndex(body);
    if (addition == -1 || isLocked()) {
        return;
    }
    PhysicsWorld* holder = holding(*body);
    if (holder && holder != this && holder->isLocked()) {
        return;
    }
    // The addition makes separate handlers heard, which may let this scene go.
    SceneHold hold(*this, SceneHold::LastEnds::WITH_THE_FRAME);
    RefGuard keepBody(body);
    _delayAddBodies.erase(addition);
    doAddBody(body);
}

// ---- Joints ----

void PhysicsWorld::addJoint(PhysicsJoint* joint)
{
    if (!joint || joint->getWorld() == this || joint->getDestroyMark()) {
        // Added once: a second addition would offer the library constraints it already has. A
        // joint destroyed while its removal waits names bodies that may be gone.
        return;
    }
    // A joint belongs to the world of its bodies: another world steps apart from this one
    // and destroys the joint when its body leaves.
    for (PhysicsBody* body : {joint->getBodyA(), joint->getBodyB()}) {
        PhysicsWorld* world = body ? body->getWorld() : nullptr;
        if (world && world != this) {
            PhysicsHelper::refuse("PhysicsWorld::addJoint",
                                  "refused a joint whose body is in another world; a joint joins the world of "
                                  "its bodies");
            return;
        }
    }
    if (joint->getWorld()) {
        joint->removeFormWorld();
    }
    addJointOrDelay(joint);
    joint->setWorldSlot(_joints.insert(_joints.end(), joint));
    joint->setWorld(this);
}

void PhysicsWorld::addJointOrDelay(PhysicsJoint* joint)
{
    auto removal = std::find(_delayRemoveJoints.begin(), _delayRemoveJoints.end(), joint);
    if (removal != _delayRemoveJoints.end()) {
        _delayRemoveJoints.erase(removal);
        joint->setLeavingWorld(nullptr);
        return;
    }
    if (isLocked()) {
        if (std::find(_delayAddJoints.begin(), _delayAddJoints.end(), joint) == _delayAddJoints.end()) {
            _delayAddJoints.push_back(joint);
            _delayDirty = true;
        }
    } else {
        doAddJoint(joint);
    }
}

void PhysicsWorld::removeJointOrDelay(PhysicsJoint* joint)
{
    auto addition = std::find(_delayAddJoints.begin(), _delayAddJoints.end(), joint);
    if (addition != _delayAddJoints.end()) {
        _delayAddJoints.erase(addition);
        return;
    }
    if (isLocked()) {
        if (std::find(_delayRemoveJoints.begin(), _delayRemoveJoints.end(), joint) == _delayRemoveJoints.end()) {
            _delayRemoveJoints.push_back(joint);
            joint->setLeavingWorld(this);
            _delayDirty = true;
        }
    } else {
        doRemoveJoint(joint);
    }
}

void PhysicsWorld::doAddJoint(PhysicsJoint* joint)
{
    // A disabled joint stays out of the space until it is enabled; one the library cannot
    // solve waits outside until one of its bodies can move (see solveJointsThatCan).
    if (joint) {
        joint->applyWaitingChanges();
    }
    if (joint && joint->getInfo() && joint->isEnabled() && isSolvable(joint) && isLetGo(joint)) {
        _info->addJoint(*joint->getInfo());
    }
}

bool PhysicsWorld::isLetGo(PhysicsJoint* joint)
{
    PhysicsWorld* leaving = joint->getLeavingWorld();
    if (!leaving || leaving == this) {
        return true;
    }
    if (leaving->isLocked()) {
        // Still in that world's stepping space: joins this one before a later step.
        return false;
    }
    leaving->finishPendingJointRemoval(joint);
    return true;
}

void PhysicsWorld::finishPendingJointRemoval(PhysicsJoint* joint)
{
    auto removal = std::find(_delayRemoveJoints.begin(), _delayRemoveJoints.end(), joint);
    if (removal == _delayRemoveJoints.end() || isLocked()) {
        return;
    }
    _delayRemoveJoints.erase(removal);
    joint->setLeavingWorld(nullptr);
    doRemoveJoint(joint);
}

void PhysicsWorld::finishJointRemovalsOf(const PhysicsBody& body)
{
    if (isLocked()) {
        return;
    }
    // Taken out first: a deletion tells the script host, which runs no engine code, but the
    // list is this world's own.
    std::vector<PhysicsJoint*> removals;
    for (auto it = _delayRemoveJoints.begin(); it != _delayRemoveJoints.end();) {
        if ((*it)->getBodyA() == &body || (*it)->getBodyB() == &body) {
            removals.push_back(*it);
            it = _delayRemoveJoints.erase(it);
        } else {
            ++it;
        }
    }
    for (PhysicsJoint* joint : removals) {
        joint->setLeavingWorld(nullptr);
        doRemoveJoint(joint);
        if (joint->getDestroyMark()) {
            delete joint;
        }
    }
}

bool PhysicsWorld::isSolvable(PhysicsJoint* joint)
{
    const bool solvable = joint->getInfo()->isSolvable();
    if (!solvable && !joint->isSetAside()) {
        log("PhysicsWorld: a joint the library cannot solve as its bodies now are (both static or of infinite "
            "mass, neither turning for a rotary joint, a mass and moment too far apart for its anchors, or a "
            "groove of no length) is left out of the solver until it can be solved");
    }
    joint->setSetAside(!solvable);
    return solvable;
}

void PhysicsWorld::solveJointsThatCan()
{
    if (isLocked()) {
        return;
    }
    // Bodies change kind, mass and moment by many ways (and by C++ callers as well as
    // scripts); what the solver holds is brought in line with them once, before each step.
    for (PhysicsJoint* joint : _joints) {
        joint->applyWaitingChanges();
        PhysicsJointInfo* info = joint->getInfo();
        if (!info || info->getJoints().empty() || !joint->isEnabled()) {
            continue;
        }
        const bool inSpace = cpConstraintGetSpace(info->getJoints().front()) == _info->getSpace();
        const bool solvable = isSolvable(joint);
        if (solvable && !inSpace && isLetGo(joint)) {
            _info->addJoint(*info);
        } else if (!solvable && inSpace) {
            _info->removeJoint(*info);
        }
    }
}

void PhysicsWorld::doRemoveJoint(PhysicsJoint* joint)
{
    if (joint && joint->getInfo()) {
        _info->removeJoint(*joint->getInfo());
    }
}

void PhysicsWorld::removeJoint(PhysicsJoint* joint, bool destroy)
{
    if (!joint || joint->getWorld() != this) {
        return;
    }
    removeJointOrDelay(joint);
    _joints.erase(joint->getWorldSlot());
    joint->setWorld(nullptr);
    if (destroy) {
        eraseJointFromBodies(joint);
        destroyJoint(joint);
    }
}

void PhysicsWorld::removeAllJoints(bool destroy)
{
    const std::list<PhysicsJoint*> joints(_joints);
    _joints.clear();
    for (PhysicsJoint* joint : joints) {
        removeJointOrDelay(joint);
        joint->setWorld(nullptr);
        if (destroy) {
            eraseJointFromBodies(joint);
            destroyJoint(joint);
        }
    }
}

void PhysicsWorld::updateJoints()
{
    if (isLocked()) {
        return;
    }
    const std::vector<PhysicsJoint*> additions(_delayAddJoints);
    _delayAddJoints.clear();
    for (PhysicsJoint* joint : additions) {
        // A joint that left this world meanwhile has its addition taken back with it.
        if (joint->getWorld() == this) {
            doAddJoint(joint);
        }
    }
    const std::vector<PhysicsJoint*> removals(_delayRemoveJoints);
    _delayRemoveJoints.clear();
    for (PhysicsJoint* joint : removals) {
        joint->setLeavingWorld(nullptr);
        doRemoveJoint(joint);
        if (joint->getDestroyMark()) {
            delete joint;
        }
    }
    // The library bodies kept for those removals can go now, unless another world's removals
    // still wait for them.
    _adoptedBodyInfos.clear();
}

// ---- Frame ----

void PhysicsWorld::update(float delta)
{
    // A handler may let the scene go, and the scene owns this world: it is released after
    // the step, never inside it.
    if (g_busyWorlds > 0) {
        PhysicsHelper::refuse("Scene::update",
                              "refused a physics step inside a step or query of a physics world (a contact "
                              "handler or a query's callback); a world steps only when none is busy");
        return;
    }
    SceneHold hold(*this, SceneHold::LastEnds::AT_ONCE);
    carryOutWaitingWork();

    // A frame's time the scheduler scaled to NaN is no time; one scaled to infinity is cut
    // with the rest below.
    if (delta > 0) {
        _updateTime += delta;
    }
    if (!isSetAside() && ++_updateRateCount >= _updateRate) {
        const double step = stepLength();
        guardBeforeStep();
        std::string error;
        {
            BusyScope busy;
            error = _info->step(step);
        }
        if (!error.empty()) {
            setAside(error);
            return;
        }
        guardAfterStep();
        // Bodies the step's handlers moved are met where they are by the queries made before
        // the next step.
        reindexMovedBodies();
        // The bodies list may change under the nodes' setters: walk a copy.
        const Vector<PhysicsBody*> bodies(_bodies);
        for (PhysicsBody* body : bodies) {
            body->update(static_cast<float>(step));
        }
        _updateRateCount = 0;
        _updateTime = 0.0;
    }

    if (_debugDrawMask != DEBUGDRAW_NONE) {
        debugDraw();
    }
}

void PhysicsWorld::carryOutWaitingWork()
{
    // Each round may make more work (a call that defers another): bounded, and never while the
    // space is locked, when none of it can be done.
    for (int round = 0; _delayDirty && !isLocked() && round < kMaxDeferredRounds; ++round) {
        _delayDirty = false;
        updateJoints();
        updateBodies();
        runDeferredCalls();
        _delayDirty = !_delayAddBodies.empty() || !_delayRemoveBodies.empty() || !_delayAddJoints.empty() ||
                      !_delayRemoveJoints.empty() || !_deferredCalls.empty() || !_bodiesToReindex.empty();
        if (_additionsWaiting) {
            // Another world's space is locked around this update: no use going round again.
            break;
        }
    }
}

void PhysicsWorld::endQuery()
{
    // What a query's callback asked for waited only for the query: a world kept off stage
    // never updates, and a joint destroyed there would outlive its bodies, a change never
    // reach the library. Done now, unless a step or an outer query of this world still holds
    // the space; the world deleting itself does it on its own.
    if (_destroying || isLocked()) {
        return;
    }
    carryOutWaitingWork();
    // A groove's points set meanwhile reach the library too; whether the joint can be solved
    // with them is decided before the next step, as for any joint.
    for (PhysicsJoint* joint : _joints) {
        joint->applyWaitingChanges();
    }
}

double PhysicsWorld::stepLength()
{
    if (_speed == 0) {
        return 0;
    }
    const double step = _updateTime * static_cast<double>(_speed);
    if (step <= kMaxStepSeconds) {
        return step;
    }
    if (!_stepLimitTold) {
        _stepLimitTold = true;
        log("PhysicsWorld: a step of %g s (the time since the last step × the speed %g) is limited to %g s",
            step, static_cast<double>(_speed), kMaxStepSeconds);
    }
    return kMaxStepSeconds;
}

void PhysicsWorld::guardBeforeStep()
{
    _info->mendBodies();
    solveJointsThatCan();
}

void PhysicsWorld::guardAfterStep()
{
    // Whatever the step made of the bodies is mended before any call can meet it; the joints
    // that made it are set aside before the next step.
    _info->mendBodies();
}

void PhysicsWorld::debugDraw()
{
    if (!_debugDraw) {
        _debugDraw = new PhysicsDebugDraw(*this);
    }
    if (_bodies.empty()) {
        return;
    }
    if (_debugDraw->begin()) {
        if (_debugDrawMask & DEBUGDRAW_SHAPE) {
            for (PhysicsBody* body : _bodies) {
                if (!body->isEnabled()) {
                    continue;
                }
                for (PhysicsShape* shape : body->getShapes()) {
                    _debugDraw->drawShape(*shape);
                }
            }
        }
        if (_debugDrawMask & DEBUGDRAW_JOINT) {
            for (PhysicsJoint* joint : _joints) {
                _debugDraw->drawJoint(*joint);
            }
        }
        _debugDraw->end();
    }
}

// ---- Contacts ----

int PhysicsWorld::collisionBeginCallback(PhysicsContact& contact)
{
    PhysicsShape* shapeA = contact.getShapeA();
    PhysicsShape* shapeB = contact.getShapeB();
    PhysicsBody* bodyA = shapeA->getBody();
    PhysicsBody* bodyB = shapeB->getBody();
    if (bodyA) {
        const std::vector<PhysicsJoint*> joints = bodyA->getJoints();
        for (PhysicsJoint* joint : joints) {
            if (!isJointListed(joint) || joint->isCollisionEnabled()) {
                continue;
            }
            PhysicsBody* other = joint->getBodyA() == bodyA ? joint->getBodyB() : joint->getBodyA();
            if (other == bodyB) {
                contact.setNotificationEnable(false);
                return 0;
            }
        }
    }

    if ((shapeA->getCategoryBitmask() & shapeB->getContactTestBitmask()) == 0 ||
        (shapeA->getContactTestBitmask() & shapeB->getCategoryBitmask()) == 0) {
        contact.setNotificationEnable(false);
    }

    bool collides;
    if (shapeA->getGroup() != 0 && shapeA->getGroup() == shapeB->getGroup()) {
        collides = shapeA->getGroup() > 0;
    } else {
        collides = (shapeA->getCategoryBitmask() & shapeB->getCollisionBitmask()) != 0 &&
                   (shapeB->getCategoryBitmask() & shapeA->getCollisionBitmask()) != 0;
    }

    if (contact.isNotificationEnabled() && !_destroying && !isLetGo()) {
        contact.setEventCode(PhysicsContact::EventCode::BEGIN);
        contact.setWorld(this);
        dispatchContact(contact);
    }
    return collides ? contact.resetResult() : 0;
}

int PhysicsWorld::collisionPreSolveCallback(PhysicsContact& contact)
{
    if (!contact.isNotificationEnabled() || _destroying || isLetGo()) {
        return true;
    }
    contact.setEventCode(PhysicsContact::EventCode::PRESOLVE);
    contact.setWorld(this);
    dispatchContact(contact);
    return contact.resetResult();
}

void PhysicsWorld::collisionPostSolveCallback(PhysicsContact& contact)
{
    if (!contact.isNotificationEnabled() || _destroying || isLetGo()) {
        return;
    }
    contact.setEventCode(PhysicsContact::EventCode::POSTSOLVE);
    contact.setWorld(this);
    dispatchContact(contact);
}

void PhysicsWorld::collisionSeparateCallback(PhysicsContact& contact)
{
    if (!contact.isNotificationEnabled() || _destroying || isLetGo()) {
        return;
    }
    contact.setEventCode(PhysicsContact::EventCode::SEPARATE);
    contact.setWorld(this);
    dispatchContact(contact);
}

// ---- Queries ----

void PhysicsWorld::rayCast(PhysicsRayCastCallbackFunc func, const Vec2& point1, const Vec2& point2, void* data)
{
    if (!func) {
        LYASSERT(false, "func shouldn't be nullptr");
        return;
    }
    ContinuesScope scope;
    // The callback may let the scene, and with it this world, go: not while the query runs.
    SceneHold hold(*this, SceneHold::LastEnds::AT_ONCE);
    {
        BusyScope busy;
        RayCastCallbackInfo info = {this, func, point1, point2, data};
        _info->query("PhysicsWorld::rayCast", [&](cpSpace* space) {
            cpSpaceSegmentQuery(space, PhysicsHelper::point2cpv(point1), PhysicsHelper::point2cpv(point2), 0,
                                CP_SHAPE_FILTER_ALL, &PhysicsWorldCallback::rayCastCallbackFunc, &info);
        });
    }
    endQuery();
}

void PhysicsWorld::queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data)
{
    if (!func) {
        LYASSERT(false, "func shouldn't be nullptr");
        return;
    }
    ContinuesScope scope;
    // The callback may let the scene, and with it this world, go: not while the query runs.
    SceneHold hold(*this, SceneHold::LastEnds::AT_ONCE);
    {
        BusyScope busy;
        RectQueryCallbackInfo info = {this, func, data};
        _info->query("PhysicsWorld::queryRect", [&](cpSpace* space) {
            cpSpaceBBQuery(space,
                           cpBBNew(rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width,
                                   rect.origin.y + rect.size.height),
                           CP_SHAPE_FILTER_ALL, &PhysicsWorldCallback::queryRectCallbackFunc, &info);
        });
    }
    endQuery();
}

void PhysicsWorld::queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data)
{
    if (!func) {
        LYASSERT(false, "func shouldn't be nullptr");
        return;
    }
    ContinuesScope scope;
    // The callback may let the scene, and with it this world, go: not while the query runs.
    SceneHold hold(*this, SceneHold::LastEnds::AT_ONCE);
    {
        BusyScope busy;
        PointQueryCallbackInfo info = {this, func, data};
        _info->query("PhysicsWorld::queryPoint", [&](cpSpace* space) {
            cpSpacePointQuery(space, PhysicsHelper::point2cpv(point), 0, CP_SHAPE_FILTER_ALL,
                              &PhysicsWorldCallback::queryPointFunc, &info);
        });
    }
    endQuery();
}

Vector<PhysicsShape*> PhysicsWorld::getShapes(const Vec2& point) const
{
    Vector<PhysicsShape*> shapes;
    _info->query("PhysicsWorld::getShapes", [&](cpSpace* space) {
        cpSpacePointQuery(space, PhysicsHelper::point2cpv(point), 0, CP_SHAPE_FILTER_ALL,
                          &PhysicsWorldCallback::getShapesAtPointFunc, &shapes);
    });
    return shapes;
}

PhysicsShape* PhysicsWorld::getShape(const Vec2& point) const
{
    cpShape* shape = nullptr;
    _info->query("PhysicsWorld::getShape", [&](cpSpace* space) {
        shape =
            cpSpacePointQueryNearest(space, PhysicsHelper::point2cpv(point), 0, CP_SHAPE_FILTER_ALL, nullptr);
    });
    return shape ? engineShape(shape) : nullptr;
}

// ---- The scene graph's hooks ----

namespace {

const PhysicsHooks kPhysicsHooks = {
    [](Scene* scene) -> PhysicsWorld* { return scene ? PhysicsWorld::construct(*scene) : nullptr; },
    [](PhysicsWorld* world) { delete world; },
    [](PhysicsWorld* world, float delta) { world->update(delta); },
    [](PhysicsWorld* world, PhysicsBody* body) { world->addBody(body); },
    [](PhysicsBody* body) -> Ref* { return body; },
    [](PhysicsBody* body) { return body->getNode(); },
    [](PhysicsBody* body, Node* node) { body->setNode(node); },
    [](PhysicsBody* body) { return body->getWorld(); },
    [](PhysicsBody* body) { body->removeFromWorld(); },
    [](PhysicsBody* body) { return body->isPositionResetting(); },
    [](PhysicsBody* body) { return body->isRotationResetting(); },
    [](PhysicsBody* body, const Vec2& position) { body->setPosition(position); },
    [](PhysicsBody* body, float degrees) { body->setRotation(degrees); },
    [](PhysicsBody* body, float scaleX, float scaleY) { body->setScale(scaleX, scaleY); },
    [](PhysicsBody* body, const Vec2& position) { return body->takesPosition(position); },
    [](PhysicsBody* body, float degrees) { return body->takesRotation(degrees); },
};

struct InstallPhysicsHooks
{
    InstallPhysicsHooks() { setPhysicsHooks(&kPhysicsHooks); }
};

const InstallPhysicsHooks g_installPhysicsHooks;

} // namespace

} // namespace lyra

// Named by the module's link options so that this object, and with it the hooks above, is in
// every program that links the physics module.
extern "C" {
extern const int lyra_physics_hooks_anchor;
const int lyra_physics_hooks_anchor = 1;
}
