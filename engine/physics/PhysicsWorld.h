// The rigid-body simulation of one scene.
//
// A scene made with physics owns one PhysicsWorld (deleted by the scene's destructor). The
// world keeps the bodies (retained, in order of addition) and the joints (not retained), feeds
// them to the library space through the adapters, steps the space once per `update rate`
// frames, writes the simulated positions and rotations back to the nodes, decides for every
// new contact whether the pair collides and whether listeners hear of it, dispatches the
// contact events through the scene's event dispatcher, answers ray, rectangle and point
// queries, and drives the debug drawing.
//
// The library refuses changes while its space is locked (inside a step, so inside contact
// listeners, and inside queries): every addition or removal made then waits in the pending
// lists and takes effect when the query that locked the space ends, or at the start of the
// next update, before the step, for one made inside a step. A body that
// another world's locked space still holds waits likewise before it enters this one. The
// world keeps its scene alive across its own step and queries and across every handler it
// calls, so that a handler that lets the scene go never frees a space in use: a scene let go
// inside a step or a query ends as that returns; one let go inside a handler heard from any
// other call of the world (a removal made for a script, during which the library reports
// separations) ends with the frame's autorelease pool, once every call under way has returned,
// and the world hears no contact while nothing else keeps the scene (the rest of that call's
// separations go unheard; a query whose callback let it go calls it no more); a scene kept
// again before the frame ends is a scene kept, which hears and answers. Separations the
// library reports during one of its calls (a step, a removal) are heard together before that
// call returns, in the order their contacts began (a step's before its post-solve phase),
// never in the order of the library's table of shape addresses. Main thread only.
#pragma once

#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/Vector.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

namespace lyra {

class PhysicsBody;
class PhysicsBodyInfo;
class PhysicsContact;
class PhysicsDebugDraw;
class PhysicsJoint;
class PhysicsShape;
class PhysicsWorldInfo;
class Scene;

struct PhysicsRayCastInfo
{
    // The shape hit.
    PhysicsShape* shape = nullptr;
    // The two points given to the ray cast.
    Vec2 start;
    Vec2 end;
    // start + (end − start) × fraction.
    Vec2 contact;
    // Surface normal at the hit.
    Vec2 normal;
    // Where along the ray the hit lies, 0 to 1.
    float fraction = 0.0f;
    // Always null: the caller's data pointer travels as the callback's own argument.
    void* data = nullptr;
};

// A false answer stops the query: its remaining hits are skipped.
using PhysicsQueryRectCallbackFunc = std::function<bool(PhysicsWorld&, PhysicsShape&, void*)>;
using PhysicsQueryPointCallbackFunc = PhysicsQueryRectCallbackFunc;
using PhysicsRayCastCallbackFunc = std::function<bool(PhysicsWorld&, const PhysicsRayCastInfo&, void*)>;

class PhysicsWorld
{
public:
    static const int DEBUGDRAW_NONE;
    static const int DEBUGDRAW_SHAPE;
    static const int DEBUGDRAW_JOINT;
    static const int DEBUGDRAW_CONTACT;
    static const int DEBUGDRAW_ALL;

    // A new world bound to the scene; null when the library space cannot be made.
    static PhysicsWorld* construct(Scene& scene);

    virtual void addJoint(PhysicsJoint* joint);
    virtual void removeJoint(PhysicsJoint* joint, bool destroy = true);
    virtual void removeAllJoints(bool destroy = true);
    virtual void removeBody(PhysicsBody* body);
    virtual void removeBody(int tag);
    virtual void removeAllBodies();

    void rayCast(PhysicsRayCastCallbackFunc func, const Vec2& point1, const Vec2& point2, void* data);
    void queryRect(PhysicsQueryRectCallbackFunc func, const Rect& rect, void* data);
    void queryPoint(PhysicsQueryPointCallbackFunc func, const Vec2& point, void* data);
    Vector<PhysicsShape*> getShapes(const Vec2& point) const;
    PhysicsShape* getShape(const Vec2& point) const;
    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    PhysicsBody* getBody(int tag) const;

    Scene& getScene() const { return *_scene; }
    Vec2 getGravity() const { return _gravity; }
    void setGravity(const Vec2& gravity);
    // Gravity and speed that are not finite, and negative speeds, are refused (logged, the
    // old value kept). One step of the library covers the time since the last one (the
    // frames' times as the scheduler's time scale made them, summed over the update rate's
    // frames) × the speed, and never more than kMaxStepSeconds: a longer one is cut to it,
    // said once. A speed above kMaxSpeed, which steps past that bound from a single frame of
    // 1/60 s, is refused.
    void setSpeed(float speed);
    static constexpr double kMaxStepSeconds = 60.0;
    static constexpr float kMaxSpeed = 3600.0f;
    float getSpeed() const { return _speed; }
    // Values of 0 or less are ignored.
    void setUpdateRate(int rate);
    int getUpdateRate() const { return _updateRate; }
    void setDebugDrawMask(int mask);
    int getDebugDrawMask() const { return _debugDrawMask; }

