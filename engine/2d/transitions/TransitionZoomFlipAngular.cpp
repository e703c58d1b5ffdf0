/*
 * Splits the duration into two halves that meet when the scenes are edge-on: the outgoing scene
 * turns away and is hidden, then the incoming one is shown and turns to face the view. Each scene
 * runs its own sequence of the full duration, and the incoming one's sequence calls finish.
 */
#include "2d/transitions/TransitionZoomFlipAngular.h"

#include "actions/ActionCamera.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"

namespace lyra {

TransitionZoomFlipAngular::TransitionZoomFlipAngular() = default;

TransitionZoomFlipAngular::~TransitionZoomFlipAngular() = default;

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float t, Scene* scene, Orientation o)
{
    auto* transition = new TransitionZoomFlipAngular();
    transition->autorelease();
    return transition->initWithDuration(t, scene, o) ? transition : nullptr;
}

TransitionZoomFlipAngular* TransitionZoomFlipAngular::create(float t, Scene* scene)
{
    return create(t, scene, ORIENTATION_1);
}

void TransitionZoomFlipAngular::onEnter()
{
    TransitionSceneOriented::onEnter();
    // Hidden until the Show in its sequence, which runs as the second half begins.
    _inScene->setVisible(false);

    const float half = _duration / 2;
    // With ORIENTATION_1 the outgoing scene turns from 0 to 90 and the incoming one from 270 to
    // 360; otherwise they turn from 0 to -90 and from 90 to 0. Both ways the incoming scene ends
    // facing front.
    const bool firstWay = _orientation == ORIENTATION_1;
    const float inAngleZ = firstWay ? 270.0f : 90.0f;
    const float inDeltaZ = firstWay ? 90.0f : -90.0f;
    const float outAngleZ = 0.0f;
    const float outDeltaZ = inDeltaZ;

    ActionInterval* inA = Sequence::create(
        DelayTime::create(half),
        Spawn::create(OrbitCamera::create(half, 1, 0, inAngleZ, inDeltaZ, -45, 0), ScaleTo::create(half, 1.0f),
                      Show::create(), nullptr),
        finishCall(), nullptr);
    // The closing delay only pads this sequence to the full duration; the scene is already hidden
    // by then.
    ActionInterval* outA = Sequence::create(
        Spawn::create(OrbitCamera::create(half, 1, 0, outAngleZ, outDeltaZ, 45, 0), ScaleTo::create(half, 0.5f),
                      nullptr),
        Hide::create(), DelayTime::create(half), nullptr);

    // Matches the half size the outgoing scene has shrunk to at the swap, so the size does not
    // jump.
    _inScene->setScale(0.5f);
    runTransitionAction(_inScene, inA);
    runTransitionAction(_outScene, outA);
}

} // namespace lyra
