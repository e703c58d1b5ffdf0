// A slider control: a thumb dragged along a track picks a float value, and a progress bar
// grows up to the thumb. Values set by code are kept between the minimum and the maximum;
// values that come from touches also between the allowed minimum and maximum. Every setValue
// sends value changed (256). The four sprites are retained and are children. Main thread.
#pragma once

#include "extensions/Control.h"

#include <string>

namespace lyra {

class Sprite;

namespace extension {

class ControlSlider : public Control
{
public:
    static ControlSlider* create(const char* bgFile, const char* progressFile, const char* thumbFile);
    static ControlSlider* create(const char* bgFile, const char* progressFile, const char* thumbFile,
                                 const char* selectedThumbSpriteFile);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* pogressSprite, Sprite* thumbSprite);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* pogressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);

    ControlSlider();
    ~ControlSlider() override;

    // The selected thumb is the thumb's picture in grey.
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);
    virtual void setMaximumValue(float val);
    virtual void setValue(float val);
    virtual void setMinimumValue(float val);
    virtual float getValue() const { return _value; }
    virtual float getMinimumValue() const { return _minimumValue; }
    virtual float getMaximumValue() const { return _maximumValue; }
    virtual float getMinimumAllowedValue() const { return _minimumAllowedValue; }
    virtual void setMinimumAllowedValue(float val) { _minimumAllowedValue = val; }
    virtual float getMaximumAllowedValue() const { return _maximumAllowedValue; }
    virtual void setMaximumAllowedValue(float val) { _maximumAllowedValue = val; }
    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Sprite* getSelectedThumbSprite() const { return _selectedThumbSprite; }
    virtual void setSelectedThumbSprite(Sprite* sprite);
    virtual Sprite* getProgressSprite() const { return _progressSprite; }
    virtual void setProgressSprite(Sprite* sprite);
    virtual Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(Sprite* sprite);

    void setEnabled(bool enabled) override;
    void needsLayout() override;
    // Inside the bounding box widened by half a thumb on each side; false without a parent.
    bool isTouchInside(Touch* touch) override;
    // The touch in the slider's space, x kept on the track.
    Vec2 locationFromTouch(Touch* touch);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    // A cancelled touch ends the selection without a value (nothing is sent).
    void onTouchCancelled(Touch* touch, Event* event) override;
    // Leaving the scene ends a selection as a cancelled touch does: the touch's end no longer
    // reaches the slider.
    void onExit() override;

protected:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    bool tracksTouch() const override { return isSelected(); }
    void letGoOfTouch() override { onTouchCancelled(nullptr, nullptr); }
    // The value at a location on the track, within the allowed range.
    float valueForLocation(Vec2 location);
    void sliderBegan(Vec2 location);
    void sliderMoved(Vec2 location);
    void sliderEnded(Vec2 location);

    float _value;
    float _minimumValue;
    float _maximumValue;
    float _minimumAllowedValue;
    float _maximumAllowedValue;
    Sprite* _thumbSprite;
    Sprite* _selectedThumbSprite;
    Sprite* _progressSprite;
    Sprite* _backgroundSprite;
};

} // namespace extension
} // namespace lyra
