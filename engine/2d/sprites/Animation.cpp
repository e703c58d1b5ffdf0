/*
 * Builds timed frame sequences and keeps a running total of delay units beside the frame list, so
 * the duration is one multiplication. The factories hand back autoreleased objects, which a caller
 * must retain to keep. Files and textures become sprite frames first and then pass through
 * addSpriteFrame, which adds to the list and the total together.
 */
#include "2d/sprites/Animation.h"

#include "2d/sprites/SpriteFrame.h"
#include "base/Director.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

namespace lyra {

Animation* Animation::create()
{
    auto* animation = new Animation();
    animation->init();
    animation->autorelease();
    return animation;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    auto* animation = new Animation();
    animation->initWithSpriteFrames(frames, delay, loops);
    animation->autorelease();
    return animation;
}

Animation* Animation::create(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames, float delayPerUnit,
                             unsigned int loops)
{
    auto* animation = new Animation();
    animation->initWithAnimationFrames(arrayOfAnimationFrameNames, delayPerUnit, loops);
    animation->autorelease();
    return animation;
}

bool Animation::init()
{
    _loops = 1;
    _delayPerUnit = 0.0f;
    return true;
}

// Gives every sprite frame one delay unit, so three frames with a delay of 0.1 total 3 units and
// last 0.3 seconds.
bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    _delayPerUnit = delay;
    _loops = loops;
    for (SpriteFrame* frame : frames) {
        _frames.pushBack(AnimationFrame::create(frame, 1.0f, ValueMap()));
        _totalDelayUnits += 1.0f;
    }
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& arrayOfAnimationFrameNames,
                                        float delayPerUnit, unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    // setFrames replaces the list but leaves the total alone, so the loop below has to add the
    // units up: frames of 1 and 2.5 units give 3.5.
    setFrames(arrayOfAnimationFrameNames);
    for (AnimationFrame* frame : _frames) {
        _totalDelayUnits += frame->getDelayUnits();
    }
    return true;
}

void Animation::addSpriteFrame(SpriteFrame* frame)
{
    _frames.pushBack(AnimationFrame::create(frame, 1.0f, ValueMap()));
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    Director* director = Director::getInstance();
    // A missing director or cache ends as a null texture, so one check below covers every failure.
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    Texture2D* texture = cache ? cache->addImage(filename) : nullptr;
    // A picture that does not load makes no frame: an empty one would show nothing.
    if (!texture) {
        return;
    }
    const Size size = texture->getContentSize();
    addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, size.width, size.height)));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

Animation* Animation::clone() const
{
    auto* copy = new Animation();
    // The total is not copied but counted again from the shared frames; the restore flag is no
    // parameter of the init and is set separately.
    copy->initWithAnimationFrames(_frames, _delayPerUnit, _loops);
    copy->setRestoreOriginalFrame(_restoreOriginalFrame);
    copy->autorelease();
    return copy;
}

} // namespace lyra
