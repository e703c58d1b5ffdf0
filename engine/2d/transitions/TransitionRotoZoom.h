// The outgoing scene spins twice while it shrinks to nothing in the first half; the incoming
// scene does the reverse in the second half.
#pragma once

#include "2d/transitions/TransitionScene.h"

namespace lyra {

class TransitionRotoZoom : public TransitionScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionRotoZoom* create(float t, Scene* scene);

    ~TransitionRotoZoom() override;

    void onEnter() override;

protected:
    TransitionRotoZoom();
};

} // namespace lyra
