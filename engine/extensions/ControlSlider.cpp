/*
 * Maps a touch to a value and the value back to the picture. A touch passes through
 * locationFromTouch and valueForLocation to setValue, which clamps, calls needsLayout and then
 * sends the event; values set by code join at setValue. The thumb is thus placed from the stored
 * value, not from the finger. The selected flag spans a drag: sliderBegan sets it, and the end, a
 * cancel or onExit clears it while swapping the two thumb sprites back.
 */
#include "extensions/ControlSlider.h"

#include "2d/sprites/Sprite.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"
#include "extensions/ControlUtils.h"

#include <algorithm>

namespace lyra::extension {

ControlSlider* ControlSlider::create(const char* bgFile, const char* progressFile, const char* thumbFile)
{
    return create(Sprite::create(bgFile ? bgFile : ""), Sprite::create(progressFile ? progressFile : ""),
                  Sprite::create(thumbFile ? thumbFile : ""));
}

ControlSlider* ControlSlider::create(const char* bgFile, const char* progressFile, const char* thumbFile,
                                     const char* selectedThumbSpriteFile)
{
    return create(Sprite::create(bgFile ? bgFile : ""), Sprite::create(progressFile ? progressFile : ""),
                  Sprite::create(thumbFile ? thumbFile : ""),
                  Sprite::create(selectedThumbSpriteFile ? selectedThumbSpriteFile : ""));
}

// The result of initWithSprites is not looked at, so a slider comes back even when a part is
// missing. It then has null sprite fields, which the layout and touch handlers have to test.
ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* pogressSprite, Sprite* thumbSprite)
{
    auto* slider = new ControlSlider();
    slider->initWithSprites(backgroundSprite, pogressSprite, thumbSprite);
    slider->autorelease();
    return slider;
}

ControlSlider* ControlSlider::create(Sprite* backgroundSprite, Sprite* pogressSprite, Sprite* thumbSprite,
                                     Sprite* selectedThumbSprite)
{
    auto* slider = new ControlSlider();
    slider->initWithSprites(backgroundSprite, pogressSprite, thumbSprite, selectedThumbSprite);
    slider->autorelease();
    return slider;
}

ControlSlider::ControlSlider()
    : _value(0), _minimumValue(0), _maximumValue(0), _minimumAllowedValue(0), _maximumAllowedValue(0),
      _thumbSprite(nullptr), _selectedThumbSprite(nullptr), _progressSprite(nullptr),
      _backgroundSprite(nullptr)
{
}

ControlSlider::~ControlSlider()
{
    // Gives back the references the fields hold. A sprite field added later needs a release here
    // and an entry in appendHeldReferences.
    LY_SAFE_RELEASE(_thumbSprite);
    LY_SAFE_RELEASE(_selectedThumbSprite);
    LY_SAFE_RELEASE(_progressSprite);
    LY_SAFE_RELEASE(_backgroundSprite);
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite)
{
    Sprite* selectedThumb = nullptr;
    if (thumbSprite) {
        // A second sprite over the same texture region, since both thumbs are children at once and
        // only their visibility is switched. Without a thumb the pointer stays null and the
        // four-sprite overload refuses it.
        selectedThumb = Sprite::createWithTexture(thumbSprite->getTexture(), thumbSprite->getTextureRect());
        if (selectedThumb) {
            selectedThumb->setColor(Color3B::GRAY);
        }
    }
    return initWithSprites(backgroundSprite, progressSprite, thumbSprite, selectedThumb);
}

