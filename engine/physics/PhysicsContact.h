// Contacts between physics shapes and the listeners that hear of them.
//
// When two shapes start touching, the world makes one PhysicsContact for the pair; while its
// notification is on, the world dispatches it as the custom event "PhysicsContactEvent"
// through the scene's event dispatcher at each phase: begin, pre-solve and post-solve every
// step, separate. The same object carries every event of one touching period (it is deleted
// after its separate phase, or later when a script kept it), so its contact data accumulates
// step by step, the previous data kept as the pre-contact data. The contact holds its two
// shapes for as long as it lives; its world is forgotten once it has left its last handler.
// Listeners answer begin and pre-solve through the contact's result; pre- and post-solve
// handlers also get a view of the library's contact that is valid only during their call.
//
// Handlers run inside the library's step: bodies and joints they add or remove wait for the
// world's next update. Main thread only.
#pragma once

#include <cstdint>

#include <chipmunk/chipmunk.h>

#include <functional>
#include <string>

#include "base/EventCustom.h"
#include "base/EventListenerCustom.h"
#include "math/Vec2.h"

namespace lyra {

class PhysicsBody;
class PhysicsContactInfo;
class PhysicsShape;
class PhysicsWorld;

struct PhysicsContactData
{
    static constexpr int POINT_MAX = 4;

    Vec2 points[POINT_MAX];
    // Points in use, from the start of points.
    int count = 0;
    Vec2 normal;
};

extern const char* PHYSICSCONTACT_EVENT_NAME;

class PhysicsContact : public EventCustom
{
public:
    enum class EventCode
    {
        NONE = 0,
        BEGIN = 1,
        PRESOLVE = 2,
        POSTSOLVE = 3,
        SEPARATE = 4,
    };

    // A new contact (not autoreleased), or null when either shape is null.
    static PhysicsContact* construct(PhysicsShape* a, PhysicsShape* b);
    ~PhysicsContact() override;

    PhysicsShape* getShapeA() const { return _shapeA; }
    PhysicsShape* getShapeB() const { return _shapeB; }
    EventCode getEventCode() const { return _eventCode; }
    // Null until the first data is generated.
    const PhysicsContactData* getContactData() const { return _contactData; }
    const PhysicsContactData* getPreContactData() const { return _preContactData; }

    // For the world and the listeners.
    void setEventCode(EventCode code) { _eventCode = code; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    PhysicsWorld* getWorld() const { return _world; }
    // Contacts are numbered as they begin, in one count over every world: the order a world
    // gives its contacts to scripts, the same in every run of the same input.
    uint64_t getSerial() const { return _serial; }
    bool isNotificationEnabled() const { return _notificationEnable; }
    void setNotificationEnable(bool enable) { _notificationEnable = enable; }
    void setResult(bool result) { _result = result; }
    // The stored result, which then goes back to true.
    bool resetResult()
    {
        const bool result = _result;
        _result = true;
        return result;
    }
    void setContactInfo(cpArbiter* arbiter) { _contactInfo = arbiter; }
    cpArbiter* getContactInfo() const { return _contactInfo; }
    void generateContactData();

private:
    PhysicsContact(PhysicsShape* a, PhysicsShape* b);

    PhysicsWorld* _world = nullptr;
    uint64_t _serial;
    PhysicsShape* _shapeA;
    PhysicsShape* _shapeB;
    EventCode _eventCode = EventCode::NONE;
    PhysicsContactInfo* _info;
    bool _notificationEnable = true;
    bool _result = true;
    cpArbiter* _contactInfo = nullptr;
    PhysicsContactData* _contactData = nullptr;
    PhysicsContactData* _preContactData = nullptr;
};

// The library's contact during one pre-solve handler call.
class PhysicsContactPreSolve
{
public:
    explicit PhysicsContactPreSolve(cpArbiter* arbiter) : _contactInfo(arbiter) {}

    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;
    // For this step only.
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Vec2& velocity);
    // The library ignores the pair until the shapes separate.
    void ignore();

private:
    cpArbiter* _contactInfo;
};

// The library's contact during one post-solve handler call.
class PhysicsContactPostSolve
{
public:
    explicit PhysicsContactPostSolve(cpArbiter* arbiter) : _contactInfo(arbiter) {}

    float getRestitution() const;
    float getFriction() const;
    Vec2 getSurfaceVelocity() const;

private:
    cpArbiter* _contactInfo;
};

class EventListenerPhysicsContact : public EventListenerCustom
{
public:
    // Autoreleased, with the four handlers empty; null when it cannot be made.
    static EventListenerPhysicsContact* create();
    ~EventListenerPhysicsContact() override;

    // False, with the assertion "Invalid PhysicsContactListener.", when no handler is set.
    bool checkAvailable() override;
    EventListenerPhysicsContact* clone() override;
    // Whether the listener is meant for a contact between these shapes.
    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);

    std::function<bool(PhysicsContact&)> contactBeginHandler;
    std::function<bool(PhysicsContact&, PhysicsContactPreSolve&)> contactPreSolveHandler;
    std::function<void(PhysicsContact&, const PhysicsContactPostSolve&)> contactPostSolveHandler;
    std::function<void(PhysicsContact&)> contactSeparateHandler;

protected:
    EventListenerPhysicsContact();
    bool init();
    void onEvent(EventCustom* event);
    void copyHandlersTo(EventListenerPhysicsContact* other) const;
};

class EventListenerPhysicsContactWithBodies : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithBodies* create(PhysicsBody* bodyA, PhysicsBody* bodyB);

    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithBodies* clone() override;

protected:
    PhysicsBody* _a = nullptr;
    PhysicsBody* _b = nullptr;
};

class EventListenerPhysicsContactWithShapes : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithShapes* create(PhysicsShape* shapeA, PhysicsShape* shapeB);

    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithShapes* clone() override;

protected:
    PhysicsShape* _a = nullptr;
    PhysicsShape* _b = nullptr;
};

class EventListenerPhysicsContactWithGroup : public EventListenerPhysicsContact
{
public:
    static EventListenerPhysicsContactWithGroup* create(int group);

    bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB) override;
    EventListenerPhysicsContactWithGroup* clone() override;

protected:
    int _group = 0;
};

} // namespace lyra
