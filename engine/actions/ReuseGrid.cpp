/*
 * Raises the reuse count on the target's active grid and then has nothing more to do.
 * GridAction::startWithTarget reads that count when the next effect starts, so this action has to
 * run after the effect whose deformation is to be kept and before the one that continues from it.
 */
#include "actions/ReuseGrid.h"

#include "2d/drawing/Grid.h"
#include "2d/drawing/NodeGrid.h"
#include "base/Macros.h"

namespace lyra {

ReuseGrid* ReuseGrid::create(int times)
{
    auto* action = new ReuseGrid();
    action->initWithTimes(times);
    action->autorelease();
    return action;
}

bool ReuseGrid::initWithTimes(int times)
{
    _times = times;
    return true;
}

void ReuseGrid::cacheTargetAsGridNode()
{
    _gridNodeTarget = dynamic_cast<NodeGrid*>(_target);
    if (_gridNodeTarget == nullptr) {
        LYASSERT(false, "GridActions can only used on NodeGrid");
    }
}

void ReuseGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    cacheTargetAsGridNode();
    if (_gridNodeTarget == nullptr) {
        return;
    }
    GridBase* grid = _gridNodeTarget->getGrid();
    if (grid && grid->isActive()) {
        // Adds to what is still pending instead of replacing it: a count of 1 and a _times of 2
        // give 3.
        grid->setReuseGrid(grid->getReuseGrid() + _times);
    }
}

ReuseGrid* ReuseGrid::clone() const
{
    return ReuseGrid::create(_times);
}

ReuseGrid* ReuseGrid::reverse() const
{
    // Asking for reuse has no opposite, so the reverse asks for the same count.
    return clone();
}

} // namespace lyra
