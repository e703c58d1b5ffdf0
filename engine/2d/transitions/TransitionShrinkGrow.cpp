/*
 * Runs two eased scalings of equal length, one per scene, each about its own anchor point. The
 * start values are set on entering, after the base has entered, and the end of the outgoing
 * scene's action calls finish.
 */
#include "2d/transitions/TransitionShrinkGrow.h"

#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"

namespace lyra {

TransitionShrinkGrow::TransitionShrinkGrow() = default;

TransitionShrinkGrow::~TransitionShrinkGrow() = default;

TransitionShrinkGrow* TransitionShrinkGrow::create(float t, Scene* scene)
{
    auto* transition = new TransitionShrinkGrow();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionShrinkGrow::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

void TransitionShrinkGrow::onEnter()
{
    TransitionScene::onEnter();
    _inScene->setScale(0.001f);
    _outScene->setScale(1.0f);
    // Scaling keeps the anchor point still: in a scene 480 wide, the incoming one grows around x =
    // 320 and the outgoing one shrinks towards x = 160, both at mid-height.
    _inScene->setAnchorPoint(Vec2(2 / 3.0f, 0.5f));
    _outScene->setAnchorPoint(Vec2(1 / 3.0f, 0.5f));

    ActionInterval* scaleOut = ScaleTo::create(_duration, 0.01f);
    ActionInterval* scaleIn = ScaleTo::create(_duration, 1.0f);
    runTransitionAction(_inScene, easeActionWithAction(scaleIn));
    // Only this sequence carries the finish call, so finish is called once although two actions
    // run.
    runTransitionAction(_outScene, Sequence::create(easeActionWithAction(scaleOut), finishCall(), nullptr));
}

} // namespace lyra
