// The hue ring of the colour picker: a dragger moved round a ring picks the hue in degrees
// and sends value changed (256). Its sprites live in the target node it was made with (the
// picker's batch node); the picker holds them with a reference. Main thread only.
#pragma once

#include "extensions/Control.h"

namespace lyra {

class Sprite;

namespace extension {

class ControlHuePicker : public Control
{
public:
    // Never null; without the sheet's frames the picker has no ring and ignores touches.
    static ControlHuePicker* create(Node* target, Vec2 pos);

    ControlHuePicker();
    ~ControlHuePicker() override;

    // False when a frame is missing.
    virtual bool initWithTargetAndPos(Node* target, Vec2 pos);
    virtual float getHue() const { return _hue; }
    virtual void setHue(float hueValue);
    virtual float getHuePercentage() const { return _huePercentage; }
    virtual void setHuePercentage(float hueValueInPercent);
    virtual Sprite* getBackground() const { return _background; }
    virtual void setBackground(Sprite* sprite);
    virtual Sprite* getSlider() const { return _slider; }
    virtual void setSlider(Sprite* sprite);
    virtual Vec2 getStartPos() const { return _startPos; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void setEnabled(bool enabled) override;

    // The ring the finger must be on: strictly between 59 and 80 from (-10, 0).
    bool checkSliderPosition(Vec2 location);
    void updateSliderPosition(Vec2 location);

protected:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    float _hue;
    float _huePercentage;
    Sprite* _background;
    Sprite* _slider;
    Vec2 _startPos;
};

} // namespace extension
} // namespace lyra
