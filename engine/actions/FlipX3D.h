// Turns the picture over about its vertical middle line, on a 1 × 1 grid: at t = 1 it shows
// mirrored.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class FlipX3D : public Grid3DAction
{
public:
    // Always a 1 × 1 grid.
    static FlipX3D* create(float duration);
    // False, with "Grid size must be (1,1)", for any other grid size.
    virtual bool initWithSize(const Size& gridSize, float duration);

    FlipX3D* clone() const override;
    void update(float time) override;

protected:
    FlipX3D() = default;

    // Turns the picture over across x (the vertical middle line) or, for FlipY3D, across y.
    void turnOver(float time, bool aboutHorizontal);
};

} // namespace lyra
