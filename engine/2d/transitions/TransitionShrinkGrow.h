// The outgoing scene shrinks toward a point a third of the way across while the incoming
// scene grows from a point two thirds of the way across.
#pragma once

#include "2d/transitions/TransitionEaseScene.h"
#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ActionInterval;

class TransitionShrinkGrow : public TransitionScene, public TransitionEaseScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionShrinkGrow* create(float t, Scene* scene);

    ~TransitionShrinkGrow() override;

    // EaseOut of rate 2.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    void onEnter() override;

protected:
    TransitionShrinkGrow();
};

} // namespace lyra
