// Interval actions that tween the percentage of a ProgressTimer: ProgressTo from whatever
// the timer shows when the action starts, ProgressFromTo between two given values. Run on a
// node that is not a ProgressTimer they keep their time but change nothing.
#pragma once

#include "actions/Action.h"

namespace lyra {

class ProgressTimer;

class ProgressTo : public ActionInterval
{
public:
    static ProgressTo* create(float duration, float percent);
    bool initWithDuration(float duration, float percent);

    ProgressTo* clone() const override;
    // Not reversible: reported, null.
    ProgressTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ProgressTo() = default;

    float _to = 0.0f;
    float _from = 0.0f;

private:
    ProgressTimer* _timer = nullptr;
};

class ProgressFromTo : public ActionInterval
{
public:
    // The starting, then the final percentage.
    static ProgressFromTo* create(float duration, float fromPercentage, float toPercentage);
    bool initWithDuration(float duration, float fromPercentage, float toPercentage);

    ProgressFromTo* clone() const override;
    // From and to swapped.
    ProgressFromTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float time) override;

protected:
    ProgressFromTo() = default;

    float _to = 0.0f;
    float _from = 0.0f;

private:
    ProgressTimer* _timer = nullptr;
};

} // namespace lyra
