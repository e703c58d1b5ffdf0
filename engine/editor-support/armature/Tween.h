// Animates one bone: walks the bone's track of the current movement, eases between the pair of
// key frames around the current time and writes the pose into the bone's tween data. Reaching
// a key frame switches the bone's display, z order and blend and reports the frame's event.
#pragma once

#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/ProcessBase.h"

namespace lystudio {

class Bone;
class ArmatureAnimation;

class Tween : public ProcessBase
{
public:
    static Tween* create(Bone* bone);

    // The interpolation records exist before init, so that a tween made by "new" from a script
    // can be played or moved without one.
    Tween();
    ~Tween() override;

    virtual bool init(Bone* bone);
    virtual void play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop,
                      int tweenEasing);
    using ProcessBase::play;
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    virtual void setMovementBoneData(MovementBoneData* data) { _movementBoneData = data; }
    virtual MovementBoneData* getMovementBoneData() const { return _movementBoneData; }

    void setAnimation(ArmatureAnimation* animation) { _animation = animation; }
    ArmatureAnimation* getAnimation() const { return _animation; }

    // The bone is going away: the tween stops and never touches it again.
    void detachBone();

    // Asks the memory system early for the lines a step reads.
    void prefetchSelf() const
    {
        const char* self = reinterpret_cast<const char*>(this);
        for (size_t offset = 0; offset < sizeof(Tween); offset += 64) {
            __builtin_prefetch(self + offset);
        }
    }

    void updateHandler() override;
    virtual float updateFrameData(float currentPercent);
    virtual void setBetween(FrameData* from, FrameData* to, bool limit = true);
    virtual FrameData* tweenNodeTo(float percent, FrameData* node = nullptr);
    virtual void tweenColorTo(float percent, FrameData* node);
    virtual void arriveKeyFrame(FrameData* keyFrameData);

private:
    // setBetween without arriving at the key frame.
    void setBetweenPose(FrameData* from, FrameData* to, bool limit);
    // Holds the track's key frame at index (its first before the track starts, its last past
    // the end), entering it only when it was not the one entered last or a new lap began.
    void holdKeyFrame(int index, float playedTime);
    // Copies what every step reads of _from and _between into the tween itself, after either
    // changed: the step then reads one record, not three.
    void cachePoses();

protected:
    MovementBoneData* _movementBoneData = nullptr;
    FrameData* _tweenData = nullptr;
    FrameData* _from = nullptr;
    FrameData* _between = nullptr;
    Bone* _bone = nullptr;
    int _frameTweenEasing = 0;
    int _betweenDuration = 0;
    int _totalDuration = 0;
    int _fromIndex = 0;
    int _toIndex = 0;
    ArmatureAnimation* _animation = nullptr;
    bool _passLastFrame = false;
    // The key frame last entered (an index into the track), and the time it was entered at: a
    // key frame held at the end or before the start is entered once, not at every step.
    int _enteredIndex = -1;
    float _enteredTime = 0.0f;

private:
    struct Pose
    {
        float x = 0.0f;
        float y = 0.0f;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float skewX = 0.0f;
        float skewY = 0.0f;
    };
    Pose _fromPose;
    Pose _betweenPose;
    bool _fromTweened = true;
    bool _betweenUseColor = false;
};

} // namespace lystudio