    // For the scene, the bodies, the shapes and the joints.
    virtual void addBody(PhysicsBody* body);
    virtual void addShape(PhysicsShape* shape);
    virtual void removeShape(PhysicsShape* shape);
    virtual void update(float delta);
    virtual void debugDraw();

    virtual int collisionBeginCallback(PhysicsContact& contact);
    virtual int collisionPreSolveCallback(PhysicsContact& contact);
    virtual void collisionPostSolveCallback(PhysicsContact& contact);
    virtual void collisionSeparateCallback(PhysicsContact& contact);

    virtual void doAddBody(PhysicsBody* body);
    virtual void doRemoveBody(PhysicsBody* body);
    virtual void doAddJoint(PhysicsJoint* joint);
    virtual void doRemoveJoint(PhysicsJoint* joint);
    virtual void addBodyOrDelay(PhysicsBody* body);
    virtual void removeBodyOrDelay(PhysicsBody* body);
    virtual void addJointOrDelay(PhysicsJoint* joint);
    virtual void removeJointOrDelay(PhysicsJoint* joint);
    virtual void updateBodies();
    virtual void updateJoints();

    virtual ~PhysicsWorld();

    PhysicsWorldInfo* getInfo() const { return _info; }
    // Inside a step or a query.
    bool isLocked() const;
    // Whether any world is stepping or answering a query: no world steps then (an update
    // asked for is refused), since the library's step and the contacts being dispatched
    // belong to the one running.
    static bool isAnyWorldBusy();
    // After a check of the physics library ended one of its steps: the world never steps
    // again; it still takes and lets go of bodies and joints, and answers queries of what it
    // was given since.
    bool isSetAside() const;
    // Runs the call at once, or once the space is unlocked: at the end of the query that locks
    // it, or at the start of the next update when a step does.
    void deferUntilUnlocked(std::function<void()> call);
    // Keeps a dying body's library body until the pending joint removals that still name it
    // are carried out. Every world with such a removal shares it: the library body goes with
    // the last of them.
    void adoptBodyInfo(const std::shared_ptr<PhysicsBodyInfo>& info);
    // A body moved (by its node, or placed): its shapes follow in the space's index now, or
    // at the next update when a step locks it, so that a query made before the next step
    // meets the body where it is (a scene kept off stage never steps).
    void reindexBody(PhysicsBody* body);
    // While the scene deletes the world: contacts are no longer dispatched and the debug
    // drawing leaves the scene's children to the scene.
    bool isBeingDestroyed() const { return _destroying; }
    // The world whose space still holds the shape's library shapes, or the body's library
    // body or shapes, whichever world the engine object now names: a body taken out of a
    // locked world stays in its space until that world's next update.
    static PhysicsWorld* holding(const PhysicsShape& shape);
    static PhysicsWorld* holding(const PhysicsBody& body);
    // The worlds whose spaces still hold a library constraint of the body: joints whose
    // removal waits there for each world's next update.
    static std::vector<PhysicsWorld*> holdingConstraintsOf(const PhysicsBody& body);
    // Carries out at once a removal of the body that waits for this world's next update
    // (the space must be unlocked), so that another world can take the body in.
    void finishPendingRemoval(PhysicsBody* body);
    // Carries out at once an addition of the body that waited for another world's space to
    // let the body go, once that space has (this one unlocked).
    void finishPendingAddition(PhysicsBody* body);
    // Whether this world's space holds every shape of the body.
    bool holdsEveryShapeOf(const PhysicsBody& body) const;
    // Likewise for a joint whose removal waits, so that another world can take it in.
    void finishPendingJointRemoval(PhysicsJoint* joint);
    // Carries out at once, when the space is unlocked, the waiting removals of the joints of
    // a dying body (deleting those destroyed meanwhile): no space keeps the constraint of a
    // body that is gone.
    void finishJointRemovalsOf(const PhysicsBody& body);
    // Told of every world as it is deleted, so that the script host can empty the scripts'
    // values of it (worlds are not counted; nothing else tells a value that it dangles).
    using DeleteObserver = void (*)(PhysicsWorld* world);
    static void setDeleteObserver(DeleteObserver observer);

    const std::vector<PhysicsJoint*>& getPendingJointRemovals() const { return _delayRemoveJoints; }
    const Vector<PhysicsBody*>& getPendingBodyAdditions() const { return _delayAddBodies; }
    const Vector<PhysicsBody*>& getPendingBodyRemovals() const { return _delayRemoveBodies; }
    bool isJointListed(PhysicsJoint* joint) const;

protected:
    PhysicsWorld();
    bool init(Scene& scene);
    void eraseJointFromBodies(PhysicsJoint* joint);
    // Deletes the joint, or marks it for deletion when its removal waits.
    void destroyJoint(PhysicsJoint* joint);
    void runDeferredCalls();
    // Brings the space's index up to where the bodies moved while it was locked are; nothing
    // while it is.
    void reindexMovedBodies();
    // The body's slot in the bodies list (see PhysicsBody::getWorldSlot), or -1.
    ssize_t bodySlot(const PhysicsBody* body) const;
    // Whether no other world's space still holds the joint's constraints: a world that let it
    // go while locked and is unlocked now finishes that removal.
    bool isLetGo(PhysicsJoint* joint);
    // Whether the library can solve the joint now; says so once when it cannot.
    bool isSolvable(PhysicsJoint* joint);
    // Puts into the space the joints the library can solve and takes out those it cannot.
    void solveJointsThatCan();

