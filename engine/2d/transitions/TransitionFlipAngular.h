// The outgoing scene flips half horizontally, half vertically out of view in the first half; the incoming scene,
// hidden until then, flips into view in the second half.
// Orientation 1 turns one way (the incoming scene from 270 degrees by +90), any other
// value the other way (from 90 degrees by -90).
#pragma once

#include "2d/transitions/TransitionSceneOriented.h"

namespace lyra {

class TransitionFlipAngular : public TransitionSceneOriented
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionFlipAngular* create(float t, Scene* scene, Orientation o);
    // Orientation 1.
    static TransitionFlipAngular* create(float t, Scene* scene);

    ~TransitionFlipAngular() override;

    void onEnter() override;

protected:
    TransitionFlipAngular();
};

} // namespace lyra
