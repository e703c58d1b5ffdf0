// Property modifiers move one numeric property of an audio object from a start value to an
// end value along a curve, one step per modify(t) call with the elapsed fraction t: faders
// for gain and volume, a panner and a pitch bender. The modifier retains its target. A
// target of the wrong kind is refused (reported, and the modifier then has no target and
// does nothing).
#pragma once

#include "audio/linux/CDFloatInterpolator.h"
#include "base/Ref.h"

namespace LyraAudio {

class CDPropertyModifier : public lyra::Ref
{
public:
    CDPropertyModifier();
    ~CDPropertyModifier() override;

    // Retains the target (releasing the one held before), stores the values, makes the
    // curve and clears stopTargetWhenComplete. False when the target is of the wrong kind.
    bool init(lyra::Ref* target, int interpolationType, float startVal, float endVal);

    // Below 1: the property follows the curve; from 1 on: the end value, and the target's
    // stop action when stopTargetWhenComplete is set.
    void modify(float t);

    float startValue() const { return startValue_; }
    void setStartValue(float startValue);
    float endValue() const { return endValue_; }
    void setEndValue(float endValue);
    int interpolationType() const { return interpolator_.interpolationType(); }
    void setInterpolationType(int type) { interpolator_.setInterpolationType(type); }
    bool stopTargetWhenComplete() const { return stopTargetWhenComplete_; }
    void setStopTargetWhenComplete(bool stop) { stopTargetWhenComplete_ = stop; }
    lyra::Ref* target() const { return target_; }

protected:
    virtual void _setTargetProperty(float newVal);
    virtual float _getTargetProperty();
    virtual void _stopTarget();
    // Whether the object may be this kind's target; the base takes any object.
    virtual bool _allowableType(lyra::Ref* target) const;

private:
    CDFloatInterpolator interpolator_;
    float startValue_ = 0.0f;
    float endValue_ = 0.0f;
    lyra::Ref* target_ = nullptr;
    bool stopTargetWhenComplete_ = false;
};

// Fades a CDSoundSource's gain; stops the source when complete.
class CDSoundSourceFader : public CDPropertyModifier
{
protected:
    void _setTargetProperty(float newVal) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(lyra::Ref* target) const override;
};

// Moves a CDSoundSource's pan; stops the source when complete.
class CDSoundSourcePanner : public CDPropertyModifier
{
protected:
    void _setTargetProperty(float newVal) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(lyra::Ref* target) const override;
};

// Bends a CDSoundSource's pitch; stops the source when complete.
class CDSoundSourcePitchBender : public CDPropertyModifier
{
protected:
    void _setTargetProperty(float newVal) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(lyra::Ref* target) const override;
};

// Fades the sound engine's master gain; stops all sounds when complete.
class CDSoundEngineFader : public CDPropertyModifier
{
protected:
    void _setTargetProperty(float newVal) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(lyra::Ref* target) const override;
};

// Fades a CDLongAudioSource's volume; pauses it when complete.
class CDLongAudioSourceFader : public CDPropertyModifier
{
protected:
    void _setTargetProperty(float newVal) override;
    float _getTargetProperty() override;
    void _stopTarget() override;
    bool _allowableType(lyra::Ref* target) const override;
};

} // namespace LyraAudio
