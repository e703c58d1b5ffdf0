// The incoming scene slides in from the right, over the outgoing one, which leaves to the left.
#pragma once

#include "2d/transitions/TransitionSlideInL.h"

namespace lyra {

class TransitionSlideInR : public TransitionSlideInL
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSlideInR* create(float t, Scene* scene);

    ~TransitionSlideInR() override;

    // A new MoveBy of the duration by (-(w - 0.5), 0).
    ActionInterval* action() override;
    // Places the incoming scene at its start: (w - 0.5, 0).
    void initScenes() override;

protected:
    TransitionSlideInR();

    void sceneOrder() override;
};

} // namespace lyra
