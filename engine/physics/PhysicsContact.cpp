/*
 * Builds the contact events that a physics world sends and the listeners that receive them. An
 * event arrives in onEvent through the callback that init registers under the shared event name.
 * onEvent picks the handler for the contact's phase, asks hitTest whether the pair concerns this
 * listener, and stores a begin or pre-solve answer in the contact. Contact data is generated just
 * before those two handlers run. The subclasses narrow the filter to bodies, shapes or a group,
 * and bring their own create and clone to carry it. The solve views read and write the arbiter
 * directly and keep no values themselves.
 */
#include "physics/PhysicsContact.h"

#include "base/Macros.h"
#include "base/RefGuard.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContactInfo.h"
#include "physics/PhysicsHelper.h"
#include "physics/PhysicsShape.h"

namespace lyra {

// Contacts are constructed with this name and listeners register under it; the two must agree or
// no contact reaches a handler.
const char* PHYSICSCONTACT_EVENT_NAME = "PhysicsContactEvent";

namespace {

// Raised before it is read, so the first contact gets serial 1 and the second 2.
uint64_t g_contactsBegun = 0;

} // namespace

// Both shapes must be non-null, as they are retained here; construct checks that first. The
// adapter gets this while the contact is still being built, which works because it only stores the
// pointer.
PhysicsContact::PhysicsContact(PhysicsShape* a, PhysicsShape* b)
    : EventCustom(PHYSICSCONTACT_EVENT_NAME), _serial(++g_contactsBegun), _shapeA(a), _shapeB(b),
      _info(new PhysicsContactInfo(this))
{
    // A script may keep the contact past its shapes' nodes and bodies.
    _shapeA->retain();
    _shapeB->retain();
}

PhysicsContact::~PhysicsContact()
{
    delete _info;
    // Either data pointer may still be null when little or no data was generated; delete accepts
    // that.
    delete _contactData;
    delete _preContactData;
    // Taken out first: a shape's release may end it and re-enter the engine.
    PhysicsShape* a = _shapeA;
    PhysicsShape* b = _shapeB;
    _shapeA = nullptr;
    _shapeB = nullptr;
    a->release();
    b->release();
}

PhysicsContact* PhysicsContact::construct(PhysicsShape* a, PhysicsShape* b)
{
    // Tested before the constructor runs, so a refused pair uses up no serial.
    if (!a || !b) {
        return nullptr;
    }
    return new PhysicsContact(a, b);
}

// Moves the current data to the previous slot and reads new data from the arbiter. After the first
// call the previous data is null; after the second it is the first set; the third deletes the
// first set. A pointer from getPreContactData therefore dies at the next call, and one from
// getContactData at the second next.
void PhysicsContact::generateContactData()
{
    // Without an arbiter there is nothing to read, so both sets stay as they were.
    if (!_contactInfo) {
        return;
    }
    delete _preContactData;
    _preContactData = _contactData;
    _contactData = new PhysicsContactData();
    const int count = cpArbiterGetCount(_contactInfo);
    _contactData->count = count;
    // Each point is the middle of the two surface points: x of 10 on one shape and 12 on the other
    // gives 11.
    for (int i = 0; i < count && i < PhysicsContactData::POINT_MAX; ++i) {
        // The older library reported one point per contact, between the two surfaces.
        _contactData->points[i] = PhysicsHelper::cpv2point(
            cpvlerp(cpArbiterGetPointA(_contactInfo, i), cpArbiterGetPointB(_contactInfo, i), 0.5));
    }
    // With no points there is no direction to report, so the normal is the zero vector.
    _contactData->normal = count > 0 ? PhysicsHelper::cpv2point(cpArbiterGetNormal(_contactInfo)) : Vec2::ZERO;
}

// ---- Solve views ----

float PhysicsContactPreSolve::getRestitution() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetRestitution(_contactInfo));
}

float PhysicsContactPreSolve::getFriction() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetFriction(_contactInfo));
}

Vec2 PhysicsContactPreSolve::getSurfaceVelocity() const
{
    return PhysicsHelper::cpv2point(cpArbiterGetSurfaceVelocity(_contactInfo));
}

