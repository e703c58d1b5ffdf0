// Shakes every point of the picture by whole random offsets in −range .. range − 1 per
// coordinate (z too when asked), drawn from the process-wide rand(). A range of 0 or less
// shakes nothing.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class Shaky3D : public Grid3DAction
{
public:
    static Shaky3D* create(float duration, const Size& gridSize, int range, bool shakeZ);
    bool initWithDuration(float duration, const Size& gridSize, int range, bool shakeZ);

    Shaky3D* clone() const override;
    void update(float time) override;

protected:
    Shaky3D() = default;

    int _randrange = 0;
    bool _shakeZ = false;
};

} // namespace lyra
