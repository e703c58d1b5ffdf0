// Shatters the tiles once: the first update moves every tile's corners by random offsets as
// ShakyTiles3D does, and later updates (even after a restart of the same object) leave the
// pieces where they are. A clone shatters anew.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class ShatteredTiles3D : public TiledGrid3DAction
{
public:
    static ShatteredTiles3D* create(float duration, const Size& gridSize, int range, bool shatterZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shatterZ);

    ShatteredTiles3D* clone() const override;
    void update(float time) override;

protected:
    ShatteredTiles3D() = default;

    int _randrange = 0;
    bool _once = false;
    bool _shatterZ = false;
};

} // namespace lyra
