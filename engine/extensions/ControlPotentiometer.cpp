/*
 * Turns the sweep of a finger round the centre into a value between two limits. A touch that
 * starts inside the circle records its location, each move adds the angle swept since the previous
 * location, and the end or loss of the touch restores the thumb. All changes of value go through
 * setValue, which clamps, updates the progress bar and the thumb, and tells the targets. The
 * selected flag doubles as the mark that a touch is under way, so potentiometerBegan and
 * potentiometerEnded must stay a pair.
 */
#include "extensions/ControlPotentiometer.h"

#include "2d/drawing/ProgressTimer.h"
#include "2d/sprites/Sprite.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"

#include <algorithm>
#include <cmath>

namespace lyra::extension {

ControlPotentiometer* ControlPotentiometer::create(const char* backgroundFile, const char* progressFile,
                                                   const char* thumbFile)
{
    Sprite* track = Sprite::create(backgroundFile ? backgroundFile : "");
    Sprite* progress = Sprite::create(progressFile ? progressFile : "");
    Sprite* thumb = Sprite::create(thumbFile ? thumbFile : "");
    // Without a progress sprite the timer stays null and init refuses the knob.
    ProgressTimer* timer = progress ? ProgressTimer::create(progress) : nullptr;
    auto* knob = new ControlPotentiometer();
    if (!knob->initWithTrackSprite_ProgressTimer_ThumbSprite(track, timer, thumb)) {
        // The knob is not in the autorelease pool yet, so it is deleted directly.
        delete knob;
        return nullptr;
    }
    knob->autorelease();
    return knob;
}

ControlPotentiometer::ControlPotentiometer()
    : _value(0), _minimumValue(0), _maximumValue(0), _thumbSprite(nullptr), _progressTimer(nullptr)
{
}

ControlPotentiometer::~ControlPotentiometer()
{
    LY_SAFE_RELEASE(_thumbSprite);
    LY_SAFE_RELEASE(_progressTimer);
}

bool ControlPotentiometer::initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite,
                                                                         ProgressTimer* progressTimer,
                                                                         Sprite* thumbSprite)
{
    if (!Control::init()) {
        return false;
    }
    LYASSERT(trackSprite != nullptr, "Track sprite must be not nil");
    LYASSERT(progressTimer != nullptr, "Progress timer must be not nil");
    LYASSERT(thumbSprite != nullptr, "Thumb sprite must be not nil");
    // Without all three parts there is nothing to turn or show.
    if (!trackSprite || !progressTimer || !thumbSprite) {
        return false;
    }
    setProgressTimer(progressTimer);
    setThumbSprite(thumbSprite);
    // The timer's position is the centre for hit tests and angles, so the thumb has to turn about
    // the same point.
    thumbSprite->setPosition(progressTimer->getPosition());
    // The z orders put the thumb over the progress bar and the bar over the track, whatever the
    // order of adding.
    addChild(thumbSprite, 2);
    addChild(progressTimer, 1);
    addChild(trackSprite);
    setContentSize(trackSprite->getContentSize());
    // The limits come before setValue, which would otherwise clamp to the constructor's range of 0
    // to 0.
    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    setValue(_minimumValue);
    return true;
}

void ControlPotentiometer::setThumbSprite(Sprite* sprite)
{
    replacePart(_thumbSprite, sprite);
}

void ControlPotentiometer::setProgressTimer(ProgressTimer* timer)
{
    replacePart(_progressTimer, timer);
}

void ControlPotentiometer::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite) {
        _thumbSprite->setOpacity(enabled ? 255 : 128);
    }
}

