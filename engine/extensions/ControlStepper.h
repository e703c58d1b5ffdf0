// A minus and a plus button that step a value between a minimum and a maximum, repeating
// while a button is held (first after 0.45 s, three ticks of 0.15 s apart for the next
// three, then every tick), optionally wrapping round, with the label of a button greyed at
// its limit. Value changes send value changed (256). The two sprites and the two labels are
// retained; the labels are children of the sprites. Main thread only.
#pragma once

#include "extensions/Control.h"

namespace lyra {

class Label;
class Sprite;

namespace extension {

class ControlStepper : public Control
{
public:
    enum class Part
    {
        MINUS = 0,
        PLUS = 1,
        NONE = 2,
    };

    static constexpr float kAutorepeatDelta = 0.15f;
    static constexpr float kAutorepeatDelay = 0.45f;
    static constexpr int kAutorepeatIncreaseTime = 12;

    // Null when the control cannot be initialised.
    static ControlStepper* create(Sprite* minusSprite, Sprite* plusSprite);

    ControlStepper();
    ~ControlStepper() override;

    // A null sprite is reported and the control cannot be built (false).
    bool initWithMinusSpriteAndPlusSprite(Sprite* minusSprite, Sprite* plusSprite);

    virtual void setWraps(bool wraps);
    // A minimum at or above the maximum is reported and stored all the same.
    virtual void setMinimumValue(double minimumValue);
    virtual void setMaximumValue(double maximumValue);
    virtual void setValue(double value);
    virtual double getValue() const { return _value; }
    // A step at or below 0 is reported and stored all the same.
    virtual void setStepValue(double stepValue);
    virtual void setValueWithSendingEvent(double value, bool send);
    virtual bool isContinuous() const { return _continuous; }
    virtual Sprite* getMinusSprite() const { return _minusSprite; }
    virtual void setMinusSprite(Sprite* sprite);
    virtual Sprite* getPlusSprite() const { return _plusSprite; }
    virtual void setPlusSprite(Sprite* sprite);
    virtual Label* getMinusLabel() const { return _minusLabel; }
    virtual void setMinusLabel(Label* label);
    virtual Label* getPlusLabel() const { return _plusLabel; }
    virtual void setPlusLabel(Label* label);

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    // A lost touch lets go as a release does (without the release's step), so the repeat
    // does not run on with no finger.
    void onTouchCancelled(Touch* touch, Event* event) override;
    // Leaving the scene lets go of the touch under way as a cancel does: the touch's end no
    // longer reaches the stepper, and its repeat would step on when it came back.
    void onExit() override;

    bool getWraps() const { return _wraps; }
    double getMinimumValue() const { return _minimumValue; }
    double getMaximumValue() const { return _maximumValue; }
    double getStepValue() const { return _stepValue; }
    bool isAutorepeat() const { return _autorepeat; }
    void setAutorepeat(bool autorepeat) { _autorepeat = autorepeat; }
    void setContinuous(bool continuous) { _continuous = continuous; }
    Part getTouchedPart() const { return _touchedPart; }

    void update(float dt) override;
    void startAutorepeat();
    void stopAutorepeat();
    void updateLayoutUsingTouchLocation(Vec2 location);

protected:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    bool tracksTouch() const override { return _touchInsideFlag || _touchedPart != Part::NONE; }
    void letGoOfTouch() override { onTouchCancelled(nullptr, nullptr); }
    double _value;
    bool _continuous;
    bool _autorepeat;
    bool _wraps;
    double _minimumValue;
    double _maximumValue;
    double _stepValue;
    bool _touchInsideFlag;
    Part _touchedPart;
    int _autorepeatCount;
    Sprite* _minusSprite;
    Sprite* _plusSprite;
    Label* _minusLabel;
    Label* _plusLabel;
};

} // namespace extension
} // namespace lyra
