// The incoming scene moves in over the outgoing one, from the right.
#pragma once

#include "2d/transitions/TransitionMoveInL.h"

namespace lyra {

class TransitionMoveInR : public TransitionMoveInL
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionMoveInR* create(float t, Scene* scene);

    ~TransitionMoveInR() override;

    // Places the incoming scene at its start: (w, 0).
    void initScenes() override;

protected:
    TransitionMoveInR();
};

} // namespace lyra
