/*
 * Turns one scene like a page over the other, each drawn through a grid proxy owned here.
 * Forwards, the outgoing scene turns away; backwards, the incoming scene plays the same turn in
 * reverse over the outgoing one. The _back flag steers the draw order, the action and the choice
 * of proxy. The proxies are not added as children, so onEnter, draw and onExit pass each stage on
 * to them.
 */
#include "2d/transitions/TransitionPageTurn.h"

#include <GLES2/gl2.h>

#include "2d/drawing/NodeGrid.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/PageTurn3D.h"
#include "actions/StopGrid.h"
#include "base/Director.h"
#include "renderer/Renderer.h"

namespace lyra {

// Negative offsets pull the turning page towards the viewer in depth, so that it wins over the
// flat scene where the two lie level.
const float TransitionPageTurn::POLYGON_OFFSET_FACTOR = -20.0f;
const float TransitionPageTurn::POLYGON_OFFSET_UNITS = -20.0f;

TransitionPageTurn::TransitionPageTurn()
    : _inSceneProxy(NodeGrid::create()), _outSceneProxy(NodeGrid::create()), _back(false)
{
    LY_SAFE_RETAIN(_inSceneProxy);
    LY_SAFE_RETAIN(_outSceneProxy);
    // The callbacks capture this, and draw gives the renderer pointers to these members, so the
    // transition must outlive the queued commands.
    _enableOffsetCmd.func = [this]() { onEnablePolygonOffset(); };
    _disableOffsetCmd.func = [this]() { onDisablePolygonOffset(); };
}

TransitionPageTurn::~TransitionPageTurn()
{
    NodeGrid* in = _inSceneProxy;
    NodeGrid* out = _outSceneProxy;
    _inSceneProxy = nullptr;
    _outSceneProxy = nullptr;
    LY_SAFE_RELEASE(in);
    LY_SAFE_RELEASE(out);
}

TransitionPageTurn* TransitionPageTurn::create(float t, Scene* scene, bool backwards)
{
    auto* transition = new TransitionPageTurn();
    transition->autorelease();
    if (transition->_inSceneProxy == nullptr || transition->_outSceneProxy == nullptr) {
        return nullptr;
    }
    return transition->initWithDuration(t, scene, backwards) ? transition : nullptr;
}

bool TransitionPageTurn::initWithDuration(float t, Scene* scene, bool backwards)
{
    // Stored first: sceneOrder reads it.
    _back = backwards;
    return TransitionScene::initWithDuration(t, scene);
}

void TransitionPageTurn::sceneOrder()
{
    _isInSceneOnTop = _back;
}

ActionInterval* TransitionPageTurn::actionWithSize(const Size& vector)
{
    ActionInterval* turn = PageTurn3D::create(_duration, vector);
    // The null check keeps a failed PageTurn3D from being wrapped.
    if (_back && turn) {
        return ReverseTime::create(turn);
    }
    return turn;
}

void TransitionPageTurn::onEnter()
{
    TransitionScene::onEnter();
    _inSceneProxy->setTarget(_inScene);
    _outSceneProxy->setTarget(_outScene);
    _inSceneProxy->onEnter();
    _outSceneProxy->onEnter();

    const Size size = Director::getInstance()->getWinSize();
    // The longer side gets 16 cells: 960 by 640 gives 16 by 12, while a square window takes 12 by
    // 16.
    const Size grid = size.width > size.height ? Size(16, 12) : Size(12, 16);
    ActionInterval* action = actionWithSize(grid);
    if (!_back) {
        runTransitionAction(_outSceneProxy,
                            Sequence::create(action, finishCall(), StopGrid::create(), nullptr));
    } else {
        // Kept hidden until the Show at the head of the sequence, so the incoming scene does not
        // appear flat before its turn begins.
        _inSceneProxy->setVisible(false);
        runTransitionAction(_inSceneProxy, Sequence::create(Show::create(), action, finishCall(),
                                                            StopGrid::create(), nullptr));
    }
}

void TransitionPageTurn::onExit()
{
    _outSceneProxy->setTarget(nullptr);
    _inSceneProxy->setTarget(nullptr);
    _outSceneProxy->onExit();
    _inSceneProxy->onExit();
    TransitionScene::onExit();
}

void TransitionPageTurn::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    NodeGrid* flat = _back ? _outSceneProxy : _inSceneProxy;
    NodeGrid* turning = _back ? _inSceneProxy : _outSceneProxy;
    flat->visit(renderer, transform, flags);
    // The offset is switched by queued commands placed around the turning proxy, because direct GL
    // calls here would take effect before the renderer runs the queue.
    _enableOffsetCmd.init(_globalZOrder);
    renderer->addCommand(&_enableOffsetCmd);
    turning->visit(renderer, transform, flags);
    _disableOffsetCmd.init(_globalZOrder);
    renderer->addCommand(&_disableOffsetCmd);
}

void TransitionPageTurn::onEnablePolygonOffset()
{
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(POLYGON_OFFSET_FACTOR, POLYGON_OFFSET_UNITS);
}

void TransitionPageTurn::onDisablePolygonOffset()
{
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Zeroed as well as disabled, so that code enabling the offset later does not inherit the -20
    // values.
    glPolygonOffset(0, 0);
}

} // namespace lyra
