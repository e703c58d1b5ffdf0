// A progress transition that wipes the outgoing scene's picture away from the left.
#pragma once

#include "2d/transitions/TransitionProgress.h"

namespace lyra {

class TransitionProgressHorizontal : public TransitionProgress
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionProgressHorizontal* create(float t, Scene* scene);

    ~TransitionProgressHorizontal() override;

protected:
    TransitionProgressHorizontal();

    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace lyra
