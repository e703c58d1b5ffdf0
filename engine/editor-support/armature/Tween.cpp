#include "editor-support/armature/Tween.h"

#include <atomic>
#include <cmath>

#include "base/Log.h"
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
    _fromPose = {_from->x, _from->y, _from->scaleX, _from->scaleY, _from->skewX, _from->skewY};
    _betweenPose = {_between->x, _between->y, _between->scaleX, _between->scaleY, _between->skewX, _between->skewY};
    _fromTweened = _from->tweened;
    _betweenUseColor = _between->useColor;
}

Tween::~Tween()
{
    LY_SAFE_RELEASE(_from);
    LY_SAFE_RELEASE(_between);
}

bool Tween::init(Bone* bone)
{
    LY_SAFE_RELEASE(_from);
    LY_SAFE_RELEASE(_between);
    _from = new FrameData();
    _between = new FrameData();
    cachePoses();
    _bone = bone;
    _tweenData = bone ? bone->getTweenData() : nullptr;
    if (_tweenData) {
        _tweenData->displayIndex = -1;
    }
    _animation = (bone && bone->getArmature()) ? bone->getArmature()->getAnimation() : nullptr;
    return true;
}

void Tween::detachBone()
{
    ProcessBase::stop();
    _bone = nullptr;
    _tweenData = nullptr;
    _animation = nullptr;
    _movementBoneData = nullptr;
}

void Tween::play(MovementBoneData* movementBoneData, int durationTo, int durationTween, int loop, int tweenEasing)
{
    ProcessBase::play(durationTo, durationTween, loop, tweenEasing);
    if (!_bone || !movementBoneData || movementBoneData->frames.empty()) {
        ProcessBase::stop();
        return;
    }
    _loopType = loop ? LOOP_ENTER : LOOP_ONCE;

    _totalDuration = 0;
    _betweenDuration = 0;
    _fromIndex = _toIndex = 0;
    _enteredIndex = -1;

    const bool difMovement = movementBoneData != _movementBoneData;
    _movementBoneData = movementBoneData;
    // Records made outside the readers may hold any float: converted within int's range.
    const float duration = _movementBoneData->duration;
    _rawDuration = duration > 0.0f ? (duration < 2147483520.0f ? static_cast<int>(duration) : 2147483520) : 0;

    FrameData* nextKeyFrame = _movementBoneData->getFrameData(0);
    _tweenData->displayIndex = nextKeyFrame->displayIndex;
    // The tween data holds the pose relative to the set-up pose already: the bone builds
    // the absolute pose apart from it, so nothing is taken off here.

    if (_rawDuration == 0) {
        _loopType = LOOP_SINGLE_FRAME;
        if (durationTo == 0) {
            setBetween(nextKeyFrame, nextKeyFrame);
        } else {
            setBetween(_tweenData, nextKeyFrame);
        }
        _frameTweenEasing = tweenfunc::Linear;
    } else if (_movementBoneData->frames.size() > 1) {
        _durationTween = static_cast<int>(durationTween * _movementBoneData->scale);
        if (loop && _movementBoneData->delay != 0) {
            setBetween(_tweenData, tweenNodeTo(updateFrameData(1 - _movementBoneData->delay), _between));
        } else if (!difMovement || durationTo == 0) {
            setBetween(nextKeyFrame, nextKeyFrame);
        } else {
            setBetween(_tweenData, nextKeyFrame);
        }
    }
    tweenNodeTo(0);
}

void Tween::gotoAndPlay(int frameIndex)
{
    ProcessBase::gotoFrame(frameIndex);
    _totalDuration = 0;
    _betweenDuration = 0;
    _fromIndex = _toIndex = 0;
    _enteredIndex = -1;
    _isPlaying = true;
    _isComplete = _isPause = false;
    // A one-frame track has no span to divide by: it sits at its start.
    _currentPercent = _rawDuration > 1 ? static_cast<float>(_curFrameIndex) / static_cast<float>(_rawDuration - 1) : 0.0f;
    _currentFrame = _nextFrameIndex * _currentPercent;
}

