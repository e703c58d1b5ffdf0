/*
 * Carries a bone through the key frames of a movement. play sets up the way to the first key
 * frame; afterwards each step of the clock reaches updateHandler, which settles ends and laps,
 * updateFrameData, which finds the pair of key frames around the played time and eases between
 * them, and tweenNodeTo, which writes the pose to the bone's tween data and marks the bone dirty.
 * stepSlot does the plain case of the same work more directly, so the two routes must give equal
 * results. State and clock are reached through pointers that can lead into the player's array.
 */
#include "editor-support/armature/Tween.h"

#include <atomic>
#include <cmath>

#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/Bone.h"
#include "editor-support/armature/TransformHelp.h"

using namespace lyra;

namespace lystudio {

namespace {
// A segment easing that writes nothing: the bone stays where its last key frame put it.
constexpr int kHoldPose = 10000;

// The pose the given part of the way from the state's start pose along its change.
inline void interpolatePose(FrameData* node, const TweenState& state, float percent)
{
    // The second pose holds differences, not an end pose: from 10 with a change of 4 at 0.25 gives
    // 11. Percent is not clamped here, so a value outside 0 to 1 carries the pose beyond the pair.
    const TweenState::Pose& from = state.fromPose;
    const TweenState::Pose& between = state.betweenPose;
    node->x = from.x + percent * between.x;
    node->y = from.y + percent * between.y;
    node->scaleX = from.scaleX + percent * between.scaleX;
    node->scaleY = from.scaleY + percent * between.scaleY;
    node->skewX = from.skewX + percent * between.skewX;
    node->skewY = from.skewY + percent * between.skewY;
}
} // namespace

Tween* Tween::create(Bone* bone)
{
    auto* tween = new Tween();
    if (tween->init(bone)) {
        tween->autorelease();
        return tween;
    }
    delete tween;
    return nullptr;
}

Tween::Tween() : _from(new FrameData()), _between(new FrameData())
{
    cachePoses();
}

void Tween::cachePoses()
{
    // stepSlot and interpolatePose read these copies, not the records, so each write to _from or
    // _between has to be followed by this call. The braces fill Pose by position, so their order
    // must match its fields.
    _state->fromPose = {_from->x, _from->y, _from->scaleX, _from->scaleY, _from->skewX, _from->skewY};
    _state->betweenPose = {_between->x, _between->y, _between->scaleX, _between->scaleY, _between->skewX, _between->skewY};
    _state->fromTweened = _from->tweened;
    _state->betweenUseColor = _between->useColor;
}

Tween::~Tween()
{
    // Held in its player's list while its state lies in the player's array: never here.
    LYINVARIANT(_stateOwner == nullptr, "a tween goes while its player keeps its state");
    if (_state->bone) {
        _state->bone->unbindTween(this);
    }
    LY_SAFE_RELEASE(_from);
    LY_SAFE_RELEASE(_between);
}

bool Tween::init(Bone* bone)
{
    // The bone is told, so that it detaches this tween when it goes: the tween keeps no
    // pointer to a bone that is gone.
    if (_state->bone != bone) {
        if (_state->bone) {
            _state->bone->unbindTween(this);
        }
        if (bone) {
            bone->bindTween(this);
        }
    }
    LY_SAFE_RELEASE(_from);
    LY_SAFE_RELEASE(_between);
    _from = new FrameData();
    _between = new FrameData();
    cachePoses();
    _state->bone = bone;
    // The cached flag address belongs to the earlier bone; stepSlot fetches a new one when this
    // differs from the current generation.
    _state->boneDirtyGeneration = 0;
    _state->tweenData = bone ? bone->getTweenData() : nullptr;
    if (_state->tweenData) {
        _state->tweenData->displayIndex = -1;
    }
    _animation = (bone && bone->getArmature()) ? bone->getArmature()->getAnimation() : nullptr;
    return true;
}

void Tween::takeOwnState()
{
    // Copies before repointing, so the tween goes on from where it stood once it no longer uses
    // the player's array.
    if (_state != &_ownState) {
        _ownState = *_state;
        _state = &_ownState;
    }
    if (_clock != &_ownClock) {
        _ownClock = *_clock;
        _clock = &_ownClock;
    }
    _stateOwner = nullptr;
}

Tween::SlotStep Tween::stepSlot(TweenSlot& slot, float dt)
{
    ProcessClock& clock = slot.clock;
    // The clock has moved by dt from here on, so a caller told Full must run the handler alone;
    // update would advance it twice.
    if (!advance(clock, dt)) {
        return SlotStep::Done;
    }
    TweenState& state = slot.state;
    if (!state.bone || !state.movementBoneData) {
        return SlotStep::Done;
    }
    // The common step, as updateHandler, updateFrameData and tweenNodeTo take it: inside the
    // current pair of key frames of a repeating or settled movement, eased linearly, no colour.
    // Anything else (a lap or the end reached, a key frame passed, a curve) takes the full step.
    if (clock.currentPercent >= 1 || clock.loopType < LOOP_REPEAT || !state.tweenData || state.betweenUseColor) {
        return SlotStep::Full;
    }
    // With 31 frames, 0.5 is frame 15. Between key frames 10 and 20, totalDuration is 10 and
    // betweenDuration 10, which makes the percent below 0.5.
    const float playedTime = static_cast<float>(clock.rawDuration - 1) * clock.currentPercent;
    if (playedTime < state.totalDuration || playedTime >= state.totalDuration + state.betweenDuration) {
        return SlotStep::Full;
    }
    // A key frame's own easing wins; a linear one defers to the movement's.
    const int tweenType = state.frameTweenEasing != tweenfunc::Linear ? state.frameTweenEasing : clock.tweenEasing;
    if (tweenType != tweenfunc::Linear && tweenType != kHoldPose && !state.passLastFrame) {
        return SlotStep::Full;
    }
    // Only the key frame's own hold leaves the pose and the dirty flag untouched; a hold code from
    // the clock's easing falls through to a linear step.
    if (state.frameTweenEasing == kHoldPose) {
        return SlotStep::Done;
    }
    float percent = state.betweenDuration == 0
                        ? 0
                        : (playedTime - state.totalDuration) / static_cast<float>(state.betweenDuration);
    if (!state.fromTweened) {
        percent = 0;
    }
    interpolatePose(state.tweenData, state, percent);
    // The flag's address is kept rather than the bone read each time: the bones lie apart in
    // memory, their flags side by side.
    if (state.boneDirtyGeneration != BoneFrames::generation()) {
        state.boneDirty = state.bone->dirtyFlagAddress();
        state.boneDirtyGeneration = BoneFrames::generation();
    }
    *state.boneDirty = 1;
    return SlotStep::Done;
}

void Tween::detachBone()
{
    // A completed clock refuses to advance, so no step reaches the pointers cleared below.
    ProcessBase::stop();
    _state->bone = nullptr;
    _state->boneDirtyGeneration = 0;
    _state->tweenData = nullptr;
    _animation = nullptr;
    _state->movementBoneData = nullptr;
}

void Tween::play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing)
{
    ProcessBase::play(durationTo, durationTween, loop, tweenEasing);
    if (!_state->bone || !movementBoneData || movementBoneData->frames.empty()) {
        ProcessBase::stop();
        return;
    }
    // Both values stand for the blend-in: updateHandler turns them into LOOP_REPEAT and LOOP_DONE
    // at its end.
    _clock->loopType = loop ? LOOP_ENTER : LOOP_ONCE;

    // An empty span contains no played time, so the next updateFrameData has to search, starting
    // from key frame 0.
    _state->totalDuration = 0;
    _state->betweenDuration = 0;
    _state->fromIndex = _state->toIndex = 0;
    _state->enteredIndex = -1;

    const bool difMovement = movementBoneData != _state->movementBoneData;
    _state->movementBoneData = movementBoneData;
    // Records made outside the readers may hold any float: converted within int's range.
    const float duration = _state->movementBoneData->duration;
    // Negative durations and NaN fail the first test and give 0. 2147483520 is the largest float
    // below 2^31, from where on the cast is undefined.
    _clock->rawDuration = duration > 0.0f ? (duration < 2147483520.0f ? static_cast<int>(duration) : 2147483520) : 0;

    FrameData* nextKeyFrame = _state->movementBoneData->getFrameData(0);
    _state->tweenData->displayIndex = nextKeyFrame->displayIndex;
    // The tween data holds the pose relative to the set-up pose already: the bone builds
    // the absolute pose apart from it, so nothing is taken off here.

    if (_clock->rawDuration == 0) {
        _clock->loopType = LOOP_SINGLE_FRAME;
        // Without blend time the frame is paired with itself, which is no change at all; otherwise
        // the way leads from the present pose.
        if (durationTo == 0) {
            setBetween(nextKeyFrame, nextKeyFrame);
        } else {
            setBetween(_state->tweenData, nextKeyFrame);
        }
        _state->frameTweenEasing = tweenfunc::Linear;
    } else if (_state->movementBoneData->frames.size() > 1) {
        _clock->durationTween = static_cast<int>(durationTween * _state->movementBoneData->scale);
        if (loop && _state->movementBoneData->delay != 0) {
            // A delayed loop begins part of the way in: delay 0.25 takes the pose at 0.75 of the
            // track. That pose is built in _between, which then serves as the target of the blend.
            setBetween(_state->tweenData, tweenNodeTo(updateFrameData(1 - _state->movementBoneData->delay), _between));
        } else if (!difMovement || durationTo == 0) {
            setBetween(nextKeyFrame, nextKeyFrame);
        } else {
            setBetween(_state->tweenData, nextKeyFrame);
        }
    }
    tweenNodeTo(0);
}

