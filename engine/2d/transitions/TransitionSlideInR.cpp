/*
 * Supplies the leftward direction for the slide that TransitionSlideInL::onEnter runs: a start
 * position, a move and a drawing order.
 */
#include "2d/transitions/TransitionSlideInR.h"

#include "actions/ActionProperty.h"
#include "base/Director.h"

namespace lyra {

TransitionSlideInR::TransitionSlideInR() = default;

TransitionSlideInR::~TransitionSlideInR() = default;

TransitionSlideInR* TransitionSlideInR::create(float t, Scene* scene)
{
    auto* transition = new TransitionSlideInR();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionSlideInR::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInR::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    _inScene->setPosition(Vec2(size.width - 0.5f, 0));
}

ActionInterval* TransitionSlideInR::action()
{
    const Size size = Director::getInstance()->getWinSize();
    // Exactly the opposite of the offset in initScenes: at width 480 the incoming scene goes from
    // 479.5 to 0 and the outgoing one from 0 to -479.5.
    return MoveBy::create(_duration, Vec2(-(size.width - 0.5f), 0));
}

} // namespace lyra
