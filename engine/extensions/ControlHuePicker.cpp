/*
 * Turns a finger position on a ring into a hue from 0 to 360 degrees and puts the dragger at the
 * matching angle. A touch passes through checkSliderPosition, which tests the distance, to
 * updateSliderPosition, which works out the angle, sets the hue and sends the event. Setting the
 * hue from code takes only the last part of that path and sends nothing. The hue is stored both in
 * degrees and as a fraction of a turn, and setHuePercentage keeps the two in step.
 */
#include "extensions/ControlHuePicker.h"

#include "2d/sprites/Sprite.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"
#include "extensions/ControlUtils.h"

#include <cmath>

namespace lyra::extension {

ControlHuePicker* ControlHuePicker::create(Node* target, Vec2 pos)
{
    auto* picker = new ControlHuePicker();
    picker->initWithTargetAndPos(target, pos);
    picker->autorelease();
    return picker;
}

ControlHuePicker::ControlHuePicker() : _hue(0), _huePercentage(0), _background(nullptr), _slider(nullptr) {}

ControlHuePicker::~ControlHuePicker()
{
    removeAllChildrenWithCleanup(true);
    LY_SAFE_RELEASE(_background);
    LY_SAFE_RELEASE(_slider);
}

bool ControlHuePicker::initWithTargetAndPos(Node* target, Vec2 pos)
{
    if (!Control::init()) {
        return false;
    }
    // Anchored at its lower left, so the ring's centre is later found as _startPos plus half the
    // box. The dragger is anchored at its middle, so its position is the point it marks.
    setBackground(ControlUtils::addSpriteToTargetWithPosAndAnchor("huePickerBackground.png", target, pos,
                                                                  Vec2(0.0f, 0.0f)));
    setSlider(
        ControlUtils::addSpriteToTargetWithPosAndAnchor("colourPicker.png", target, pos, Vec2(0.5f, 0.5f)));
    _startPos = pos;
    _hue = 0.0f;
    _huePercentage = 0.0f;
    if (!_background || !_slider) {
        return false;
    }
    // Hue 0 lies on the left of the ring, at half its height.
    _slider->setPosition(Vec2(pos.x, pos.y + _background->getBoundingBox().size.height * 0.5f));
    return true;
}

void ControlHuePicker::setBackground(Sprite* sprite)
{
    replacePart(_background, sprite);
}

void ControlHuePicker::setSlider(Sprite* sprite)
{
    replacePart(_slider, sprite);
}

void ControlHuePicker::setHue(float hueValue)
{
    _hue = hueValue;
    setHuePercentage(_hue / 360.0f);
}

void ControlHuePicker::setHuePercentage(float hueValueInPercent)
{
    // Both values are stored before the sprite test, so the hue is kept even when there is nothing
    // to draw.
    _huePercentage = hueValueInPercent;
    _hue = _huePercentage * 360.0f;
    if (!_background || !_slider) {
        return;
    }
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    const float radius = box.size.width * 0.5f - 15.0f;
    // Taking off 180 undoes the 180 added in updateSliderPosition. With a box of 160 by 160 at (0,
    // 0), 0.75 gives 90 degrees and a radius of 65, so the dragger goes to (80, 145).
    const float angle = (_huePercentage * 360.0f - 180.0f) * static_cast<float>(M_PI) / 180.0f;
    _slider->setPosition(Vec2(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)));
}

void ControlHuePicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_slider) {
        _slider->setOpacity(enabled ? 255 : 128);
    }
}

void ControlHuePicker::updateSliderPosition(Vec2 location)
{
    if (!_background) {
        return;
    }
    const Rect box = _background->getBoundingBox();
    const Vec2 centre(_startPos.x + box.size.width * 0.5f, _startPos.y + box.size.height * 0.5f);
    // atan2 gives -180 to 180 degrees, and the added 180 makes that 0 to 360. A finger straight
    // above the centre gives 90 + 180 = 270.
    const float angle = std::atan2(location.y - centre.y, location.x - centre.x) * 57.29578f + 180.0f;
    RefGuard keep(this);
    setHue(angle);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlHuePicker::checkSliderPosition(Vec2 location)
{
    if (!_background || !_slider) {
        return false;
    }
    const double dx = static_cast<double>(location.x) + 10.0;
    const double dy = location.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    // Both limits are excluded: (60, 0) is 70 away and passes, (70, 0) is exactly 80 away and
    // fails. The numbers do not follow _startPos or the background's size.
    if (distance < 80.0 && distance > 59.0) {
        updateSliderPosition(location);
        return true;
    }
    return false;
}

bool ControlHuePicker::onTouchBegan(Touch* touch, Event*)
{
    if (!isEnabled() || !isVisible()) {
        return false;
    }
    return checkSliderPosition(getTouchLocation(touch));
}

void ControlHuePicker::onTouchMoved(Touch* touch, Event*)
{
    // The answer is dropped: a finger that strays off the ring keeps the touch, and the hue waits
    // at its last value until the finger is back on it.
    checkSliderPosition(getTouchLocation(touch));
}

void ControlHuePicker::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Control::appendHeldReferences(held);
    held.push_back(_background);
    held.push_back(_slider);
}

} // namespace lyra::extension
