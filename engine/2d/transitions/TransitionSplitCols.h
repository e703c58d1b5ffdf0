// The outgoing scene splits into three columns that slide apart in the first half; then the
// grid proxy switches to the incoming scene, whose columns slide together in the second half.
// Exactly one scene shows at any time: the one the proxy targets. SplitRows does the same
// with rows.
#pragma once

#include "2d/transitions/TransitionEaseScene.h"
#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ActionInterval;
class NodeGrid;

class TransitionSplitCols : public TransitionScene, public TransitionEaseScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionSplitCols* create(float t, Scene* scene);

    ~TransitionSplitCols() override;

    // A new SplitCols of half the duration, three columns.
    virtual ActionInterval* action();
    // EaseInOut of rate 3.
    ActionInterval* easeActionWithAction(ActionInterval* action) override;

    // The proxy draws the incoming scene from now on.
    void switchTargetToInscene();

    void onEnter() override;
    void onExit() override;
    // Only the proxy is drawn.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;

    NodeGrid* getGridProxy() const { return _gridProxy; }

protected:
    TransitionSplitCols();

    NodeGrid* _gridProxy;
};

} // namespace lyra
