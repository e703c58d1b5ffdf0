#include "2d/drawing/ClippingNode.h"

#include "2d/drawing/DrawPrimitives.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"

namespace lyra {

GLint ClippingNode::s_layer = -1;
GLint ClippingNode::s_stencilBits = -1;

namespace clipping_detail {

void setProgramRecursively(Node* node, GLProgram* program)
{
    node->setGLProgram(program);
    // By index with a size check: a program change cannot remove children, but nothing here
    // relies on that.
    auto& children = node->getChildren();
    for (ssize_t i = 0; i < children.size(); ++i) {
        setProgramRecursively(children.at(i), program);
    }
}

GLProgram* alphaTestProgram()
{
    GLProgramCache* cache = GLProgramCache::getInstance();
    return cache ? cache->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV) : nullptr;
}

} // namespace clipping_detail

ClippingNode::ClippingNode()
    : _stencil(nullptr), _alphaThreshold(1.0f), _inverted(false), _currentStencilEnabled(GL_FALSE),
      _currentStencilWriteMask(~0u), _currentStencilFunc(GL_ALWAYS), _currentStencilRef(0),
      _currentStencilValueMask(~0u), _currentStencilFail(GL_KEEP), _currentStencilPassDepthFail(GL_KEEP),
      _currentStencilPassDepthPass(GL_KEEP), _currentDepthWriteMask(GL_TRUE),
      _currentColorWriteMask{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}, _mask_layer_le(0),
      _renderAlphaThreshold(1.0f)
{
    _beforeVisitCmd.func = [this]() { onBeforeVisit(); };
    _afterDrawStencilCmd.func = [this]() { onAfterDrawStencil(); };
    _afterVisitCmd.func = [this]() { onAfterVisit(); };
}

ClippingNode::~ClippingNode()
{
    Node* stencil = _stencil;
    _stencil = nullptr;
    recordHeldNode(this, stencil, nullptr);
    if (stencil) {
        stencil->stopAllActions();
        stencil->release();
    }
}

ClippingNode* ClippingNode::create()
{
    auto* node = new ClippingNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ClippingNode* ClippingNode::create(Node* stencil)
{
    auto* node = new ClippingNode();
    if (node->init(stencil)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool ClippingNode::init()
{
    return init(nullptr);
}

bool ClippingNode::init(Node* stencil)
{
    setStencil(stencil);
    _alphaThreshold = 1.0f;
    _inverted = false;
    if (s_stencilBits == -1) {
        glGetIntegerv(GL_STENCIL_BITS, &s_stencilBits);
    }
    return true;
}

void ClippingNode::setStencil(Node* stencil)
{
    if (stencil == _stencil) {
        return;
    }
    // The stencil is visited, entered and exited from this node's own calls: a node that draws
    // this one would come back here without end.
    if (!acceptsHeldNode(stencil, "The stencil of a clipping node")) {
        return;
    }
    RefGuard keep(this);
    if (stencil) {
        stencil->retain();
    }
    // Forgotten before the release, whose destructor may ask this node for its stencil.
    Node* old = _stencil;
    _stencil = stencil;
    recordHeldNode(this, old, stencil);
    // The stencil is entered and exited with this node, though it is no child: one replaced
    // while this node runs leaves as a removed child does, and its successor comes in as an
    // added one (each callback may replace the stencil again).
    if (_running) {
        if (old && (old->isRunning() || old->isEntering())) {
            old->onExitTransitionDidStart();
            old->onExit();
        }
        if (stencil && _stencil == stencil && _running && !stencil->isRunning()) {
            RefGuard keepStencil(stencil);
            stencil->onEnter();
            if (_stencil == stencil && _running && _isTransitionFinished) {
                stencil->onEnterTransitionDidFinish();
            }
        }
    }
    LY_SAFE_RELEASE(old);
}

void ClippingNode::appendHeldNodes(std::vector<const Node*>& held) const
{
    Node::appendHeldNodes(held);
    if (_stencil) {
        held.push_back(_stencil);
    }
}

// The stencil follows this node's calls only while the node has not left under them (its
// handlers, its children's and the stencil's may remove it); a stencil set while the node
// runs came in through setStencil already.
void ClippingNode::onEnter()
{
    RefGuard keep(this);
    const uint32_t exits = exitCount();
    Node::onEnter();
    Node* stencil = _stencil;
    if (stencil && exitCount() == exits && !stencil->isRunning() && !stencil->isEntering()) {
        RefGuard keepStencil(stencil);
        stencil->onEnter();
    }
}

void ClippingNode::onEnterTransitionDidFinish()
{
    RefGuard keep(this);
    const uint32_t exits = exitCount();
    Node::onEnterTransitionDidFinish();
    Node* stencil = _stencil;
    if (stencil && exitCount() == exits) {
        RefGuard keepStencil(stencil);
        stencil->onEnterTransitionDidFinish();
    }
}

void ClippingNode::onExitTransitionDidStart()
{
    RefGuard keep(this);
    // Resumed by a removal under the walk, the stencil gets the call only if it still owes it.
    const bool resumed = isLeaving(kLeaveTransition);
    const bool live = resumed || _running || isEntering();
    LeaveScope scope(this, kLeaveTransition);
    const uint32_t exits = exitCount();
    Node* stencil = _stencil;
    if (stencil && (!resumed || owesExitTransition(stencil)) && exitReaches(live, stencil)) {
        RefGuard keepStencil(stencil);
        stencil->onExitTransitionDidStart();
    }
    if (exitCount() == exits) {
        Node::onExitTransitionDidStart();
    }
}

void ClippingNode::onExit()
{
    RefGuard keep(this);
    const bool live = isLeaving(kLeaveExit) || _running || isEntering();
    LeaveScope scope(this, kLeaveExit);
    const uint32_t exits = exitCount();
    if (Node* stencil = _stencil) {
        if (exitReaches(live, stencil)) {
            RefGuard keepStencil(stencil);
            stencil->onExit();
        }
    }
    // Removed by the stencil's handlers, this node has exited whole already.
    if (exitCount() == exits) {
        Node::onExit();
    }
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (director == nullptr || renderer == nullptr) {
        return;
    }

    // Popped on every way out, as in Node::visit; the group is popped with it.
    struct VisitScope
    {
        VisitScope(Director* d, Renderer* r, const Mat4& transform, GroupCommand& group, float z)
            : director(d), renderer(r)
        {
            director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
            group.init(z);
            renderer->addCommand(&group);
            renderer->pushGroup(group.getRenderQueueID());
        }
        ~VisitScope()
        {
            renderer->popGroup();
            director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        }
        Director* director;
        Renderer* renderer;
    } scope(director, renderer, _modelViewTransform, _groupCommand, _globalZOrder);

    _beforeVisitCmd.init(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmd);

    _renderAlphaThreshold = _alphaThreshold;
    if (_alphaThreshold < 1.0f) {
        GLProgram* program = clipping_detail::alphaTestProgram();
        if (program && _stencil) {
            // The threshold itself is written when this node's commands run (onBeforeVisit),
            // so each clipping node of the frame clips with its own.
            clipping_detail::setProgramRecursively(_stencil, program);
        }
    }

    if (Node* stencil = _stencil) {
        RefGuard keepStencil(stencil);
        stencil->visit(renderer, _modelViewTransform, flags);
    }

    _afterDrawStencilCmd.init(_globalZOrder);
    renderer->addCommand(&_afterDrawStencilCmd);

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, flags);
    } else {
        sortAllChildren();
        ssize_t i = 0;
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            if (child->getLocalZOrder() >= 0) {
                break;
            }
            RefGuard keepChild(child);
            child->visit(renderer, _modelViewTransform, flags);
        }
        draw(renderer, _modelViewTransform, flags);
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            RefGuard keepChild(child);
            child->visit(renderer, _modelViewTransform, flags);
        }
    }

    _afterVisitCmd.init(_globalZOrder);
    renderer->addCommand(&_afterVisitCmd);
}

