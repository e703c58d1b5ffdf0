// The outgoing scene, drawn through a grid proxy over the incoming scene, loses its tiles one
// by one in a shuffled order (seed 0) until only the incoming scene shows. The grid has 12
// rows and as many columns as keep the tiles square on the window ((int)(12 · w / h)).
#pragma once

#include "2d/transitions/TransitionEaseScene.h"
#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ActionInterval;
class NodeGrid;

class TransitionTurnOffTiles : public TransitionScene, public TransitionEaseScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionTurnOffTiles* create(float t, Scene* scene);

    ~TransitionTurnOffTiles() override;

    // The action itself.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }

protected:
    TransitionTurnOffTiles();

    // The incoming scene is drawn under the proxy.
    void sceneOrder() override;

    NodeGrid* _outSceneProxy;
};

} // namespace lyra
