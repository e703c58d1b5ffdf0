// A node that draws its children only where its stencil node has drawn (or, inverted, only
// where it has not). Each clipping node being drawn owns one bit of the stencil buffer (its
// layer): it writes the stencil's shape into that bit, then draws its children with a test
// that requires its own bit and the bits of every enclosing layer, so nested clipping nodes
// clip to the intersection of their stencils.
//
// The stencil is retained beside the children (it is not a child), visited with the node's
// transform and never drawn into the colour buffer (colour writes are off while the layer is
// written, so a framebuffer without stencil bits shows the children unclipped and nothing of
// the stencil or the layer clear). Nesting deeper than the stencil buffer's bits adds no
// clipping of its own; the enclosing layers still clip.
#pragma once

#include <GLES2/gl2.h>

#include "2d/Node.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"

namespace lyra {

class ClippingNode : public Node
{
public:
    // Autoreleased; null when initialisation fails (it does not).
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);

    Node* getStencil() const { return _stencil; }
    // Retains the new stencil, then releases the old. A stencil set on a running node is not
    // entered: it enters and exits together with this node. The node itself, any node that
    // draws it (through children, stencils, grid targets or render texture sprites) and a
    // stencil that would make a tree span more than kMaxTreeLevels levels are refused with an
    // engine message, the old stencil kept: visits, enters and exits would come back here
    // without end, or overflow the stack.
    void setStencil(Node* stencil);

    // The alpha above which a stencil pixel counts; 1 means every covered pixel counts.
    float getAlphaThreshold() const { return _alphaThreshold; }
    void setAlphaThreshold(float alphaThreshold) { _alphaThreshold = alphaThreshold; }

    bool isInverted() const { return _inverted; }
    void setInverted(bool inverted) { _inverted = inverted; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;
    using Node::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    bool init() override;
    virtual bool init(Node* stencil);

    // The depth of nesting at render time, counted from 0; −1 when no clipping node draws.
    static GLint getCurrentLayer() { return s_layer; }
    // GL_STENCIL_BITS as read by the first initialisation; −1 before.
    static GLint getStencilBits() { return s_stencilBits; }

protected:
    ClippingNode();
    ~ClippingNode() override;

    void onBeforeVisit();
    void onAfterDrawStencil();
    void onAfterVisit();
    // Draws a full-screen quad with identity matrices; with the stencil function set to
    // never pass, it only writes the stencil operation's result into the layer.
    void drawFullScreenQuadClearStencil();
    void appendHeldNodes(std::vector<const Node*>& held) const override;

    Node* _stencil;
    float _alphaThreshold;
    bool _inverted;

    GLboolean _currentStencilEnabled;
    GLuint _currentStencilWriteMask;
    GLenum _currentStencilFunc;
    GLint _currentStencilRef;
    GLuint _currentStencilValueMask;
    GLenum _currentStencilFail;
    GLenum _currentStencilPassDepthFail;
    GLenum _currentStencilPassDepthPass;
    GLboolean _currentDepthWriteMask;
    GLboolean _currentColorWriteMask[4];

    GLint _mask_layer_le;

    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmd;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmd;

    // The threshold this node's stencil is drawn with, taken at visit time and written into
    // the alpha-test program when this node's own commands run.
    float _renderAlphaThreshold;

    static GLint s_layer;
    static GLint s_stencilBits;
};

} // namespace lyra
