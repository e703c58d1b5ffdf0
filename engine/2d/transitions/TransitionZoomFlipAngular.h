// The outgoing scene flips half horizontally, half vertically and shrinks to half size; the incoming scene, hidden until
// then, flips in the second half and grows back to full size.
// Orientation 1 turns one way (the incoming scene from 270 degrees by +90), any other
// value the other way (from 90 degrees by -90).
#pragma once

#include "2d/transitions/TransitionSceneOriented.h"

namespace lyra {

class TransitionZoomFlipAngular : public TransitionSceneOriented
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionZoomFlipAngular* create(float t, Scene* scene, Orientation o);
    // Orientation 1.
    static TransitionZoomFlipAngular* create(float t, Scene* scene);

    ~TransitionZoomFlipAngular() override;

    void onEnter() override;

protected:
    TransitionZoomFlipAngular();
};

} // namespace lyra
