// Float-to-integer conversion that is defined for every input, for numbers that come from
// files, scripts or user settings.
#pragma once

#include <cmath>
#include <limits>

namespace lyra {

// Truncation toward zero into I. Values I cannot hold saturate at its ends and NaN gives 0:
// a plain cast of such values is undefined behaviour.
template <class I> I truncateSaturating(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    constexpr I lowest = std::numeric_limits<I>::lowest();
    constexpr I highest = std::numeric_limits<I>::max();
    if (value <= static_cast<double>(lowest)) {
        return lowest;
    }
    if (value >= static_cast<double>(highest)) {
        return highest;
    }
    return static_cast<I>(value);
}

} // namespace lyra
