// The outgoing scene shrinks and jumps out to the left; the incoming scene, half size, jumps
// in from the right and grows back to full size.
#pragma once

#include "2d/transitions/TransitionScene.h"

namespace lyra {

class TransitionJumpZoom : public TransitionScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionJumpZoom* create(float t, Scene* scene);

    ~TransitionJumpZoom() override;

    void onEnter() override;

protected:
    TransitionJumpZoom();
};

} // namespace lyra
