/*
 * Moves a property of an audio object along a curve. modify() gets a value from the interpolator
 * and passes it to the virtual _setTargetProperty(), which the subclasses turn into a gain, pan,
 * pitch, master gain or volume call. init() has to supply the target first; the subclasses cast it
 * anew on each call, so without one their setters and stop actions do nothing and their getters
 * answer 0.
 */
#include "audio/linux/CDPropertyModifier.h"

#include "audio/linux/CDLongAudioSource.h"
#include "audio/linux/CDSoundEngine.h"
#include "audio/linux/CDSoundSource.h"
#include "base/Macros.h"

namespace LyraAudio {

CDPropertyModifier::CDPropertyModifier() : interpolator_(kIT_Linear, 0.0f, 0.0f) {}

CDPropertyModifier::~CDPropertyModifier()
{
    // The member is cleared before the release, so code that the release sets off finds no target
    // here.
    lyra::Ref* target = target_;
    target_ = nullptr;
    if (target) {
        target->release();
    }
}

bool CDPropertyModifier::init(lyra::Ref* target, int interpolationType, float startVal, float endVal)
{
    // A virtual call, so init() needs the finished object: from the base constructor it would
    // reach the base version, which takes any object. A null target is allowed and leaves the
    // modifier idle.
    bool allowed = target == nullptr || _allowableType(target);
    LYASSERT(allowed, "CDPropertyModifier: target is not of the modifier's kind");
    lyra::Ref* newTarget = allowed ? target : nullptr;
    // The new target is retained before the old one is released. Were the same object passed again
    // and held only by this modifier, the reverse order would destroy it.
    if (newTarget) {
        newTarget->retain();
    }
    lyra::Ref* previous = target_;
    target_ = newTarget;
    if (previous) {
        previous->release();
    }
    // A refused target does not stop the values and the curve from being stored; only the target
    // is left null.
    startValue_ = startVal;
    endValue_ = endVal;
    interpolator_ = CDFloatInterpolator(interpolationType, startVal, endVal);
    stopTargetWhenComplete_ = false;
    return allowed;
}

void CDPropertyModifier::modify(float t)
{
    // From 1 on the stored end value is set directly, so the property lands on it whatever the
    // curve yields. Each further call with such a t sets it again and repeats the stop action.
    if (t < 1.0f) {
        _setTargetProperty(interpolator_.interpolate(t));
    } else {
        _setTargetProperty(endValue_);
        if (stopTargetWhenComplete_) {
            _stopTarget();
        }
    }
}

void CDPropertyModifier::setStartValue(float startValue)
{
    // The value is held here and in the interpolator, and both must change together: modify() uses
    // the curve below 1 and endValue_ after it.
    startValue_ = startValue;
    interpolator_.setStart(startValue);
}

void CDPropertyModifier::setEndValue(float endValue)
{
    endValue_ = endValue;
    interpolator_.setEnd(endValue);
}

void CDPropertyModifier::_setTargetProperty(float) {}
float CDPropertyModifier::_getTargetProperty() { return 0.0f; }
void CDPropertyModifier::_stopTarget() {}
bool CDPropertyModifier::_allowableType(lyra::Ref*) const { return true; }

namespace {
template <typename T>
T* targetAs(lyra::Ref* target)
{
    // Gives null for a null target as well as for one of another type, so a single test in the
    // callers covers both.
    return dynamic_cast<T*>(target);
}
} // namespace

void CDSoundSourceFader::_setTargetProperty(float newVal)
{
    if (auto* source = targetAs<CDSoundSource>(target())) {
        source->setGain(newVal);
    }
}
float CDSoundSourceFader::_getTargetProperty()
{
    auto* source = targetAs<CDSoundSource>(target());
    // A result of 0 can mean a silent source or no target; the two look alike to the caller.
    return source ? source->gain() : 0.0f;
}
void CDSoundSourceFader::_stopTarget()
{
    if (auto* source = targetAs<CDSoundSource>(target())) {
        source->stop();
    }
}
// The pointer becomes the answer: non-null, and so accepted, when the object is of the right type.
bool CDSoundSourceFader::_allowableType(lyra::Ref* target) const { return targetAs<CDSoundSource>(target); }

void CDSoundSourcePanner::_setTargetProperty(float newVal)
{
    if (auto* source = targetAs<CDSoundSource>(target())) {
        source->setPan(newVal);
    }
}
float CDSoundSourcePanner::_getTargetProperty()
{
    auto* source = targetAs<CDSoundSource>(target());
    return source ? source->pan() : 0.0f;
}
void CDSoundSourcePanner::_stopTarget()
{
    if (auto* source = targetAs<CDSoundSource>(target())) {
        source->stop();
    }
}
bool CDSoundSourcePanner::_allowableType(lyra::Ref* target) const { return targetAs<CDSoundSource>(target); }

void CDSoundSourcePitchBender::_setTargetProperty(float newVal)
{
    if (auto* source = targetAs<CDSoundSource>(target())) {
        source->setPitch(newVal);
    }
}
float CDSoundSourcePitchBender::_getTargetProperty()
{
    auto* source = targetAs<CDSoundSource>(target());
    return source ? source->pitch() : 0.0f;
}
void CDSoundSourcePitchBender::_stopTarget()
{
    if (auto* source = targetAs<CDSoundSource>(target())) {
        source->stop();
    }
}
bool CDSoundSourcePitchBender::_allowableType(lyra::Ref* target) const
{
    return targetAs<CDSoundSource>(target);
}

void CDSoundEngineFader::_setTargetProperty(float newVal)
{
    if (auto* engine = targetAs<CDSoundEngine>(target())) {
        // While the engine is muted this only changes the gain it will return to, so a fade goes
        // on unheard and unmuting comes in at the level reached by then.
        engine->setMasterGain(newVal);
    }
}
float CDSoundEngineFader::_getTargetProperty()
{
    auto* engine = targetAs<CDSoundEngine>(target());
    // A muted engine reports the gain it remembers, not the 0 its listener is set to.
    return engine ? engine->masterGain() : 0.0f;
}
void CDSoundEngineFader::_stopTarget()
{
    if (auto* engine = targetAs<CDSoundEngine>(target())) {
        engine->stopAllSounds();
    }
}
bool CDSoundEngineFader::_allowableType(lyra::Ref* target) const { return targetAs<CDSoundEngine>(target); }

void CDLongAudioSourceFader::_setTargetProperty(float newVal)
{
    if (auto* source = targetAs<CDLongAudioSource>(target())) {
        source->setVolume(newVal);
    }
}
float CDLongAudioSourceFader::_getTargetProperty()
{
    auto* source = targetAs<CDLongAudioSource>(target());
    return source ? source->volume() : 0.0f;
}
void CDLongAudioSourceFader::_stopTarget()
{
    if (auto* source = targetAs<CDLongAudioSource>(target())) {
        source->pause();
    }
}
bool CDLongAudioSourceFader::_allowableType(lyra::Ref* target) const
{
    return targetAs<CDLongAudioSource>(target);
}

} // namespace LyraAudio
