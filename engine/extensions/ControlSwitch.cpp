/*
 * Turns touches into an on or off value and keeps the sliding sprite in step with it. A press
 * records where the finger lies relative to the slider, moves carry the slider along, and the end
 * or cancel of the touch picks a value and passes it to setOn. That method stores the value,
 * starts the slide or jumps to its end, and then tells the listeners. The touch methods need the
 * sprite built by initWithMaskSprite.
 */
#include "extensions/ControlSwitch.h"

#include "2d/text/Label.h"
#include "2d/sprites/Sprite.h"
#include "actions/ActionTween.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"

namespace lyra::extension {

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                     Sprite* thumbSprite)
{
    return create(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

ControlSwitch* ControlSwitch::create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                     Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    auto* control = new ControlSwitch();
    if (control->initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel)) {
        control->autorelease();
        return control;
    }
    // Not yet autoreleased, so nothing else will free the failed control.
    delete control;
    return nullptr;
}

ControlSwitch::ControlSwitch() : _switchSprite(nullptr), _initialTouchXPosition(0), _moved(false), _on(false)
{
}

ControlSwitch::~ControlSwitch()
{
    LY_SAFE_RELEASE(_switchSprite);
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                       Sprite* thumbSprite)
{
    return initWithMaskSprite(maskSprite, onSprite, offSprite, thumbSprite, nullptr, nullptr);
}

bool ControlSwitch::initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                       Sprite* thumbSprite, Label* onLabel, Label* offLabel)
{
    if (!Control::init()) {
        return false;
    }
    LYASSERT(maskSprite != nullptr, "Mask must not be nil.");
    LYASSERT(onSprite != nullptr, "onSprite must not be nil.");
    LYASSERT(offSprite != nullptr, "offSprite must not be nil.");
    LYASSERT(thumbSprite != nullptr, "thumbSprite must not be nil.");
    if (!maskSprite || !onSprite || !offSprite || !thumbSprite) {
        return false;
    }

    // Matches the sprite, which starts at its on position; no event is sent for this first value.
    _on = true;
    ControlSwitchSprite* sprite =
        ControlSwitchSprite::create(maskSprite, onSprite, offSprite, thumbSprite, onLabel, offLabel);
    if (sprite == nullptr) {
        return false;
    }
    sprite->retain();
    LY_SAFE_RELEASE(_switchSprite);
    _switchSprite = sprite;
    // Placed at half its own size, and the control takes that same size below, so settle can
    // compare a touch in control space with half the sprite's width.
    _switchSprite->setPosition(
        Vec2(_switchSprite->getContentSize().width / 2, _switchSprite->getContentSize().height / 2));
    addChild(_switchSprite);

    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(_switchSprite->getContentSize());
    return true;
}

void ControlSwitch::setOn(bool isOn)
{
    setOn(isOn, false);
}

void ControlSwitch::setOn(bool isOn, bool animated)
{
    _on = isOn;
    if (_switchSprite) {
        const float target = _on ? _switchSprite->getOnPosition() : _switchSprite->getOffPosition();
        if (animated) {
            _switchSprite->runAction(ActionTween::create(kSlideDuration, "sliderXPosition",
                                                         _switchSprite->getSliderXPosition(), target));
        } else {
            _switchSprite->setSliderXPosition(target);
        }
    }
    // Sent last, with the value already stored; an animated slide has only just begun, so a
    // listener reads the new isOn but an old slider position.
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSwitch::setEnabled(bool enabled)
{
    _enabled = enabled;
    if (_switchSprite) {
        _switchSprite->setOpacity(enabled ? 255 : 128);
    }
}

Vec2 ControlSwitch::locationFromTouch(Touch* touch)
{
    return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

bool ControlSwitch::onTouchBegan(Touch* touch, Event*)
{
    // Ahead of the tests, so it runs even when this touch is then refused.
    letGoOfUnheardTouch();
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || _switchSprite == nullptr) {
        return false;
    }
    _tracking = true;
    followTouch(touch);
    _moved = false;
    const Vec2 location = locationFromTouch(touch);
    // The gap between finger and slider, kept so the track does not jump under the finger: a press
    // at x 20 with the slider at -65 stores 85, and a move to x 50 then gives -35.
    _initialTouchXPosition = location.x - _switchSprite->getSliderXPosition();
    if (Sprite* thumb = _switchSprite->getThumbSprite()) {
        thumb->setColor(Color3B::GRAY);
    }
    _switchSprite->needsLayout();
    return true;
}

void ControlSwitch::onTouchMoved(Touch* touch, Event*)
{
    if (_switchSprite == nullptr) {
        return;
    }
    const Vec2 location = locationFromTouch(touch);
    _moved = true;
    _switchSprite->setSliderXPosition(location.x - _initialTouchXPosition);
}

// Drops the touch without a choice: the value stays as it was and no event is sent, unlike settle.
void ControlSwitch::letGoOfTouch()
{
    _tracking = false;
    if (_switchSprite == nullptr) {
        return;
    }
    if (Sprite* thumb = _switchSprite->getThumbSprite()) {
        thumb->setColor(Color3B::WHITE);
    }
    // Back where its value puts it, unchanged.
    _switchSprite->setSliderXPosition(_on ? _switchSprite->getOnPosition() : _switchSprite->getOffPosition());
    _switchSprite->needsLayout();
}

void ControlSwitch::settle(Touch* touch)
{
    _tracking = false;
    if (_switchSprite == nullptr) {
        return;
    }
    // setOn calls the listeners, and one of them may release the switch while this method is still
    // running.
    RefGuard keep(this);
    const Vec2 location = locationFromTouch(touch);
    if (Sprite* thumb = _switchSprite->getThumbSprite()) {
        thumb->setColor(Color3B::WHITE);
    }
    // One move report of any length makes the touch a drag. With a width of 100, a release at x 49
    // gives off and at x 50 gives on.
    if (hasMoved()) {
        setOn(!(location.x < _switchSprite->getContentSize().width / 2), true);
    } else {
        setOn(!_on, true);
    }
}

void ControlSwitch::onTouchEnded(Touch* touch, Event*)
{
    settle(touch);
}

void ControlSwitch::onTouchCancelled(Touch* touch, Event*)
{
    settle(touch);
}

} // namespace lyra::extension
