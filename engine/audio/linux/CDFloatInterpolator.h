// The curves of the audio property modifiers: from a start value to an end value as the
// elapsed fraction t goes from 0 to 1.
#pragma once

namespace LyraAudio {

enum tCDInterpolationType
{
    kIT_Linear = 0,
    kIT_SCurve = 1,
    kIT_Exponential = 2,
};

class CDFloatInterpolator
{
public:
    CDFloatInterpolator(int type, float startVal, float endVal);

    // t of 1 or more gives the end value; an unknown type gives 0.
    float interpolate(float t) const;

    float start() const { return start_; }
    void setStart(float value) { start_ = value; }
    float end() const { return end_; }
    void setEnd(float value) { end_ = value; }
    int interpolationType() const { return interpolationType_; }
    void setInterpolationType(int type) { interpolationType_ = type; }

private:
    float start_;
    float end_;
    int interpolationType_;
};

} // namespace LyraAudio
