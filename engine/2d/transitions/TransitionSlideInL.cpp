/*
 * Slides both scenes by the same distance, and serves as the frame for the other directions.
 * onEnter calls the virtual initScenes and action, so a subclass changes the direction by
 * overriding these and sceneOrder, while the easing and the finish call stay here.
 */
#include "2d/transitions/TransitionSlideInL.h"

#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "base/Director.h"

namespace lyra {

TransitionSlideInL::TransitionSlideInL() = default;

TransitionSlideInL::~TransitionSlideInL() = default;

TransitionSlideInL* TransitionSlideInL::create(float t, Scene* scene)
{
    auto* transition = new TransitionSlideInL();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionSlideInL::sceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionSlideInL::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    // The half unit makes window-sized scenes overlap instead of leaving a gap: at width 480 the
    // incoming one starts at -479.5, so its right edge lies at 0.5, just over the outgoing one's
    // left edge.
    _inScene->setPosition(Vec2(-(size.width - 0.5f), 0));
}

ActionInterval* TransitionSlideInL::action()
{
    const Size size = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(size.width - 0.5f, 0));
}

ActionInterval* TransitionSlideInL::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

void TransitionSlideInL::onEnter()
{
    TransitionScene::onEnter();
    initScenes();
    // Two separate moves: each scene runs its own.
    ActionInterval* in = action();
    ActionInterval* out = action();
    runTransitionAction(_inScene, easeActionWithAction(in));
    runTransitionAction(_outScene, Sequence::create(easeActionWithAction(out), finishCall(), nullptr));
}

} // namespace lyra
