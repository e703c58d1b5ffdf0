// The base of the effects that move the separate tiles of a TiledGrid3D: getGrid makes a
// flat TiledGrid3D of the action's size, and the tile accessors reach the grid installed on
// the node grid the action runs on. Without such a grid reads answer a zero quad and writes
// do nothing.
#pragma once

#include "actions/GridAction.h"
#include "base/Types.h"
#include "math/Vec2.h"

namespace lyra {

class TiledGrid3D;

class TiledGrid3DAction : public GridAction
{
public:
    // A new autoreleased TiledGrid3D of the action's grid size; null when it cannot be made.
    GridBase* getGrid() override;
    TiledGrid3DAction* clone() const override = 0;

    Quad3 getOriginalTile(const Vec2& position) const;
    Quad3 getTile(const Vec2& position) const;
    void setTile(const Vec2& position, const Quad3& coords);

protected:
    bool isGridOfMyKind(GridBase* grid) const override;
    bool takesGridSize(const Size& gridSize) const override;
    // The TiledGrid3D installed on the node grid, or null.
    TiledGrid3D* installedGrid() const;
    // Whether a TiledGrid3D built for this action's size is installed: updates run only
    // then, so that a size no grid could be built for (or no node grid at all) costs no pass.
    bool gridReady() const;
    // The installed grid's step, or zero.
    Vec2 installedStep() const;
    // Moves every tile of the action's grid from its original quad, column by column (x from
    // 0 to W−1, in each y from 0 to H−1): move(tile, coords) changes coords, which is then set.
    template <class Move> void moveEachTile(Move move)
    {
        const int width = static_cast<int>(_gridSize.width);
        const int height = static_cast<int>(_gridSize.height);
        for (int i = 0; i < width; ++i) {
            for (int j = 0; j < height; ++j) {
                const Vec2 tile(static_cast<float>(i), static_cast<float>(j));
                Quad3 coords = getOriginalTile(tile);
                move(tile, coords);
                setTile(tile, coords);
            }
        }
    }
};

} // namespace lyra
