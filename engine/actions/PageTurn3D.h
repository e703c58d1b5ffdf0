// Curls the picture like a page turned from its bottom-right corner: the points wrap round
// a cone whose apex moves down while its angle closes. At t = 1 the page has folded onto
// the line x = 0; every point stays finite there.
#pragma once

#include "actions/Grid3DAction.h"

namespace lyra {

class PageTurn3D : public Grid3DAction
{
public:
    static PageTurn3D* create(float duration, const Size& gridSize);

    PageTurn3D* clone() const override;
    void update(float time) override;

protected:
    PageTurn3D() = default;
};

} // namespace lyra