void ClippingNode::drawFullScreenQuadClearStencil()
{
    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (director == nullptr) {
        return;
    }
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    DrawPrimitives::drawSolidRect(Vec2(-1, -1), Vec2(1, 1), Color4F(1, 1, 1, 1));
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ClippingNode::onBeforeVisit()
{
    s_layer++;
    // Past the 32 bits of the mask the layer has no bit at all: no clipping of its own.
    const GLint mask_layer = s_layer < 31 ? (1 << s_layer) : 0;
    const GLint mask_layer_l = mask_layer - 1;
    _mask_layer_le = mask_layer | mask_layer_l;

    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _currentStencilWriteMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    _currentStencilFunc = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_REF, &_currentStencilRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _currentStencilValueMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    _currentStencilFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _currentStencilPassDepthFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _currentStencilPassDepthPass = static_cast<GLenum>(value);

    glEnable(GL_STENCIL_TEST);
    glStencilMask(static_cast<GLuint>(mask_layer));

    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    glDepthMask(GL_FALSE);
    // The never-passing stencil function keeps colour out only where there is a stencil
    // buffer; without one (a render texture made without depth-stencil) the clear quad would
    // paint the whole target white and the stencil would be drawn as it is.
    glGetBooleanv(GL_COLOR_WRITEMASK, _currentColorWriteMask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    glStencilFunc(GL_NEVER, mask_layer, static_cast<GLuint>(mask_layer));
    glStencilOp(!_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
    drawFullScreenQuadClearStencil();

    glStencilFunc(GL_NEVER, mask_layer, static_cast<GLuint>(mask_layer));
    glStencilOp(!_inverted ? GL_REPLACE : GL_ZERO, GL_KEEP, GL_KEEP);

    if (_renderAlphaThreshold < 1.0f) {
        if (GLProgram* program = clipping_detail::alphaTestProgram()) {
            // Both the program and its shared state: sprites apply the state's uniform values
            // when they draw.
            const GLint location = glGetUniformLocation(program->getProgram(), GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE);
            program->use();
            program->setUniformLocationWith1f(location, _renderAlphaThreshold);
            if (GLProgramState* state = GLProgramState::getOrCreateWithGLProgram(program)) {
                state->setUniformFloat(GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE, _renderAlphaThreshold);
            }
        }
    }
}

void ClippingNode::onAfterDrawStencil()
{
    glDepthMask(_currentDepthWriteMask);
    glColorMask(_currentColorWriteMask[0], _currentColorWriteMask[1], _currentColorWriteMask[2],
                _currentColorWriteMask[3]);
    glStencilFunc(GL_EQUAL, _mask_layer_le, static_cast<GLuint>(_mask_layer_le));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void ClippingNode::onAfterVisit()
{
    glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    glStencilMask(_currentStencilWriteMask);
    if (!_currentStencilEnabled) {
        glDisable(GL_STENCIL_TEST);
    }
    s_layer--;
}

} // namespace lyra
