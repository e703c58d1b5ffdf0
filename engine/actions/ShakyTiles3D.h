// Shakes every tile on its own: each corner of each tile moves by whole random offsets in
// −range .. range − 1 (x of the four corners, then y, then z when asked), drawn from the
// process-wide rand() anew at every update. A range of 0 or less shakes nothing.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class ShakyTiles3D : public TiledGrid3DAction
{
public:
    static ShakyTiles3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

    ShakyTiles3D* clone() const override;
    void update(float time) override;

protected:
    ShakyTiles3D() = default;

    int _randrange = 0;
    bool _shakeZ = false;
};

namespace grid_effect {
// The random offsets of a shaken tile: x of the four corners, then y, then (with z) z.
void shakeQuad(Quad3* coords, int range, bool withZ);
} // namespace grid_effect

} // namespace lyra
