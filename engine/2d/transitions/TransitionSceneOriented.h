// A transition with an orientation: the flip transitions read it to choose which way the
// scenes turn.
#pragma once

#include "2d/transitions/TransitionScene.h"

namespace lyra {

class TransitionSceneOriented : public TransitionScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSceneOriented* create(float t, Scene* scene, Orientation orientation);

    ~TransitionSceneOriented() override;

    // TransitionScene::initWithDuration, then the orientation stored.
    using TransitionScene::initWithDuration;
    bool initWithDuration(float t, Scene* scene, Orientation orientation);

    Orientation getOrientation() const { return _orientation; }

protected:
    TransitionSceneOriented();

    Orientation _orientation;
};

} // namespace lyra
