/*
 * Draws its children in order, putting each run of neighbouring armatures into a render group of
 * its own and leaving other nodes outside. Adding an armature makes it name this batch, and
 * removing it clears that link. On each visible visit the children are sorted and then drawn under
 * this node's matrix. The group commands are made on demand, reused from frame to frame and
 * deleted with the node.
 */
#include "editor-support/armature/BatchNode.h"

#include "base/Director.h"
#include "editor-support/armature/Armature.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GroupCommand.h"
#include "renderer/Renderer.h"

using namespace lyra;

namespace lystudio {

BatchNode* BatchNode::create()
{
    auto* node = new BatchNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

BatchNode::~BatchNode()
{
    Armature::forgetBatchNode(this);
    delete _groupCommand;
    for (GroupCommand* command : _moreGroupCommands) {
        delete command;
    }
}

bool BatchNode::init()
{
    const bool ok = Node::init();
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return ok;
}

// Adoption has to come second, because it checks that the parent is already this batch.
void BatchNode::addChild(Node* child, int zOrder, int tag)
{
    Node::addChild(child, zOrder, tag);
    adoptArmature(child);
}

void BatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    Node::addChild(child, zOrder, name);
    adoptArmature(child);
}

void BatchNode::adoptArmature(Node* child)
{
    // A child refused (one with a parent, an ancestor) does not come to name this batch.
    auto* armature = dynamic_cast<Armature*>(child);
    if (armature && armature->getParent() == this) {
        armature->setBatchNode(this);
        if (!_groupCommand) {
            _groupCommand = new GroupCommand();
        }
    }
}

void BatchNode::removeChild(Node* child, bool cleanup)
{
    // The link is cleared first because Node::removeChild may drop the last reference to the
    // child.
    if (auto* armature = dynamic_cast<Armature*>(child)) {
        armature->setBatchNode(nullptr);
    }
    Node::removeChild(child, cleanup);
}

void BatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    // Runs are formed from neighbours in _children, so the order must be settled before draw.
    sortAllChildren();
    // The engine's order-of-arrival counter is left alone, as the armatures leave it.
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void BatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_children.empty()) {
        return;
    }
    bool pushed = false;
    size_t runs = 0;
    // A copy is walked so that a visit which changes _children does not disturb the loop.
    const Vector<Node*> children = _children;
    for (Node* child : children) {
        if (dynamic_cast<Armature*>(child)) {
            if (!pushed) {
                if (!_groupCommand) {
                    _groupCommand = new GroupCommand();
                }
                GroupCommand* command = _groupCommand;
                // The first run uses _groupCommand, run n after it uses entry n - 1. For armature,
                // armature, sprite, armature, the last one finds runs at 1 and takes entry 0. As
                // runs rises by one at a time, adding a single command is enough.
                if (runs > 0) {
                    if (_moreGroupCommands.size() < runs) {
                        _moreGroupCommands.push_back(new GroupCommand());
                    }
                    command = _moreGroupCommands[runs - 1];
                }
                ++runs;
                command->init(_globalZOrder);
                renderer->addCommand(command);
                // The queue id is read after init, which may give the command a new one.
                renderer->pushGroup(command->getRenderQueueID());
                pushed = true;
            }
        } else if (pushed) {
            renderer->popGroup();
            pushed = false;
        }
        child->visit(renderer, transform, flags);
    }
    // A list that ends in an armature leaves its group open, and each push needs its pop.
    if (pushed) {
        renderer->popGroup();
    }
}

} // namespace lystudio
