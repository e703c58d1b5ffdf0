// The incoming scene moves in over the outgoing one, from the top.
#pragma once

#include "2d/transitions/TransitionMoveInL.h"

namespace lyra {

class TransitionMoveInT : public TransitionMoveInL
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionMoveInT* create(float t, Scene* scene);

    ~TransitionMoveInT() override;

    // Places the incoming scene at its start: (0, h).
    void initScenes() override;

protected:
    TransitionMoveInT();
};

} // namespace lyra
