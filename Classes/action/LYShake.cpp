/*
 * Moves a node at random around the position recorded in startWithTarget. Each update offsets that
 * fixed position, not the current one, so the shake never drifts, and stop writes the same
 * position back. The elapsed time is ignored, so the strength does not fade.
 */
#include "action/LYShake.h"

#include <cstdlib>

#include "2d/Node.h"

namespace lyshake_detail {

// rand() scaled to [0, 1): 2^-31.
constexpr float kRandScale = 4.656612873077393e-10f;

} // namespace lyshake_detail

LYShake* LYShake::create(float duration, float strength)
{
    return createWithStrength(duration, strength, strength);
}

LYShake* LYShake::createWithStrength(float duration, float strengthX, float strengthY)
{
    auto* shake = new LYShake();
    if (shake->initWithDuration(duration, strengthX, strengthY)) {
        shake->autorelease();
        return shake;
    }
    // A failed shake was never autoreleased, so it is deleted directly.
    delete shake;
    return nullptr;
}

// Stopped whenever the action manager lets it go, not only at its end: the node goes back
// where it stood however the shake stops.
LYShake::LYShake()
{
    restoresOnStop();
}

LYShake::~LYShake() = default;

bool LYShake::initWithDuration(float duration, float strengthX, float strengthY)
{
    if (lyra::ActionInterval::initWithDuration(duration)) {
        _strengthX = strengthX;
        _strengthY = strengthY;
        return true;
    }
    _strengthX = 0.0f;
    _strengthY = 0.0f;
    return false;
}

// The recorded position is not copied; the clone takes its own when it starts.
LYShake* LYShake::clone() const
{
    return createWithStrength(_duration, _strengthX, _strengthY);
}

LYShake* LYShake::reverse() const
{
    return createWithStrength(_duration, _strengthX, _strengthY);
}

void LYShake::startWithTarget(lyra::Node* target)
{
    lyra::ActionInterval::startWithTarget(target);
    if (target != nullptr) {
        _initialPosition = target->getPosition();
    }
}

void LYShake::update(float /*time*/)
{
    if (_target == nullptr) {
        return;
    }
    // Two separate statements fix the order of the draws: x first, then y.
    const int r1 = std::rand();
    const int r2 = std::rand();
    // Maps the draw to an offset around 0: with strength 10, a scaled draw of 0 gives -10, 0.25
    // gives -5 and 0.5 gives 0.
    const float dx = 2.0f * _strengthX * (static_cast<float>(r1) * lyshake_detail::kRandScale) - _strengthX;
    const float dy = 2.0f * _strengthY * (static_cast<float>(r2) * lyshake_detail::kRandScale) - _strengthY;
    _target->setPosition(_initialPosition + lyra::Vec2(dx, dy));
}

void LYShake::stop()
{
    // Written back before the base class stop, while _target is still known to be set.
    if (_target != nullptr) {
        _target->setPosition(_initialPosition);
    }
    lyra::ActionInterval::stop();
}
