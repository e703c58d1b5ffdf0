// Fades the picture out row by row from the bottom up; a fading row shrinks vertically
// towards its middle line.
#pragma once

#include "actions/FadeOutTRTiles.h"

namespace lyra {

class FadeOutUpTiles : public FadeOutTRTiles
{
public:
    static FadeOutUpTiles* create(float duration, const Size& gridSize);

    // (j / n.y)⁶ with n = (W, H)·t; 1 while n.y is zero.
    float testFunc(const Size& pos, float time) override;
    void transformTile(const Vec2& pos, float distance) override;

    FadeOutUpTiles* clone() const override;

protected:
    FadeOutUpTiles() = default;
};

} // namespace lyra
