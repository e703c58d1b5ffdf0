// An action that shakes its node: every update moves the node to where it stood when the
// action started plus a random offset within ± the strength on each axis, and stopping puts it
// back exactly there: at its end, or when taken off its node early in any way (stopAction,
// stopActionByTag, stopAllActions, the node's cleanup), which the action manager turns into a
// stop for this action. Its reverse is another shake.
#pragma once

#include <string>

#include "actions/Action.h"
#include "math/Vec2.h"

class LYShake : public lyra::ActionInterval
{
public:
    // The same strength on both axes.
    static LYShake* create(float duration, float strength);
    // Autoreleased; null when the interval cannot be initialised.
    static LYShake* createWithStrength(float duration, float strengthX, float strengthY);

    LYShake();
    ~LYShake() override;

    using lyra::ActionInterval::initWithDuration;
    // On failure both strengths are 0 and the result is false.
    bool initWithDuration(float duration, float strengthX, float strengthY);

    LYShake* clone() const override;
    LYShake* reverse() const override;
    void startWithTarget(lyra::Node* target) override;
    void stop() override;
    void update(float time) override;

    const lyra::Vec2& getInitialPosition() const { return _initialPosition; }
    float getStrengthX() const { return _strengthX; }
    float getStrengthY() const { return _strengthY; }

private:
    lyra::Vec2 _initialPosition;
    float _strengthX = 0.0f;
    float _strengthY = 0.0f;
};
