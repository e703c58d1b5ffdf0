// A node with a second list of children that the ordinary child operations never see.
// Widgets keep their internal renderers there, so scripts that enumerate or remove a
// widget's children cannot reach them. Protected children are retained by the list, entered,
// exited and cleaned up after the ordinary children, and drawn between the node itself and
// its ordinary children of local Z order 0 or more.
//
// Main thread only. A null child, a child that already has a parent, the node itself or one
// of its ancestors ("A node cannot be added to itself or to one of its descendants") and tag
// -1 are reported through the engine assertion and the call then does nothing.
#pragma once

#include "2d/Node.h"

namespace lyra {

class ProtectedNode : public Node
{
public:
    static ProtectedNode* create();

    virtual void addProtectedChild(Node* child);
    virtual void addProtectedChild(Node* child, int localZOrder);
    virtual void addProtectedChild(Node* child, int localZOrder, int tag);
    // The first protected child with that tag; null when none.
    virtual Node* getProtectedChildByTag(int tag);
    // Nothing when the child is not one of this node's protected children.
    virtual void removeProtectedChild(Node* child, bool cleanup = true);
    virtual void removeProtectedChildByTag(int tag, bool cleanup = true);
    virtual void removeAllProtectedChildren();
    virtual void removeAllProtectedChildrenWithCleanup(bool cleanup);
    virtual void reorderProtectedChild(Node* child, int localZOrder);
    // A protected child's own setLocalZOrder comes here: it is sorted in the protected list.
    void reorderChild(Node* child, int localZOrder) override;
    virtual void sortAllProtectedChildren();

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void onExitTransitionDidStart() override;
    void cleanup() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;

    const Vector<Node*>& getProtectedChildren() const { return _protectedChildren; }

    ProtectedNode();
    ~ProtectedNode() override;
    // Public as Node's is: scripts call it on protected nodes.
    void disableCascadeColor() override;

protected:
    void appendHeldNodes(std::vector<const Node*>& held) const override;

    Vector<Node*> _protectedChildren;
    bool _reorderProtectedChildDirty;

private:
    // The exit, cleanup and unparenting steps of a removal, short of leaving the list.
    void detachProtectedChild(Node* child, bool cleanup);
    // Calls function on a retained copy of the list, skipping children that left meanwhile;
    // with `exits`, stops once this node exited since then.
    template <class F> void walkProtectedChildren(F&& function, std::optional<uint32_t> exits = std::nullopt);
};

} // namespace lyra
