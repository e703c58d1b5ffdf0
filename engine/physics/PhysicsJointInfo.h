// The library constraints of one joint (see PhysicsWorldInfo.h for the adapters' purpose).
#pragma once

#include <chipmunk/chipmunk.h>

#include <vector>

namespace lyra {

class PhysicsJoint;

class PhysicsJointInfo
{
public:
    explicit PhysicsJointInfo(PhysicsJoint* joint) : _joint(joint) {}
    // Frees every constraint; they must be out of every space.
    ~PhysicsJointInfo();

    // Null is ignored.
    void add(cpConstraint* constraint);
    const std::vector<cpConstraint*>& getJoints() const { return _joints; }
    PhysicsJoint* getJoint() const { return _joint; }
    // Whether the library can solve every constraint as the bodies now are, decided from the
    // quantities its solver inverts: each kind's effective mass (the 2 × 2 matrix of a pivot or
    // groove, with room for the rounding at any angle the bodies turn to within a step; the
    // sum of inverse masses of a joint along one direction; the inverse moments of a rotary
    // one) and the groove's direction. Otherwise a step divides by 0 ("Unsolvable constraint")
    // or fills the bodies' velocities with NaN, and the library aborts.
    bool isSolvable() const;

private:
    PhysicsJointInfo(const PhysicsJointInfo&) = delete;
    PhysicsJointInfo& operator=(const PhysicsJointInfo&) = delete;

    std::vector<cpConstraint*> _joints;
    PhysicsJoint* _joint;
};

} // namespace lyra
