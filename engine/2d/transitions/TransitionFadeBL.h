// TransitionFadeTR whose tiles fade away in the order of FadeOutBLTiles.
#pragma once

#include "2d/transitions/TransitionFadeTR.h"

namespace lyra {

class TransitionFadeBL : public TransitionFadeTR
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionFadeBL* create(float t, Scene* scene);

    ~TransitionFadeBL() override;

    // FadeOutBLTiles of the duration.
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeBL();
};

} // namespace lyra
