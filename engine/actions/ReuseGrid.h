// An instant action that lets the next `times` grid actions of the same size started on the
// NodeGrid it runs on continue from the present deformation of its active grid, instead of
// from a flat grid. On a node grid without an active grid it does nothing; on another node
// it reports "GridActions can only used on NodeGrid".
#pragma once

#include "actions/Action.h"

namespace lyra {

class NodeGrid;

class ReuseGrid : public ActionInstant
{
public:
    // Never null.
    static ReuseGrid* create(int times);
    // Always true.
    bool initWithTimes(int times);

    void startWithTarget(Node* target) override;
    ReuseGrid* clone() const override;
    ReuseGrid* reverse() const override;

    int getTimes() const { return _times; }

protected:
    ReuseGrid() = default;
    void cacheTargetAsGridNode();

    NodeGrid* _gridNodeTarget = nullptr;
    int _times = 0;
};

} // namespace lyra
