// A progress transition that shrinks the outgoing scene's picture toward the centre.
#pragma once

#include "2d/transitions/TransitionProgress.h"

namespace lyra {

class TransitionProgressOutIn : public TransitionProgress
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionProgressOutIn* create(float t, Scene* scene);

    ~TransitionProgressOutIn() override;

protected:
    TransitionProgressOutIn();

    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace lyra
