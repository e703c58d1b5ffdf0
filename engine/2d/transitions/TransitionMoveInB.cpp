/*
 * Starts the incoming scene one window height below its place; the inherited onEnter calls
 * initScenes first and then runs the eased move to the origin.
 */
#include "2d/transitions/TransitionMoveInB.h"

#include "base/Director.h"

namespace lyra {

TransitionMoveInB::TransitionMoveInB() = default;

TransitionMoveInB::~TransitionMoveInB() = default;

TransitionMoveInB* TransitionMoveInB::create(float t, Scene* scene)
{
    auto* transition = new TransitionMoveInB();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionMoveInB::initScenes()
{
    const Size size = Director::getInstance()->getWinSize();
    _inScene->setPosition(Vec2(0, -size.height));
}

} // namespace lyra
