/*
 * Steps a number up or down from two buttons, once when the finger lifts and repeatedly while it
 * rests. Touch handlers record the pressed half in _touchedPart, and the scheduled update reads it
 * to repeat the step. Both routes end in setValueWithSendingEvent, which bounds or wraps the
 * value, recolours the labels and sends the event. startAutorepeat and stopAutorepeat bracket the
 * time the finger is inside, and a cancel or onExit resets the press without a step.
 */
#include "extensions/ControlStepper.h"

#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Scheduler.h"
#include "base/Touch.h"
#include "extensions/ControlUtils.h"

namespace lyra::extension {

namespace controlstepper_detail {

// The two greys tell whether a step in a label's direction is possible; without wrapping, the
// label at a reached bound turns pale.
const Color3B kEnabledLabelColour(55, 55, 55);
const Color3B kDisabledLabelColour(147, 147, 147);
const char* const kLabelFont = "CourierNewPSMT";
constexpr float kLabelFontSize = 40.0f;

} // namespace controlstepper_detail

ControlStepper* ControlStepper::create(Sprite* minusSprite, Sprite* plusSprite)
{
    auto* stepper = new ControlStepper();
    if (!stepper->initWithMinusSpriteAndPlusSprite(minusSprite, plusSprite)) {
        // Deleted directly because the object has not been handed to the autorelease pool yet.
        // Callers must expect null when a sprite is missing.
        delete stepper;
        return nullptr;
    }
    stepper->autorelease();
    return stepper;
}

ControlStepper::ControlStepper()
    : _value(0), _continuous(true), _autorepeat(true), _wraps(false), _minimumValue(0), _maximumValue(100),
      _stepValue(1), _touchInsideFlag(false), _touchedPart(Part::NONE), _autorepeatCount(0),
      _minusSprite(nullptr), _plusSprite(nullptr), _minusLabel(nullptr), _plusLabel(nullptr)
{
}

ControlStepper::~ControlStepper()
{
    // Comes first so that the scheduler has no repeat left to call on a destroyed stepper.
    unscheduleAllSelectors();
    LY_SAFE_RELEASE(_minusSprite);
    LY_SAFE_RELEASE(_plusSprite);
    LY_SAFE_RELEASE(_minusLabel);
    LY_SAFE_RELEASE(_plusLabel);
}

bool ControlStepper::initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite)
{
    using namespace controlstepper_detail;
    if (!Control::init()) {
        return false;
    }
    LYASSERT(minusSprite != nullptr, "Minus sprite must be not nil");
    LYASSERT(plusSprite != nullptr, "Plus sprite must be not nil");
    // Without both buttons there is nothing to press.
    if (!minusSprite || !plusSprite) {
        return false;
    }
    // The fields are written directly, not through the setters, so building a stepper sends no
    // event.
    _autorepeat = true;
    _continuous = true;
    _minimumValue = 0;
    _maximumValue = 100;
    _value = 0;
    _stepValue = 1;
    _wraps = false;
    ignoreAnchorPointForPosition(false);

    const Size minusSize = minusSprite->getContentSize();
    setMinusSprite(minusSprite);
    minusSprite->setPosition(Vec2(minusSize.width / 2, minusSize.height / 2));
    addChild(minusSprite);

    Label* minusLabel = Label::createWithSystemFont("-", kLabelFont, kLabelFontSize);
    setMinusLabel(minusLabel);
    // The label is optional: if it cannot be made the button works without it, and the code that
    // recolours labels tests for null.
    if (minusLabel) {
        // The value starts at the minimum, so minus begins pale and plus begins dark, as
        // setValueWithSendingEvent would colour them.
        minusLabel->setColor(kDisabledLabelColour);
        minusLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        minusLabel->setPosition(Vec2(minusSize.width / 2, minusSize.height / 2));
        minusSprite->addChild(minusLabel);
    }

    const Size plusSize = plusSprite->getContentSize();
    setPlusSprite(plusSprite);
    // Plus stands directly right of minus: widths of 40 and 60 put its centre at x 70 and make the
    // stepper 100 wide. The touch code relies on this and takes the width of minus as the border
    // between the halves.
    plusSprite->setPosition(Vec2(minusSize.width + plusSize.width / 2, minusSize.height / 2));
    addChild(plusSprite);

    Label* plusLabel = Label::createWithSystemFont("+", kLabelFont, kLabelFontSize);
    setPlusLabel(plusLabel);
    if (plusLabel) {
        plusLabel->setColor(kEnabledLabelColour);
        plusLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
        plusLabel->setPosition(Vec2(plusSize.width / 2, plusSize.height / 2));
        plusSprite->addChild(plusLabel);
    }

    const Rect maxRect = ControlUtils::RectUnion(minusSprite->getBoundingBox(), plusSprite->getBoundingBox());
    setContentSize(Size(minusSize.width + plusSize.width, maxRect.size.height));
    return true;
}

