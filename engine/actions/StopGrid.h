// An instant action that switches off the active grid of the NodeGrid it runs on, so that
// the node draws its subtree directly again (the grid stays installed, inactive). On a node
// grid without an active grid it does nothing; on another node it reports "GridActions can
// only used on NodeGrid".
#pragma once

#include "actions/Action.h"

namespace lyra {

class NodeGrid;

class StopGrid : public ActionInstant
{
public:
    // Never null.
    static StopGrid* create();

    void startWithTarget(Node* target) override;
    StopGrid* clone() const override;
    // The same action: stopping has no opposite.
    StopGrid* reverse() const override;

protected:
    StopGrid() = default;
    void cacheTargetAsGridNode();

    NodeGrid* _gridNodeTarget = nullptr;
};

} // namespace lyra