void Tween::gotoAndPause(int frameIndex)
{
    gotoAndPlay(frameIndex);
    pause();
}

void Tween::updateHandler()
{
    if (!_bone || !_movementBoneData) {
        return;
    }
    if (_currentPercent >= 1) {
        switch (_loopType) {
        case LOOP_ONCE:
            _loopType = LOOP_DONE;
            if (_durationTween < 1) {
                _currentPercent = 1;
                _isComplete = true;
                _isPlaying = false;
                break;
            }
            _currentPercent = (_currentPercent - 1) * _nextFrameIndex / _durationTween;
            if (_currentPercent < 1) {
                _nextFrameIndex = _durationTween;
                _currentFrame = _currentPercent * _nextFrameIndex;
                _totalDuration = 0;
                _betweenDuration = 0;
                _fromIndex = _toIndex = 0;
            } else {
                _currentPercent = 1;
                _isComplete = true;
                _isPlaying = false;
            }
            break;
        case LOOP_DONE:
        case LOOP_SINGLE_FRAME:
            _currentPercent = 1;
            _isComplete = true;
            _isPlaying = false;
            break;
        case LOOP_ENTER:
            _loopType = LOOP_REPEAT;
            _nextFrameIndex = _durationTween > 0 ? _durationTween : 1;
            if (_movementBoneData->delay != 0) {
                _currentFrame = (1 - _movementBoneData->delay) * static_cast<float>(_nextFrameIndex);
                _currentPercent = _currentFrame / static_cast<float>(_nextFrameIndex);
            } else {
                _currentPercent = 0;
                _currentFrame = 0;
            }
            _totalDuration = 0;
            _betweenDuration = 0;
            _fromIndex = _toIndex = 0;
            break;
        default:
            _currentFrame = std::fmod(_currentFrame, static_cast<float>(_nextFrameIndex));
            break;
        }
    }

    if (_currentPercent < 1 && _loopType < LOOP_REPEAT) {
        _currentPercent = static_cast<float>(std::sin(_currentPercent * 1.5707963267948966));
    }

    float percent = _currentPercent;
    if (_loopType > LOOP_REPEAT - 1) {
        percent = updateFrameData(percent);
    }
    if (_frameTweenEasing != kHoldPose) {
        tweenNodeTo(percent);
    }
}

void Tween::setBetween(FrameData* from, FrameData* to, bool limit)
{
    setBetweenPose(from, to, limit);
    arriveKeyFrame(from);
}

void Tween::setBetweenPose(FrameData* from, FrameData* to, bool limit)
{
    do {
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

    if (!from->tweened && _tweenData) {
        _tweenData->copy(from);
        _tweenData->tweened = true;
    }
}

void Tween::holdKeyFrame(int index, float playedTime)
{
    FrameData* frame = _movementBoneData->frames.at(index);
    const bool enter = index != _enteredIndex || playedTime < _enteredTime;
    _enteredIndex = index;
    _enteredTime = playedTime;
    if (enter) {
        setBetween(frame, frame);
    } else {
        setBetweenPose(frame, frame, true);
    }
}

void Tween::arriveKeyFrame(FrameData* keyFrameData)
{
    if (!keyFrameData || !_bone) {
        return;
    }
    DisplayManager* displayManager = _bone->getDisplayManager();
    if (!displayManager->isForceChangeDisplay()) {
        displayManager->changeDisplayWithIndex(keyFrameData->displayIndex, false);
    }
    _tweenData->zOrder = keyFrameData->zOrder;
    _bone->updateZOrder();
    _bone->setBlendFunc(keyFrameData->blendFunc);

    Armature* childArmature = _bone->getChildArmature();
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
        node = _tweenData;
    }
    if (!node) {
        return nullptr;
    }
    if (!_fromTweened) {
        percent = 0;
    }
    const Pose& from = _fromPose;
    const Pose& between = _betweenPose;
    node->x = from.x + percent * between.x;
    node->y = from.y + percent * between.y;
    node->scaleX = from.scaleX + percent * between.scaleX;
    node->scaleY = from.scaleY + percent * between.scaleY;
    node->skewX = from.skewX + percent * between.skewX;
    node->skewY = from.skewY + percent * between.skewY;
    if (node == _from || node == _between) {
        cachePoses();
    }
    if (_bone) {
        _bone->setTransformDirty(true);
    }
    if (_betweenUseColor) {
        tweenColorTo(percent, node);
    }
    return node;
}

