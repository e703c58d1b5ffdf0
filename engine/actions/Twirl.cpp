/*
 * Swings the grid's points round a fixed centre and back as time runs, those far from the grid's
 * middle swinging widest. update works from the fields that initWithDuration sets, and clone hands
 * the same values back to create.
 */
#include "actions/Twirl.h"

#include <cmath>

namespace lyra {

Twirl* Twirl::create(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                     float amplitude)
{
    auto* action = new Twirl();
    return grid_effect::autoreleasedOrNull(
        action, action->initWithDuration(duration, gridSize, position, twirls, amplitude));
}

bool Twirl::initWithDuration(float duration, const Size& gridSize, const Vec2& position, unsigned int twirls,
                             float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _position = position;
    _twirls = twirls;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

Twirl* Twirl::clone() const
{
    return Twirl::create(_duration, _gridSize, _position, _twirls, _amplitude);
}

void Twirl::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const Vec2 c = _position;
    const float amp = 0.1f * _amplitude * _amplitudeRate;
    // A cosine shifted by a quarter cycle is minus the sine, so the swing is 0 at time 0 and, up
    // to rounding, at time 1. With 1 twirl, time 0.25 gives cos(π) = -1.
    const float turn = std::cos(grid_effect::kPi / 2.0f + (time * grid_effect::kPi) * static_cast<float>(_twirls) * 2.0f);
    moveEachPoint([&](const Vec2& point, Vec3& v) {
        const Vec2 avg(point.x - _gridSize.width / 2.0f, point.y - _gridSize.height / 2.0f);
        const float r = avg.length();
        const float a = r * turn * amp;
        // Both offsets are worked out before v changes; writing v.x first would feed the turned x
        // into dy.
        const float dx = std::sin(a) * (v.y - c.y) + std::cos(a) * (v.x - c.x);
        const float dy = std::cos(a) * (v.y - c.y) - std::sin(a) * (v.x - c.x);
        v.x = c.x + dx;
        v.y = c.y + dy;
    });
}

} // namespace lyra
