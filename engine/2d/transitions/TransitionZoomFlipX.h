// The outgoing scene flips horizontally and shrinks to half size; the incoming scene, hidden until
// then, flips in the second half and grows back to full size.
// Orientation 1 turns one way (the incoming scene from 270 degrees by +90), any other
// value the other way (from 90 degrees by -90).
#pragma once

#include "2d/transitions/TransitionSceneOriented.h"

namespace lyra {

class TransitionZoomFlipX : public TransitionSceneOriented
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionZoomFlipX* create(float t, Scene* scene, Orientation o);
    // Orientation 1.
    static TransitionZoomFlipX* create(float t, Scene* scene);

    ~TransitionZoomFlipX() override;

    void onEnter() override;

protected:
    TransitionZoomFlipX();
};

} // namespace lyra
