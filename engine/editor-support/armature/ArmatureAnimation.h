// Plays the movements of an armature: starts the tween of every bone the movement has a track
// for, decides loops and completion, plays lists of movements one after another and delivers
// frame and movement events to the game after each update.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/Vector.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/ProcessBase.h"
#include "editor-support/armature/Tween.h"

namespace lystudio {

class Armature;
class Bone;
class Tween;

enum MovementEventType
{
    MOVEMENT_START = 0,
    MOVEMENT_COMPLETE = 1,
    MOVEMENT_LOOP_COMPLETE = 2
};

// Queued events keep what they name alive until they are delivered: a listener may remove a
// bone or drop the armature while earlier events of the same frame are being delivered.
struct FrameEvent
{
    Bone* bone = nullptr;
    std::string frameEventName;
    int originFrameIndex = 0;
    int currentFrameIndex = 0;
};

struct MovementEvent
{
    Armature* armature = nullptr;
    MovementEventType movementType = MOVEMENT_START;
    std::string movementID;
};

class ArmatureAnimation : public ProcessBase
{
public:
    using MovementListener = std::function<void(Armature*, MovementEventType, const std::string&)>;
    using FrameListener = std::function<void(Bone*, const std::string&, int, int)>;

    static ArmatureAnimation* create(Armature* armature);

    ArmatureAnimation() = default;
    ~ArmatureAnimation() override;

    virtual bool init(Armature* armature);
    virtual void setAnimationScale(float animationScale) { setSpeedScale(animationScale); }
    virtual float getAnimationScale() const { return getSpeedScale(); }
    virtual void setSpeedScale(float speedScale);
    virtual float getSpeedScale() const { return _speedScale; }
    virtual void setAnimationInternal(float /*animationInternal*/) {}
    virtual void play(const std::string& animationName, int durationTo = -1, int loop = -1);
    using ProcessBase::play;
    virtual void playByIndex(int animationIndex, int durationTo = -1, int loop = -1);
    virtual void playWithIndex(int animationIndex, int durationTo = -1, int loop = -1);
    virtual void playWithNames(const std::vector<std::string>& movementNames, int durationTo = -1, bool loop = true);
    virtual void playWithIndexes(const std::vector<int>& movementIndexes, int durationTo = -1, bool loop = true);
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    virtual void setAnimationData(AnimationData* data);
    virtual AnimationData* getAnimationData() const { return _animationData; }
    virtual lyra::Ref* getUserObject() { return _userObject; }
    virtual const lyra::Ref* getUserObject() const { return _userObject; }
    virtual void setUserObject(lyra::Ref* userObject);

    void pause() override;
    void resume() override;
    void stop() override;
    void update(float dt) override;

    ssize_t getMovementCount() const;
    std::string getCurrentMovementID() const;

    void setMovementEventCallFunc(const MovementListener& listener) { _movementEventListener = listener; }
    void setFrameEventCallFunc(const FrameListener& listener) { _frameEventListener = listener; }

    // Queued by the player and by the tweens; nothing is queued without a listener.
    void movementEvent(Armature* armature, MovementEventType movementType, const std::string& movementID);
    void frameEvent(Bone* bone, const std::string& frameEventName, int originFrameIndex, int currentFrameIndex);
    bool isIgnoreFrameEvent() const { return _ignoreFrameEvent; }

    const lyra::Vector<Tween*>& getTweenList() const { return _tweenList; }
    // A bone leaving the armature takes its tween out of the running movement.
    void removeTween(Tween* tween)
    {
        unlinkTweenStates();
        _tweenList.eraseObject(tween);
    }

    void updateHandler() override;

protected:
    void updateMovementList();
    void clearQueues();

    AnimationData* _animationData = nullptr;
    float _speedScale = 1.0f;
    MovementData* _movementData = nullptr;
    Armature* _armature = nullptr;
    std::string _movementID;
    lyra::Vector<Tween*> _tweenList;
    bool _ignoreFrameEvent = false;
    std::deque<FrameEvent> _frameEventQueue;
    std::deque<MovementEvent> _movementEventQueue;
    std::vector<std::string> _movementList;
    bool _onMovementList = false;
    bool _movementListLoop = false;
    unsigned int _movementIndex = 0;
    int _movementListDurationTo = -1;
    lyra::Ref* _userObject = nullptr;
    MovementListener _movementEventListener;
    FrameListener _frameEventListener;

private:
    // The tweens' clocks and states side by side, in the list's order, each tween pointing at
    // its slot while linked; the list is never changed while linked (each change unlinks first,
    // giving every tween its state back), and the slots are made again at the next update.
    void linkTweenStates();
    void unlinkTweenStates();

    std::vector<TweenSlot> _slots;
    bool _slotsLinked = false;
    int _updateDepth = 0;
};

} // namespace lystudio
