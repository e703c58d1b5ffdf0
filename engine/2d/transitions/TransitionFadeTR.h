// The outgoing scene, drawn through a grid proxy over the incoming scene, fades away tile by
// tile in the order of FadeOutTRTiles; the BL, Up and Down kinds only choose
// another tile effect. The grid is that of TransitionTurnOffTiles: 12 rows, (int)(12 · w / h)
// columns.
#pragma once

#include "2d/transitions/TransitionEaseScene.h"
#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ActionInterval;
class NodeGrid;

class TransitionFadeTR : public TransitionScene, public TransitionEaseScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionFadeTR* create(float t, Scene* scene);

    ~TransitionFadeTR() override;

    // The tile effect for the grid: FadeOutTRTiles of the duration.
    virtual ActionInterval* actionWithSize(const Size& size);
    // The action itself.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }

protected:
    TransitionFadeTR();

    // The incoming scene is drawn under the proxy.
    void sceneOrder() override;

    NodeGrid* _outSceneProxy;
};

} // namespace lyra
