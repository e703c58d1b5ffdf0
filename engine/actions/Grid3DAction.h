// The base of the effects that move the shared points of a Grid3D: getGrid makes a flat
// Grid3D of the action's size, and the point accessors reach the grid installed on the node
// grid the action runs on. Without such a grid (not started, not on a NodeGrid, or another
// kind of grid installed) reads answer zero and writes do nothing.
#pragma once

#include "actions/GridAction.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace lyra {

class Grid3D;

class Grid3DAction : public GridAction
{
public:
    // A new autoreleased Grid3D of the action's grid size; null when it cannot be made.
    GridBase* getGrid() override;
    Grid3DAction* clone() const override = 0;

    Vec3 getOriginalVertex(const Vec2& position) const;
    Vec3 getVertex(const Vec2& position) const;
    void setVertex(const Vec2& position, const Vec3& vertex);

protected:
    bool isGridOfMyKind(GridBase* grid) const override;
    bool takesGridSize(const Size& gridSize) const override;
    // The Grid3D installed on the node grid, or null.
    Grid3D* installedGrid() const;
    // Whether a Grid3D built for this action's size is installed: updates run only then, so
    // that a size no grid could be built for (or no node grid at all) costs no pass.
    bool gridReady() const;
    // Moves every point of the action's grid from its original position, column by column
    // (x from 0 to W, in each y from 0 to H): move(point, v) changes v, which is then set.
    template <class Move> void moveEachPoint(Move move)
    {
        const int width = static_cast<int>(_gridSize.width);
        const int height = static_cast<int>(_gridSize.height);
        for (int i = 0; i < width + 1; ++i) {
            for (int j = 0; j < height + 1; ++j) {
                const Vec2 point(static_cast<float>(i), static_cast<float>(j));
                Vec3 v = getOriginalVertex(point);
                move(point, v);
                setVertex(point, v);
            }
        }
    }
};

} // namespace lyra
