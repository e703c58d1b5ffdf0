// A node that moves each child by its own ratio of the node's absolute position, for
// scrolling backgrounds: ratio 1 moves with the node, 0 stays still. Children are added with
// their ratio and offset only; the ordinary addChild forms are refused. Children are placed
// on insertion and again at each visit in which the absolute position changed.
//
// Main thread only.
#pragma once

#include "2d/Node.h"

namespace lyra {

// One parallax entry: the child (not retained; the node's child list keeps it) with its
// ratio and offset.
class PointObject : public Ref
{
public:
    static PointObject* create(const Vec2& ratio, const Vec2& offset);
    bool initWithPoint(const Vec2& ratio, const Vec2& offset);

    const Vec2& getRatio() const { return _ratio; }
    void setRatio(const Vec2& ratio) { _ratio = ratio; }
    const Vec2& getOffset() const { return _offset; }
    void setOffset(const Vec2& offset) { _offset = offset; }
    Node* getChild() const { return _child; }
    void setChild(Node* child) { _child = child; }

private:
    Vec2 _ratio;
    Vec2 _offset;
    Node* _child = nullptr;
};

class ParallaxNode : public Node
{
public:
    static ParallaxNode* create();

    // Adds child at z, placed by ratio and offset. A null child is reported and nothing added.
    virtual void addChild(Node* child, int z, const Vec2& parallaxRatio, const Vec2& positionOffset);
    // Refused: reported, nothing added.
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    using Node::addChild;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    // The node's position plus the positions of all its ancestors.
    Vec2 absolutePosition();

    const Vector<PointObject*>& getParallaxArray() const { return _parallaxArray; }

    ParallaxNode();
    ~ParallaxNode() override;

protected:
    static constexpr int kParallaxArrayCapacity = 5;

    Vec2 _lastPosition;
    Vector<PointObject*> _parallaxArray;
};

} // namespace lyra