bool ControlSlider::initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                    Sprite* selectedThumbSprite)
{
    if (!Control::init()) {
        return false;
    }
    LYASSERT(backgroundSprite != nullptr, "Background sprite must be not nil");
    LYASSERT(progressSprite != nullptr, "Progress sprite must be not nil");
    LYASSERT(thumbSprite != nullptr, "Thumb sprite must be not nil");
    LYASSERT(selectedThumbSprite != nullptr, "Thumb sprite must be not nil");
    // A slider missing a part has no track to slide on: it stays a bare control.
    if (!backgroundSprite || !progressSprite || !thumbSprite || !selectedThumbSprite) {
        return false;
    }

    ignoreAnchorPointForPosition(false);
    setBackgroundSprite(backgroundSprite);
    setProgressSprite(progressSprite);
    setThumbSprite(thumbSprite);
    setSelectedThumbSprite(selectedThumbSprite);

    // Measured while the sprites still stand where the caller left them, before the positions
    // below are set. A 200×20 track and a 30×40 thumb centred on the same point give a slider of
    // 200×40.
    const Rect maxRect =
        ControlUtils::RectUnion(backgroundSprite->getBoundingBox(), thumbSprite->getBoundingBox());
    setContentSize(Size(maxRect.size.width, maxRect.size.height));

    _backgroundSprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    _backgroundSprite->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
    addChild(_backgroundSprite);

    // Anchored at the left edge so that the bar grows to the right only when needsLayout changes
    // its width.
    _progressSprite->setAnchorPoint(Vec2(0.0f, 0.5f));
    _progressSprite->setPosition(Vec2(0.0f, _contentSize.height / 2));
    addChild(_progressSprite);

    _thumbSprite->setPosition(Vec2(0.0f, _contentSize.height / 2));
    addChild(_thumbSprite);

    _selectedThumbSprite->setPosition(Vec2(0.0f, _contentSize.height / 2));
    _selectedThumbSprite->setVisible(false);
    addChild(_selectedThumbSprite);

    // The range has to be set before setValue: the constructor leaves both ends at 0, and the
    // clamp would hold any value there.
    _minimumValue = 0.0f;
    _maximumValue = 1.0f;
    setValue(_minimumValue);
    return true;
}

void ControlSlider::setThumbSprite(Sprite* sprite)
{
    replacePart(_thumbSprite, sprite);
}

void ControlSlider::setSelectedThumbSprite(Sprite* sprite)
{
    replacePart(_selectedThumbSprite, sprite);
}

void ControlSlider::setProgressSprite(Sprite* sprite)
{
    replacePart(_progressSprite, sprite);
}

void ControlSlider::setBackgroundSprite(Sprite* sprite)
{
    replacePart(_backgroundSprite, sprite);
}

void ControlSlider::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (_thumbSprite) {
        _thumbSprite->setOpacity(enabled ? 255 : 128);
    }
}

