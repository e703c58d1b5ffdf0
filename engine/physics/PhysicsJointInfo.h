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

private:
    PhysicsJointInfo(const PhysicsJointInfo&) = delete;
    PhysicsJointInfo& operator=(const PhysicsJointInfo&) = delete;

    std::vector<cpConstraint*> _joints;
    PhysicsJoint* _joint;
};

} // namespace lyra
