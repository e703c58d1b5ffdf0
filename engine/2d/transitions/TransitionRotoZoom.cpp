/*
 * Runs one spin-and-shrink sequence on the outgoing scene and its reverse on the incoming one,
 * whose end triggers the hand-over.
 */
#include "2d/transitions/TransitionRotoZoom.h"

#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"

namespace lyra {

TransitionRotoZoom::TransitionRotoZoom() = default;

TransitionRotoZoom::~TransitionRotoZoom() = default;

TransitionRotoZoom* TransitionRotoZoom::create(float t, Scene* scene)
{
    auto* transition = new TransitionRotoZoom();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionRotoZoom::onEnter()
{
    TransitionScene::onEnter();
    // ScaleBy multiplies, so its reverse reaches full size only from this matching start: 0.001 ×
    // 1000 = 1.
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    const float half = _duration / 2;
    ActionInterval* rotozoom =
        Sequence::create(Spawn::create(ScaleBy::create(half, 0.001f), RotateBy::create(half, 720.0f), nullptr),
                         DelayTime::create(half), nullptr);
    runTransitionAction(_outScene, rotozoom);
    // Reversing also puts the delay first: with a duration of 2, the incoming scene waits 1
    // second, then grows for 1.
    runTransitionAction(_inScene, Sequence::create(rotozoom->reverse(), finishCall(), nullptr));
}

} // namespace lyra
