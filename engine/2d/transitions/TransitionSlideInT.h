// The incoming scene slides in from the top, under the outgoing one, which leaves downwards.
#pragma once

#include "2d/transitions/TransitionSlideInL.h"

namespace lyra {

class TransitionSlideInT : public TransitionSlideInL
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSlideInT* create(float t, Scene* scene);

    ~TransitionSlideInT() override;

    // A new MoveBy of the duration by (0, -(h - 0.5)).
    ActionInterval* action() override;
    // Places the incoming scene at its start: (0, h - 0.5).
    void initScenes() override;

protected:
    TransitionSlideInT();

    void sceneOrder() override;
};

} // namespace lyra
