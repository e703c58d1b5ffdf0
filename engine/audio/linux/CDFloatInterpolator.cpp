/*
 * Turns an elapsed fraction into a value on the curve picked by the stored type.
 */
#include "audio/linux/CDFloatInterpolator.h"

#include <cmath>

namespace LyraAudio {

CDFloatInterpolator::CDFloatInterpolator(int type, float startVal, float endVal)
    : start_(startVal), end_(endVal), interpolationType_(type)
{
}

float CDFloatInterpolator::interpolate(float t) const
{
    if (t >= 1.0f) {
        return end_;
    }
    const float s = start_;
    const float e = end_;
    switch (interpolationType_) {
    case kIT_Linear:
        return s + (e - s) * t;
    case kIT_SCurve: {
        double factor = static_cast<double>(t) * t * (3.0 - 2.0 * t);
        return s + (e - s) * static_cast<float>(factor);
    }
    case kIT_Exponential:
        if (e > s) {
            if (t == 0.0f) {
                return s;
            }
            // Halfway, 2^-5 - 0.001 is about 0.030, so a rise has barely begun; just below t = 1
            // the factor nears 0.999, and the early return above supplies the exact end.
            return s + (e - s) * static_cast<float>(std::pow(2.0, 10.0 * (t - 1.0)) - 0.001);
        }
        return s + (e - s) * static_cast<float>(1.0 - std::pow(2.0, -10.0 * t));
    default:
        return 0.0f;
    }
}

} // namespace LyraAudio
