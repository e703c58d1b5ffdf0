/*
 * Lays out the moving part of a switch from one number, the slider x position. Initialisation
 * retains the parts, hangs them in a clipping node cut to the mask and works out the two end
 * positions from the widths. After that a drag or the tween sets the slider, the value is held
 * between the ends, and needsLayout places the parts from it. Swapping a part or an end position
 * through its setter does not lay out by itself.
 */
#include "extensions/ControlSwitchSprite.h"

#include "2d/drawing/ClippingNode.h"
#include "2d/text/Label.h"
#include "base/Macros.h"
#include "renderer/Texture2D.h"

namespace lyra::extension {

namespace switchsprite_detail {

// Stencil pixels at or below this alpha do not let the switch show through.
constexpr float kMaskAlphaThreshold = 0.1f;

// The new object is retained before the old one is released, so passing the object already held
// cannot destroy it. Either may be null.
template <typename T> void replaceRetained(T*& slot, T* object)
{
    LY_SAFE_RETAIN(object);
    T* old = slot;
    slot = object;
    LY_SAFE_RELEASE(old);
}

} // namespace switchsprite_detail

ControlSwitchSprite* ControlSwitchSprite::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                                 Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    auto* sprite = new ControlSwitchSprite();
    sprite->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel);
    sprite->autorelease();
    return sprite;
}

ControlSwitchSprite::ControlSwitchSprite()
    : _sliderXPosition(0), _onPosition(0), _offPosition(0), _maskTexture(nullptr), _textureLocation(0),
      _maskLocation(0), _onSprite(nullptr), _offSprite(nullptr), _thumbSprite(nullptr), _onLabel(nullptr),
      _offLabel(nullptr), _clipperStencil(nullptr)
{
}

ControlSwitchSprite::~ControlSwitchSprite()
{
    LY_SAFE_RELEASE(_onSprite);
    LY_SAFE_RELEASE(_offSprite);
    LY_SAFE_RELEASE(_thumbSprite);
    LY_SAFE_RELEASE(_onLabel);
    LY_SAFE_RELEASE(_offLabel);
    LY_SAFE_RELEASE(_maskTexture);
    LY_SAFE_RELEASE(_clipperStencil);
}

bool ControlSwitchSprite::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                             Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    if (!maskSprite || !onSprite || !offSprite || !thumbSprite) {
        return false;
    }
    if (!Sprite::initWithTexture(maskSprite->getTexture())) {
        return false;
    }
    _onPosition = 0;
    // The off end leaves the thumb's left edge at x 0: with an on half 80 wide and a thumb 30 wide
    // it is -80 + 15 = -65, and the thumb's centre stands at 80 - 65 = 15.
    _offPosition = -onSprite->getContentSize().width + thumbSprite->getContentSize().width / 2;
    _sliderXPosition = _onPosition;

    setOnSprite(onSprite);
    setOffSprite(offSprite);
    setThumbSprite(thumbSprite);
    setOnLabel(onLabel);
    setOffLabel(offLabel);

    ClippingNode* clipper = ClippingNode::create();
    Sprite* stencil = Sprite::createWithTexture(maskSprite->getTexture());
    // Kept in a field as well, since needsLayout has to centre the stencil on the mask.
    switchsprite_detail::replaceRetained(_clipperStencil, stencil);
    if (clipper == nullptr || stencil == nullptr) {
        return false;
    }
    clipper->setAlphaThreshold(switchsprite_detail::kMaskAlphaThreshold);
    clipper->setStencil(stencil);
    clipper->addChild(onSprite);
    clipper->addChild(offSprite);
    if (onLabel) {
        clipper->addChild(onLabel);
    }
    if (offLabel) {
        clipper->addChild(offLabel);
    }
    // Added last so that it draws over both halves and the labels.
    clipper->addChild(thumbSprite);
    addChild(clipper);

    // Must come before needsLayout, which takes the stencil's position and the thumb's y from this
    // texture's size.
    setMaskTexture(maskSprite->getTexture());
    if (_maskTexture) {
        setContentSize(_maskTexture->getContentSize());
    }
    needsLayout();
    return true;
}

