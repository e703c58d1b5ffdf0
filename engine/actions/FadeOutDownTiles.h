// Fades the picture out row by row from the top down; row 0 stays whole to the end.
#pragma once

#include "actions/FadeOutUpTiles.h"

namespace lyra {

class FadeOutDownTiles : public FadeOutUpTiles
{
public:
    static FadeOutDownTiles* create(float duration, const Size& gridSize);

    // (n.y / j)⁶ with n = (W, H)·(1 − t); 1 for row 0.
    float testFunc(const Size& pos, float time) override;

    FadeOutDownTiles* clone() const override;

protected:
    FadeOutDownTiles() = default;
};

} // namespace lyra
