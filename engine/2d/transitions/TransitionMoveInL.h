// The incoming scene moves in over the outgoing one, from the left; the R, T and B kinds only
// choose another start.
#pragma once

#include "2d/transitions/TransitionEaseScene.h"
#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ActionInterval;

class TransitionMoveInL : public TransitionScene, public TransitionEaseScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionMoveInL* create(float t, Scene* scene);

    ~TransitionMoveInL() override;

    // A new MoveTo of the duration to the origin.
    virtual ActionInterval* action();
    // EaseOut of rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // Places the incoming scene at its start: (-w, 0).
    virtual void initScenes();

    void onEnter() override;

protected:
    TransitionMoveInL();
};

} // namespace lyra