void ControlPotentiometer::setValue(float value)
{
    value = std::max(value, _minimumValue);
    value = std::min(value, _maximumValue);
    _value = value;
    const float range = _maximumValue - _minimumValue;
    // The range is 0 until init has set the limits, and the test avoids dividing by it. With
    // limits 0 and 10, a value of 2.5 gives 0.25, shown as 25 percent and a thumb turned by 90
    // degrees.
    const float percent = range != 0 ? (value - _minimumValue) / range : 0.0f;
    if (_progressTimer) {
        _progressTimer->setPercentage(percent * 100.0f);
    }
    if (_thumbSprite) {
        _thumbSprite->setRotation(percent * 360.0f);
    }
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

float ControlPotentiometer::getValue()
{
    return _value;
}

void ControlPotentiometer::setMinimumValue(float minimumValue)
{
    _minimumValue = minimumValue;
    if (_minimumValue >= _maximumValue) {
        _maximumValue = _minimumValue + 1.0f;
    }
    // The old value is replaced even if it still fits, so set the limits before the value. From a
    // range of 0 to 1, a minimum of 5 gives 5 to 6 and a value of 6.
    setValue(_maximumValue);
}

float ControlPotentiometer::getMinimumValue()
{
    return _minimumValue;
}

void ControlPotentiometer::setMaximumValue(float maximumValue)
{
    _maximumValue = maximumValue;
    if (_maximumValue <= _minimumValue) {
        _minimumValue = _maximumValue - 1.0f;
    }
    // From a range of 0 to 1, a maximum of -2 gives -3 to -2 and a value of -3.
    setValue(_minimumValue);
}

float ControlPotentiometer::getMaximumValue()
{
    return _maximumValue;
}

bool ControlPotentiometer::isTouchInside(Touch* touch)
{
    if (touch == nullptr || _progressTimer == nullptr) {
        return false;
    }
    const Vec2 location = getTouchLocation(touch);
    const float distance = distanceBetweenPointAndPoint(_progressTimer->getPosition(), location);
    // The area is a circle even on an oblong control: 100 by 60 accepts touches less than 30 from
    // the centre.
    return distance < std::min(_contentSize.width / 2, _contentSize.height / 2);
}

bool ControlPotentiometer::onTouchBegan(Touch* touch, Event*)
{
    // Comes before the tests, so it runs even for a touch that is then refused.
    letGoOfUnheardTouch();
    if (!isTouchInside(touch) || !isEnabled() || !isVisible()) {
        return false;
    }
    RefGuard keep(this);
    followTouch(touch);
    // The first move is measured from here; a stale location would make the value jump.
    _previousLocation = getTouchLocation(touch);
    potentiometerBegan(_previousLocation);
    return true;
}

void ControlPotentiometer::onTouchMoved(Touch* touch, Event*)
{
    // setValue calls the targets, and one of them may drop the last reference to the knob.
    RefGuard keep(this);
    potentiometerMoved(getTouchLocation(touch));
}

void ControlPotentiometer::onTouchEnded(Touch* touch, Event*)
{
    RefGuard keep(this);
    potentiometerEnded(getTouchLocation(touch));
}

void ControlPotentiometer::onTouchCancelled(Touch* touch, Event*)
{
    RefGuard keep(this);
    potentiometerEnded(getTouchLocation(touch));
}

float ControlPotentiometer::distanceBetweenPointAndPoint(Vec2 point1, Vec2 point2)
{
    const float dx = point1.x - point2.x;
    const float dy = point1.y - point2.y;
    return std::sqrt(dx * dx + dy * dy);
}

float ControlPotentiometer::angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
    Vec2 beginLineA, Vec2 endLineA, Vec2 beginLineB, Vec2 endLineB)
{
    const float a = endLineA.x - beginLineA.x;
    const float b = endLineA.y - beginLineA.y;
    const float c = endLineB.x - beginLineB.x;
    const float d = endLineB.y - beginLineB.y;
    // The x difference is passed first, which measures from straight up and clockwise. If line A
    // points right and line B points up, the result is 90 - 0 = 90.
    const float atanA = std::atan2(a, b);
    const float atanB = std::atan2(c, d);
    return (atanA - atanB) * 180.0f / static_cast<float>(M_PI);
}

void ControlPotentiometer::potentiometerBegan(Vec2)
{
    setSelected(true);
    if (_thumbSprite) {
        _thumbSprite->setColor(Color3B::GRAY);
    }
}

void ControlPotentiometer::potentiometerMoved(Vec2 location)
{
    if (_progressTimer == nullptr) {
        return;
    }
    const Vec2 centre = _progressTimer->getPosition();
    float angle = angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(centre, location, centre,
                                                                                     _previousLocation);
    // Crossing the line below the centre flips atan2 by a whole turn; take the short way.
    if (angle > 180) {
        // From -170 to 170 degrees the raw difference is 340, which becomes a turn of -20.
        angle -= 360;
    } else if (angle < -180) {
        // From 170 to -170 degrees the raw difference is -340, which becomes a turn of 20.
        angle += 360;
    }
    // Stored even when the value is held at a limit, so turning back takes effect at once instead
    // of first undoing the overshoot.
    _previousLocation = location;
    // With limits 0 and 10, a sweep of 36 degrees is a tenth of a turn and moves the value from 5
    // to 6.
    setValue(_value + angle / 360.0f * (_maximumValue - _minimumValue));
}

// The location is not used, which lets letGoOfTouch pass a zero point when there is no touch to
// ask.
void ControlPotentiometer::potentiometerEnded(Vec2)
{
    if (_thumbSprite) {
        _thumbSprite->setColor(Color3B::WHITE);
    }
    setSelected(false);
}

void ControlPotentiometer::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Control::appendHeldReferences(held);
    // The track is not listed because the knob keeps no pointer to it; it is held only as a child.
    held.push_back(_thumbSprite);
    held.push_back(_progressTimer);
}

} // namespace lyra::extension
