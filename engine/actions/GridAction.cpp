#include "actions/GridAction.h"

#include "2d/drawing/Grid.h"
#include "2d/drawing/NodeGrid.h"
#include "actions/ActionComposite.h"
#include "base/Macros.h"

namespace lyra {

GridAction::GridAction() : _gridNodeTarget(nullptr) {}

GridAction::~GridAction() = default;

bool GridAction::initWithDuration(float duration, const Size& gridSize)
{
    if (!takesGridSize(gridSize) || !ActionInterval::initWithDuration(duration)) {
        return false;
    }
    _gridSize = gridSize;
    return true;
}

void GridAction::cacheTargetAsGridNode()
{
    _gridNodeTarget = dynamic_cast<NodeGrid*>(_target);
    if (_gridNodeTarget == nullptr) {
        LYASSERT(false, "GridActions can only used on NodeGrid");
    }
}

bool GridAction::isGridOfMyKind(GridBase* /*grid*/) const
{
    return true;
}

bool GridAction::takesGridSize(const Size& gridSize) const
{
    return GridBase::checkGridSize(gridSize);
}

void GridAction::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    cacheTargetAsGridNode();
    NodeGrid* gridNode = _gridNodeTarget;
    if (gridNode == nullptr) {
        return;
    }

    GridBase* newGrid = getGrid();
    GridBase* current = gridNode->getGrid();
    // A leftover reuse count of a grid of the other kind is not honoured: this action could
    // not move that grid's points, so it installs its own.
    if (current && current->getReuseGrid() > 0 && isGridOfMyKind(current)) {
        const Size& size = current->getGridSize();
        if (current->isActive() && size.width == _gridSize.width && size.height == _gridSize.height) {
            current->reuse();
        } else {
            LYASSERT(false, "a grid action refused to reuse its target's grid, which is off or of another size; the grid is left as it is");
        }
        return;
    }
    if (newGrid == nullptr) {
        return;
    }
    // The node grid's reference to the old grid goes at setGrid; it stays alive until then.
    if (current && current->isActive()) {
        current->setActive(false);
    }
    gridNode->setGrid(newGrid);
    if (GridBase* installed = gridNode->getGrid()) {
        installed->setActive(true);
    }
}

void GridAction::stop()
{
    ActionInterval::stop();
    _gridNodeTarget = nullptr;
}

ActionInterval* GridAction::reverse() const
{
    return ReverseTime::create(clone());
}

GridBase* GridAction::getGrid()
{
    // Every grid action is a Grid3DAction or a TiledGrid3DAction, each of which makes its grid.
    LYINVARIANT(false, "GridAction::getGrid: reached on the base of the grid actions");
    return nullptr;
}

} // namespace lyra
