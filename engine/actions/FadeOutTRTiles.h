// Fades the picture out tile by tile from the bottom-left corner towards the top-right:
// testFunc gives each tile a distance for the time (0 off, below 1 shrunk towards its
// centre, 1 or more whole). The other fade-outs change the distance and the shrinking.
#pragma once

#include "actions/TiledGrid3DAction.h"

namespace lyra {

class FadeOutTRTiles : public TiledGrid3DAction
{
public:
    static FadeOutTRTiles* create(float duration, const Size& gridSize);

    // The tile's distance at the time: ((i + j) / (n.x + n.y))⁶ with n = (W, H)·t, 1 while n
    // is zero.
    virtual float testFunc(const Size& pos, float time);
    // Shrinks the tile towards its centre by (1 − distance) of half a step each way.
    virtual void transformTile(const Vec2& pos, float distance);
    // The tile as it was at the start.
    void turnOnTile(const Vec2& pos);
    // The tile collapsed to a point at the origin.
    void turnOffTile(const Vec2& pos);

    FadeOutTRTiles* clone() const override;
    void update(float time) override;

protected:
    FadeOutTRTiles() = default;
};

} // namespace lyra
