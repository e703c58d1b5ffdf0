// A node that draws its subtree through a grid: while its grid is active, everything the
// node draws (a target node first, then its children around its own draw) is captured into
// the grid's texture between two render commands, and the second one draws that texture
// through the grid's mesh. Without a grid, or with an inactive one, the subtree draws as it
// would under a plain node, still inside the node's own render group.
//
// The node holds one reference to its grid and one to its target; the grid actions install
// and switch grids through setGrid and GridBase::setActive. Main thread only.
#pragma once

#include "2d/Node.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"

namespace lyra {

class GridBase;

class NodeGrid : public Node
{
public:
    // Null when the node cannot be initialised.
    static NodeGrid* create();

    GridBase* getGrid() { return _nodeGrid; }
    const GridBase* getGrid() const { return _nodeGrid; }
    // Retains the new grid, then releases the previous one; null is allowed.
    void setGrid(GridBase* grid);
    // A node drawn into the grid before the children; retained the same way, null allowed.
    // The node itself, any node that draws it and a target that would make a tree span more
    // than kMaxTreeLevels levels are refused with an engine message, the old target kept: the
    // target's visit would come back here without end, or overflow the stack.
    void setTarget(Node* target);
    Node* getTarget() const { return _gridTarget; }

    using Node::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    NodeGrid();
    ~NodeGrid() override;

    void onGridBeginDraw();
    void onGridEndDraw();
    void appendHeldNodes(std::vector<const Node*>& held) const override;

    Node* _gridTarget;
    GridBase* _nodeGrid;
    GroupCommand _groupCommand;
    CustomCommand _gridBeginCommand;
    CustomCommand _gridEndCommand;

private:
    // The grid whose capture the begin command opened, held until the end command closes
    // it, so that the end always pairs with the begin even if the grid changed in between.
    GridBase* _capturingGrid;
};

} // namespace lyra
