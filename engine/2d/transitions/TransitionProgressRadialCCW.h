// A progress transition that wipes the outgoing scene's picture away counter-clockwise about the centre, from 12 o'clock.
#pragma once

#include "2d/transitions/TransitionProgress.h"

namespace lyra {

class TransitionProgressRadialCCW : public TransitionProgress
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionProgressRadialCCW* create(float t, Scene* scene);

    ~TransitionProgressRadialCCW() override;

protected:
    TransitionProgressRadialCCW();

    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
};

} // namespace lyra
