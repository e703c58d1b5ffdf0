/*
 * Places the incoming scene outside the window and runs one eased move on it, leaving the outgoing
 * scene where it is. Start, move and easing are separate virtual steps, so a derived class can
 * replace one alone.
 */
#include "2d/transitions/TransitionMoveInL.h"

#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "base/Director.h"

namespace lyra {

TransitionMoveInL::TransitionMoveInL() = default;

TransitionMoveInL::~TransitionMoveInL() = default;

TransitionMoveInL* TransitionMoveInL::create(float t, Scene* scene)
{
    auto* transition = new TransitionMoveInL();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionMoveInL::action()
{
    return MoveTo::create(_duration, Vec2(0, 0));
}

ActionInterval* TransitionMoveInL::easeActionWithAction(ActionInterval* action)
{
    return EaseOut::create(action, 2.0f);
}

void TransitionMoveInL::initScenes()
{
    _inScene->setPosition(Vec2(-Director::getInstance()->getWinSize().width, 0));
}

void TransitionMoveInL::onEnter()
{
    TransitionScene::onEnter();
    // The start has to be set before the action runs, because MoveTo travels from the position its
    // target has when it starts.
    initScenes();
    ActionInterval* move = action();
    runTransitionAction(_inScene, Sequence::create(easeActionWithAction(move), finishCall(), nullptr));
}

} // namespace lyra