// A negative or non-finite value is refused before it reaches the arbiter, which keeps its old
// one: 0 is accepted, -0.5 is not.
void PhysicsContactPreSolve::setRestitution(float restitution)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsContactPreSolve::setRestitution", restitution)) {
        return;
    }
    cpArbiterSetRestitution(_contactInfo, restitution);
}

void PhysicsContactPreSolve::setFriction(float friction)
{
    if (!PhysicsHelper::acceptNonNegative("PhysicsContactPreSolve::setFriction", friction)) {
        return;
    }
    cpArbiterSetFriction(_contactInfo, friction);
}

// Checked for finiteness only, since a velocity's components may well be negative.
void PhysicsContactPreSolve::setSurfaceVelocity(const Vec2& velocity)
{
    if (!PhysicsHelper::acceptFinite("PhysicsContactPreSolve::setSurfaceVelocity", velocity)) {
        return;
    }
    cpArbiterSetSurfaceVelocity(_contactInfo, PhysicsHelper::point2cpv(velocity));
}

void PhysicsContactPreSolve::ignore()
{
    cpArbiterIgnore(_contactInfo);
}

// This view has getters only: by post-solve the solver has already used these values.
float PhysicsContactPostSolve::getRestitution() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetRestitution(_contactInfo));
}

float PhysicsContactPostSolve::getFriction() const
{
    return PhysicsHelper::cpfloat2float(cpArbiterGetFriction(_contactInfo));
}

Vec2 PhysicsContactPostSolve::getSurfaceVelocity() const
{
    return PhysicsHelper::cpv2point(cpArbiterGetSurfaceVelocity(_contactInfo));
}

// ---- Listeners ----

EventListenerPhysicsContact::EventListenerPhysicsContact() = default;

EventListenerPhysicsContact::~EventListenerPhysicsContact() = default;

EventListenerPhysicsContact* EventListenerPhysicsContact::create()
{
    auto* listener = new EventListenerPhysicsContact();
    if (listener->init()) {
        listener->autorelease();
        return listener;
    }
    // Not yet autoreleased at this point, so it is deleted directly.
    delete listener;
    return nullptr;
}

// The callback captures this listener, so every listener needs its own init; a callback copied
// from another one would deliver events to that other listener.
bool EventListenerPhysicsContact::init()
{
    return EventListenerCustom::init(PHYSICSCONTACT_EVENT_NAME, [this](EventCustom* event) { onEvent(event); });
}

bool EventListenerPhysicsContact::checkAvailable()
{
    if (!contactBeginHandler && !contactPreSolveHandler && !contactPostSolveHandler && !contactSeparateHandler) {
        LYASSERT(false, "Invalid PhysicsContactListener.");
        return false;
    }
    return true;
}

// The unfiltered listener takes every pair; subclasses override this to narrow it.
bool EventListenerPhysicsContact::hitTest(PhysicsShape*, PhysicsShape*)
{
    return true;
}

void EventListenerPhysicsContact::copyHandlersTo(EventListenerPhysicsContact* other) const
{
    other->contactBeginHandler = contactBeginHandler;
    other->contactPreSolveHandler = contactPreSolveHandler;
    other->contactPostSolveHandler = contactPostSolveHandler;
    other->contactSeparateHandler = contactSeparateHandler;
}

// Goes through create, so the clone registers its own callback and only the handlers are copied.
// The result is autoreleased, or null when create fails.
EventListenerPhysicsContact* EventListenerPhysicsContact::clone()
{
    EventListenerPhysicsContact* other = create();
    if (other) {
        copyHandlersTo(other);
    }
    return other;
}

