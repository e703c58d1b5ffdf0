// A rotary knob: the value follows the angle the finger sweeps around the knob's centre (a
// whole clockwise turn crosses the whole range) and shows as a radial progress bar and a
// rotating thumb. Every setValue sends value changed (256). The thumb and the progress timer
// are retained and are children, as is the track. Main thread only.
#pragma once

#include "extensions/Control.h"

namespace lyra {

class ProgressTimer;
class Sprite;

namespace extension {

class ControlPotentiometer : public Control
{
public:
    // Null when a file gives no sprite or the control cannot be initialised.
    static ControlPotentiometer* create(const char* backgroundFile, const char* progressFile,
                                        const char* thumbFile);

    ControlPotentiometer();
    ~ControlPotentiometer() override;

    // False when a part is missing (reported) or the control cannot be initialised.
    bool initWithTrackSprite_ProgressTimer_ThumbSprite(Sprite* trackSprite, ProgressTimer* progressTimer,
                                                       Sprite* thumbSprite);

    // Kept within [minimum, maximum]; always sends value changed.
    void setValue(float value);
    float getValue();
    // A minimum at or above the maximum pushes the maximum to minimum + 1; the value then
    // becomes the maximum. The maximum works the other way round.
    void setMinimumValue(float minimumValue);
    float getMinimumValue();
    void setMaximumValue(float maximumValue);
    float getMaximumValue();

    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual ProgressTimer* getProgressTimer() const { return _progressTimer; }
    virtual void setProgressTimer(ProgressTimer* timer);
    virtual Vec2 getPreviousLocation() const { return _previousLocation; }
    virtual void setPreviousLocation(const Vec2& location) { _previousLocation = location; }

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    // A lost touch lets go of the knob as a release does, so it is not left selected and grey.
    void onTouchCancelled(Touch* touch, Event* event) override;
    void setEnabled(bool enabled) override;
    // Closer to the progress timer's position than half the smaller side of the control.
    bool isTouchInside(Touch* touch) override;

    void potentiometerBegan(Vec2 location);
    void potentiometerMoved(Vec2 location);
    void potentiometerEnded(Vec2 location);

    static float distanceBetweenPointAndPoint(Vec2 point1, Vec2 point2);
    // Degrees from the line (beginLineA → endLineA) to the line (beginLineB → endLineB),
    // angles measured from the y axis, so clockwise is positive.
    static float angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(Vec2 beginLineA,
                                                                                    Vec2 endLineA,
                                                                                    Vec2 beginLineB,
                                                                                    Vec2 endLineB);

protected:
    void appendHeldReferences(std::vector<const Ref*>& held) const override;
    bool tracksTouch() const override { return isSelected(); }
    void letGoOfTouch() override { potentiometerEnded(Vec2::ZERO); }
    float _value;
    float _minimumValue;
    float _maximumValue;
    Sprite* _thumbSprite;
    ProgressTimer* _progressTimer;
    Vec2 _previousLocation;
};

} // namespace extension
} // namespace lyra
