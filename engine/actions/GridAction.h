// The base of the grid effects: an interval action that, when started on a NodeGrid,
// installs a fresh grid of its kind and size there (or, while the installed grid's reuse
// count is above 0, continues from that grid's present deformation) and then moves the
// grid's points every update.
//
// The action never retains the node grid; the grid belongs to the node and stays installed
// and active after the action ends, drawing the last deformation, until StopGrid or the
// next grid action. Started on anything but a NodeGrid the action reports "GridActions can
// only used on NodeGrid" and its updates touch nothing. Main thread only.
#pragma once

#include <cstdlib>

#include "actions/Action.h"
#include "math/Geometry.h"

namespace lyra {

class GridBase;
class NodeGrid;

namespace grid_effect {
// π as the effects compute with it, single precision.
constexpr float kPi = 3.1415927f;

// A whole random offset in −range .. range − 1 from the process-wide rand(); 0, drawing
// nothing, for a range of 0 or less (whose remainder would divide by zero).
inline int shakeOffset(int range)
{
    if (range <= 0) {
        return 0;
    }
    return static_cast<int>(static_cast<long long>(std::rand()) % (2LL * range)) - range;
}

template <class T> T* autoreleasedOrNull(T* action, bool initialised)
{
    if (!initialised) {
        action->release();
        return nullptr;
    }
    action->autorelease();
    return action;
}
} // namespace grid_effect

class GridAction : public ActionInterval
{
public:
    // False when the interval cannot be initialised, and when the grid this kind of action
    // installs refuses the grid size (reported by the grid's checkGridSize, nothing stored):
    // every size the updates later walk is then whole tiles a grid can hold.
    bool initWithDuration(float duration, const Size& gridSize);

    void startWithTarget(Node* target) override;
    // Forgets the node grid too, so that a stopped action's updates touch nothing.
    void stop() override;
    // A ReverseTime around a clone: the effect played from its end back to its start.
    ActionInterval* reverse() const override;
    GridAction* clone() const override = 0;

    // A new, autoreleased, flat grid of the action's kind and size; never the installed one.
    // The base reports misuse and answers null.
    virtual GridBase* getGrid();

    const Size& getGridSize() const { return _gridSize; }
    // The node grid the action runs on, or null (also once the node is gone).
    NodeGrid* getGridNodeTarget() const { return _target != nullptr ? _gridNodeTarget : nullptr; }

protected:
    GridAction();
    ~GridAction() override;

    void cacheTargetAsGridNode();
    // Whether a grid installed on the node grid is of the kind this action moves.
    virtual bool isGridOfMyKind(GridBase* grid) const;
    // checkGridSize of the kind of grid getGrid makes.
    virtual bool takesGridSize(const Size& gridSize) const;

    Size _gridSize;
    NodeGrid* _gridNodeTarget;
};

} // namespace lyra