void EventListenerPhysicsContact::onEvent(EventCustom* event)
{
    // Another custom event sent under the same name is not a PhysicsContact and is ignored.
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (!contact) {
        return;
    }
    // A handler may remove this listener, or replace its own slot, while it runs.
    RefGuard keepSelf(this);
    PhysicsShape* a = contact->getShapeA();
    PhysicsShape* b = contact->getShapeB();
    // A listener whose filter does not match, or that has no handler for the phase, leaves
    // the answer of the listeners before it standing.
    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN:
        if (contactBeginHandler && hitTest(a, b)) {
            // The local copy keeps the running function alive if the handler assigns to the
            // member. The empty-slot test comes first, so a listener without this handler neither
            // filters nor generates data.
            auto handler = contactBeginHandler;
            contact->generateContactData();
            // Each matching listener overwrites the result, so the last one decides: false
            // followed by true leaves true.
            contact->setResult(handler(*contact));
        }
        break;
    case PhysicsContact::EventCode::PRESOLVE:
        if (contactPreSolveHandler && hitTest(a, b)) {
            auto handler = contactPreSolveHandler;
            // The view wraps the arbiter itself, so a friction set by one listener is what the
            // next listener reads.
            PhysicsContactPreSolve solve(contact->getContactInfo());
            contact->generateContactData();
            contact->setResult(handler(*contact, solve));
        }
        break;
    case PhysicsContact::EventCode::POSTSOLVE:
        if (contactPostSolveHandler && hitTest(a, b)) {
            auto handler = contactPostSolveHandler;
            // No data is generated here or for separate; these handlers see what an earlier phase
            // left in the contact.
            handler(*contact, PhysicsContactPostSolve(contact->getContactInfo()));
        }
        break;
    case PhysicsContact::EventCode::SEPARATE:
        if (contactSeparateHandler && hitTest(a, b)) {
            auto handler = contactSeparateHandler;
            handler(*contact);
        }
        break;
    default:
        break;
    }
}

EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::create(PhysicsBody* bodyA,
                                                                                   PhysicsBody* bodyB)
{
    auto* listener = new EventListenerPhysicsContactWithBodies();
    if (listener->init()) {
        listener->_a = bodyA;
        listener->_b = bodyB;
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

// The order of the shapes in a contact does not matter: a listener for P and Q takes both (P, Q)
// and (Q, P). Any shape of a body counts, not one particular shape.
bool EventListenerPhysicsContactWithBodies::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    PhysicsBody* a = shapeA ? shapeA->getBody() : nullptr;
    PhysicsBody* b = shapeB ? shapeB->getBody() : nullptr;
    return (a == _a && b == _b) || (a == _b && b == _a);
}

// Overridden so that the copy keeps the two bodies; the base clone would make a listener that
// takes every pair.
EventListenerPhysicsContactWithBodies* EventListenerPhysicsContactWithBodies::clone()
{
    auto* other = create(_a, _b);
    if (other) {
        copyHandlersTo(other);
    }
    return other;
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::create(PhysicsShape* shapeA,
                                                                                   PhysicsShape* shapeB)
{
    auto* listener = new EventListenerPhysicsContactWithShapes();
    if (listener->init()) {
        listener->_a = shapeA;
        listener->_b = shapeB;
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

// Matches these exact two shapes in either order; other shapes on the same bodies do not count.
bool EventListenerPhysicsContactWithShapes::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return (shapeA == _a && shapeB == _b) || (shapeB == _a && shapeA == _b);
}

EventListenerPhysicsContactWithShapes* EventListenerPhysicsContactWithShapes::clone()
{
    auto* other = create(_a, _b);
    if (other) {
        copyHandlersTo(other);
    }
    return other;
}

EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::create(int group)
{
    auto* listener = new EventListenerPhysicsContactWithGroup();
    if (listener->init()) {
        listener->_group = group;
        listener->autorelease();
        return listener;
    }
    delete listener;
    return nullptr;
}

// One shape in the group is enough: for group 3, a contact between groups 3 and 5 matches.
bool EventListenerPhysicsContactWithGroup::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return (shapeA && shapeA->getGroup() == _group) || (shapeB && shapeB->getGroup() == _group);
}

// The group goes through create and the handlers are copied after it, so the clone filters as this
// one does.
EventListenerPhysicsContactWithGroup* EventListenerPhysicsContactWithGroup::clone()
{
    auto* other = create(_group);
    if (other) {
        copyHandlersTo(other);
    }
    return other;
}

} // namespace lyra
