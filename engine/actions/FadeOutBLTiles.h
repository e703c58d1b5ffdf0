// Fades the picture out tile by tile from the top-right corner towards the bottom-left; tile
// (0, 0) stays whole to the end.
#pragma once

#include "actions/FadeOutTRTiles.h"

namespace lyra {

class FadeOutBLTiles : public FadeOutTRTiles
{
public:
    static FadeOutBLTiles* create(float duration, const Size& gridSize);

    // ((n.x + n.y) / (i + j))⁶ with n = (W, H)·(1 − t); 1 for tile (0, 0).
    float testFunc(const Size& pos, float time) override;

    FadeOutBLTiles* clone() const override;

protected:
    FadeOutBLTiles() = default;
};

} // namespace lyra