void ControlSwitchSprite::updateTweenAction(float value, const std::string&)
{
    setSliderXPosition(value);
}

void ControlSwitchSprite::needsLayout()
{
    if (!_onSprite || !_offSprite || !_thumbSprite) {
        return;
    }
    const float onWidth = _onSprite->getContentSize().width;
    const float onHeight = _onSprite->getContentSize().height;
    const float offWidth = _offSprite->getContentSize().width;
    const float offHeight = _offSprite->getContentSize().height;
    const float maskWidth = _maskTexture ? _maskTexture->getContentSize().width : 0.0f;
    const float maskHeight = _maskTexture ? _maskTexture->getContentSize().height : 0.0f;
    const float thumbWidth = _thumbSprite->getContentSize().width;

    // With halves 80 wide, slider 0 puts the on half's centre at 40, the off half's at 120 and the
    // thumb on their seam at 80; slider -65 gives -25, 55 and 15.
    _onSprite->setPosition(Vec2(_sliderXPosition + onWidth / 2, onHeight / 2));
    _offSprite->setPosition(Vec2(_sliderXPosition + onWidth + offWidth / 2, offHeight / 2));
    _thumbSprite->setPosition(Vec2(onWidth + _sliderXPosition, maskHeight / 2));
    if (_clipperStencil) {
        _clipperStencil->setPosition(Vec2(maskWidth / 2, maskHeight / 2));
    }
    if (_onLabel) {
        _onLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        // A sixth of the thumb's width away from the seam: 5 for a thumb 30 wide, so the label is
        // at 35 when the half is centred at 40.
        _onLabel->setPosition(Vec2(_onSprite->getPosition().x - thumbWidth / 6, onHeight / 2));
    }
    if (_offLabel) {
        _offLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        _offLabel->setPosition(Vec2(_offSprite->getPosition().x + thumbWidth / 6, offHeight / 2));
    }
    setFlippedY(true);
}

void ControlSwitchSprite::setSliderXPosition(float sliderXPosition)
{
    // With ends -65 and 0, a drag to -100 stays at -65 and one to 10 stays at 0.
    if (sliderXPosition <= _offPosition) {
        sliderXPosition = _offPosition;
    } else if (sliderXPosition >= _onPosition) {
        sliderXPosition = _onPosition;
    }
    _sliderXPosition = sliderXPosition;
    needsLayout();
}

float ControlSwitchSprite::getOnSideWidth() const
{
    return _onSprite ? _onSprite->getContentSize().width : 0.0f;
}

float ControlSwitchSprite::getOffSideWidth() const
{
    return _offSprite ? _offSprite->getContentSize().width : 0.0f;
}

// Swaps the held reference only; the content size and the stencil keep what initWithMaskSprite
// gave them.
void ControlSwitchSprite::setMaskTexture(Texture2D* maskTexture)
{
    switchsprite_detail::replaceRetained(_maskTexture, maskTexture);
}

void ControlSwitchSprite::setOnSprite(Sprite* sprite)
{
    switchsprite_detail::replaceRetained(_onSprite, sprite);
}

void ControlSwitchSprite::setOffSprite(Sprite* sprite)
{
    switchsprite_detail::replaceRetained(_offSprite, sprite);
}

void ControlSwitchSprite::setThumbSprite(Sprite* sprite)
{
    switchsprite_detail::replaceRetained(_thumbSprite, sprite);
}

void ControlSwitchSprite::setOnLabel(Label* label)
{
    switchsprite_detail::replaceRetained(_onLabel, label);
}

void ControlSwitchSprite::setOffLabel(Label* label)
{
    switchsprite_detail::replaceRetained(_offLabel, label);
}

} // namespace lyra::extension
