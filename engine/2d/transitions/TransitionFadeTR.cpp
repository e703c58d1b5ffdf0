/*
 * Shows the outgoing scene through a grid node that this class owns, so that a tile action run on
 * the node can dissolve the scene above the incoming one. The node is not added as a child, so
 * entering, leaving and drawing are passed on to it by hand. onEnter attaches it to the scene,
 * draw follows the order set by sceneOrder, and onExit detaches it.
 */
#include "2d/transitions/TransitionFadeTR.h"

#include "2d/drawing/NodeGrid.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/FadeOutTRTiles.h"
#include "actions/StopGrid.h"
#include "base/Director.h"

namespace lyra {

TransitionFadeTR::TransitionFadeTR() : _outSceneProxy(NodeGrid::create())
{
    // This reference keeps the proxy alive until the destructor, as no parent node holds it.
    LY_SAFE_RETAIN(_outSceneProxy);
}

TransitionFadeTR::~TransitionFadeTR()
{
    NodeGrid* proxy = _outSceneProxy;
    _outSceneProxy = nullptr;
    LY_SAFE_RELEASE(proxy);
}

TransitionFadeTR* TransitionFadeTR::create(float t, Scene* scene)
{
    auto* transition = new TransitionFadeTR();
    transition->autorelease();
    if (transition->_outSceneProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionFadeTR::sceneOrder()
{
    _isInSceneOnTop = false;
}

ActionInterval* TransitionFadeTR::actionWithSize(const Size& size)
{
    return FadeOutTRTiles::create(_duration, size);
}

ActionInterval* TransitionFadeTR::easeActionWithAction(ActionInterval* action)
{
    return action;
}

void TransitionFadeTR::onEnter()
{
    TransitionScene::onEnter();
    _outSceneProxy->setTarget(_outScene);
    _outSceneProxy->onEnter();

    // A 960 by 640 window gives 18 columns by 12 rows. The virtual call lets a derived class
    // supply its own effect.
    ActionInterval* action = actionWithSize(tiledGridOverWindow(12));
    runTransitionAction(_outSceneProxy,
                        Sequence::create(easeActionWithAction(action), finishCall(), StopGrid::create(), nullptr));
}

void TransitionFadeTR::onExit()
{
    _outSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    TransitionScene::onExit();
}

void TransitionFadeTR::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    // The node visited last is drawn over the other.
    if (_isInSceneOnTop) {
        _outSceneProxy->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    } else {
        _inScene->visit(renderer, transform, flags);
        _outSceneProxy->visit(renderer, transform, flags);
    }
}

} // namespace lyra
