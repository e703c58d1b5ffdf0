// An on/off switch: its track slides behind a mask, a tap toggles it with a 0.2 s slide, a
// drag moves it freely and the release settles it on the nearer side. Every setOn sends value
// changed (256). The switch sprite is retained and a child. Main thread only.
#pragma once

#include "extensions/Control.h"
#include "extensions/ControlSwitchSprite.h"

namespace lyra {

class Label;
class Sprite;

namespace extension {

class ControlSwitch : public Control
{
public:
    static constexpr float kSlideDuration = 0.2f;

    // Null when the init fails.
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite,
                                 Sprite* thumbSprite);
    static ControlSwitch* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                 Label* onLabel, Label* offLabel);

    ControlSwitch();
    ~ControlSwitch() override;

    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite);
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);

    void setOn(bool isOn);
    void setOn(bool isOn, bool animated);
    bool isOn() const { return _on; }
    bool hasMoved() const { return _moved; }
    void setEnabled(bool enabled) override;
    Vec2 locationFromTouch(Touch* touch);
    ControlSwitchSprite* getSwitchSprite() const { return _switchSprite; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    // What ending and cancelling share.
    void settle(Touch* touch);
    bool tracksTouch() const override { return _tracking; }
    void letGoOfTouch() override;

    ControlSwitchSprite* _switchSprite;
    float _initialTouchXPosition;
    bool _moved;
    bool _on;
    // A finger went down on it and its end has not been heard.
    bool _tracking = false;
};

} // namespace extension
} // namespace lyra
