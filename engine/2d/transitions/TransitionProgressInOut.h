// A progress transition that grows the incoming scene's picture from the centre over both live scenes.
#pragma once

#include "2d/transitions/TransitionProgress.h"

namespace lyra {

class TransitionProgressInOut : public TransitionProgress
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionProgressInOut* create(float t, Scene* scene);

    ~TransitionProgressInOut() override;

protected:
    TransitionProgressInOut();

    ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture) override;
    // The incoming scene is drawn under the outgoing one, the picture over both.
    void sceneOrder() override;
    // The incoming scene pictured, 0 to 100.
    void setupTransition() override;
};

} // namespace lyra
