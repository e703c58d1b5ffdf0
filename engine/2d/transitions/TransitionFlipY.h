// The outgoing scene flips vertically out of view in the first half; the incoming scene,
// hidden until then, flips into view in the second half.
// Orientation 0 turns one way (the incoming scene from 270 degrees by +90), any other
// value the other way (from 90 degrees by -90).
#pragma once

#include "2d/transitions/TransitionSceneOriented.h"

namespace lyra {

class TransitionFlipY : public TransitionSceneOriented
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionFlipY* create(float t, Scene* scene, Orientation o);
    // Orientation 0.
    static TransitionFlipY* create(float t, Scene* scene);

    ~TransitionFlipY() override;

    void onEnter() override;

protected:
    TransitionFlipY();
};

} // namespace lyra
