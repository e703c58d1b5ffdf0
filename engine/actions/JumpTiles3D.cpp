/*
 * Bobs whole tiles of a tiled grid along z. Each update works out two heights from the time and
 * adds one of them to all four corners of a tile, so a tile keeps its shape while it moves. The
 * grid itself comes from the inherited startWithTarget, and update does nothing until gridReady
 * confirms it.
 */
#include "actions/JumpTiles3D.h"

#include <cmath>

namespace lyra {

JumpTiles3D* JumpTiles3D::create(float duration, const Size& gridSize, unsigned int numberOfJumps, float amplitude)
{
    auto* action = new JumpTiles3D();
    return grid_effect::autoreleasedOrNull(action,
                                           action->initWithDuration(duration, gridSize, numberOfJumps, amplitude));
}

bool JumpTiles3D::initWithDuration(float duration, const Size& gridSize, unsigned int numberOfJumps,
                                   float amplitude)
{
    if (!GridAction::initWithDuration(duration, gridSize)) {
        return false;
    }
    _jumps = numberOfJumps;
    _amplitude = amplitude;
    _amplitudeRate = 1.0f;
    return true;
}

JumpTiles3D* JumpTiles3D::clone() const
{
    // Amplitude is carried over but the rate is not, so a clone starts at rate 1.
    return JumpTiles3D::create(_duration, _gridSize, _jumps, _amplitude);
}

void JumpTiles3D::update(float time)
{
    if (!gridReady()) {
        return;
    }
    const float jumps = static_cast<float>(_jumps);
    const float sinz = std::sin(grid_effect::kPi * time * jumps * 2.0f) * _amplitude * _amplitudeRate;
    // The extra half turn makes this the negative of sinz. With 2 jumps at time 0.125, sinz is
    // sin(π/2), the full positive amplitude, and sinz2 is sin(3π/2), the full negative one.
    const float sinz2 = std::sin(grid_effect::kPi * (time * jumps * 2.0f + 1.0f)) * _amplitude * _amplitudeRate;
    moveEachTile([&](const Vec2& tile, Quad3& coords) {
        const float dz = ((static_cast<int>(tile.x) + static_cast<int>(tile.y)) % 2 == 0) ? sinz : sinz2;
        coords.bl.z += dz;
        coords.br.z += dz;
        coords.tl.z += dz;
        coords.tr.z += dz;
    });
}

} // namespace lyra
