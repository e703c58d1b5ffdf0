// The library body of one engine body (see PhysicsWorldInfo.h for the adapters' purpose).
//
// The engine's forces persist until reset, as the older library kept them; Chipmunk 7 clears
// a body's force after every step, so the adapter keeps the accumulated force and torque and
// hands them to the library again at each velocity integration. A dynamic engine body of
// infinite mass, which the older library simulated as an immovable-by-force body, is a
// kinematic library body; a static engine body is a static library body.
#pragma once

#include <chipmunk/chipmunk.h>

#include <cmath>

namespace lyra {

class PhysicsBodyInfo
{
public:
    PhysicsBodyInfo();
    ~PhysicsBodyInfo();

    cpBody* getBody() const { return _body; }
    // Takes ownership; the body is freed with the adapter.
    void setBody(cpBody* body);

    // Force at an offset from the body's position, in world axes (not rotated with the body).
    void applyForce(const cpVect& force, const cpVect& offset);
    void applyImpulse(const cpVect& impulse, const cpVect& offset);
    void resetForces();
    void setTorque(cpFloat torque);
    cpVect getForce() const { return _force; }
    cpFloat getTorque() const { return _torque; }

    // Speed limits, which Chipmunk 7 no longer keeps itself: applied after every velocity
    // integration. Infinite by default.
    void setVelocityLimit(cpFloat limit) { _velocityLimit = limit; }
    cpFloat getVelocityLimit() const { return _velocityLimit; }
    void setAngularVelocityLimit(cpFloat limit) { _angularVelocityLimit = limit; }
    cpFloat getAngularVelocityLimit() const { return _angularVelocityLimit; }

    // The mass and moment the engine asks for; infinite mass makes a kinematic body.
    void setMass(cpFloat mass);
    // The mass last given, which the library steps the body with (a finite one while it is
    // dynamic).
    cpFloat getMass() const { return _mass; }
    void setMoment(cpFloat moment);
    void setStatic(bool isStatic);
    bool isStatic() const { return _static; }

    // Brings a library body (this adapter's or any other the solver pushes) back within every
    // check the library makes of a body's state: a position or angle that is not finite goes
    // back to the last sound one, a velocity, force or torque that is not finite to 0, a mass
    // or moment the library cannot simulate to the engine's; said once per body. Answers
    // whether anything was mended. Called by the world before and after each step.
    static bool mendLibraryState(cpBody* body);
    // The same, through the guard, for a body a failed library check may have left unsound
    // (the check that failed aborted the call that was changing it).
    static void mendAfterFailedCheck(cpBody* body);

private:
    PhysicsBodyInfo(const PhysicsBodyInfo&) = delete;
    PhysicsBodyInfo& operator=(const PhysicsBodyInfo&) = delete;

    static void integrateVelocity(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt);
    // The library's integration, after a check that the motion stays within what the engine
    // can carry; a body whose motion would not is stopped (see stopRunaway).
    static void integratePosition(cpBody* body, cpFloat dt);
    static void stopRunaway(cpBody* body);
    void applyType();

    cpBody* _body = nullptr;
    cpVect _force = cpvzero;
    cpFloat _torque = 0;
    cpFloat _mass = 1;
    cpFloat _moment = 200;
    bool _static = false;
    cpFloat _velocityLimit = INFINITY;
    cpFloat _angularVelocityLimit = INFINITY;
    // Said once per body: a body whose motion ran away.
    bool _stoppedOnce = false;
    // The place the body had when last found sound, and whether a mend was said.
    cpVect _saneP = cpvzero;
    cpFloat _saneA = 0;
    bool _mendedOnce = false;
};

} // namespace lyra
