// Joints: constraints between two physics bodies.
//
// A joint wraps one or two library constraints kept in its adapter. It is made by a kind's
// static construct (not autoreleased; null when the bodies are null or equal or a constraint
// cannot be made), records itself in both bodies' joint lists, and takes effect once added to
// a world with PhysicsWorld::addJoint. Joints are plain objects; whoever ends them deletes
// them: the world (removeJoint with destroy, or a body leaving it), PhysicsJoint::destroy, or
// the destructor of one of the bodies. Anchors are in their body's local space unless said
// otherwise; the rotary kinds' angles are the library's, radians counter-clockwise. A value
// the library cannot simulate is refused with a log line and the old value kept (construct
// gives null): anything not finite, a negative max force, stiffness, damping, distance or
// rest length, a gear ratio or ratchet step of 0. Main thread only.
#pragma once

#include <list>

#include "math/Vec2.h"

namespace lyra {

class PhysicsBody;
class PhysicsJointInfo;
class PhysicsWorld;

class PhysicsJoint
{
public:
    PhysicsBody* getBodyA() const { return _bodyA; }
    PhysicsBody* getBodyB() const { return _bodyB; }
    PhysicsWorld* getWorld() const { return _world; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    bool isEnabled() const { return _enable; }
    // In a world, the constraints leave or rejoin its space (at the next update when locked).
    void setEnable(bool enable);
    bool isCollisionEnabled() const { return _collisionEnable; }
    void setCollisionEnable(bool enable) { _collisionEnable = enable; }
    // Out of its world; the joint survives.
    void removeFormWorld();
    // Out of its world and its bodies' lists, then deleted; nothing for null.
    static void destroy(PhysicsJoint* joint);
    // Told of every joint as it is deleted, or destroyed while its removal waits (see
    // deleteOrMark), once, so that the script host can empty the scripts' values of it
    // (joints are not counted; nothing else tells a value that it dangles).
    using DeleteObserver = void (*)(PhysicsJoint* joint);
    static void setDeleteObserver(DeleteObserver observer);

    void setMaxForce(float force);
    float getMaxForce() const;

    // For the world and the bodies.
    void setWorld(PhysicsWorld* world) { _world = world; }
    PhysicsJointInfo* getInfo() const { return _info; }
    bool getDestroyMark() const { return _destroyMark; }
    void setDestroyMark(bool mark) { _destroyMark = mark; }
    // The joint's own place in its world's list, so that leaving it costs the same however
    // many joints the world holds; meaningful only while the joint is in a world.
    std::list<PhysicsJoint*>::iterator getWorldSlot() const { return _worldSlot; }
    void setWorldSlot(std::list<PhysicsJoint*>::iterator slot) { _worldSlot = slot; }
    // Left out of its world's solver because neither body can move the way it constrains.
    bool isSetAside() const { return _setAside; }
    void setSetAside(bool setAside) { _setAside = setAside; }
    // The world whose pending removals still list the joint (its constraints wait there to
    // leave a locked space), whichever world the joint now names; null when none does.
    PhysicsWorld* getLeavingWorld() const { return _leavingWorld; }
    void setLeavingWorld(PhysicsWorld* world) { _leavingWorld = world; }
    // Deletes the joint, or marks it for deletion by the world whose pending removals still
    // list it: no world keeps a joint another world or a body deleted. A marked joint is
    // destroyed as far as its callers go (the delete observer hears of it at once, and no
    // world takes it again); only its constraints wait.
    static void deleteOrMark(PhysicsJoint* joint);
    // Hands the library the geometry set while the joint's world was stepping (see
    // PhysicsJointGroove); the world calls it unlocked, before it decides solvability.
    virtual void applyWaitingChanges() {}

    virtual ~PhysicsJoint() = 0;

protected:
    PhysicsJoint();
    bool init(PhysicsBody* a, PhysicsBody* b);
    // Deletes a joint whose construction failed, taking it out of its bodies' lists first.
    static void discard(PhysicsJoint* joint);
    // What the kinds' construct share: init, then `make` adds the constraints; a failure of
    // either discards the joint and gives null.
    template <class Joint, class Make> static Joint* constructWith(PhysicsBody* a, PhysicsBody* b, Make make);

    PhysicsBody* _bodyA;
    PhysicsBody* _bodyB;
    PhysicsWorld* _world;
    PhysicsJointInfo* _info;
    bool _enable;
    bool _collisionEnable;
    bool _destroyMark;
    int _tag;
    std::list<PhysicsJoint*>::iterator _worldSlot;
    bool _setAside = false;
    PhysicsWorld* _leavingWorld = nullptr;
    // The delete observer heard of the joint when it was marked.
    bool _deletionTold = false;

private:
    PhysicsJoint(const PhysicsJoint&) = delete;
    PhysicsJoint& operator=(const PhysicsJoint&) = delete;
};

// Holds the bodies at one point with their rotations locked; moves both nodes to the point.
class PhysicsJointFixed : public PhysicsJoint
{
public:
    static PhysicsJointFixed* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);
    ~PhysicsJointFixed() override = default;
};

// A pivot at a world point.
class PhysicsJointPin : public PhysicsJoint
{
public:
    static PhysicsJointPin* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr);
    ~PhysicsJointPin() override = default;
};

