// The rigid body a node carries.
//
// A PhysicsBody owns its shapes (retained), keeps its mass, moment, density and damping, its
// collision masks and group, and a list of the joints attached to it. The node pushes its
// position, rotation and scale into the body whenever they change; after each step of its
// world the body writes the simulated position and rotation back into the node. The node
// retains its body, the world's lists retain the bodies in them; the body's pointers to its
// node, its world and its joints are plain. Bodies are made by the create factories
// (autoreleased; null when the library body or shape cannot be made).
//
// Units: points, seconds; rotations in degrees clockwise as nodes have them, angular values of
// the library (velocities) in radians counter-clockwise. A position, rotation, velocity,
// force, impulse or torque that is not finite, and a negative limit or moment, is refused
// with a log line and the old value kept: the library aborts the process on them. Main
// thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/Vector.h"
#include "math/Geometry.h"
#include "math/Vec2.h"
#include "physics/PhysicsShape.h"

namespace lyra {

class Node;
class PhysicsBodyInfo;
class PhysicsJoint;
class PhysicsWorld;

// What the shape-making body factories use when given no material.
constexpr PhysicsMaterial PHYSICSBODY_MATERIAL_DEFAULT(0.1f, 0.5f, 0.5f);

class PhysicsBody : public Ref
{
public:
    static PhysicsBody* create();
    static PhysicsBody* create(float mass);
    static PhysicsBody* create(float mass, float moment);
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Vec2& offset = Vec2::ZERO);
    // Null for fewer than three points or more than PHYSICSSHAPE_POINTS_MAX (so are the edge
    // polygon and chain).
    static PhysicsBody* createPolygon(const Vec2* points, int count,
                                      const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Vec2& offset = Vec2::ZERO);
    // The edge bodies are static.
    static PhysicsBody* createEdgeSegment(const Vec2& a, const Vec2& b,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1, const Vec2& offset = Vec2::ZERO);
    static PhysicsBody* createEdgePolygon(const Vec2* points, int count,
                                          const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                          float border = 1);
    static PhysicsBody* createEdgeChain(const Vec2* points, int count,
                                        const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                        float border = 1);

    ~PhysicsBody() override;

