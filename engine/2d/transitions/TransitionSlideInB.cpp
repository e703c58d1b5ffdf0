/*
 * Supplies the upward direction for the slide whose onEnter is inherited from TransitionSlideInL:
 * a start position, a move and a drawing order.
 */
#include "2d/transitions/TransitionSlideInB.h"

#include "actions/ActionProperty.h"
#include "base/Director.h"

namespace lyra {

TransitionSlideInB::TransitionSlideInB() = default;

TransitionSlideInB::~TransitionSlideInB() = default;

TransitionSlideInB* TransitionSlideInB::create(float t, Scene* scene)
{
    auto* transition = new TransitionSlideInB();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionSlideInB::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionSlideInB::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    // The start and the move in action() must cancel out: at height 320 the scene goes from -319.5
    // by +319.5 to 0.
    _inScene->setPosition(Vec2(0, -(size.height - 0.5f)));
}

ActionInterval* TransitionSlideInB::action()
{
    const Size size = Director::getInstance()->getWinSize();
    return MoveBy::create(_duration, Vec2(0, size.height - 0.5f));
}

} // namespace lyra
