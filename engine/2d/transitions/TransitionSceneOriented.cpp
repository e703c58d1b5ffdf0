/*
 * Adds a stored orientation to the base transition, for the flip kinds to read when they start.
 * The base initialisation runs first and decides whether the orientation is taken at all.
 */
#include "2d/transitions/TransitionSceneOriented.h"

namespace lyra {

TransitionSceneOriented::TransitionSceneOriented() : _orientation(ORIENTATION_0) {}

TransitionSceneOriented::~TransitionSceneOriented() = default;

TransitionSceneOriented* TransitionSceneOriented::create(float t, Scene* scene, Orientation orientation)
{
    auto* transition = new TransitionSceneOriented();
    transition->autorelease();
    return transition->initWithDuration(t, scene, orientation) ? transition : nullptr;
}

bool TransitionSceneOriented::initWithDuration(float t, Scene* scene, Orientation orientation)
{
    // A refused scene leaves the orientation as it was, ORIENTATION_0 on a new object.
    if (!TransitionScene::initWithDuration(t, scene)) {
        return false;
    }
    _orientation = orientation;
    return true;
}

} // namespace lyra