void ControlStepper::setMinusSprite(Sprite* sprite)
{
    replacePart(_minusSprite, sprite);
}

void ControlStepper::setPlusSprite(Sprite* sprite)
{
    replacePart(_plusSprite, sprite);
}

void ControlStepper::setMinusLabel(Label* label)
{
    replacePart(_minusLabel, label);
}

void ControlStepper::setPlusLabel(Label* label)
{
    replacePart(_plusLabel, label);
}

void ControlStepper::setWraps(bool wraps)
{
    _wraps = wraps;
    // While wrapping, setValueWithSendingEvent leaves the colours alone, so both labels are
    // darkened here. When wrapping is turned off, the setValue below works the colours out again.
    if (_wraps) {
        if (_minusLabel) {
            _minusLabel->setColor(controlstepper_detail::kEnabledLabelColour);
        }
        if (_plusLabel) {
            _plusLabel->setColor(controlstepper_detail::kEnabledLabelColour);
        }
    }
    setValue(_value);
}

void ControlStepper::setMinimumValue(double minimumValue)
{
    // The negated test also refuses NaN. Where the assert does nothing, the return keeps the old
    // bound.
    if (!(minimumValue < _maximumValue)) {
        LYASSERT(false, "Must be numerically less than maximumValue.");
        return;
    }
    _minimumValue = minimumValue;
    // Brings the value into the new range and sends the event. With wrapping on, a value of 10
    // under a new minimum of 20 goes to the maximum, not to 20.
    setValue(_value);
}

void ControlStepper::setMaximumValue(double maximumValue)
{
    if (!(maximumValue > _minimumValue)) {
        LYASSERT(false, "Must be numerically greater than minimumValue.");
        return;
    }
    _maximumValue = maximumValue;
    setValue(_value);
}

void ControlStepper::setValue(double value)
{
    setValueWithSendingEvent(value, true);
}

void ControlStepper::setStepValue(double stepValue)
{
    // Zero, negative and NaN steps are refused. A negative step would swap the meaning of the two
    // buttons.
    if (!(stepValue > 0)) {
        LYASSERT(false, "Must be numerically greater than 0.");
        return;
    }
    _stepValue = stepValue;
}

void ControlStepper::setValueWithSendingEvent(double value, bool send)
{
    using namespace controlstepper_detail;
    if (value < _minimumValue) {
        // Wrapping jumps to the far end and drops the excess: with a range of 0 to 100, 98 plus a
        // step of 5 gives 0, not 3. Without wrapping the result is 100.
        value = _wraps ? _maximumValue : _minimumValue;
    } else if (value > _maximumValue) {
        value = _wraps ? _minimumValue : _maximumValue;
    }
    _value = value;
    if (!_wraps) {
        if (_minusLabel) {
            // Exact comparison is enough, because a value that went past a bound has just been
            // replaced by the bound itself.
            _minusLabel->setColor(value == _minimumValue ? kDisabledLabelColour : kEnabledLabelColour);
        }
        if (_plusLabel) {
            _plusLabel->setColor(value == _maximumValue ? kDisabledLabelColour : kEnabledLabelColour);
        }
    }
    if (send) {
        sendActionsForControlEvents(EventType::VALUE_CHANGED);
    }
}

void ControlStepper::startAutorepeat()
{
    // Starts at -1 so that the first call of update counts to 0, which is divisible by 3 and steps
    // at once. After that only calls 3, 6 and so on step, until the count reaches
    // kAutorepeatIncreaseTime and each call does.
    _autorepeatCount = -1;
    schedule(LY_SCHEDULE_SELECTOR(ControlStepper::update), kAutorepeatDelta, kRepeatForever,
             kAutorepeatDelay);
}

void ControlStepper::stopAutorepeat()
{
    unschedule(LY_SCHEDULE_SELECTOR(ControlStepper::update));
}

void ControlStepper::update(float)
{
    // The repeat follows the finger: one lifted unheard stops it.
    if (letGoOfUnheardTouch()) {
        return;
    }
    ++_autorepeatCount;
    if (_autorepeatCount < kAutorepeatIncreaseTime && _autorepeatCount % 3 != 0) {
        return;
    }
    // Listeners run by the step may drop the last reference to the stepper.
    RefGuard keep(this);
    if (_touchedPart == Part::MINUS) {
        // When _continuous is off the repeat changes the value silently, and the step made on
        // lifting the finger inside sends the event.
        setValueWithSendingEvent(_value - _stepValue, _continuous);
    } else if (_touchedPart == Part::PLUS) {
        setValueWithSendingEvent(_value + _stepValue, _continuous);
    }
}

