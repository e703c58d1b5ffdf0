/*
 * Turns both scenes with camera orbits in two sequences started together. The outgoing scene turns
 * in the first half and is then hidden, while the incoming one waits, is shown and turns in the
 * second half.
 */
#include "2d/transitions/TransitionFlipX.h"

#include "actions/ActionCamera.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"

namespace lyra {

TransitionFlipX::TransitionFlipX() = default;

TransitionFlipX::~TransitionFlipX() = default;

TransitionFlipX* TransitionFlipX::create(float t, Scene* scene, Orientation o)
{
    auto* transition = new TransitionFlipX();
    transition->autorelease();
    return transition->initWithDuration(t, scene, o) ? transition : nullptr;
}

TransitionFlipX* TransitionFlipX::create(float t, Scene* scene)
{
    return create(t, scene, ORIENTATION_1);
}

void TransitionFlipX::onEnter()
{
    TransitionSceneOriented::onEnter();
    _inScene->setVisible(false);

    const float half = _duration / 2;
    const bool firstWay = _orientation == ORIENTATION_1;
    // Orientation 1 takes the incoming scene from 270 to 360 degrees, any other value from 90 to
    // 0, so it ends face-on either way. The outgoing scene goes from 0 to 90 or -90 and is edge-on
    // at the swap.
    const float inAngleZ = firstWay ? 270.0f : 90.0f;
    const float inDeltaZ = firstWay ? 90.0f : -90.0f;
    const float outAngleZ = 0.0f;
    const float outDeltaZ = inDeltaZ;

    ActionInterval* inA = Sequence::create(DelayTime::create(half), Show::create(),
                                           OrbitCamera::create(half, 1, 0, inAngleZ, inDeltaZ, 0, 0),
                                           finishCall(), nullptr);
    // The closing delay makes both sequences equally long; finishCall sits only in the incoming
    // one.
    ActionInterval* outA = Sequence::create(OrbitCamera::create(half, 1, 0, outAngleZ, outDeltaZ, 0, 0),
                                            Hide::create(), DelayTime::create(half), nullptr);
    runTransitionAction(_inScene, inA);
    runTransitionAction(_outScene, outA);
}

} // namespace lyra