void Tween::gotoAndPlay(int frameIndex)
{
    ProcessBase::gotoFrame(frameIndex);
    _state->totalDuration = 0;
    _state->betweenDuration = 0;
    _state->fromIndex = _state->toIndex = 0;
    _state->enteredIndex = -1;
    _clock->isPlaying = true;
    _clock->isComplete = _clock->isPause = false;
    // A one-frame track has no span to divide by: it sits at its start.
    _clock->currentPercent = _clock->rawDuration > 1 ? static_cast<float>(_clock->curFrameIndex) / static_cast<float>(_clock->rawDuration - 1) : 0.0f;
    // Frame 10 of 21 with nextFrameIndex 40 gives 0.5 and a currentFrame of 20. The pose is not
    // written here; it follows when a step runs.
    _clock->currentFrame = _clock->nextFrameIndex * _clock->currentPercent;
}

void Tween::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    pause();
}

void Tween::updateHandler()
{
    if (!_state->bone || !_state->movementBoneData) {
        return;
    }
    if (_clock->currentPercent >= 1) {
        switch (_clock->loopType) {
        case LOOP_ONCE:
            // The blend-in is over and the track itself begins; a track without length ends at
            // once.
            _clock->loopType = LOOP_DONE;
            if (_clock->durationTween < 1) {
                _clock->currentPercent = 1;
                _clock->isComplete = true;
                _clock->isPlaying = false;
                break;
            }
            // Time beyond the blend-in counts towards the track: 1.2 of 10 frames leaves 2, which
            // is 0.05 of a 40-frame track, so currentFrame becomes 2.
            _clock->currentPercent = (_clock->currentPercent - 1) * _clock->nextFrameIndex / _clock->durationTween;
            if (_clock->currentPercent < 1) {
                _clock->nextFrameIndex = _clock->durationTween;
                _clock->currentFrame = _clock->currentPercent * _clock->nextFrameIndex;
                _state->totalDuration = 0;
                _state->betweenDuration = 0;
                _state->fromIndex = _state->toIndex = 0;
            } else {
                _clock->currentPercent = 1;
                _clock->isComplete = true;
                _clock->isPlaying = false;
            }
            break;
        case LOOP_DONE:
        case LOOP_SINGLE_FRAME:
            _clock->currentPercent = 1;
            _clock->isComplete = true;
            _clock->isPlaying = false;
            break;
        case LOOP_ENTER:
            _clock->loopType = LOOP_REPEAT;
            // At least 1, since advance reports percent 1 on each step for a length below 1.
            _clock->nextFrameIndex = _clock->durationTween > 0 ? _clock->durationTween : 1;
            if (_state->movementBoneData->delay != 0) {
                _clock->currentFrame = (1 - _state->movementBoneData->delay) * static_cast<float>(_clock->nextFrameIndex);
                _clock->currentPercent = _clock->currentFrame / static_cast<float>(_clock->nextFrameIndex);
            } else {
                _clock->currentPercent = 0;
                _clock->currentFrame = 0;
            }
            _state->totalDuration = 0;
            _state->betweenDuration = 0;
            _state->fromIndex = _state->toIndex = 0;
            break;
        default:
            // currentPercent stays at 1 or more so that updateFrameData can tell that the lap ran
            // over.
            _clock->currentFrame = std::fmod(_clock->currentFrame, static_cast<float>(_clock->nextFrameIndex));
            break;
        }
    }

    if (_clock->currentPercent < 1 && _clock->loopType < LOOP_REPEAT) {
        // Softens the blend-in: 0.5 becomes about 0.71. advance derives the percent anew from
        // currentFrame, so this does not build up.
        _clock->currentPercent = static_cast<float>(std::sin(_clock->currentPercent * 1.5707963267948966));
    }

    float percent = _clock->currentPercent;
    if (_clock->loopType > LOOP_REPEAT - 1) {
        percent = Tween::updateFrameData(percent);
    }
    if (_state->frameTweenEasing != kHoldPose) {
        Tween::tweenNodeTo(percent);
    }
}

