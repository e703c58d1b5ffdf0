// The outgoing scene flips vertically and shrinks to half size; the incoming scene, hidden until
// then, flips in the second half and grows back to full size.
// Orientation 0 turns one way (the incoming scene from 270 degrees by +90), any other
// value the other way (from 90 degrees by -90).
#pragma once

#include "2d/transitions/TransitionSceneOriented.h"

namespace lyra {

class TransitionZoomFlipY : public TransitionSceneOriented
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionZoomFlipY* create(float t, Scene* scene, Orientation o);
    // Orientation 0.
    static TransitionZoomFlipY* create(float t, Scene* scene);

    ~TransitionZoomFlipY() override;

    void onEnter() override;

protected:
    TransitionZoomFlipY();
};

} // namespace lyra
