/*
 * Starts the incoming scene one window height above its place; TransitionMoveInL calls this
 * initScenes from onEnter and supplies the move to the origin.
 */
#include "2d/transitions/TransitionMoveInT.h"

#include "base/Director.h"

namespace lyra {

TransitionMoveInT::TransitionMoveInT() = default;

TransitionMoveInT::~TransitionMoveInT() = default;

TransitionMoveInT* TransitionMoveInT::create(float t, Scene* scene)
{
    auto* transition = new TransitionMoveInT();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionMoveInT::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    _inScene->setPosition(Vec2(0, size.height));
}

} // namespace lyra