void Tween::setBetween(FrameData* from, FrameData* to, bool limit)
{
    setBetweenPose(from, to, limit);
    // Comes last, because a nested movement started here may run listeners.
    arriveKeyFrame(from);
}

void Tween::setBetweenPose(FrameData* from, FrameData* to, bool limit)
{
    do {
        // With one side hidden there is nothing to glide from or to: the visible side's pose
        // stands still, here and in the case below.
        if (from->displayIndex < 0 && to->displayIndex >= 0) {
            _from->copy(to);
            _between->subtract(to, to, limit);
            break;
        }
        if (to->displayIndex < 0 && from->displayIndex >= 0) {
            _from->copy(from);
            _between->subtract(to, to, limit);
            break;
        }
        _from->copy(from);
        _between->subtract(from, to, limit);
    } while (false);
    cachePoses();

    if (!from->tweened && _state->tweenData) {
        _state->tweenData->copy(from);
        // The tween data can be the start of a later blend; with tweened false, tweenNodeTo would
        // keep that blend at its start.
        _state->tweenData->tweened = true;
    }
}

void Tween::holdKeyFrame(int index, float playedTime)
{
    FrameData* frame = _state->movementBoneData->frames.at(index);
    // Arrival happens once per visit: holding frame 20 at times 20.5 and 21 enters it at the first
    // alone, and a time lower than the last one means a new lap.
    const bool enter = index != _state->enteredIndex || playedTime < _state->enteredTime;
    _state->enteredIndex = index;
    _state->enteredTime = playedTime;
    if (enter) {
        setBetween(frame, frame);
    } else {
        setBetweenPose(frame, frame, true);
    }
}

