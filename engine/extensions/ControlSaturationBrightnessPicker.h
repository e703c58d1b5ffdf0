// The square of the colour picker: a dragger in a round area picks the saturation (full at
// the box's left edge) and the brightness (full at its top) and sends value changed (256).
// The background is tinted with the pure hue under an overlay that whitens to the right and
// a shadow that darkens downwards. The sprites live in the target node it was made with; the
// picker holds them with a reference so a target emptied by others leaves nothing dangling.
// Main thread only.
#pragma once

#include "extensions/Control.h"
#include "extensions/ControlUtils.h"

namespace lyra {

class Sprite;

namespace extension {

namespace colourpicker_detail {
// The colour of hsv with each channel × 255 cut to a whole number; a hue that is not a number
// (grey) counts as 0 and a negative one (black) is taken round the circle, so no channel
// leaves 0–255.
Color3B colourFromHSV(HSV hsv);
} // namespace colourpicker_detail

class ControlSaturationBrightnessPicker : public Control
{
public:
    // Never null; without the sheet's frames the picker has no square and ignores touches.
    static ControlSaturationBrightnessPicker* create(Node* target, Vec2 pos);

    ControlSaturationBrightnessPicker();
    ~ControlSaturationBrightnessPicker() override;

    virtual float getSaturation() const { return _saturation; }
    virtual float getBrightness() const { return _brightness; }
    virtual Sprite* getBackground() const { return _background; }
    virtual Sprite* getOverlay() const { return _overlay; }
    virtual Sprite* getShadow() const { return _shadow; }
    virtual Sprite* getSlider() const { return _slider; }
    virtual Vec2 getStartPos() const { return _startPos; }
    // False when a frame is missing.
    virtual bool initWithTargetAndPos(Node* target, Vec2 pos);
    // Tints the background with the pure hue.
    virtual void updateWithHSV(HSV hsv);
    // Places the dragger for the saturation and the value.
    virtual void updateDraggerWithHSV(HSV hsv);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void setEnabled(bool enabled) override;

    bool checkSliderPosition(Vec2 location);
    // The dragger follows the point (kept in the round area); the values stop at the box.
    void updateSliderPosition(Vec2 location);

    int getBoxPos() const { return _boxPos; }
    int getBoxSize() const { return _boxSize; }

protected:
    float _saturation;
    float _brightness;
    Sprite* _background;
    Sprite* _overlay;
    Sprite* _shadow;
    Sprite* _slider;
    Vec2 _startPos;
    int _boxPos;
    int _boxSize;
};

} // namespace extension
} // namespace lyra