void ControlStepper::updateLayoutUsingTouchLocation(Vec2 location)
{
    if (!_minusSprite || !_plusSprite) {
        return;
    }
    // The border itself belongs to plus: with minus 40 wide, x 39 is minus and x 40 is plus. A
    // half whose bound is already reached gives Part::NONE, so the repeat runs without stepping.
    if (location.x < _minusSprite->getContentSize().width && _value > _minimumValue) {
        _touchedPart = Part::MINUS;
        _minusSprite->setColor(Color3B::GRAY);
        _plusSprite->setColor(Color3B::WHITE);
    } else if (location.x >= _minusSprite->getContentSize().width && _value < _maximumValue) {
        _touchedPart = Part::PLUS;
        _minusSprite->setColor(Color3B::WHITE);
        _plusSprite->setColor(Color3B::GRAY);
    } else {
        _touchedPart = Part::NONE;
        _minusSprite->setColor(Color3B::WHITE);
        _plusSprite->setColor(Color3B::WHITE);
    }
}

bool ControlStepper::onTouchBegan(Touch* touch, Event*)
{
    letGoOfUnheardTouch();
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !_minusSprite || !_plusSprite) {
        return false;
    }
    followTouch(touch);
    // The pressed part is recorded before the repeat starts, since update acts on it. Touching
    // down changes no value yet.
    updateLayoutUsingTouchLocation(getTouchLocation(touch));
    _touchInsideFlag = true;
    if (_autorepeat) {
        startAutorepeat();
    }
    return true;
}

void ControlStepper::onTouchMoved(Touch* touch, Event*)
{
    if (!_minusSprite || !_plusSprite) {
        return;
    }
    if (isTouchInside(touch)) {
        updateLayoutUsingTouchLocation(getTouchLocation(touch));
        // The flag limits the restart to the moment the finger comes back in; restarting on each
        // move would keep resetting the delay and the count. Sliding from one half to the other
        // inside only switches the part and keeps the pace.
        if (!_touchInsideFlag) {
            _touchInsideFlag = true;
            if (_autorepeat) {
                startAutorepeat();
            }
        }
    } else {
        _touchInsideFlag = false;
        _touchedPart = Part::NONE;
        _minusSprite->setColor(Color3B::WHITE);
        _plusSprite->setColor(Color3B::WHITE);
        if (_autorepeat) {
            stopAutorepeat();
        }
    }
}

void ControlStepper::onTouchEnded(Touch* touch, Event*)
{
    if (!_minusSprite || !_plusSprite) {
        return;
    }
    _minusSprite->setColor(Color3B::WHITE);
    _plusSprite->setColor(Color3B::WHITE);
    if (_autorepeat) {
        // Stopped before the last step, so no repeat is scheduled any more when the listeners run.
        stopAutorepeat();
    }
    if (isTouchInside(touch)) {
        RefGuard keep(this);
        const Vec2 location = getTouchLocation(touch);
        // Adds one step even after a repeat: three repeats from 5 with a step of 1 give 8, and
        // lifting gives 9. The side comes from the location, not from _touchedPart, which is NONE
        // at a bound; so with wrapping a tap on plus at 100 still leads to 0.
        setValue(_value + (location.x < _minusSprite->getContentSize().width ? -_stepValue : _stepValue));
    }
}

void ControlStepper::onExit()
{
    RefGuard keep(this);
    Control::onExit();
    // Called without asking whether a touch is active: it only writes the resting state, so doing
    // it again changes nothing, and it sends no event.
    onTouchCancelled(nullptr, nullptr);
}

void ControlStepper::onTouchCancelled(Touch*, Event*)
{
    if (!_minusSprite || !_plusSprite) {
        return;
    }
    _minusSprite->setColor(Color3B::WHITE);
    _plusSprite->setColor(Color3B::WHITE);
    _touchInsideFlag = false;
    _touchedPart = Part::NONE;
    // Stops the repeat whatever _autorepeat says now, so one started before the setting changed
    // ends too. Steps already taken are kept.
    stopAutorepeat();
}

void ControlStepper::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Control::appendHeldReferences(held);
    // Lists the same four fields the destructor releases; the labels may be null when they could
    // not be created.
    held.push_back(_minusSprite);
    held.push_back(_plusSprite);
    held.push_back(_minusLabel);
    held.push_back(_plusLabel);
}

} // namespace lyra::extension
