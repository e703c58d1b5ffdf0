/*
 * Steps a sprite through an animation by comparing the time within the current loop with split
 * times worked out at initialisation. Starting resets the frame cursor and the loop counter and,
 * if the animation asks for it, saves the sprite's frame; update moves the cursor forward, and
 * stop puts the saved frame back. Frame events are dispatched from inside update, so a listener
 * can stop or release the action while its loop is still running.
 */
#include "actions/Animate.h"

#include <cmath>

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationFrame.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/Vector.h"

namespace lyra {

const char* const Animate::kFrameDisplayedEventName = "LYAnimationFrameDisplayedNotification";

Animate* Animate::create(Animation* animation)
{
    auto* animate = new Animate();
    if (!animate->initWithAnimation(animation)) {
        animate->release();
        return nullptr;
    }
    animate->autorelease();
    return animate;
}

Animate::~Animate()
{
    dropSavedFrame();
    // Each member is cleared before its object is released, so code reached through the release
    // finds no stale pointer here.
    Animation* animation = _animation;
    _animation = nullptr;
    EventCustom* event = _frameDisplayedEvent;
    _frameDisplayedEvent = nullptr;
    if (animation) {
        animation->release();
    }
    if (event) {
        event->release();
    }
}

bool Animate::initWithAnimation(Animation* animation)
{
    if (animation == nullptr) {
        LYASSERT(false, "Animate: argument Animation must be non-nullptr");
        return false;
    }
    const float singleDuration = animation->getDuration();
    // The interval spans all the loops: an animation of 0.5 seconds with 3 loops runs for 1.5
    // seconds.
    ActionInterval::initWithDuration(singleDuration * static_cast<float>(animation->getLoops()));
    _nextFrame = 0;
    setAnimation(animation);
    dropSavedFrame();
    _executedLoops = 0;

    const Vector<AnimationFrame*>& frames = animation->getFrames();
    _splitTimes.clear();
    _splitTimes.reserve(static_cast<size_t>(frames.size()));
    const float totalUnits = animation->getTotalDelayUnits();
    const float newUnitOfTimeValue = singleDuration / totalUnits;
    // The sum is read before the frame's own delay is added, so a split is the frame's start and
    // not its end. Delays of 1, 1 and 2 units give 0, 0.25 and 0.5.
    float accumUnitsOfTime = 0.0f;
    for (AnimationFrame* frame : frames) {
        float split;
        if (singleDuration > 0.0f && std::isfinite(singleDuration)) {
            split = (accumUnitsOfTime * newUnitOfTimeValue) / singleDuration;
        } else if (totalUnits > 0.0f) {
            // No time per unit: the shares of the delay units still order the frames.
            split = accumUnitsOfTime / totalUnits;
        } else {
            split = 0.0f;
        }
        // With no delay units at all, the unit value is a division by zero and the split comes out
        // as NaN; 0 is stored instead, which makes the frame due at once.
        _splitTimes.push_back(std::isfinite(split) ? split : 0.0f);
        accumUnitsOfTime += frame->getDelayUnits();
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    if (animation == _animation) {
        return;
    }
    if (animation) {
        // Retained before the old animation is released, so that letting go of the old one cannot
        // free the new one.
        animation->retain();
    }
    Animation* old = _animation;
    _animation = animation;
    if (old) {
        old->release();
    }
}

void Animate::dropSavedFrame()
{
    SpriteFrame* frame = _origFrame;
    _origFrame = nullptr;
    if (frame) {
        frame->release();
    }
}

Animate* Animate::clone() const
{
    // The copy plays a clone of the animation, and create works out fresh split times from it.
    return create(_animation->clone());
}

Animate* Animate::reverse() const
{
    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    Vector<AnimationFrame*> reversed(frames.size());
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        reversed.pushBack((*it)->clone());
    }
    Animation* animation = Animation::create(reversed, _animation->getDelayPerUnit(), _animation->getLoops());
    // Animation::create takes no restore flag here, so it is carried over separately.
    animation->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return create(animation);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _sprite = dynamic_cast<Sprite*>(target);
    dropSavedFrame();
    if (_sprite && _animation->getRestoreOriginalFrame()) {
        _origFrame = _sprite->getSpriteFrame();
        if (_origFrame) {
            // Held by the action because the sprite moves on to other frames before stop needs
            // this one.
            _origFrame->retain();
        }
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    if (_animation->getRestoreOriginalFrame() && _target && _sprite) {
        _sprite->setSpriteFrame(_origFrame);
    }
    // An update that is in the middle of a dispatch tests this pointer afterwards and leaves its
    // loop when it is null.
    _sprite = nullptr;
    ActionInterval::stop();
}

void Animate::update(float t)
{
    if (_target == nullptr || _sprite == nullptr) {
        return;
    }
    // A time of 1 skips the wrapping: the remainder would be 0 and the frames still due in the
    // last loop would not be shown. Left at 1, it reaches every split.
    if (t < 1.0f) {
        // Scales the time to loops: with 3 loops, t = 0.5 becomes 1.5, which is loop 1 at 0.5 of
        // its length. Entering a later loop rewinds the cursor to the first frame.
        t *= static_cast<float>(_animation->getLoops());
        // A loop count beyond what fits is treated as the last loop passed; a time before the
        // start (update takes any number from a script) as loop 0.
        const unsigned int loopNumber = truncateSaturating<unsigned int>(t);
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            _executedLoops++;
        }
        t = fmodf(t, 1.0f);
    }

    // Listeners run inside the loop and may stop this action or release it: the action and
    // the frames it walks stay alive until the loop ends.
    retain();
    // Copied by value, so a listener that swaps the animation or edits its frames does not disturb
    // this walk.
    const Vector<AnimationFrame*> frames = _animation->getFrames();
    // Frames appended after the split times were taken have none and are not shown.
    const int shown = static_cast<int>(std::min<size_t>(static_cast<size_t>(frames.size()), _splitTimes.size()));
    for (int i = _nextFrame; i < shown; i++) {
        // The first frame not yet due ends the walk; a long time step can pass several frames in
        // one update.
        if (_splitTimes[static_cast<size_t>(i)] > t) {
            break;
        }
        AnimationFrame* frame = frames.at(i);
        _sprite->setSpriteFrame(frame->getSpriteFrame());
        // Advanced before the dispatch, so the cursor already points past this frame when
        // listeners run.
        _nextFrame = i + 1;

        const ValueMap& userInfo = frame->getUserInfo();
        if (!userInfo.empty()) {
            // Created at the first announcement and reused for later ones; the destructor releases
            // it.
            if (_frameDisplayedEvent == nullptr) {
                _frameDisplayedEvent = new EventCustom(kFrameDisplayedEventName);
            }
            _frameDisplayedEventInfo.target = _target;
            _frameDisplayedEventInfo.userInfo = &userInfo;
            _frameDisplayedEvent->setUserData(&_frameDisplayedEventInfo);
            if (EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher()) {
                dispatcher->dispatchEvent(_frameDisplayedEvent);
            }
            if (_target == nullptr || _sprite == nullptr) {
                // A listener stopped the action.
                break;
            }
        }
    }
    // Balances the retain above and may destroy the action, so no member can be touched after it.
    release();
}

} // namespace lyra
