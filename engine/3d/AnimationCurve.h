// Key curves of a skeletal animation: N floats a key (3 for translation and scale, 4 for a
// rotation x, y, z, w), sampled by a normalised time 0 to 1.
#pragma once

#include "base/Ref.h"
#include "math/Quaternion.h"

#include <cstring>
#include <functional>
#include <memory>

namespace lyra {

enum class EvaluateType
{
    INT_LINEAR,
    INT_NEAR,
    INT_QUAT_SLERP,
    INT_USER_FUNCTION,
};

template <int componentSize> class AnimationCurve : public Ref
{
public:
    // Autoreleased; keeps copies of count key times and count × componentSize values.
    static AnimationCurve* create(const float* keytime, const float* value, int count)
    {
        auto* curve = new AnimationCurve();
        curve->_keytime.reset(new float[static_cast<size_t>(count)]);
        std::memcpy(curve->_keytime.get(), keytime, static_cast<size_t>(count) * sizeof(float));
        const size_t floats = static_cast<size_t>(count) * componentSize;
        curve->_value.reset(new float[floats]);
        std::memcpy(curve->_value.get(), value, floats * sizeof(float));
        curve->_count = count;
        curve->autorelease();
        return curve;
    }

    // Writes componentSize floats: the first value at or before the first key, the last at
    // or after the last key, else interpolated between the two keys around the time.
    void evaluate(float time, float* dst, EvaluateType type) const
    {
        if (_count <= 0) {
            return;
        }
        if (_count == 1 || time <= _keytime[0]) {
            std::memcpy(dst, &_value[0], _componentSizeByte);
            return;
        }
        if (time >= _keytime[_count - 1]) {
            std::memcpy(dst, &_value[static_cast<size_t>(_count - 1) * componentSize], _componentSizeByte);
            return;
        }
        const int index = determineIndex(time);
        if (index < 0) {
            // Key times out of order hide the time from the search: the last value stands.
            std::memcpy(dst, &_value[static_cast<size_t>(_count - 1) * componentSize], _componentSizeByte);
            return;
        }
        const float span = _keytime[index + 1] - _keytime[index];
        const float t = span > 0.0f ? (time - _keytime[index]) / span : 0.0f;
        const float* from = &_value[static_cast<size_t>(index) * componentSize];
        const float* to = from + componentSize;
        switch (type) {
        case EvaluateType::INT_LINEAR:
            for (int i = 0; i < componentSize; ++i) {
                dst[i] = from[i] + (to[i] - from[i]) * t;
            }
            break;
        case EvaluateType::INT_NEAR:
            std::memcpy(dst, t > 0.5f ? to : from, _componentSizeByte);
            break;
        case EvaluateType::INT_QUAT_SLERP: {
            if (componentSize != 4) {
                break;
            }
            Quaternion result;
            Quaternion::slerp(Quaternion(from), Quaternion(to), t, &result);
            dst[0] = result.x;
            dst[1] = result.y;
            dst[2] = result.z;
            dst[3] = result.w;
            break;
        }
        case EvaluateType::INT_USER_FUNCTION:
            if (_evaluateFun) {
                _evaluateFun(time, dst);
            }
            break;
        }
    }

    void setEvaluateFun(std::function<void(float time, float* dst)> fun) { _evaluateFun = std::move(fun); }

    // The key index i with keytime[i] <= time <= keytime[i + 1]; -1 when there is none.
    int determineIndex(float time) const
    {
        int start = 0;
        int end = _count - 1;
        while (start <= end) {
            const int mid = start + (end - start) / 2;
            if (mid + 1 < _count && time >= _keytime[mid] && time <= _keytime[mid + 1]) {
                return mid;
            }
            if (time < _keytime[mid]) {
                end = mid - 1;
            } else {
                start = mid + 1;
            }
        }
        return -1;
    }

    int getCount() const { return _count; }
    float getStartTime() const { return _count > 0 ? _keytime[0] : 0.0f; }
    float getEndTime() const { return _count > 0 ? _keytime[_count - 1] : 0.0f; }

protected:
    AnimationCurve() = default;
    ~AnimationCurve() override = default;

    std::unique_ptr<float[]> _keytime;
    std::unique_ptr<float[]> _value;
    int _count = 0;
    size_t _componentSizeByte = componentSize * sizeof(float);
    std::function<void(float, float*)> _evaluateFun;
};

} // namespace lyra
