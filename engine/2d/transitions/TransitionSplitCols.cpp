/*
 * Shows both scenes in turn through one retained grid proxy, on which the whole effect runs as a
 * single action. onEnter targets the outgoing scene, a callback halfway swaps the target, and
 * onExit clears it.
 */
#include "2d/transitions/TransitionSplitCols.h"

#include "2d/drawing/NodeGrid.h"
#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionInstants.h"
#include "actions/SplitCols.h"
#include "actions/StopGrid.h"

namespace lyra {

TransitionSplitCols::TransitionSplitCols() : _gridProxy(NodeGrid::create())
{
    LY_SAFE_RETAIN(_gridProxy);
}

TransitionSplitCols::~TransitionSplitCols()
{
    // The member is cleared before the release, so it never points at a proxy already let go.
    NodeGrid* proxy = _gridProxy;
    _gridProxy = nullptr;
    LY_SAFE_RELEASE(proxy);
}

TransitionSplitCols* TransitionSplitCols::create(float t, Scene* scene)
{
    auto* transition = new TransitionSplitCols();
    transition->autorelease();
    // onEnter, onExit and draw use the proxy without a check, so a transition without one is
    // refused here.
    if (transition->_gridProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

ActionInterval* TransitionSplitCols::action()
{
    return SplitCols::create(_duration / 2.0f, 3);
}

ActionInterval* TransitionSplitCols::easeActionWithAction(ActionInterval* action)
{
    return EaseInOut::create(action, 3.0f);
}

void TransitionSplitCols::switchTargetToInscene()
{
    _gridProxy->setTarget(_inScene);
}

void TransitionSplitCols::onEnter()
{
    TransitionScene::onEnter();
    _gridProxy->setTarget(_outScene);
    _gridProxy->onEnter();

    // Each half takes half the duration: with a duration of 2, the split runs for 1, the target is
    // swapped, and the reverse runs for 1. The easing wraps the whole sequence, not each half.
    ActionInterval* split = action();
    ActionInterval* seq = Sequence::create(split, transitionCall([this]() { switchTargetToInscene(); }),
                                           split->reverse(), nullptr);
    // StopGrid can follow the finish call because finish only schedules the hand-over.
    runTransitionAction(_gridProxy,
                        Sequence::create(easeActionWithAction(seq), finishCall(), StopGrid::create(), nullptr));
}

void TransitionSplitCols::onExit()
{
    _gridProxy->setTarget(nullptr);
    _gridProxy->onExit();
    TransitionScene::onExit();
}

void TransitionSplitCols::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // The base transition's draw is passed over, since it would draw the scenes directly, outside
    // the proxy.
    Scene::draw(renderer, transform, flags);
    _gridProxy->visit(renderer, transform, flags);
}

} // namespace lyra