    Vec2 _gravity;
    float _speed;
    int _updateRate;
    int _updateRateCount;
    // Summed in double: the frames' times are floats, so neither the sum of any number of them
    // nor its product with a speed overflows before the bound is applied.
    double _updateTime;
    PhysicsWorldInfo* _info;
    Vector<PhysicsBody*> _bodies;
    std::list<PhysicsJoint*> _joints;
    Scene* _scene;
    bool _delayDirty;
    PhysicsDebugDraw* _debugDraw;
    int _debugDrawMask;
    Vector<PhysicsBody*> _delayAddBodies;
    Vector<PhysicsBody*> _delayRemoveBodies;
    std::vector<PhysicsJoint*> _delayAddJoints;
    std::vector<PhysicsJoint*> _delayRemoveJoints;

    std::vector<std::function<void()>> _deferredCalls;
    std::vector<std::shared_ptr<PhysicsBodyInfo>> _adoptedBodyInfos;
    Vector<PhysicsBody*> _bodiesToReindex;
    bool _destroying = false;
    // Set by updateBodies when an addition still waits for another world's locked space.
    bool _additionsWaiting = false;
    // Whether a step was cut to kMaxStepSeconds and said so.
    bool _stepLimitTold = false;

    // Contacts begun in the space and not yet separated, each retained by the world, by the
    // order they began: a walk of them never follows their addresses.
    std::map<uint64_t, PhysicsContact*> _liveContacts;
    // Separations the library reported during one of its calls (a step, or the removal of a
    // shape), heard together before the call returns, in the order their contacts began: the
    // library reports them in the order of its own table of the shapes' addresses, which
    // differs from run to run.
    std::vector<PhysicsContact*> _separations;
    // Makes the waiting separations heard; the space counts as locked meanwhile, as it does
    // while the library reports them.
    void hearSeparations();
    // Lets them go unheard (the world set aside or deleted).
    void dropSeparations();
    friend class PhysicsWorldCallback;
    // Sets the world aside after a library check ended its step (see isSetAside); said once.
    void setAside(const std::string& error);
    // A world busy stepping or answering a query, for the length of the scope.
    struct BusyScope
    {
        BusyScope();
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;
    };

    // Holds the scene, which owns this world, across a scope that calls out (a contact
    // handler, a query's callback) or runs such calls: a handler may let the scene go. The
    // hold of an update or a query, whose caller is done with the world when it returns, lets
    // the scene end as it ends. The hold of one handler's call may end inside a call of the
    // library or of the world (a step, a removal made for a script's call): one whose end
    // would drop the scene's last reference hands it to the frame's autorelease pool instead,
    // so that the world ends once every call of the frame has returned, never under one.
    class SceneHold
    {
    public:
        enum class LastEnds
        {
            AT_ONCE,
            WITH_THE_FRAME,
        };
        SceneHold(PhysicsWorld& world, LastEnds last);
        ~SceneHold();
        SceneHold(const SceneHold&) = delete;
        SceneHold& operator=(const SceneHold&) = delete;

    private:
        PhysicsWorld& _world;
        Scene* _held;
        LastEnds _last;
    };
    // How many holds of this world are open, and how many references of the scene its holds
    // handed to the frame's autorelease pool that the pool still keeps.
    unsigned int _sceneHolds = 0;
    unsigned int _pooledSceneHolds = 0;
    // Whether nothing but this world's holds keeps the scene now (those the pool keeps for it
    // included): the world then ends with the frame, and hears no contact meanwhile (the rest
    // of a call's separations go unheard); a scene something keeps again, the script or the
    // stage, hears contacts and answers queries as any scene kept.
    bool isLetGo() const;
    // Makes the contact heard by the scene's listeners, the scene held meanwhile.
    void dispatchContact(PhysicsContact& contact);

    // The length of the step due now (see setSpeed).
    double stepLength();
    // The additions, removals and changes that waited for the space's lock, in bounded rounds;
    // nothing while the space is locked.
    void carryOutWaitingWork();
    // After a query's callbacks: what they asked for is carried out once the space is free.
    void endQuery();
    // Before and after each step: no body the library steps is in a state it aborts on, and
    // no joint it cannot solve is in its solver.
    void guardBeforeStep();
    void guardAfterStep();

private:
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
};

} // namespace lyra
