/*
 * Links tile effects to the TiledGrid3D on their target. The grid is looked up at each access and
 * not cached, so one replaced or removed during a run is noticed at the next call.
 */
#include "actions/TiledGrid3DAction.h"

#include <cmath>

#include "2d/drawing/Grid.h"
#include "2d/drawing/NodeGrid.h"

namespace lyra {

GridBase* TiledGrid3DAction::getGrid()
{
    return TiledGrid3D::create(_gridSize);
}

bool TiledGrid3DAction::isGridOfMyKind(GridBase* grid) const
{
    return dynamic_cast<TiledGrid3D*>(grid) != nullptr;
}

bool TiledGrid3DAction::takesGridSize(const Size& gridSize) const
{
    return TiledGrid3D::checkGridSize(gridSize);
}

TiledGrid3D* TiledGrid3DAction::installedGrid() const
{
    NodeGrid* gridNode = getGridNodeTarget();
    // A grid of another kind casts to null and so counts as no grid at all.
    return gridNode ? dynamic_cast<TiledGrid3D*>(gridNode->getGrid()) : nullptr;
}

bool TiledGrid3DAction::gridReady() const
{
    const TiledGrid3D* grid = installedGrid();
    // The size may carry a fraction, so it is truncated before comparing: a width of 4.7 matches a
    // mesh 4 tiles wide.
    return grid && std::trunc(_gridSize.width) == static_cast<float>(grid->getMeshWidth()) &&
           std::trunc(_gridSize.height) == static_cast<float>(grid->getMeshHeight());
}

Vec2 TiledGrid3DAction::installedStep() const
{
    NodeGrid* gridNode = getGridNodeTarget();
    // The step is read from a grid of whatever kind, unlike the tile accessors, which need a
    // TiledGrid3D.
    const GridBase* grid = gridNode ? gridNode->getGrid() : nullptr;
    return grid ? grid->getStep() : Vec2();
}

Quad3 TiledGrid3DAction::getOriginalTile(const Vec2& position) const
{
    const TiledGrid3D* grid = installedGrid();
    return grid ? grid->getOriginalTile(position) : Quad3{};
}

Quad3 TiledGrid3DAction::getTile(const Vec2& position) const
{
    const TiledGrid3D* grid = installedGrid();
    return grid ? grid->getTile(position) : Quad3{};
}

void TiledGrid3DAction::setTile(const Vec2& position, const Quad3& coords)
{
    if (TiledGrid3D* grid = installedGrid()) {
        grid->setTile(position, coords);
    }
}

} // namespace lyra
