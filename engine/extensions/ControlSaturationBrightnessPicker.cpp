/*
 * Turns a point into a saturation and a brightness, and an HSV back into a dragger position. A
 * touch goes through checkSliderPosition, which drops points outside the circle, then
 * updateSliderPosition, which moves the dragger and derives both values, and last the event.
 * updateDraggerWithHSV enters at the second step, so placing the dragger from code sends nothing.
 * Both directions measure from _startPos, _boxPos and _boxSize, which initWithTargetAndPos fixes;
 * a _boxSize of 0 switches picking off.
 */
#include "extensions/ControlSaturationBrightnessPicker.h"

#include "2d/sprites/Sprite.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"

#include <algorithm>
#include <cmath>

namespace lyra::extension {

namespace sbpicker_detail {

Sprite* holdSprite(Sprite* sprite)
{
    LY_SAFE_RETAIN(sprite);
    return sprite;
}

} // namespace sbpicker_detail

namespace colourpicker_detail {

Color3B colourFromHSV(HSV hsv)
{
    // Tested before fmod, which gives NaN for an infinite hue as well.
    if (!std::isfinite(hsv.h)) {
        hsv.h = 0;
    }
    hsv.h = std::fmod(hsv.h, 360.0);
    // fmod keeps the sign of its first argument: -420 becomes -60 here and then 300.
    if (hsv.h < 0) {
        hsv.h += 360.0;
    }
    const RGBA rgb = ControlUtils::RGBfromHSV(hsv);
    auto channel = [](double c) {
        // Written as a negated test so that NaN lands on 0 too; converting NaN to an integer type
        // is undefined.
        if (!(c > 0)) {
            return uint8_t(0);
        }
        return c >= 1 ? uint8_t(255) : static_cast<uint8_t>(c * 255.0);
    };
    return Color3B(channel(rgb.r), channel(rgb.g), channel(rgb.b));
}

} // namespace colourpicker_detail

ControlSaturationBrightnessPicker* ControlSaturationBrightnessPicker::create(Node* target, Vec2 pos)
{
    auto* picker = new ControlSaturationBrightnessPicker();
    picker->initWithTargetAndPos(target, pos);
    picker->autorelease();
    return picker;
}

ControlSaturationBrightnessPicker::ControlSaturationBrightnessPicker()
    : _saturation(0), _brightness(0), _background(nullptr), _overlay(nullptr), _shadow(nullptr),
      _slider(nullptr), _boxPos(0), _boxSize(0)
{
}

ControlSaturationBrightnessPicker::~ControlSaturationBrightnessPicker()
{
    // Concerns the picker's own children. The four sprites are the target's children, so the
    // releases below only give back the references taken by holdSprite.
    removeAllChildrenWithCleanup(true);
    LY_SAFE_RELEASE_NULL(_background);
    LY_SAFE_RELEASE_NULL(_overlay);
    LY_SAFE_RELEASE_NULL(_shadow);
    LY_SAFE_RELEASE_NULL(_slider);
}

bool ControlSaturationBrightnessPicker::initWithTargetAndPos(Node* target, Vec2 pos)
{
    using sbpicker_detail::holdSprite;
    if (!Control::init()) {
        return false;
    }
    // Anchored at its lower left corner, so pos is that corner and the circle's centre is pos plus
    // half the size. The dragger is anchored at its middle instead, which puts it right on the
    // chosen point.
    _background = holdSprite(ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerBackground.png",
                                                                             target, pos, Vec2(0, 0)));
    _overlay = holdSprite(
        ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerOverlay.png", target, pos, Vec2(0, 0)));
    _shadow = holdSprite(
        ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPickerShadow.png", target, pos, Vec2(0, 0)));
    _slider = holdSprite(
        ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPicker.png", target, pos, Vec2(0.5f, 0.5f)));
    _startPos = pos;
    _boxPos = 35;
    // The box is half as wide as the background, cut to a whole number: 201 gives 100. Without a
    // background it is 0, which the position methods test before they divide by it.
    _boxSize = _background ? static_cast<int>(_background->getContentSize().width * 0.5f) : 0;
    return _background && _overlay && _shadow && _slider;
}

void ControlSaturationBrightnessPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider) {
        _slider->setOpacity(enabled ? 255 : 128);
    }
}

void ControlSaturationBrightnessPicker::updateWithHSV(HSV hsv)
{
    if (!_background) {
        return;
    }
    HSV pure = hsv;
    // Saturation and brightness are overwritten, so two colours that differ only in these tint the
    // background alike.
    pure.s = 1;
    pure.v = 1;
    _background->setColor(colourpicker_detail::colourFromHSV(pure));
}

void ControlSaturationBrightnessPicker::updateDraggerWithHSV(HSV hsv)
{
    // The inverse of the formulas in updateSliderPosition. With _startPos at (0, 0) and a box of
    // 100, s 0.25 and v 0.5 give (110, 85), which is read back as 1 - 75/100 and 50/100.
    const Vec2 pos(static_cast<float>(_startPos.x + _boxPos + (1.0 - hsv.s) * _boxSize),
                   static_cast<float>(_startPos.y + _boxPos + hsv.v * _boxSize));
    updateSliderPosition(pos);
}

void ControlSaturationBrightnessPicker::updateSliderPosition(Vec2 location)
{
    if (!_background || !_slider || _boxSize <= 0) {
        return;
    }
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    const float limit = box.size.width * 0.5f;
    const float dx = location.x - centre.x;
    const float dy = location.y - centre.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // Pulls an outer point back to the rim along its own direction. With a centre of (100, 100)
    // and a limit of 100, (100, 300) becomes (100, 200). Touches are filtered by
    // checkSliderPosition first, so this serves positions set by code.
    if (distance > limit) {
        const float angle = std::atan2(dy, dx);
        location = Vec2(centre.x + limit * std::cos(angle), centre.y + limit * std::sin(angle));
    }
    _slider->setPosition(location);

    const float left = _startPos.x + _boxPos;
    const float bottom = _startPos.y + _boxPos;
    // Done after the dragger is placed, so the dragger may stand outside the box while the values
    // stop at its edge. The right limit is one unit short, so the lowest saturation is 1/_boxSize,
    // or 0.01 for a box of 100.
    location.x = std::max(left, std::min(left + _boxSize - 1, location.x));
    location.y = std::max(bottom, std::min(bottom + _boxSize, location.y));
    _saturation = 1.0f - std::fabs((left - location.x) / static_cast<float>(_boxSize));
    _brightness = std::fabs((bottom - location.y) / static_cast<float>(_boxSize));
}

bool ControlSaturationBrightnessPicker::checkSliderPosition(Vec2 location)
{
    if (!_background || !_slider || _boxSize <= 0) {
        return false;
    }
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    const float dx = location.x - centre.x;
    const float dy = location.y - centre.y;
    if (std::sqrt(dx * dx + dy * dy) <= box.size.width * 0.5f) {
        // The listeners called below may drop the last reference to the picker.
        RefGuard keep(this);
        updateSliderPosition(location);
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
        return true;
    }
    return false;
}

bool ControlSaturationBrightnessPicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible()) {
        return false;
    }
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlSaturationBrightnessPicker::onTouchMoved(Touch* touch, Event*)
{
    // A drag that leaves the circle changes nothing: the dragger and the values stay at the last
    // point inside until the finger returns.
    checkSliderPosition(getTouchLocation(touch));
}

} // namespace lyra::extension