void ControlSlider::setValue(float value)
{
    // NaN fails the comparison inside std::min and so comes out as the maximum.
    _value = std::max(_minimumValue, std::min(_maximumValue, value));
    // Layout comes before the event, so listeners find the thumb at the new value. The event goes
    // out even when the value is unchanged; a listener that calls setValue unconditionally would
    // therefore recurse without end.
    needsLayout();
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

void ControlSlider::setMinimumValue(float minimumValue)
{
    _minimumValue = minimumValue;
    // Overwrites the allowed minimum as well, so a narrower limit for touches must be set after
    // this call.
    _minimumAllowedValue = minimumValue;
    // Keeps the range from being empty or reversed: a minimum of 5 with a maximum of 1 moves the
    // maximum to 6. The setValue below then lifts a value of 0.5 to 5.
    if (_minimumValue >= _maximumValue) {
        _maximumValue = _minimumValue + 1.0f;
    }
    setValue(_value);
}

void ControlSlider::setMaximumValue(float maximumValue)
{
    _maximumValue = maximumValue;
    _maximumAllowedValue = maximumValue;
    // The mirror case pushes the minimum down: a maximum of -2 with a minimum of 0 gives a minimum
    // of -3.
    if (_maximumValue <= _minimumValue) {
        _minimumValue = _maximumValue - 1.0f;
    }
    setValue(_value);
}

bool ControlSlider::isTouchInside(Touch* touch)
{
    if (_parent == nullptr || touch == nullptr) {
        return false;
    }
    // Converted to the parent's space because the bounding box is expressed there;
    // locationFromTouch uses the slider's own space instead.
    const Vec2 touchLocation = _parent->convertToNodeSpace(touch->getLocation());
    Rect rect = getBoundingBox();
    const float thumbWidth = _thumbSprite ? _thumbSprite->getContentSize().width : 0.0f;
    // At either end of the range the thumb's centre sits on the track's edge, so half of it sticks
    // out and must still be grabbable.
    rect.size.width += thumbWidth;
    rect.origin.x -= thumbWidth / 2;
    return rect.containsPoint(touchLocation);
}

Vec2 ControlSlider::locationFromTouch(Touch* touch)
{
    if (touch == nullptr) {
        return Vec2::ZERO;
    }
    Vec2 touchLocation = convertToNodeSpace(touch->getLocation());
    const float width = _backgroundSprite ? _backgroundSprite->getContentSize().width : 0.0f;
    // A touch on the half of the thumb that sticks out, say at x -10, counts as 0, the start of
    // the track.
    touchLocation.x = std::max(0.0f, std::min(width, touchLocation.x));
    return touchLocation;
}

float ControlSlider::valueForLocation(Vec2 location)
{
    const float width = _backgroundSprite ? _backgroundSprite->getContentSize().width : 0.0f;
    // A track of no width has no positions: its start stands for all of them.
    const float fraction = width > 0 ? location.x / width : 0.0f;
    // With a range of 0 to 10 and a track of 200, x 50 gives 2.5. An allowed range of 4 to 8 turns
    // that into 4, and needsLayout then puts the thumb at 80, away from the finger.
    const float value = _minimumValue + fraction * (_maximumValue - _minimumValue);
    return std::max(_minimumAllowedValue, std::min(_maximumAllowedValue, value));
}

void ControlSlider::needsLayout()
{
    if (!_thumbSprite || !_selectedThumbSprite || !_backgroundSprite || !_progressSprite) {
        return;
    }
    const float range = _maximumValue - _minimumValue;
    // The setters keep the ends 1 apart, but in a large float the 1 is lost: 1e8f + 1.0f is still
    // 1e8f. The range is then 0 and the thumb rests at the start.
    const float percent = range != 0 ? (_value - _minimumValue) / range : 0.0f;

    Vec2 pos = _thumbSprite->getPosition();
    pos.x = percent * _backgroundSprite->getContentSize().width;
    _thumbSprite->setPosition(pos);
    // Both thumbs move together, so switching between them never makes the thumb jump.
    _selectedThumbSprite->setPosition(pos);

    Rect textureRect = _progressSprite->getTextureRect();
    // The bar is cropped, not scaled: the texture rectangle keeps its origin and height and ends
    // at the thumb. A value at a quarter of a 200 track shows the first 50 units of the picture.
    textureRect = Rect(textureRect.origin.x, textureRect.origin.y, pos.x, textureRect.size.height);
    _progressSprite->setTextureRect(textureRect, _progressSprite->isTextureRectRotated(), textureRect.size);
}

void ControlSlider::sliderBegan(Vec2 location)
{
    // Set before the value is sent, so listeners already see the slider as selected. The thumbs
    // are used without a test here; onTouchBegan has made it.
    setSelected(true);
    _thumbSprite->setVisible(false);
    _selectedThumbSprite->setVisible(true);
    setValue(valueForLocation(location));
}

void ControlSlider::sliderMoved(Vec2 location)
{
    setValue(valueForLocation(location));
}

void ControlSlider::sliderEnded(Vec2)
{
    if (isSelected()) {
        // Takes the value from where the thumb stands, so lifting the finger does not shift it but
        // sends one closing event. A selection that was already ended sends nothing.
        setValue(valueForLocation(_thumbSprite->getPosition()));
    }
    _thumbSprite->setVisible(true);
    _selectedThumbSprite->setVisible(false);
    setSelected(false);
}

bool ControlSlider::onTouchBegan(Touch* touch, Event*)
{
    // Comes before the tests, so a leftover touch is dealt with even when this one is refused.
    letGoOfUnheardTouch();
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !_thumbSprite || !_selectedThumbSprite) {
        return false;
    }
    // Listeners run inside sliderBegan and may drop the last reference to the slider.
    RefGuard keep(this);
    followTouch(touch);
    sliderBegan(locationFromTouch(touch));
    return true;
}

void ControlSlider::onTouchMoved(Touch* touch, Event*)
{
    RefGuard keep(this);
    sliderMoved(locationFromTouch(touch));
}

void ControlSlider::onTouchEnded(Touch*, Event*)
{
    if (!_thumbSprite || !_selectedThumbSprite) {
        return;
    }
    RefGuard keep(this);
    // sliderEnded ignores its argument, so any point will do.
    sliderEnded(Vec2::ZERO);
}

void ControlSlider::onExit()
{
    RefGuard keep(this);
    Control::onExit();
    if (isSelected()) {
        // onTouchCancelled reads neither argument, so null is enough, and it calls no value
        // listeners while the slider leaves the scene.
        onTouchCancelled(nullptr, nullptr);
    }
}

void ControlSlider::onTouchCancelled(Touch*, Event*)
{
    if (!_thumbSprite || !_selectedThumbSprite) {
        return;
    }
    // Only the look and the flag are reset; the value stays where the drag last put it.
    _thumbSprite->setVisible(true);
    _selectedThumbSprite->setVisible(false);
    setSelected(false);
}

void ControlSlider::appendHeldReferences(std::vector<const Ref*>& held) const
{
    Control::appendHeldReferences(held);
    // The pointers are null in a slider whose init failed, so readers of the list have to expect
    // that.
    held.push_back(_thumbSprite);
    held.push_back(_selectedThumbSprite);
    held.push_back(_progressSprite);
    held.push_back(_backgroundSprite);
}

} // namespace lyra::extension
