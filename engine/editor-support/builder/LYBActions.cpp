/*
 * Implements the small actions from which a timeline's segments are built. The factories return
 * autoreleased objects, so a caller that keeps one must retain it or hand it to something that
 * does. The rotations work in two stages: startWithTarget reads the node's current angle and fixes
 * the signed difference, then update applies a linear share of it, so update relies on the start
 * having run. Clones of the sprite, sound and rotation actions are built from the configured
 * values, not from the progress of a run.
 */
#include "editor-support/builder/LYBActions.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "audio/SimpleAudioEngine.h"
#include "base/Macros.h"

namespace lyra::lybuilder {

// LYBSetSpriteFrame

LYBSetSpriteFrame* LYBSetSpriteFrame::create(SpriteFrame* frame)
{
    auto* action = new LYBSetSpriteFrame();
    // The action owns one reference to the frame from here on, and the destructor gives it back.
    // Null is stored as null.
    if (frame != nullptr) {
        frame->retain();
    }
    action->_spriteFrame = frame;
    action->autorelease();
    return action;
}

LYBSetSpriteFrame::~LYBSetSpriteFrame()
{
    if (_spriteFrame != nullptr) {
        _spriteFrame->release();
    }
}

void LYBSetSpriteFrame::update(float /*time*/)
{
    // The target's type is tested at run time: on a node that is not a Sprite the action passes
    // without effect.
    auto* sprite = dynamic_cast<Sprite*>(_target);
    if (sprite != nullptr && _spriteFrame != nullptr) {
        sprite->setSpriteFrame(_spriteFrame);
    }
}

LYBSetSpriteFrame* LYBSetSpriteFrame::clone() const
{
    return create(_spriteFrame);
}

LYBSetSpriteFrame* LYBSetSpriteFrame::reverse() const
{
    // The frame shown before is not recorded, so the reverse sets the same frame again.
    return clone();
}

// LYBSoundEffect

LYBSoundEffect* LYBSoundEffect::actionWithSoundFile(const std::string& file, float pitch, float pan, float gain)
{
    auto* action = new LYBSoundEffect();
    action->_soundFile = file;
    action->_pitch = pitch;
    action->_pan = pan;
    action->_gain = gain;
    action->autorelease();
    return action;
}

void LYBSoundEffect::update(float /*time*/)
{
    LyraAudio::SimpleAudioEngine::getInstance()->playEffect(_soundFile.c_str(), false, 1.0f, 0.0f, 1.0f);
}

LYBSoundEffect* LYBSoundEffect::clone() const
{
    return actionWithSoundFile(_soundFile, _pitch, _pan, _gain);
}

LYBSoundEffect* LYBSoundEffect::reverse() const
{
    return clone();
}

// The three rotations share everything but the angle they read and write.

template <class T> T* makeRotation(float duration, float angle)
{
    auto* action = new T();
    // The object is not in the autorelease pool yet, so a failed start can delete it directly.
    // Deleting it after autorelease would leave the pool with a dangling pointer.
    if (!action->initWithDuration(duration)) {
        delete action;
        return nullptr;
    }
    action->autorelease();
    return action;
}

LYBRotateTo* LYBRotateTo::create(float duration, float angle)
{
    LYBRotateTo* action = makeRotation<LYBRotateTo>(duration, angle);
    if (action != nullptr) {
        action->_dstAngle = angle;
    }
    return action;
}

void LYBRotateTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Read here and not in create, so that a clone or a second run turns from wherever the node
    // then stands. Starting at 30 with a target of 90 the difference is 60, and update at time 0.5
    // sets 60.
    _startAngle = target->getRotation();
    _diffAngle = _dstAngle - _startAngle;
}

void LYBRotateTo::update(float time)
{
    _target->setRotation(_startAngle + _diffAngle * time);
}

LYBRotateTo* LYBRotateTo::clone() const
{
    return create(_duration, _dstAngle);
}

LYBRotateTo* LYBRotateTo::reverse() const
{
    LYASSERT(false, "reverse() is not supported in LYBRotateTo");
    return nullptr;
}

LYBRotateXTo* LYBRotateXTo::create(float duration, float angle)
{
    LYBRotateXTo* action = makeRotation<LYBRotateXTo>(duration, angle);
    if (action != nullptr) {
        action->_dstAngle = angle;
    }
    return action;
}

void LYBRotateXTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startAngle = target->getRotationSkewX();
    _diffAngle = _dstAngle - _startAngle;
}

void LYBRotateXTo::update(float time)
{
    _target->setRotationSkewX(_startAngle + _diffAngle * time);
}

LYBRotateXTo* LYBRotateXTo::clone() const
{
    return create(_duration, _dstAngle);
}

LYBRotateXTo* LYBRotateXTo::reverse() const
{
    LYASSERT(false, "reverse() is not supported in LYBRotateXTo");
    return nullptr;
}

LYBRotateYTo* LYBRotateYTo::create(float duration, float angle)
{
    LYBRotateYTo* action = makeRotation<LYBRotateYTo>(duration, angle);
    if (action != nullptr) {
        action->_dstAngle = angle;
    }
    return action;
}

void LYBRotateYTo::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _startAngle = target->getRotationSkewY();
    _diffAngle = _dstAngle - _startAngle;
}

void LYBRotateYTo::update(float time)
{
    _target->setRotationSkewY(_startAngle + _diffAngle * time);
}

LYBRotateYTo* LYBRotateYTo::clone() const
{
    return create(_duration, _dstAngle);
}

LYBRotateYTo* LYBRotateYTo::reverse() const
{
    LYASSERT(false, "reverse() is not supported in LYBRotateYTo");
    return nullptr;
}

// LYBEaseInstant

LYBEaseInstant* LYBEaseInstant::create(ActionInterval* action)
{
    return make<LYBEaseInstant>(action);
}

void LYBEaseInstant::update(float time)
{
    // Only a negative time maps to the inner action's start: 0, 0.3 and 1 all become 1.
    _inner->update(time < 0.0f ? 0.0f : 1.0f);
}

LYBEaseInstant* LYBEaseInstant::clone() const
{
    return create(_inner);
}

LYBEaseInstant* LYBEaseInstant::reverse() const
{
    return make<LYBEaseInstant>(_inner->reverse(), true);
}

} // namespace lyra::lybuilder
