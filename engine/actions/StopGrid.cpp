/*
 * Does its whole work in the start: it casts the target to a node grid, keeps the result, and
 * deactivates that node's grid if there is an active one.
 */
#include "actions/StopGrid.h"

#include "2d/drawing/Grid.h"
#include "2d/drawing/NodeGrid.h"
#include "base/Macros.h"

namespace lyra {

StopGrid* StopGrid::create()
{
    auto* action = new StopGrid();
    action->autorelease();
    return action;
}

void StopGrid::cacheTargetAsGridNode()
{
    _gridNodeTarget = dynamic_cast<NodeGrid*>(_target);
    if (_gridNodeTarget == nullptr) {
        LYASSERT(false, "GridActions can only used on NodeGrid");
    }
}

void StopGrid::startWithTarget(Node* target)
{
    ActionInstant::startWithTarget(target);
    // The cast reads _target, so the base start has to run first.
    cacheTargetAsGridNode();
    if (_gridNodeTarget == nullptr) {
        return;
    }
    GridBase* grid = _gridNodeTarget->getGrid();
    if (grid && grid->isActive()) {
        grid->setActive(false);
    }
}

StopGrid* StopGrid::clone() const
{
    return StopGrid::create();
}

StopGrid* StopGrid::reverse() const
{
    return clone();
}

} // namespace lyra