    // Null for null; the shape itself when already on this body. `addMassAndMoment` adds the
    // shape's area, mass and moment to the body's.
    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    void removeShape(int tag, bool reduceMassAndMoment = true);
    void removeAllShapes(bool reduceMassAndMoment = true);
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }
    PhysicsShape* getFirstShape() const { return _shapes.empty() ? nullptr : _shapes.at(0); }
    PhysicsShape* getShape(int tag) const;

    virtual void applyForce(const Vec2& force);
    virtual void applyForce(const Vec2& force, const Vec2& offset);
    virtual void resetForces();
    virtual void applyImpulse(const Vec2& impulse);
    virtual void applyImpulse(const Vec2& impulse, const Vec2& offset);
    virtual void applyTorque(float torque);

    virtual void setVelocity(const Vec2& velocity);
    virtual Vec2 getVelocity();
    virtual void setAngularVelocity(float velocity);
    virtual Vec2 getVelocityAtLocalPoint(const Vec2& point);
    virtual Vec2 getVelocityAtWorldPoint(const Vec2& point);
    virtual float getAngularVelocity();
    virtual void setVelocityLimit(float limit);
    virtual float getVelocityLimit();
    virtual void setAngularVelocityLimit(float limit);
    virtual float getAngularVelocityLimit();

    void removeFromWorld();
    PhysicsWorld* getWorld() const { return _world; }
    const std::vector<PhysicsJoint*>& getJoints() const { return _joints; }
    Node* getNode() const { return _node; }

    void setCategoryBitmask(int bitmask);
    void setContactTestBitmask(int bitmask);
    void setCollisionBitmask(int bitmask);
    int getCategoryBitmask() const { return _categoryBitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setGroup(int group);
    int getGroup() const { return _group; }

    Vec2 getPosition() const;
    float getRotation() const;
    void setPositionOffset(const Vec2& position);
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setRotationOffset(float rotation);
    float getRotationOffset() const { return _rotationOffset; }

    bool isDynamic() const { return _dynamic; }
    void setDynamic(bool dynamic);

    void setMass(float mass);
    float getMass() const { return _mass; }
    // NaN is refused; an infinity makes the mass (moment) infinite, a minus infinity is
    // ignored, and a sum of 0 or less goes back to the default.
    void addMass(float mass);
    void setMoment(float moment);
    float getMoment() const { return _moment; }
    void addMoment(float moment);
    // For the shapes: their own mass and moment joining or leaving the body's. The engine's
    // own values, never told as a script's call.
    void addShapeMass(float mass);
    void addShapeMoment(float moment);
    // Whether the body's mass and moment stay numbers when the given mass and moment leave
    // them and the new ones join (NaN for none): finite parts whose sum is no float are
    // refused under the caller's name (the script's call that asked for them), and nothing
    // changes. An infinite part stays what it means, an infinite mass or moment.
    bool takesMassChange(const char* caller, float oldMass, float newMass, float oldMoment, float newMoment) const;
    // Whether the body's motion stays within what a float holds (what getVelocity answers and
    // setVelocity takes) with the mass and moment given (NaN: the body's own), the impulse and
    // force added at their offsets and the torque given (NaN: the body's own): its velocities
    // as the call leaves them, and what its force and torque add to them over the longest
    // step a world makes. A body of no finite mass (or not dynamic) is not moved by them.
    bool motionFits(float mass, float moment, const Vec2& impulse, const Vec2& impulseOffset, const Vec2& force,
                    const Vec2& forceOffset, float torque) const;
    // Refuses a call that motionFits found would not: `value` as the call showed it.
    void refuseMotion(const char* caller, const std::string& value, const char* kept = "nothing is changed") const;
    // For the world: the force that cancels gravity on a body that ignores it follows the
    // gravity of the world whose space the body is in (set as the world takes the body into
    // its space, null as it takes it out), whatever was asked of the body in between: the
    // force applied last is taken back before the new one goes on, so a body carries one
    // world's cancelling force or none. The engine's own, never told as a script's call; one
    // out of range (a gravity and a mass whose product is no float) is left out with a line.
    // takesGravityForce says whether such a force can be applied, for the calls that refuse
    // when it cannot.
    void setGravityCancelledFor(PhysicsWorld* world);
    PhysicsWorld* getGravityCancelledFor() const { return _gravityCancelledFor; }
    // The cancelling force again, after the body's mass, kind, gravity flag or the world's
    // gravity changed.
    void updateGravityCancel();
    bool takesGravityForce(const Vec2& force) const;

    float getLinearDamping() const { return _linearDamping; }
    void setLinearDamping(float damping);
    float getAngularDamping() const { return _angularDamping; }
    void setAngularDamping(float damping);

    bool isResting() const;
    // Sleeping needs the body in a space that allows it and not inside a step; otherwise
    // nothing happens.
    void setResting(bool rest) const;

    bool isEnabled() const { return _enabled; }
    void setEnable(bool enable);
    bool isRotationEnabled() const { return _rotationEnabled; }
    void setRotationEnable(bool enable);
    bool isGravityEnabled() const { return _gravityEnabled; }
    void setGravityEnable(bool enable);

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

    Vec2 world2Local(const Vec2& point);
    Vec2 local2World(const Vec2& point);

    // For the node, the world, the shapes and the joints.
    virtual void setPosition(Vec2 position);
    virtual void setRotation(float rotation);
    virtual void setScale(float scale);
    virtual void setScale(float scaleX, float scaleY);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    // How far from the scene's origin, on each axis, a body may be placed: past it the
    // library's collisions compare coordinates whose rounding is larger than the shapes.
    static constexpr float kMaxDistance = 1e10f;
    // Whether setPosition (setRotation) would take the value: the library's position (angle)
    // it gives, offset included, is finite (and the position within kMaxDistance).
    bool takesPosition(const Vec2& position) const;
    bool takesRotation(float rotation) const;
    void update(float delta);
    void removeJoint(PhysicsJoint* joint);
    void addJointToList(PhysicsJoint* joint) { _joints.push_back(joint); }
    PhysicsBodyInfo* getInfo() const { return _info; }
    void setNode(Node* node) { _node = node; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    // The body's slot in its world's list of bodies (see Vector::atSlot), so that leaving it
    // costs the same however many bodies the world holds; a hint the world checks.
    ssize_t getWorldSlot() const { return _worldSlot; }
    void setWorldSlot(ssize_t slot) const { _worldSlot = slot; }
    bool isPositionResetting() const { return _positionResetTag; }
    bool isRotationResetting() const { return _rotationResetTag; }
    // The sum of the areas of the shapes whose mass the body counts, at their size of now.
    float getArea() const;
    // The mass over the area of now (infinite for an infinite mass, 0 without an area).
    float getDensity() const;

protected:
    PhysicsBody();
    bool init();
    void updateMass(float newMass);
    // Gives the library body a moment, after the step when the space steps.
    void setLibraryMoment(float moment);
    void applyDynamic(bool dynamic);
    void applyDynamicNow(bool dynamic);
    // A removal of this body that waits in a world whose space is free now was asked for
    // before the change about to be made: carried out first, so that the space takes the
    // body out by the kind it went in with.
    void finishWaitingRemovals();
    void addShapeNow(PhysicsShape* shape, bool addMassAndMoment);
    void removeShapeNow(PhysicsShape* shape, bool reduceMassAndMoment);

    Node* _node;
    std::vector<PhysicsJoint*> _joints;
    Vector<PhysicsShape*> _shapes;
    PhysicsWorld* _world;
    PhysicsBodyInfo* _info;
    bool _dynamic;
    bool _enabled;
    bool _rotationEnabled;
    bool _gravityEnabled;
    bool _massDefault;
    bool _momentDefault;
    float _mass;
    float _moment;
    bool _isDamping;
    float _linearDamping;
    float _angularDamping;
    int _tag;
    int _categoryBitmask;
    int _collisionBitmask;
    int _contactTestBitmask;
    int _group;
    bool _positionResetTag;
    bool _rotationResetTag;
    Vec2 _positionOffset;
    float _rotationOffset;
    // The world whose gravity the cancelling force follows (see setGravityCancelledFor), and
    // the force applied for it.
    PhysicsWorld* _gravityCancelledFor = nullptr;
    Vec2 _gravityCancel;
    // A dynamic state asked for while the world's space was locked (0 or 1), or −1.
    int _requestedDynamic = -1;
    mutable ssize_t _worldSlot = -1;

private:
    PhysicsBody(const PhysicsBody&) = delete;
    PhysicsBody& operator=(const PhysicsBody&) = delete;
};

} // namespace lyra
