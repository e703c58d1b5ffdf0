// The outgoing scene curls away like a page over the incoming scene; backwards, the incoming
// scene curls in over the outgoing one (the page turn played from its end to its start).
// Each scene is drawn through a grid proxy of its own; the turning page is drawn with
// polygon offset so that it wins the depth test where it touches the flat page. The grid is
// 16 × 12 on a landscape window and 12 × 16 on a portrait or square one.
#pragma once

#include "2d/transitions/TransitionScene.h"
#include "renderer/CustomCommand.h"

namespace lyra {

class ActionInterval;
class NodeGrid;

class TransitionPageTurn : public TransitionScene
{
public:
    static const float POLYGON_OFFSET_FACTOR;
    static const float POLYGON_OFFSET_UNITS;

    // Autoreleased; null when initialisation fails.
    static TransitionPageTurn* create(float t, Scene* scene, bool backwards);

    ~TransitionPageTurn() override;

    using TransitionScene::initWithDuration;
    // Stores the direction, then TransitionScene::initWithDuration.
    bool initWithDuration(float t, Scene* scene, bool backwards);

    // PageTurn3D of the duration on the grid, reversed in time when turning backwards.
    ActionInterval* actionWithSize(const Size& vector);

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

    NodeGrid* getInSceneProxy() const { return _inSceneProxy; }
    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }
    bool isBackwards() const { return _back; }

protected:
    TransitionPageTurn();

    // The incoming scene is on top exactly when turning backwards.
    void sceneOrder() override;

    // Render time: polygon offset on, then off again.
    void onEnablePolygonOffset();
    void onDisablePolygonOffset();

    NodeGrid* _inSceneProxy;
    NodeGrid* _outSceneProxy;
    bool _back;
    CustomCommand _enableOffsetCmd;
    CustomCommand _disableOffsetCmd;
};

} // namespace lyra