void Tween::tweenColorTo(float percent, FrameData* node)
{
    node->a = static_cast<int>(_from->a + percent * _between->a);
    node->r = static_cast<int>(_from->r + percent * _between->r);
    node->g = static_cast<int>(_from->g + percent * _between->g);
    node->b = static_cast<int>(_from->b + percent * _between->b);
    if (_bone) {
        _bone->updateColor();
    }
}

float Tween::updateFrameData(float currentPercent)
{
    if (currentPercent > 1 && _movementBoneData->delay != 0) {
        currentPercent = std::fmod(currentPercent, 1.0f);
    }
    const float playedTime = static_cast<float>(_rawDuration - 1) * currentPercent;

    if (playedTime < _totalDuration || playedTime >= _totalDuration + _betweenDuration) {
        const Vector<FrameData*>& frames = _movementBoneData->frames;
        const int length = static_cast<int>(frames.size());
        FrameData* from = nullptr;
        FrameData* to = nullptr;

        if (playedTime < frames.at(0)->frameIndex) {
            holdKeyFrame(0, playedTime);
            return _currentPercent;
        }
        if (playedTime >= frames.at(length - 1)->frameIndex) {
            if (_passLastFrame) {
                holdKeyFrame(length - 1, playedTime);
                return _currentPercent;
            }
            _passLastFrame = true;
        } else {
            _passLastFrame = false;
        }

        // Key frames out of order in a file must not spin here for ever: one lap at most.
        int steps = 0;
        do {
            if (++steps > length + 1) {
                break;
            }
            _fromIndex = _toIndex;
            from = frames.at(_fromIndex);
            _totalDuration = from->frameIndex;
            _toIndex = _fromIndex + 1;
            if (_toIndex >= length) {
                _toIndex = 0;
            }
            to = frames.at(_toIndex);

            if (!from->eventName.empty() && _animation && !_animation->isIgnoreFrameEvent()) {
                _animation->frameEvent(_bone, from->eventName, from->frameIndex, static_cast<int>(playedTime));
            }
            if (playedTime == from->frameIndex || (_passLastFrame && _fromIndex == length - 1)) {
                break;
            }
        } while (playedTime < from->frameIndex || playedTime >= to->frameIndex);

        _betweenDuration = to->frameIndex - from->frameIndex;
        _frameTweenEasing = from->easing;
        _enteredIndex = _fromIndex;
        _enteredTime = playedTime;
        setBetween(from, to, false);
    }

    currentPercent = _betweenDuration == 0 ? 0 : (playedTime - _totalDuration) / static_cast<float>(_betweenDuration);

    int tweenType = _frameTweenEasing != tweenfunc::Linear ? _frameTweenEasing : _tweenEasing;
    if (tweenType != tweenfunc::Linear && tweenType != kHoldPose && !_passLastFrame) {
        if (tweenType < tweenfunc::CUSTOM_EASING || tweenType > tweenfunc::Bounce_EaseInOut) {
            // Codes the curves do not know (from records made outside the readers) take the
            // curves' own fallback without an out-of-range enumerator.
            tweenType = tweenfunc::Sine_EaseInOut;
        }
        if (tweenType == tweenfunc::CUSTOM_EASING && _from->easingParamCount != 8) {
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
