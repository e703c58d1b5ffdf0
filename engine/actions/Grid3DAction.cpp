/*
 * Makes a Grid3D for the effects built on it and gives them access to its points. The installed
 * grid is looked up again at each access instead of being cached, so a grid that is swapped or
 * removed is noticed at the next call.
 */
#include "actions/Grid3DAction.h"

#include <cmath>

#include "2d/drawing/Grid.h"
#include "2d/drawing/NodeGrid.h"

namespace lyra {

GridBase* Grid3DAction::getGrid()
{
    return Grid3D::create(_gridSize);
}

bool Grid3DAction::isGridOfMyKind(GridBase* grid) const
{
    return dynamic_cast<Grid3D*>(grid) != nullptr;
}

bool Grid3DAction::takesGridSize(const Size& gridSize) const
{
    return Grid3D::checkGridSize(gridSize);
}

Grid3D* Grid3DAction::installedGrid() const
{
    NodeGrid* gridNode = getGridNodeTarget();
    return gridNode ? dynamic_cast<Grid3D*>(gridNode->getGrid()) : nullptr;
}

bool Grid3DAction::gridReady() const
{
    const Grid3D* grid = installedGrid();
    // Sizes are truncated just as moveEachPoint truncates them: a width of 4.7 matches a mesh 4
    // wide. A mismatch would send the walk to points the grid does not have.
    return grid && std::trunc(_gridSize.width) == static_cast<float>(grid->getMeshWidth()) &&
           std::trunc(_gridSize.height) == static_cast<float>(grid->getMeshHeight());
}

Vec3 Grid3DAction::getOriginalVertex(const Vec2& position) const
{
    const Grid3D* grid = installedGrid();
    return grid ? grid->getOriginalVertex(position) : Vec3();
}

Vec3 Grid3DAction::getVertex(const Vec2& position) const
{
    const Grid3D* grid = installedGrid();
    return grid ? grid->getVertex(position) : Vec3();
}

void Grid3DAction::setVertex(const Vec2& position, const Vec3& vertex)
{
    if (Grid3D* grid = installedGrid()) {
        grid->setVertex(position, vertex);
    }
}

} // namespace lyra
