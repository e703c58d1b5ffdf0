// What points at a bone without holding it (a skin, a display manager, a collider detector)
// links itself to the bone: the bone tells each link when it goes or changes armature, so
// that no pointer to a bone, or to the armature it had, outlives them.
#pragma once

namespace lystudio {

class Armature;
class Bone;

class BoneLink
{
public:
    // The bone is being destroyed: forget it (and its armature).
    virtual void boneGone(Bone* bone) = 0;
    virtual void boneArmatureChanged(Bone* bone, Armature* armature) {}

protected:
    ~BoneLink() = default;
};

} // namespace lystudio
