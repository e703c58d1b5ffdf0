// Float-to-integer conversion that is defined for every input, and integer arithmetic that
// tells when its result does not fit, for numbers that come from files, scripts or user
// settings.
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

// a + b and a × b into *out, or false (leaving *out alone) when the exact result does not fit
// in I: a size worked out from such numbers is refused rather than wrapped.
template <class I> bool addChecked(I a, I b, I* out)
{
    I result;
    if (__builtin_add_overflow(a, b, &result)) {
        return false;
    }
    *out = result;
    return true;
}

template <class I> bool multiplyChecked(I a, I b, I* out)
{
    I result;
    if (__builtin_mul_overflow(a, b, &result)) {
        return false;
    }
    *out = result;
    return true;
}

} // namespace lyra
