#include "actions/PageTurn3D.h"

#include <algorithm>
#include <cmath>

namespace lyra {

PageTurn3D* PageTurn3D::create(float duration, const Size& gridSize)
{
    auto* action = new PageTurn3D();
    return grid_effect::autoreleasedOrNull(action, action->initWithDuration(duration, gridSize));
}

PageTurn3D* PageTurn3D::clone() const
{
    return PageTurn3D::create(_duration, _gridSize);
}

void PageTurn3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const float tt = std::max(0.0f, time - 0.25f);
    const float deltaAy = tt * tt * 500.0f;
    const float ay = -100.0f - deltaAy;

    const float deltaTheta = std::sqrt(time);
    const float theta = grid_effect::kPi / 2.0f - deltaTheta * (grid_effect::kPi / 2.0f);
    const float sinTheta = std::sin(theta);
    const float cosTheta = std::cos(theta);

    moveEachPoint([&](const Vec2& /*point*/, Vec3& p) {
        const float R = std::sqrt(p.x * p.x + (p.y - ay) * (p.y - ay));
        if (sinTheta == 0.0f || R == 0.0f) {
            // The cone has closed (t = 1), where the formulas divide by zero: the page
            // lies folded onto x = 0, which is where the points tend as t reaches 1.
            p.x = 0.0f;
            p.y = R + ay;
            p.z = 0.5f;
            return;
        }
        const float r = R * sinTheta;
        // Rounding must not push the sine past 1 (points of a reused, deformed grid).
        const float alpha = std::asin(std::min(1.0f, std::max(-1.0f, p.x / R)));
        const float beta = alpha / sinTheta;
        const float cosBeta = std::cos(beta);

        if (static_cast<double>(beta) <= 3.14159265358979323846) {
            p.x = r * std::sin(beta);
        } else {
            p.x = 0.0f;
        }
        p.y = R + ay - (r * (1.0f - cosBeta) * sinTheta);
        p.z = std::max(r * (1.0f - cosBeta) * cosTheta / 7.0f, 0.5f);
    });
}

} // namespace lyra
