// A progress transition that wipes the outgoing scene's picture away from the top.
#pragma once

#include "2d/transitions/TransitionProgress.h"

namespace lyra {

class TransitionProgressVertical : public TransitionProgress
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionProgressVertical* create(float t, Scene* scene);

    ~TransitionProgressVertical() override;

protected:
    TransitionProgressVertical();

    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace lyra
