// TransitionFadeTR whose tiles fade away in the order of FadeOutDownTiles.
#pragma once

#include "2d/transitions/TransitionFadeTR.h"

namespace lyra {

class TransitionFadeDown : public TransitionFadeTR
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionFadeDown* create(float t, Scene* scene);

    ~TransitionFadeDown() override;

    // FadeOutDownTiles of the duration.
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeDown();
};

} // namespace lyra
