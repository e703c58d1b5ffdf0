// One keyframe of a builder timeline: a value (or, for sprite frames, an object) reached at a
// time, with the easing of the segment that starts here. The keyframe retains its object.
#pragma once

#include "base/Ref.h"
#include "base/Value.h"

namespace lyra::lybuilder {

class LYBKeyframe : public Ref
{
public:
    // The easing numbers of the file.
    enum class EasingType
    {
        INSTANT = 0,
        LINEAR,
        CUBIC_IN,
        CUBIC_OUT,
        CUBIC_INOUT,
        ELASTIC_IN,
        ELASTIC_OUT,
        ELASTIC_INOUT,
        BOUNCE_IN,
        BOUNCE_OUT,
        BOUNCE_INOUT,
        BACK_IN,
        BACK_OUT,
        BACK_INOUT,
    };

    LYBKeyframe() = default;
    ~LYBKeyframe() override;

    const Value& getValue() const { return _value; }
    void setValue(const Value& value) { _value = value; }
    Ref* getObject() const { return _object; }
    void setObject(Ref* object);
    float getTime() const { return _time; }
    void setTime(float time) { _time = time; }
    EasingType getEasingType() const { return _easingType; }
    void setEasingType(EasingType easingType) { _easingType = easingType; }
    float getEasingOpt() const { return _easingOpt; }
    void setEasingOpt(float easingOpt) { _easingOpt = easingOpt; }

private:
    Value _value;
    Ref* _object = nullptr;
    float _time = 0.0f;
    EasingType _easingType = EasingType::INSTANT;
    float _easingOpt = 0.0f;
};

} // namespace lyra::lybuilder
