#include "2d/drawing/NodeGrid.h"

#include "2d/drawing/Grid.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "renderer/Renderer.h"

namespace lyra {

NodeGrid::NodeGrid() : _gridTarget(nullptr), _nodeGrid(nullptr), _capturingGrid(nullptr)
{
    _gridBeginCommand.func = [this]() { onGridBeginDraw(); };
    _gridEndCommand.func = [this]() { onGridEndDraw(); };
}

NodeGrid::~NodeGrid()
{
    // Taken out first: releasing may run destructors that reach back into this node.
    GridBase* grid = _nodeGrid;
    Node* target = _gridTarget;
    GridBase* capturing = _capturingGrid;
    _nodeGrid = nullptr;
    _gridTarget = nullptr;
    _capturingGrid = nullptr;
    recordHeldNode(this, target, nullptr);
    LY_SAFE_RELEASE(capturing);
    LY_SAFE_RELEASE(grid);
    LY_SAFE_RELEASE(target);
}

NodeGrid* NodeGrid::create()
{
    auto* node = new NodeGrid();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

void NodeGrid::setGrid(GridBase* grid)
{
    LY_SAFE_RETAIN(grid);
    GridBase* previous = _nodeGrid;
    _nodeGrid = grid;
    LY_SAFE_RELEASE(previous);
}

void NodeGrid::setTarget(Node* target)
{
    if (target == _gridTarget) {
        return;
    }
    // The target is visited from this node's own visit: a node that draws this one would
    // visit it again without end.
    if (!acceptsHeldNode(target, "The target of a node grid")) {
        return;
    }
    LY_SAFE_RETAIN(target);
    Node* previous = _gridTarget;
    _gridTarget = target;
    recordHeldNode(this, previous, target);
    LY_SAFE_RELEASE(previous);
}

void NodeGrid::appendHeldNodes(std::vector<const Node*>& held) const
{
    Node::appendHeldNodes(held);
    if (_gridTarget) {
        held.push_back(_gridTarget);
    }
}

void NodeGrid::onGridBeginDraw()
{
    if (_nodeGrid && _nodeGrid->isActive() && _capturingGrid == nullptr) {
        _capturingGrid = _nodeGrid;
        _capturingGrid->retain();
        _capturingGrid->beforeDraw();
    }
}

void NodeGrid::onGridEndDraw()
{
    GridBase* grid = _capturingGrid;
    if (grid == nullptr) {
        return;
    }
    _capturingGrid = nullptr;
    grid->afterDraw(this);
    grid->release();
}

void NodeGrid::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    keepWhenVisitedOutsideFrame();

    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    const bool dirty = (parentFlags & VISIT_TRANSFORM_CHANGED) || _transformUpdated;
    if (dirty) {
        _modelViewTransform = transform(parentTransform);
    }
    _transformUpdated = false;
    const uint32_t flags = dirty ? VISIT_TRANSFORM_CHANGED : 0;

    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");

    // Undone on every way out: an assertion turned into a script error while visiting the
    // subtree must leave neither the render group open nor the stacks one deeper.
    struct VisitScope
    {
        Renderer* renderer;
        Director* director;
        bool projectionSwitched = false;
        Director::Projection projection = Director::Projection::DEFAULT;
        ~VisitScope()
        {
            if (projectionSwitched) {
                director->setProjection(projection);
            }
            renderer->popGroup();
            director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        }
    } scope{renderer, director};
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    if (_nodeGrid && _nodeGrid->isActive()) {
        scope.projection = director->getProjection();
        scope.projectionSwitched = true;
        _nodeGrid->set2DProjection();
    }

    _gridBeginCommand.init(_globalZOrder);
    renderer->addCommand(&_gridBeginCommand);

    if (_gridTarget) {
        Node* target = _gridTarget;
        RefGuard keep(target);
        target->visit(renderer, _modelViewTransform, flags);
    }

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, flags);
    } else {
        sortAllChildren();
        // Indexes with a size check at every step: a visit that changes the list must not
        // walk off its end.
        ssize_t i = 0;
        for (; i < _children.size(); ++i) {
            Node* child = *(_children.begin() + i);
            if (child->getLocalZOrder() >= 0) {
                break;
            }
            child->visit(renderer, _modelViewTransform, flags);
        }
        draw(renderer, _modelViewTransform, flags);
        for (; i < _children.size(); ++i) {
            (*(_children.begin() + i))->visit(renderer, _modelViewTransform, flags);
        }
    }

    // The order of arrival is kept: set to 0 here, the next sort of the parent's children put
    // the grid before every earlier sibling of its z order (behind an opaque backdrop).

    if (scope.projectionSwitched) {
        scope.projectionSwitched = false;
        director->setProjection(scope.projection);
    }

    _gridEndCommand.init(_globalZOrder);
    renderer->addCommand(&_gridEndCommand);
}

} // namespace lyra
