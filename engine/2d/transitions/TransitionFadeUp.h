// TransitionFadeTR whose tiles fade away in the order of FadeOutUpTiles.
#pragma once

#include "2d/transitions/TransitionFadeTR.h"

namespace lyra {

class TransitionFadeUp : public TransitionFadeTR
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionFadeUp* create(float t, Scene* scene);

    ~TransitionFadeUp() override;

    // FadeOutUpTiles of the duration.
    ActionInterval* actionWithSize(const Size& size) override;

protected:
    TransitionFadeUp();
};

} // namespace lyra
