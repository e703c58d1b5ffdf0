// Animates one bone: walks the bone's track of the current movement, eases between the pair of
// key frames around the current time and writes the pose into the bone's tween data. Reaching
// a key frame switches the bone's display, z order and blend and reports the frame's event.
#pragma once

#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/ProcessBase.h"

namespace lystudio {

class Bone;
class ArmatureAnimation;

// What a tween's step reads and writes besides its clock, kept apart from the object like the
// clock: the player keeps both side by side for all its tweens.
struct TweenState
{
    struct Pose
    {
        float x = 0.0f;
        float y = 0.0f;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float skewX = 0.0f;
        float skewY = 0.0f;
    };
    MovementBoneData* movementBoneData = nullptr;
    FrameData* tweenData = nullptr;
    Bone* bone = nullptr;
    // Where the bone's dirty flag lay when last looked up, and the frames' count then.
    uint8_t* boneDirty = nullptr;
    uint64_t boneDirtyGeneration = 0;
    int frameTweenEasing = 0;
    int betweenDuration = 0;
    int totalDuration = 0;
    int fromIndex = 0;
    int toIndex = 0;
    bool passLastFrame = false;
    bool fromTweened = true;
    bool betweenUseColor = false;
    // The key frame last entered (an index into the track), and the time it was entered at: a
    // key frame held at the end or before the start is entered once, not at every step.
    int enteredIndex = -1;
    float enteredTime = 0.0f;
    // What every step reads of _from and _between, copied after either changed.
    Pose fromPose;
    Pose betweenPose;
};

class Tween;

// One tween's clock and state as its player keeps them, side by side with its other tweens'.
struct TweenSlot
{
    ProcessClock clock;
    TweenState state;
    Tween* tween = nullptr;
};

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
    virtual void setMovementBoneData(MovementBoneData* data) { _state->movementBoneData = data; }
    virtual MovementBoneData* getMovementBoneData() const { return _state->movementBoneData; }

    void setAnimation(ArmatureAnimation* animation) { _animation = animation; }
    ArmatureAnimation* getAnimation() const { return _animation; }

    // The bone is going away: the tween stops and never touches it again.
    void detachBone();

    void updateHandler() override;
    // One frame of a tween whose clock and state lie in slot: the common step is taken there
    // without touching the tween; Full when the clock has moved and updateHandler is to follow.
    enum class SlotStep
    {
        Done,
        Full
    };
    static SlotStep stepSlot(TweenSlot& slot, float dt);
    // One frame of the player's walk: update and the steps it takes, called directly rather
    // than through the virtual table (no class derives from the tween).
    void step(float dt)
    {
        if (advanceClock(dt)) {
            Tween::updateHandler();
        }
    }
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
    FrameData* _from = nullptr;
    FrameData* _between = nullptr;
    ArmatureAnimation* _animation = nullptr;

private:
    friend class ArmatureAnimation;

    // Moves the step's state back into the tween itself (the player lets it go).
    void takeOwnState();

    TweenState _ownState;
    TweenState* _state = &_ownState;
    // The player whose array holds this tween's clock and state, if any.
    ArmatureAnimation* _stateOwner = nullptr;
};

} // namespace lystudio
