// The incoming scene moves in over the outgoing one, from the bottom.
#pragma once

#include "2d/transitions/TransitionMoveInL.h"

namespace lyra {

class TransitionMoveInB : public TransitionMoveInL
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionMoveInB* create(float t, Scene* scene);

    ~TransitionMoveInB() override;

    // Places the incoming scene at its start: (0, -h).
    void initScenes() override;

protected:
    TransitionMoveInB();
};

} // namespace lyra
