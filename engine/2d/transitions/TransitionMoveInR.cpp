/*
 * Starts the incoming scene one window width to the right; the move back to the origin, its easing
 * and the hand-over come from TransitionMoveInL.
 */
#include "2d/transitions/TransitionMoveInR.h"

#include "base/Director.h"

namespace lyra {

TransitionMoveInR::TransitionMoveInR() = default;

TransitionMoveInR::~TransitionMoveInR() = default;

TransitionMoveInR* TransitionMoveInR::create(float t, Scene* scene)
{
    auto* transition = new TransitionMoveInR();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionMoveInR::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    _inScene->setPosition(Vec2(size.width, 0));
}

} // namespace lyra
