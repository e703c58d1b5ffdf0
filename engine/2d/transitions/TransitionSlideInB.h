// The incoming scene slides in from the bottom, over the outgoing one, which leaves upwards.
#pragma once

#include "2d/transitions/TransitionSlideInL.h"

namespace lyra {

class TransitionSlideInB : public TransitionSlideInL
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSlideInB* create(float t, Scene* scene);

    ~TransitionSlideInB() override;

    // A new MoveBy of the duration by (0, h - 0.5).
    ActionInterval* action() override;
    // Places the incoming scene at its start: (0, -(h - 0.5)).
    void initScenes() override;

protected:
    TransitionSlideInB();

    void sceneOrder() override;
};

} // namespace lyra