void Tween::arriveKeyFrame(FrameData* keyFrameData)
{
    if (!keyFrameData || !_state->bone) {
        return;
    }
    DisplayManager* displayManager = _state->bone->getDisplayManager();
    if (!displayManager->isForceChangeDisplay()) {
        displayManager->changeDisplayWithIndex(keyFrameData->displayIndex, false);
    }
    _state->tweenData->zOrder = keyFrameData->zOrder;
    _state->bone->updateZOrder();
    _state->bone->setBlendFunc(keyFrameData->blendFunc);

    Armature* childArmature = _state->bone->getChildArmature();
    if (childArmature && !keyFrameData->movementName.empty() && childArmature->getAnimation()) {
        // The start is delivered inside: its listener may drop the bone, this tween (held by
        // the caller), the nested armature or its player.
        RefGuard keepArmature(childArmature);
        ArmatureAnimation* animation = childArmature->getAnimation();
        RefGuard keepAnimation(animation);
        animation->play(keyFrameData->movementName, -1, -1);
    }
}

FrameData* Tween::tweenNodeTo(float percent, FrameData* node)
{
    if (!node) {
        node = _state->tweenData;
    }
    if (!node) {
        return nullptr;
    }
    // An untweened start holds its pose until the next key frame.
    if (!_state->fromTweened) {
        percent = 0;
    }
    interpolatePose(node, *_state, percent);
    // play passes _between as the target, which would leave the cached poses stale.
    if (node == _from || node == _between) {
        cachePoses();
    }
    if (_state->bone) {
        _state->bone->Bone::setTransformDirty(true);
    }
    if (_state->betweenUseColor) {
        tweenColorTo(percent, node);
    }
    return node;
}

void Tween::tweenColorTo(float percent, FrameData* node)
{
    // Reads the records, as the cached poses hold no colour; the casts truncate, so 0 plus half of
    // 255 gives 127.
    node->a = static_cast<int>(_from->a + percent * _between->a);
    node->r = static_cast<int>(_from->r + percent * _between->r);
    node->g = static_cast<int>(_from->g + percent * _between->g);
    node->b = static_cast<int>(_from->b + percent * _between->b);
    if (_state->bone) {
        _state->bone->updateColor();
    }
}

