/*
 * Draws a progress bar by resizing a stretchable sprite to the finished share of the bar's width.
 * The sprite is a retained child pinned to one corner, so a new percentage alters its size and a
 * new direction only its anchor and position. Colour and opacity are kept in the sprite too, and
 * the getters read them back from there.
 */
#include "guiEX/LYCustomProgressTimer.h"

#include <cmath>

#include "base/RefHolding.h"

namespace lyra::extension {

LYCustomProgressTimer* LYCustomProgressTimer::create(Scale9Sprite* sprite, const Size& size)
{
    auto* bar = new LYCustomProgressTimer();
    bar->initWithSprite(sprite, size);
    bar->autorelease();
    return bar;
}

LYCustomProgressTimer* LYCustomProgressTimer::create(const char* file, const Size& size)
{
    Scale9Sprite* sprite = Scale9Sprite::create(file ? file : "");
    return sprite ? create(sprite, size) : nullptr;
}

LYCustomProgressTimer::~LYCustomProgressTimer()
{
    if (_sprite) {
        _sprite->release();
    }
}

bool LYCustomProgressTimer::initWithSprite(Scale9Sprite* sprite, const Size& size)
{
    if (_percentage != 0) {
        _percentage = 0;
        updateProgress();
    }
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _reverseProgress = false;
    _dimensions = size;
    setContentSize(size);
    setSprite(sprite);
    // Needed although setSprite anchors as well: given the sprite it already has, setSprite
    // returns early, and the direction was reset above.
    anchorSprite();
    return true;
}

// The pinned corner decides which way the bar grows. In a 200 × 20 bar at 25 percent the sprite is
// 50 wide and covers x from 0 to 50 forwards, or 150 to 200 in reverse.
void LYCustomProgressTimer::anchorSprite()
{
    if (!_sprite) {
        return;
    }
    if (_reverseProgress) {
        _sprite->setAnchorPoint(Vec2(1, 1));
        _sprite->setPosition(Vec2(_dimensions.width, _dimensions.height));
    } else {
        _sprite->setAnchorPoint(Vec2(0, 0));
        _sprite->setPosition(Vec2(0, 0));
    }
}

void LYCustomProgressTimer::setPercentage(float percentage)
{
    // NaN fails every comparison, so it would pass through the clamp below and reach the sprite's
    // size.
    if (std::isnan(percentage)) {
        percentage = 0;
    }
    if (percentage == _percentage) {
        return;
    }
    // Holds the value between 0 and 100: -5 becomes 0 and 150 becomes 100.
    _percentage = percentage < 0 ? 0 : (percentage >= 100 ? 100 : percentage);
    updateProgress();
}

void LYCustomProgressTimer::updateProgress()
{
    if (_sprite) {
        _sprite->setPreferredSize(Size(_dimensions.width * _percentage / 100, _dimensions.height));
    }
}

void LYCustomProgressTimer::setSprite(Scale9Sprite* sprite)
{
    if (sprite == _sprite ||
        (sprite && refusesRing(this, sprite, "A progress bar cannot draw a sprite that holds it"))) {
        return;
    }
    Scale9Sprite* old = _sprite;
    // Retained before it leaves its old parent, which may hold the only other reference.
    if (sprite) {
        sprite->retain();
    }
    _sprite = sprite;
    // The old image stops drawing: it leaves the bar before the bar's reference goes.
    if (old) {
        // The old sprite may have been moved to another node since, and is then left there.
        if (old->getParent() == this) {
            removeChild(old, true);
        }
        old->release();
    }
    if (sprite) {
        if (sprite->getParent()) {
            sprite->removeFromParentAndCleanup(false);
        }
        addChild(sprite);
    }
    // Anchored to the current edge at once: re-applying an unchanged reverse flag would leave
    // the new image wherever it stood.
    anchorSprite();
}

void LYCustomProgressTimer::setReverseProgress(bool reverse)
{
    if (reverse == _reverseProgress) {
        return;
    }
    _reverseProgress = reverse;
    anchorSprite();
}

void LYCustomProgressTimer::setDimensions(Size size)
{
    if (!size.equals(_dimensions)) {
        _dimensions = size;
    }
}

void LYCustomProgressTimer::setOpacity(uint8_t opacity)
{
    if (_sprite) {
        _sprite->setOpacity(opacity);
    }
    updateColor();
}

void LYCustomProgressTimer::setColor(const Color3B& color)
{
    if (_sprite) {
        _sprite->setColor(color);
    }
    updateColor();
}

void LYCustomProgressTimer::setOpacityModifyRGB(bool) {}

const Color3B& LYCustomProgressTimer::getColor() const
{
    return _sprite ? _sprite->getColor() : __NodeRGBA::getColor();
}

uint8_t LYCustomProgressTimer::getOpacity() const
{
    return _sprite ? _sprite->getOpacity() : __NodeRGBA::getOpacity();
}

bool LYCustomProgressTimer::isOpacityModifyRGB() const
{
    return false;
}

void LYCustomProgressTimer::appendHeldReferences(std::vector<const Ref*>& held) const
{
    __NodeRGBA::appendHeldReferences(held);
    held.push_back(_sprite);
}

} // namespace lyra::extension
