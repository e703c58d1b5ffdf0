// Both scenes slide right together: the incoming scene comes in from the left, under the
// outgoing one, which leaves to the right. The R, T and B kinds choose another way and,
// for R and B, draw the incoming scene on top.
#pragma once

#include "2d/transitions/TransitionEaseScene.h"
#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ActionInterval;

class TransitionSlideInL : public TransitionScene, public TransitionEaseScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSlideInL* create(float t, Scene* scene);

    ~TransitionSlideInL() override;

    // EaseOut of rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;
    // A new MoveBy of the duration by (w - 0.5, 0).
    virtual ActionInterval* action();
    // Places the incoming scene at its start: (-(w - 0.5), 0).
    virtual void initScenes();

    void onEnter() override;

protected:
    TransitionSlideInL();

    // The incoming scene is drawn under the outgoing one.
    void sceneOrder() override;
};

} // namespace lyra