float Tween::updateFrameData(float currentPercent)
{
    // With a delay the lap wraps, so 1.25 becomes 0.25; without one the time stays beyond the
    // track's end.
    if (currentPercent > 1 && _state->movementBoneData->delay != 0) {
        currentPercent = std::fmod(currentPercent, 1.0f);
    }
    const float playedTime = static_cast<float>(_clock->rawDuration - 1) * currentPercent;

    if (playedTime < _state->totalDuration || playedTime >= _state->totalDuration + _state->betweenDuration) {
        const Vector<FrameData*>& frames = _state->movementBoneData->frames;
        const int length = static_cast<int>(frames.size());
        FrameData* from = nullptr;
        FrameData* to = nullptr;

        if (playedTime < frames.at(0)->frameIndex) {
            holdKeyFrame(0, playedTime);
            return _clock->currentPercent;
        }
        // The first step past the last key frame goes through the search, so that its event and
        // arrival happen; later ones hold it.
        if (playedTime >= frames.at(length - 1)->frameIndex) {
            if (_state->passLastFrame) {
                holdKeyFrame(length - 1, playedTime);
                return _clock->currentPercent;
            }
            _state->passLastFrame = true;
        } else {
            _state->passLastFrame = false;
        }

        // Key frames out of order in a file must not spin here for ever: one lap at most.
        int steps = 0;
        do {
            if (++steps > length + 1) {
                break;
            }
            // Each pass moves one key frame on, so events of key frames skipped by a long step
            // still fire in order. toIndex wraps: with key frames 0, 10 and 20, a jump from time
            // 12 back to 3 passes 20 and stops at 0.
            _state->fromIndex = _state->toIndex;
            from = frames.at(_state->fromIndex);
            _state->totalDuration = from->frameIndex;
            _state->toIndex = _state->fromIndex + 1;
            if (_state->toIndex >= length) {
                _state->toIndex = 0;
            }
            to = frames.at(_state->toIndex);

            if (!from->eventName.empty() && _animation && !_animation->isIgnoreFrameEvent()) {
                _animation->frameEvent(_state->bone, from->eventName, from->frameIndex, static_cast<int>(playedTime));
            }
            // An exact hit stops at once, and so does the last key frame once passed, as its
            // successor is the first one and bounds nothing.
            if (playedTime == from->frameIndex || (_state->passLastFrame && _state->fromIndex == length - 1)) {
                break;
            }
        } while (playedTime < from->frameIndex || playedTime >= to->frameIndex);

        _state->betweenDuration = to->frameIndex - from->frameIndex;
        _state->frameTweenEasing = from->easing;
        // Notes the key frame as entered, so that a hold on the next step does not make it arrive
        // again.
        _state->enteredIndex = _state->fromIndex;
        _state->enteredTime = playedTime;
        setBetween(from, to, false);
    }

    currentPercent = _state->betweenDuration == 0 ? 0 : (playedTime - _state->totalDuration) / static_cast<float>(_state->betweenDuration);

    // The same choice as in stepSlot; a change to one must be made to the other.
    int tweenType = _state->frameTweenEasing != tweenfunc::Linear ? _state->frameTweenEasing : _clock->tweenEasing;
    if (tweenType != tweenfunc::Linear && tweenType != kHoldPose && !_state->passLastFrame) {
        if (tweenType < tweenfunc::CUSTOM_EASING || tweenType > tweenfunc::Bounce_EaseInOut) {
            // Codes the curves do not know (from records made outside the readers) take the
            // curves' own fallback without an out-of-range enumerator.
            tweenType = tweenfunc::Sine_EaseInOut;
        }
        if (tweenType == tweenfunc::CUSTOM_EASING && _from->easingParamCount != 8) {
            // One flag serves all tweens: the message appears once per run, however many key
            // frames ask for it.
            static std::atomic<bool> logged{false};
            if (!logged.exchange(true)) {
                log("Armature: a custom easing takes 8 parameters, not %d: the key frame eases linearly",
                    _from->easingParamCount);
            }
        }
        currentPercent = tweenfunc::tweenTo(currentPercent, static_cast<tweenfunc::TweenType>(tweenType),
                                            _from->easingParams, _from->easingParamCount);
    }
    return currentPercent;
}

} // namespace lystudio