// Keeps the anchors' distance between min and max (by default 0 and the current distance).
class PhysicsJointLimit : public PhysicsJoint
{
public:
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    static PhysicsJointLimit* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                       float min, float max);
    ~PhysicsJointLimit() override = default;

    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);
    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);
};

// Keeps the anchors' current distance.
class PhysicsJointDistance : public PhysicsJoint
{
public:
    static PhysicsJointDistance* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2);
    ~PhysicsJointDistance() override = default;

    float getDistance() const;
    void setDistance(float distance);
};

// A damped spring whose rest length is the anchors' current distance.
class PhysicsJointSpring : public PhysicsJoint
{
public:
    static PhysicsJointSpring* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& anchr1, const Vec2& anchr2,
                                         float stiffness, float damping);
    ~PhysicsJointSpring() override = default;

    Vec2 getAnchr1() const;
    void setAnchr1(const Vec2& anchr);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr);
    float getRestLength() const;
    void setRestLength(float restLength);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);
};

// Body B's anchor slides along a groove of body A.
class PhysicsJointGroove : public PhysicsJoint
{
public:
    static PhysicsJointGroove* construct(PhysicsBody* a, PhysicsBody* b, const Vec2& grooveA, const Vec2& grooveB,
                                         const Vec2& anchr2);
    ~PhysicsJointGroove() override = default;

    Vec2 getGrooveA() const;
    void setGrooveA(const Vec2& grooveA);
    Vec2 getGrooveB() const;
    void setGrooveB(const Vec2& grooveB);
    Vec2 getAnchr2() const;
    void setAnchr2(const Vec2& anchr2);

    // The groove's ends and anchor decide whether the library can solve it: a change made
    // inside its world's step (from a contact handler) would reach the solver before the
    // world could set the joint aside, so it waits for the step's end; the getters answer it
    // meanwhile.
    void applyWaitingChanges() override;

private:
    enum Point { GROOVE_A, GROOVE_B, ANCHOR_B, POINTS };
    void setPoint(Point which, const Vec2& value);
    Vec2 getPoint(Point which) const;
    Vec2 _waiting[POINTS];
    bool _changesWait = false;
};

// A damped rotary spring whose rest angle is the bodies' current relative rotation.
class PhysicsJointRotarySpring : public PhysicsJoint
{
public:
    static PhysicsJointRotarySpring* construct(PhysicsBody* a, PhysicsBody* b, float stiffness, float damping);
    ~PhysicsJointRotarySpring() override = default;

    float getRestAngle() const;
    void setRestAngle(float restAngle);
    float getStiffness() const;
    void setStiffness(float stiffness);
    float getDamping() const;
    void setDamping(float damping);
};

// Keeps the relative angle between min and max (by default both 0).
class PhysicsJointRotaryLimit : public PhysicsJoint
{
public:
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b);
    static PhysicsJointRotaryLimit* construct(PhysicsBody* a, PhysicsBody* b, float min, float max);
    ~PhysicsJointRotaryLimit() override = default;

    float getMin() const;
    void setMin(float min);
    float getMax() const;
    void setMax(float max);
};

class PhysicsJointRatchet : public PhysicsJoint
{
public:
    static PhysicsJointRatchet* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratchet);
    ~PhysicsJointRatchet() override = default;

    float getAngle() const;
    void setAngle(float angle);
    float getPhase() const;
    void setPhase(float phase);
    float getRatchet() const;
    void setRatchet(float ratchet);
};

class PhysicsJointGear : public PhysicsJoint
{
public:
    static PhysicsJointGear* construct(PhysicsBody* a, PhysicsBody* b, float phase, float ratio);
    ~PhysicsJointGear() override = default;

    float getPhase() const;
    void setPhase(float phase);
    float getRatio() const;
    void setRatio(float ratio);
};

// Turns body B relative to body A at `rate` radians per second.
class PhysicsJointMotor : public PhysicsJoint
{
public:
    static PhysicsJointMotor* construct(PhysicsBody* a, PhysicsBody* b, float rate);
    ~PhysicsJointMotor() override = default;

    float getRate() const;
    void setRate(float rate);
};

} // namespace lyra
