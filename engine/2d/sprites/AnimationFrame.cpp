/*
 * Holds one step of an animation: a sprite frame, its length in delay units and a user map. It
 * owns a reference to the sprite frame, taken in setSpriteFrame and given up there or in the
 * destructor.
 */
#include "2d/sprites/AnimationFrame.h"

#include "2d/sprites/SpriteFrame.h"
#include "base/Macros.h"

namespace lyra {

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new AnimationFrame();
    frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo);
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame()
{
    LY_SAFE_RELEASE(_spriteFrame);
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    // Retaining first keeps the object alive when the same frame is set again and this holds its
    // last reference.
    LY_SAFE_RETAIN(frame);
    LY_SAFE_RELEASE(_spriteFrame);
    _spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    auto* copy = new AnimationFrame();
    // The sprite frame is cloned as well, whereas Animation::clone shares its frames.
    copy->initWithSpriteFrame(_spriteFrame ? _spriteFrame->clone() : nullptr, _delayUnits, _userInfo);
    copy->autorelease();
    return copy;
}

} // namespace lyra
