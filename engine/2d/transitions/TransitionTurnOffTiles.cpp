/*
 * Draws the incoming scene plainly and the outgoing one through a retained grid proxy, whose tiles
 * an action turns off over the full duration. The proxy is entered, exited and visited by hand
 * from the matching methods here, and has a target only between onEnter and onExit.
 */
#include "2d/transitions/TransitionTurnOffTiles.h"

#include "2d/drawing/NodeGrid.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/StopGrid.h"
#include "actions/TurnOffTiles.h"
#include "base/Director.h"
#include "base/RefGuard.h"

namespace lyra {

TransitionTurnOffTiles::TransitionTurnOffTiles() : _outSceneProxy(NodeGrid::create())
{
    LY_SAFE_RETAIN(_outSceneProxy);
}

TransitionTurnOffTiles::~TransitionTurnOffTiles()
{
    NodeGrid* proxy = _outSceneProxy;
    _outSceneProxy = nullptr;
    LY_SAFE_RELEASE(proxy);
}

TransitionTurnOffTiles* TransitionTurnOffTiles::create(float t, Scene* scene)
{
    auto* transition = new TransitionTurnOffTiles();
    transition->autorelease();
    // The other methods use the proxy unchecked, so creation stops here without one.
    if (transition->_outSceneProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionTurnOffTiles::sceneOrder()
{
    _isInSceneOnTop = false;
}

ActionInterval* TransitionTurnOffTiles::easeActionWithAction(ActionInterval* action)
{
    // No easing by default; onEnter still passes its action through here, so a subclass can
    // override this to wrap it.
    return action;
}

void TransitionTurnOffTiles::onEnter()
{
    TransitionScene::onEnter();
    _outSceneProxy->setTarget(_outScene);
    _outSceneProxy->onEnter();

    // On a 480 by 320 window, 12 rows give 12 · 480 / 320 = 18 columns.
    TurnOffTiles* toff = TurnOffTiles::create(_duration, tiledGridOverWindow(12));
    ActionInterval* action = easeActionWithAction(toff);
    runTransitionAction(_outSceneProxy, Sequence::create(action, finishCall(), StopGrid::create(), nullptr));
}

void TransitionTurnOffTiles::onExit()
{
    _outSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    TransitionScene::onExit();
}

void TransitionTurnOffTiles::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // Scene::draw is called instead of the base transition's draw, which would also draw the
    // outgoing scene whole and so fill the holes left by the tiles.
    Scene::draw(renderer, transform, flags);
    if (_isInSceneOnTop) {
        _outSceneProxy->visit(renderer, transform, flags);
        _inScene->visit(renderer, transform, flags);
    } else {
        // The later visit lands on top. sceneOrder selects this branch, so the incoming scene
        // appears where tiles are gone.
        _inScene->visit(renderer, transform, flags);
        _outSceneProxy->visit(renderer, transform, flags);
    }
}

} // namespace lyra
