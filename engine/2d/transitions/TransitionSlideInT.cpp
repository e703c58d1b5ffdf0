/*
 * Supplies the downward direction for the slide that TransitionSlideInL::onEnter runs: a start
 * position, a move and a drawing order.
 */
#include "2d/transitions/TransitionSlideInT.h"

#include "actions/ActionProperty.h"
#include "base/Director.h"

namespace lyra {

TransitionSlideInT::TransitionSlideInT() = default;

TransitionSlideInT::~TransitionSlideInT() = default;

TransitionSlideInT* TransitionSlideInT::create(float t, Scene* scene)
{
    auto* transition = new TransitionSlideInT();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionSlideInT::sceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionSlideInT::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    // At height 320 this is 319.5, half a unit below the outgoing scene's top edge; the move of
    // -319.5 in action() then ends at 0.
    _inScene->setPosition(Vec2(0, size.height - 0.5f));
}

ActionInterval* TransitionSlideInT::action()
{
    const Size size = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(0, -(size.height - 0.5f)));
}

} // namespace lyra
