/*
 * Runs an armature's movements on a clock inherited from ProcessBase and a list of bone tweens
 * that follow it. play() picks the movement, settles its durations and loop mode and refills
 * _tweenList; update() then advances the clock, steps the tweens and hands queued events to the
 * listeners. For speed the tweens' clocks and states are moved into _slots between changes, so
 * code that alters _tweenList must call unlinkTweenStates() first. updateHandler() takes the clock
 * from lead-in to movement to completion, and completion starts the next entry of a movement list.
 */
#include "editor-support/armature/ArmatureAnimation.h"

#include <cmath>

#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/Bone.h"
#include "editor-support/armature/Tween.h"

using namespace lyra;

namespace lystudio {

ArmatureAnimation* ArmatureAnimation::create(Armature* armature)
{
    auto* animation = new ArmatureAnimation();
    if (animation->init(armature)) {
        animation->autorelease();
        return animation;
    }
    delete animation;
    return nullptr;
}

// Linked tweens point into _slots, which dies with this object, so they get their own clocks and
// states back before anything else happens.
ArmatureAnimation::~ArmatureAnimation()
{
    unlinkTweenStates();
    clearQueues();
    LY_SAFE_RELEASE(_animationData);
    LY_SAFE_RELEASE(_userObject);
}

// Also serves to detach: null stops the clock and empties the queues. The armature is stored
// without a retain, so it must detach itself this way before it goes. Unlinking precedes the clear
// because it finds the tweens through _tweenList.
bool ArmatureAnimation::init(Armature* armature)
{
    _armature = armature;
    unlinkTweenStates();
    _tweenList.clear();
    if (!armature) {
        // The armature is going away: nothing queued may name it any more.
        clearQueues();
        _movementData = nullptr;
        _clock->isComplete = true;
        _clock->isPlaying = false;
    }
    return true;
}

// A queued frame event owns the bone reference taken in frameEvent(); a movement event holds a
// plain armature pointer and needs no release.
void ArmatureAnimation::clearQueues()
{
    for (FrameEvent& event : _frameEventQueue) {
        LY_SAFE_RELEASE(event.bone);
    }
    _frameEventQueue.clear();
    _movementEventQueue.clear();
}

void ArmatureAnimation::setAnimationData(AnimationData* data)
{
    if (data == _animationData) {
        return;
    }
    if (data) {
        data->retain();
    }
    LY_SAFE_RELEASE(_animationData);
    _animationData = data;
}

void ArmatureAnimation::setUserObject(Ref* userObject)
{
    if (userObject == _userObject) {
        return;
    }
    if (userObject) {
        userObject->retain();
    }
    LY_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

void ArmatureAnimation::pause()
{
    for (Tween* tween : _tweenList) {
        tween->pause();
    }
    ProcessBase::pause();
}

void ArmatureAnimation::resume()
{
    for (Tween* tween : _tweenList) {
        tween->resume();
    }
    ProcessBase::resume();
}

void ArmatureAnimation::stop()
{
    const Vector<Tween*> tweens = _tweenList;
    for (Tween* tween : tweens) {
        tween->stop();
    }
    unlinkTweenStates();
    _tweenList.clear();
    ProcessBase::stop();
}

// The clock runs at the player's speed times the movement's own scale: 2.0 with a movement scale
// of 0.5 gives 1.0. Nested armatures receive that product as their speed scale and multiply in
// their own movement's, so a change travels down the levels.
void ArmatureAnimation::setSpeedScale(float speedScale)
{
    if (speedScale == _speedScale
        || !lyra::Scheduler::acceptTimeScale("ArmatureAnimation::setSpeedScale", speedScale, _speedScale)) {
        return;
    }
    _speedScale = speedScale;
    _clock->processScale = _movementData ? _speedScale * _movementData->scale : _speedScale;
    if (!_armature) {
        return;
    }
    for (auto& entry : _armature->getBoneDic()) {
        Bone* bone = entry.second;
        bone->getTween()->setProcessScale(_clock->processScale);
        if (Armature* child = bone->getChildArmature()) {
            if (child->getAnimation()) {
                child->getAnimation()->setSpeedScale(_clock->processScale);
            }
        }
    }
}

ssize_t ArmatureAnimation::getMovementCount() const
{
    return _animationData ? _animationData->getMovementCount() : 0;
}

std::string ArmatureAnimation::getCurrentMovementID() const
{
    if (_clock->isComplete) {
        return "";
    }
    return _movementID;
}

void ArmatureAnimation::play(const std::string& animationName, int durationTo, int loop)
{
    if (!_animationData) {
        LYASSERT(false, "_animationData can not be null");
        return;
    }
    MovementData* movementData = _animationData->getMovement(animationName);
    if (!movementData) {
        LYASSERT(false, "_movementData can not be null");
        return;
    }
    _movementData = movementData;

    _clock->rawDuration = _movementData->duration;
    _movementID = animationName;
    _clock->processScale = _speedScale * _movementData->scale;

    durationTo = durationTo == -1 ? _movementData->durationTo : durationTo;
    // A stored durationTween of 0 stands for the raw length: with duration 30, a durationTween of
    // 0 gives 30, while 45 is used as it is.
    const int durationTween = _movementData->durationTween == 0 ? _clock->rawDuration : _movementData->durationTween;
    const int tweenEasing = _movementData->easing;
    loop = loop < 0 ? (_movementData->loop ? 1 : 0) : loop;

    // A direct play() ends a running list; updateMovementList() sets the flag again after its own
    // call to play().
    _onMovementList = false;
    ProcessBase::play(durationTo, durationTween, loop, tweenEasing);

    // Chosen after ProcessBase::play() so that this choice stands. A movement of duration 0
    // completes the first time updateHandler() finds the clock full. Otherwise a lead-in comes
    // first, and LOOP_ENTER or LOOP_ONCE tells updateHandler() what follows it.
    if (_clock->rawDuration == 0) {
        _clock->loopType = LOOP_SINGLE_FRAME;
    } else {
        _clock->loopType = loop ? LOOP_ENTER : LOOP_ONCE;
        _clock->durationTween = durationTween;
    }

    unlinkTweenStates();
    _tweenList.clear();
    if (!_armature) {
        return;
    }
    // The dictionary is copied: a key frame reached while starting may start a nested
    // armature's movement, and nothing here may see the bone set change under it.
    const Map<std::string, Bone*> bones = _armature->getBoneDic();
    for (auto& entry : bones) {
        Bone* bone = entry.second;
        MovementBoneData* track = _movementData->getMovementBoneData(bone->getName());
        Tween* tween = bone->getTween();
        RefGuard keep(tween);
        if (track && !track->frames.empty()) {
            _tweenList.pushBack(tween);
            track->duration = static_cast<float>(_movementData->duration);
            tween->play(track, durationTo, durationTween, loop, tweenEasing);
            tween->setProcessScale(_clock->processScale);
            if (Armature* child = bone->getChildArmature()) {
                if (child->getAnimation()) {
                    child->getAnimation()->setSpeedScale(_clock->processScale);
                }
            }
        } else if (!bone->isIgnoreMovementBoneData()) {
            bone->getDisplayManager()->changeDisplayWithIndex(-1, false);
            tween->stop();
        }
    }
    _armature->update(0);
}

void ArmatureAnimation::playByIndex(int animationIndex, int durationTo, int loop)
{
    playWithIndex(animationIndex, durationTo, loop);
}

void ArmatureAnimation::playWithIndex(int animationIndex, int durationTo, int loop)
{
    if (!_animationData || animationIndex < 0
        || animationIndex >= static_cast<int>(_animationData->movementNames.size())) {
        return;
    }
    play(_animationData->movementNames[static_cast<size_t>(animationIndex)], durationTo, loop);
}

// Entries are played with loop 0 whatever their data says, because only a movement that completes
// leads on to the next one. The loop argument repeats the list as a whole.
void ArmatureAnimation::playWithNames(const std::vector<std::string>& movementNames, int durationTo, bool loop)
{
    _movementList.clear();
    _movementListLoop = loop;
    _movementListDurationTo = durationTo;
    _onMovementList = true;
    _movementIndex = 0;
    _movementList = movementNames;
    updateMovementList();
}

// Indexes become names at once and bad ones are dropped: with three movements, {0, 7, 2} makes a
// list of two.
void ArmatureAnimation::playWithIndexes(const std::vector<int>& movementIndexes, int durationTo, bool loop)
{
    _movementList.clear();
    _movementListLoop = loop;
    _movementListDurationTo = durationTo;
    _onMovementList = true;
    _movementIndex = 0;
    if (_animationData) {
        const std::vector<std::string>& names = _animationData->movementNames;
        for (int index : movementIndexes) {
            if (index >= 0 && index < static_cast<int>(names.size())) {
                _movementList.push_back(names[static_cast<size_t>(index)]);
            }
        }
    }
    updateMovementList();
}

// Starts the next playable entry and leaves _movementIndex on the one after it. With three
// entries, playing the third brings the index to 3: a looping list wraps to 0, a plain one stays
// there and the next call returns. One attempt per entry at most, so a list without valid names
// cannot spin.
void ArmatureAnimation::updateMovementList()
{
    if (!_onMovementList || _movementList.empty()) {
        return;
    }
    // Entries naming no movement are passed over: playing one would complete never, and the
    // list would wait for ever.
    const size_t count = _movementList.size();
    for (size_t tried = 0; tried < count; ++tried) {
        if (!_movementListLoop && _movementIndex >= count) {
            return;
        }
        if (_movementIndex >= count) {
            _movementIndex = 0;
        }
        const std::string name = _movementList[_movementIndex];
        ++_movementIndex;
        if (_movementListLoop && _movementIndex >= count) {
            _movementIndex = 0;
        }
        if (_animationData && _animationData->getMovement(name)) {
            play(name, _movementListDurationTo, 0);
            _onMovementList = true;
            return;
        }
    }
}

void ArmatureAnimation::gotoAndPlay(int frameIndex)
{
    if (!_movementData || frameIndex < 0 || frameIndex >= _movementData->duration) {
        return;
    }
    const bool ignoreFrameEvent = _ignoreFrameEvent;
    // The tweens see isIgnoreFrameEvent() as true during the jump. The earlier value is restored
    // at the end, since a frame listener may call this while update() has the flag set.
    _ignoreFrameEvent = true;
    _clock->isPlaying = true;
    _clock->isComplete = _clock->isPause = false;

    ProcessBase::gotoFrame(frameIndex);
    // A one-frame movement has no span to divide by: it sits at its start.
    _clock->currentPercent = _movementData->duration > 1
                          ? static_cast<float>(_clock->curFrameIndex) / static_cast<float>(_movementData->duration - 1)
                          : 0.0f;
    // Percent is measured from the first frame to the last: curFrameIndex 5 in a movement of 11
    // frames gives 5 / 10 = 0.5, and currentFrame is that share of nextFrameIndex.
    _clock->currentFrame = _clock->nextFrameIndex * _clock->currentPercent;

    const Vector<Tween*> tweens = _tweenList;
    for (Tween* tween : tweens) {
        tween->gotoAndPlay(frameIndex);
    }
    if (_armature) {
        _armature->update(0);
    }
    _ignoreFrameEvent = ignoreFrameEvent;
}

void ArmatureAnimation::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    pause();
}

void ArmatureAnimation::update(float dt)
{
    retain();
    ProcessBase::update(dt);

    // The tweens' clocks and states lie side by side in the slots, walked in one sweep; a step
    // that leaves the common case (a key frame reached, a lap, a curve) is finished by the
    // tween itself, held: a nested armature's listener, reached through a key frame, may remove
    // the bone (and with it the tween) or clear this list, which unlinks the slots; the rest of
    // the list is then stepped tween by tween, by index, as the list stands.
    if (!_slotsLinked && _updateDepth == 0) {
        // Only the outermost update may link. A nested one runs while an outer sweep is still
        // working in _slots, and linking could resize the vector under it.
        linkTweenStates();
    }
    ++_updateDepth;
    ssize_t i = 0;
    if (_slotsLinked) {
        const ssize_t count = static_cast<ssize_t>(_slots.size());
        for (; i < static_cast<ssize_t>(_slots.size()); ++i) {
            // The pose records the steps write lie apart in memory: the next ones are asked for
            // early, for writing.
            if (i + 4 < count) {
                __builtin_prefetch(_slots[static_cast<size_t>(i + 4)].state.tweenData, 1);
            }
            if (Tween::stepSlot(_slots[static_cast<size_t>(i)], dt) == Tween::SlotStep::Done) {
                continue;
            }
            Tween* tween = _slots[static_cast<size_t>(i)].tween;
            RefGuard keep(tween);
            tween->Tween::updateHandler();
            // The handler caused an unlink. This tween is finished, so the plain loop takes over
            // at the next index: unlinked at 2, stepping goes on at 3.
            if (!_slotsLinked) {
                ++i;
                break;
            }
        }
    }
    // Covers the whole list from 0 when linking was not possible, as with a tween listed twice.
    for (; i < _tweenList.size(); ++i) {
        Tween* tween = _tweenList.at(i);
        RefGuard keep(tween);
        tween->step(dt);
    }
    --_updateDepth;

    // Queued movement events carry a plain armature pointer. This extra reference is left to the
    // autorelease pool, so the armature outlives both loops below even if a listener drops it.
    Armature* armature = _armature;
    const bool delivering = !_frameEventQueue.empty() || !_movementEventQueue.empty();
    if (delivering && armature) {
        armature->retain();
        armature->autorelease();
    }

    while (!_frameEventQueue.empty()) {
        // Taken off the queue before the call: should the listener bring about clearQueues(), this
        // bone is not there to be released a second time.
        FrameEvent event = _frameEventQueue.front();
        _frameEventQueue.pop_front();
        // Copied: the listener may install another one while it runs.
        const FrameListener listener = _frameEventListener;
        _ignoreFrameEvent = true;
        if (listener) {
            listener(event.bone, event.frameEventName, event.originFrameIndex, event.currentFrameIndex);
        }
        _ignoreFrameEvent = false;
        LY_SAFE_RELEASE(event.bone);
    }

    // Includes movement events the frame listener has just caused. Frame events queued from here
    // on wait for the next update().
    while (!_movementEventQueue.empty()) {
        MovementEvent event = _movementEventQueue.front();
        _movementEventQueue.pop_front();
        const MovementListener listener = _movementEventListener;
        if (listener) {
            listener(event.armature, event.movementType, event.movementID);
        }
    }
    release();
}

void ArmatureAnimation::linkTweenStates()
{
    const size_t count = static_cast<size_t>(_tweenList.size());
    if (count == 0) {
        return;
    }
    // Nothing points into the slots now: they may move.
    _slots.resize(count);
    for (size_t i = 0; i < count; ++i) {
        Tween* tween = _tweenList.at(static_cast<ssize_t>(i));
        // The player is not linked at this point, so a tween it already owns was met earlier in
        // this loop. The filled slots are handed back and _slotsLinked stays false, which makes
        // update() step the tweens one by one.
        if (tween->_stateOwner == this) {
            // Listed twice: one state cannot lie in two slots.
            for (size_t j = 0; j < i; ++j) {
                _slots[j].tween->takeOwnState();
            }
            return;
        }
        if (tween->_stateOwner) {
            tween->_stateOwner->unlinkTweenStates();
        }
        TweenSlot& slot = _slots[i];
        slot.clock = *tween->_clock;
        slot.state = *tween->_state;
        slot.tween = tween;
        tween->_clock = &slot.clock;
        tween->_state = &slot.state;
        tween->_stateOwner = this;
    }
    _slotsLinked = true;
}

// Must run before _tweenList changes, or a removed tween would go on pointing into the slots.
// _slots keeps its size, because a sweep further up the stack may still index it before it notices
// the flag.
void ArmatureAnimation::unlinkTweenStates()
{
    if (!_slotsLinked) {
        return;
    }
    _slotsLinked = false;
    for (Tween* tween : _tweenList) {
        if (tween->_stateOwner == this) {
            tween->takeOwnState();
        }
    }
}

void ArmatureAnimation::updateHandler()
{
    if (_clock->currentPercent < 1) {
        return;
    }
    switch (_clock->loopType) {
    case LOOP_ONCE:
        // The lead-in is over and its overshoot carries into the movement: percent 1.2 of a
        // 10-frame lead-in leaves 2 frames, which is 0.1 of a durationTween of 20. If the result
        // is still 1 or more, no start event is queued and the next pass completes the movement.
        _clock->loopType = LOOP_DONE;
        _clock->currentFrame = (_clock->currentPercent - 1) * _clock->nextFrameIndex;
        _clock->currentPercent = _clock->durationTween > 0 ? _clock->currentFrame / _clock->durationTween : 1.0f;
        if (_clock->currentPercent < 1.0f) {
            _clock->nextFrameIndex = _clock->durationTween;
            movementEvent(_armature, MOVEMENT_START, _movementID);
        }
        break;
    case LOOP_DONE:
    case LOOP_SINGLE_FRAME:
        _clock->currentPercent = 1;
        _clock->isComplete = true;
        _clock->isPlaying = false;
        // Queued before the next list entry starts. The event holds its own copy of the ID, so it
        // names the movement that ended although play() overwrites _movementID.
        movementEvent(_armature, MOVEMENT_COMPLETE, _movementID);
        updateMovementList();
        break;
    case LOOP_ENTER:
        // Enters the first lap and keeps the overshoot: percent 1.25 becomes 0.25, and frame 12.5
        // of 10 becomes 2.5. The zero test avoids fmod by 0, which yields NaN, and the new span is
        // at least 1.
        _clock->loopType = LOOP_REPEAT;
        _clock->currentPercent = std::fmod(_clock->currentPercent, 1.0f);
        _clock->currentFrame = _clock->nextFrameIndex == 0 ? 0.0f : std::fmod(_clock->currentFrame, static_cast<float>(_clock->nextFrameIndex));
        _clock->nextFrameIndex = _clock->durationTween > 0 ? _clock->durationTween : 1;
        movementEvent(_armature, MOVEMENT_START, _movementID);
        break;
    default:
        _clock->currentFrame = _clock->nextFrameIndex == 0 ? 0.0f : std::fmod(_clock->currentFrame, static_cast<float>(_clock->nextFrameIndex));
        movementEvent(_armature, MOVEMENT_LOOP_COMPLETE, _movementID);
        break;
    }
}

void ArmatureAnimation::movementEvent(Armature* armature, MovementEventType movementType, const std::string& movementID)
{
    if (_movementEventListener) {
        _movementEventQueue.push_back(MovementEvent{armature, movementType, movementID});
    }
}

void ArmatureAnimation::frameEvent(Bone* bone, const std::string& frameEventName, int originFrameIndex,
                                   int currentFrameIndex)
{
    if (_frameEventListener && bone) {
        bone->retain();
        _frameEventQueue.push_back(FrameEvent{bone, frameEventName, originFrameIndex, currentFrameIndex});
    }
}

} // namespace lystudio
