// A progress transition that wipes the outgoing scene's picture away clockwise about the centre, from 12 o'clock.
#pragma once

#include "2d/transitions/TransitionProgress.h"

namespace lyra {

class TransitionProgressRadialCW : public TransitionProgress
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionProgressRadialCW* create(float t, Scene* scene);

    ~TransitionProgressRadialCW() override;

protected:
    TransitionProgressRadialCW();

    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace lyra
