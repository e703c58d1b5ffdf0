// Turns the picture over about its horizontal middle line, on a 1 × 1 grid.
#pragma once

#include "actions/FlipX3D.h"

namespace lyra {

class FlipY3D : public FlipX3D
{
public:
    // Always a 1 × 1 grid.
    static FlipY3D* create(float duration);

    FlipY3D* clone() const override;
    void update(float time) override;

protected:
    FlipY3D() = default;
};

} // namespace lyra
