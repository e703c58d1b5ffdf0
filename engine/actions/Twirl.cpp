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
    const int width = static_cast<int>(_gridSize.width);
    const int height = static_cast<int>(_gridSize.height);
    const Vec2 c = _position;
    const float amp = 0.1f * _amplitude * _amplitudeRate;
    const float turn = std::cos(grid_effect::kPi / 2.0f + (time * grid_effect::kPi) * static_cast<float>(_twirls) * 2.0f);
    for (int i = 0; i < width + 1; ++i) {
        for (int j = 0; j < height + 1; ++j) {
            const Vec2 point(static_cast<float>(i), static_cast<float>(j));
            Vec3 v = getOriginalVertex(point);
            const Vec2 avg(static_cast<float>(i) - _gridSize.width / 2.0f,
                           static_cast<float>(j) - _gridSize.height / 2.0f);
            const float r = avg.length();
            const float a = r * turn * amp;
            const float dx = std::sin(a) * (v.y - c.y) + std::cos(a) * (v.x - c.x);
            const float dy = std::cos(a) * (v.y - c.y) - std::sin(a) * (v.x - c.x);
            v.x = c.x + dx;
            v.y = c.y + dy;
            setVertex(point, v);
        }
    }
}

} // namespace lyra
