#include "2d/transitions/TransitionJumpZoom.h"

#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "base/Director.h"

namespace lyra {

TransitionJumpZoom::TransitionJumpZoom() = default;

TransitionJumpZoom::~TransitionJumpZoom() = default;

TransitionJumpZoom* TransitionJumpZoom::create(float t, Scene* scene)
{
    auto* transition = new TransitionJumpZoom();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionJumpZoom::onEnter()
{
    TransitionScene::onEnter();
    const Size size = Director::getInstance()->getWinSize();

    _inScene->setScale(0.5f);
    _inScene->setPosition(Vec2(size.width, 0));
    _inScene->setAnchorPoint(Vec2(0.5f, 0.5f));
    _outScene->setAnchorPoint(Vec2(0.5f, 0.5f));

    // One jump, used by the outgoing scene from d/4 to d/2 and by the incoming one from d/2
    // to 3d/4: its two uses never overlap, and each start takes its own target.
    ActionInterval* jump = JumpBy::create(_duration / 4, Vec2(-size.width, 0), size.width / 4, 2);
    ActionInterval* scaleIn = ScaleTo::create(_duration / 4, 1.0f);
    ActionInterval* scaleOut = ScaleTo::create(_duration / 4, 0.5f);

    ActionInterval* jumpZoomOut = Sequence::create(scaleOut, jump, nullptr);
    ActionInterval* jumpZoomIn = Sequence::create(jump, scaleIn, nullptr);
    ActionInterval* delay = DelayTime::create(_duration / 2);

    runTransitionAction(_outScene, jumpZoomOut);
    runTransitionAction(_inScene, Sequence::create(delay, jumpZoomIn, finishCall(), nullptr));
}

} // namespace lyra
