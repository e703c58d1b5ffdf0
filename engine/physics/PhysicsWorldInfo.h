// The adapters: the only places that hold the rigid-body library's objects.
//
// PhysicsWorldInfo owns a library space, PhysicsBodyInfo a library body, PhysicsShapeInfo the
// library shapes of one engine shape, PhysicsJointInfo the constraints of one joint and
// PhysicsContactInfo the way back from a contact. They translate what the engine asks (the
// semantics of the library's older interface) into what Chipmunk 7 offers, and they never let
// a request reach one of the library's hard aborts: adding what a space already holds,
// removing what it lacks, changing a locked space, giving a dynamic body an infinite mass.
#pragma once

#include <chipmunk/chipmunk.h>

#include <functional>
#include <string>

#include "math/Vec2.h"

namespace lyra {

class PhysicsBodyInfo;
class PhysicsJointInfo;
class PhysicsShapeInfo;

class PhysicsWorldInfo
{
public:
    PhysicsWorldInfo();
    ~PhysicsWorldInfo();

    cpSpace* getSpace() const { return _space; }
    // Inside a step or a query: the space refuses changes.
    bool isLocked() const;
    // Answers the message of a library check that ended the step, empty when it ran through.
    std::string step(cpFloat delta);
    // Runs the call with the space counted as locked, as the library counts it during its own
    // calls: what the call asks of the space waits (for the space's post-step callbacks, which
    // run with the library's lock given back).
    void whileLocked(const std::function<void()>& call);
    // Runs a query of the space; a library check that fails inside it is refused as `what`
    // (answers false) and the space serves on.
    bool query(const char* what, const std::function<void(cpSpace*)>& call);
    // After a step a library check ended: every library object of the engine is taken out of
    // the space as it is (without the library's walks, which would meet what the check found
    // broken), each body set back to its last sound state, the space's own memory given back,
    // and a fresh space that is never stepped takes its place.
    void setAside();
    bool isSetAside() const { return _setAside; }
    // Every body the space's step reaches (its own, its shapes' and its constraints'), brought
    // within the library's checks (see PhysicsBodyInfo::mendLibraryState); answers how many
    // were mended.
    int mendBodies();
    void setGravity(const Vec2& gravity);

    // Each skips what the space already holds (adding) or lacks (removing), and does nothing
    // while the space is locked.
    void addBody(PhysicsBodyInfo& body);
    void removeBody(PhysicsBodyInfo& body);
    void addShape(PhysicsShapeInfo& shape);
    void removeShape(PhysicsShapeInfo& shape);
    void addJoint(PhysicsJointInfo& joint);
    void removeJoint(PhysicsJointInfo& joint);
    // Brings the shapes of a body the library does not move (a static one) to where the body
    // now is; skipped while locked.
    void reindexShapes(PhysicsShapeInfo& shape);

private:
    PhysicsWorldInfo(const PhysicsWorldInfo&) = delete;
    PhysicsWorldInfo& operator=(const PhysicsWorldInfo&) = delete;

    cpSpace* _space;
    bool _setAside = false;
};

} // namespace lyra
